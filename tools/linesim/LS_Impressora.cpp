#include "LS_Impressora.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcLsImpressora, "linesim.printer", QtInfoMsg)

LsImpressora::LsImpressora(QObject* parent) : QObject(parent) {
    connect(&m_servidor, &QTcpServer::newConnection, this, &LsImpressora::novaConexao);
}

bool LsImpressora::iniciar(const QHostAddress& endereco, quint16 porta, const QString& arquivoSaida,
                           QString* erro) {
    m_saida.setFileName(arquivoSaida);
    if (!m_saida.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *erro = QStringLiteral("cannot open %1: %2").arg(arquivoSaida, m_saida.errorString());
        return false;
    }
    if (!m_servidor.listen(endereco, porta)) {
        *erro = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(endereco.toString())
                    .arg(porta)
                    .arg(m_servidor.errorString());
        return false;
    }
    return true;
}

void LsImpressora::novaConexao() {
    while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
        qCDebug(lcLsImpressora) << "connection from" << s->peerAddress().toString();
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            const QByteArray dados = s->readAll();
            if (m_saida.write(dados) != dados.size())
                qCWarning(lcLsImpressora) << "cannot write output:" << m_saida.errorString();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}
