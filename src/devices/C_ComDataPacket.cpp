#include "C_ComDataPacket.h"

#include <QLoggingCategory>
#include <QSerialPort>

Q_LOGGING_CATEGORY(lcComDataPacket, "pa.devices.pacote")

TComDataPacket::TComDataPacket(QObject* parent) : QObject(parent) {}

TComDataPacket::~TComDataPacket() {
    setComPort(nullptr);
}

QSerialPort* TComDataPacket::ComPort() const {
    return m_porta.data();
}

void TComDataPacket::setComPort(QSerialPort* porta) {
    if (m_conexao) QObject::disconnect(m_conexao);
    m_conexao = {};
    m_porta = porta;
    m_separador.limpar();
    if (porta) m_conexao = connect(porta, &QIODevice::readyRead, this, &TComDataPacket::lerPorta);
}

QString TComDataPacket::StartString() const {
    return QString::fromLatin1(m_separador.Inicio);
}
void TComDataPacket::setStartString(const QString& s) {
    m_separador.Inicio = s.toLatin1();
    m_separador.limpar();
}

QString TComDataPacket::StopString() const {
    return QString::fromLatin1(m_separador.Fim);
}
void TComDataPacket::setStopString(const QString& s) {
    m_separador.Fim = s.toLatin1();
    m_separador.limpar();
}

void TComDataPacket::lerPorta() {
    if (!m_porta) return;
    receber(m_porta->readAll());
}

void TComDataPacket::receber(const QByteArray& dados) {
    const qint64 antes = m_separador.descartados();
    const QList<QByteArray> pacotes = m_separador.alimentar(dados);
    if (m_separador.descartados() != antes)
        qCDebug(lcComDataPacket) << "dropped" << (m_separador.descartados() - antes)
                                 << "bytes outside packets";
    for (const QByteArray& p : pacotes)
        Q_EMIT OnPacket(QString::fromLatin1(p));
}
