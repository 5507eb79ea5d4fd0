#pragma once
// Texts stored as hexadecimal UTF-16 (each character four hex digits, low byte first), as the
// layouts' "<<UNICODE NAME>>" fields carry them.
#include <QString>

QString HexParaTexto(const QString& hex);
