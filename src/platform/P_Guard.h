#pragma once
// Every event handler of the module runs inside guard(): an escaping exception is handed to the
// application exception handler (the error window once installed), never to Qt.
#include "P_Exception.h"

#include <QObject>
#include <functional>

namespace pa {

using ExceptionHandler = std::function<void(QObject* sender, const Exception& e)>;

// Installs the application-wide handler (empty restores the default, which logs the message).
void setApplicationExceptionHandler(ExceptionHandler handler);
// Hands `e` to the installed handler; a failure of the handler itself is logged, never rethrown.
void handleException(QObject* sender, const Exception& e);

template <typename F> void guard(QObject* sender, F&& f) noexcept {
    try {
        f();
    } catch (const Exception& e) {
        handleException(sender, e);
    } catch (const std::exception& e) {
        handleException(sender, Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        handleException(sender, Exception(QStringLiteral("Erro desconhecido")));
    }
}

} // namespace pa
