/*
 * Joins the splitter to a serial port: readyRead leads through lerPorta to receber, which feeds
 * the splitter and emits one signal per completed packet. Binding a port or changing a delimiter
 * empties the splitter, so bytes gathered under the old rules do not mix with new ones. receber
 * can also be called directly, without a port.
 */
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
    // The old connection goes first; otherwise the former port's readyRead would go on calling
    // lerPorta, which would then read the new port.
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
    // The QPointer is null once the port has been destroyed elsewhere.
    if (!m_porta) return;
    receber(m_porta->readAll());
}

void TComDataPacket::receber(const QByteArray& dados) {
    // The silence is measured from the previous chunk: with a limit of 200 ms and 5 bytes waiting,
    // a chunk that comes 250 ms later drops those 5 and starts afresh.
    if (m_limiteSilencioMs > 0 && m_separador.pendente() > 0 && m_ultimaChegada.isValid() &&
        m_ultimaChegada.elapsed() > m_limiteSilencioMs) {
        const QByteArray restos = m_separador.dadosPendentes();
        m_separador.limpar();
        if (!restos.trimmed().isEmpty()) {
            qCWarning(lcComDataPacket) << "unfinished packet dropped after" << m_ultimaChegada.elapsed()
                                       << "ms of silence:" << restos.left(80);
            QString texto;
            for (const char c : restos.left(80))
                texto += (uchar(c) < 0x20 || uchar(c) == 0x7F) ? QLatin1Char('.') : QChar::fromLatin1(c);
            Q_EMIT OnDescartado(texto);
        }
    }
    m_ultimaChegada.start();
    const qint64 antes = m_separador.descartados();
    const QList<QByteArray> pacotes = m_separador.alimentar(dados);
    if (m_separador.descartados() != antes)
        qCDebug(lcComDataPacket) << "dropped" << (m_separador.descartados() - antes)
                                 << "bytes outside packets";
    for (const QByteArray& p : pacotes)
        Q_EMIT OnPacket(QString::fromLatin1(p));
}
