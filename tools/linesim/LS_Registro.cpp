#include "LS_Registro.h"

#include <QDateTime>
#include <unistd.h>

bool LsRegistro::abrir(const QString& arquivo, QString* erro) {
    if (arquivo.isEmpty()) {
        // The descriptor, not the C stream: each line goes out at once, also into a pipe.
        if (m_saida.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) return true;
    } else {
        m_saida.setFileName(arquivo);
        if (m_saida.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return true;
    }
    *erro = QStringLiteral("cannot open the log %1: %2").arg(arquivo, m_saida.errorString());
    return false;
}

void LsRegistro::registrar(const QString& modo, const QString& evento, const QString& texto) {
    QString linha = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                    QLatin1Char(' ') + modo + QLatin1Char(' ') + evento;
    if (!texto.isNull()) linha += QLatin1Char(' ') + texto;
    linha += QLatin1Char('\n');
    if (!m_liberado) {
        m_retido += linha.toUtf8();
        return;
    }
    // One write per line, so that lines of several modes never mix.
    m_saida.write(linha.toUtf8());
}

void LsRegistro::liberar() {
    m_liberado = true;
    if (!m_retido.isEmpty()) m_saida.write(m_retido);
    m_retido.clear();
}
