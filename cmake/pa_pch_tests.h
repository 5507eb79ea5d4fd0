// Headers parsed once per build for the test executables (precompiled).
#pragma once
#ifdef __cplusplus
#include "pa_pch.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif
