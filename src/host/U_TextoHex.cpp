#include "U_TextoHex.h"

#include <QByteArray>
#include <QStringView>
#include <cctype>

QString HexParaTexto(const QString& hex) {
    // A pair that is not two hexadecimal digits stands for a zero byte, so the text keeps its length.
    const int bytes = int(hex.size()) / 2;
    QByteArray raw(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        bool ok = false;
        const int v = QStringView(hex).mid(i * 2, 2).toInt(&ok, 16);
        const QChar a = hex[i * 2], b = hex[i * 2 + 1];
        raw[i] = (ok && isxdigit(a.toLatin1()) && isxdigit(b.toLatin1())) ? char(v) : '\0';
    }
    QString out;
    out.reserve(bytes / 2);
    for (int i = 0; i + 1 < bytes; i += 2)
        out += QChar(char16_t(quint8(raw[i]) | (quint8(raw[i + 1]) << 8)));
    return out;
}
