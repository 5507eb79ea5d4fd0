// The parts of the peripheral routines that need no database and no settings: text mappings,
// serial settings from the record, port names and number texts.
#include "Rotinas.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSerialPort>
#include <cmath>

Q_LOGGING_CATEGORY(lcRotinas, "pa.devices.rotinas")

namespace {

// Key shared by DefinirNomePortaSerial, which writes it, and NomePortaSerial, which reads it back;
// the name lives on the port object itself.
const char* const kPropriedadeNome = "paNomePorta";

// The exact comparisons are sound because 1 and 1.5 have exact binary forms. A value that is
// neither, such as the record's initial 0, ends as two stop bits.
QSerialPort::StopBits bitsParada(double v) {
    if (v == 1) return QSerialPort::OneStop;
#ifdef Q_OS_WIN
    if (v == 1.5) return QSerialPort::OneAndHalfStop;
#else
    // POSIX terminals have no one-and-a-half setting: the UART sends 1.5 stop bits with 5 data
    // bits when asked for two, and the Qt port refuses to open with OneAndHalfStop here.
    if (v == 1.5) return QSerialPort::TwoStop;
#endif
    return QSerialPort::TwoStop;
}

QSerialPort::Parity paridade(TParidadePeriferico p) {
    switch (p) {
    case ppNenhum:
        return QSerialPort::NoParity;
    case ppPar:
        return QSerialPort::EvenParity;
    case ppImpar:
        return QSerialPort::OddParity;
    case ppMarca:
        return QSerialPort::MarkParity;
    case ppEspaco:
        return QSerialPort::SpaceParity;
    }
    // Reached only by a number outside the enumerators, which the quint8 base can hold; it falls
    // to space parity, as unknown text does in ParidadeDeTexto.
    return QSerialPort::SpaceParity;
}

QSerialPort::FlowControl fluxo(TControleFluxo c) {
    switch (c) {
    case cfNenhum:
        return QSerialPort::NoFlowControl;
    case cfHardware:
        return QSerialPort::HardwareControl;
    case cfSoftware:
        return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// Speed and data bits are filtered and may leave the port as it was, while stop bits, parity and
// flow control are set on every call.
void aplicar(QSerialPort* porta, const QList<qint32>& velocidades, qint32 velocidade, qint32 bitsDados,
             double parada, TParidadePeriferico par, TControleFluxo controle) {
    // With the reader's list, 115200 is not found, so the port keeps its rate and the log says so;
    // the record's initial 0 takes the same path.
    if (velocidades.contains(velocidade))
        porta->setBaudRate(velocidade);
    else
        qCInfo(lcRotinas) << "baud rate" << velocidade << "not accepted; keeping" << porta->baudRate();
    // The range is what makes the cast valid, since the DataBits enumerators have the values 5 to
    // 8.
    if (bitsDados >= 5 && bitsDados <= 8) porta->setDataBits(QSerialPort::DataBits(bitsDados));
    porta->setStopBits(bitsParada(parada));
    porta->setParity(paridade(par));
    porta->setFlowControl(fluxo(controle));
}

} // namespace

TParidadePeriferico ParidadeDeTexto(const QString& texto) {
    const QString t = QLocale().toUpper(texto);
    if (t == QLatin1String("NENHUM")) return ppNenhum;
    if (t == QLatin1String("PAR")) return ppPar;
    // This literal is UTF-16 because the accented letter takes two bytes in UTF-8 source, which
    // QLatin1String would read as two characters and never match.
    if (t == QStringLiteral("ÍMPAR")) return ppImpar;
    if (t == QLatin1String("MARCA")) return ppMarca;
    // Unknown and empty texts end here too, so a missing parity text gives ppEspaco and not
    // ppNenhum.
    return ppEspaco;
}

TControleFluxo ControleFluxoDeTexto(const QString& texto) {
    const QString t = QLocale().toUpper(texto);
    if (t == QLatin1String("HARDWARE")) return cfHardware;
    if (t == QLatin1String("SOFTWARE")) return cfSoftware;
    return cfNenhum;
}

void AplicarConfiguracaoBalanca(QSerialPort* porta, const TParametrizacaoPeriferico& p) {
    static const QList<qint32> velocidades = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                              19200, 38400, 56000, 57600, 115200, 128000, 256000};
    aplicar(porta, velocidades, p.BitsSegundos, p.BitsDados, p.BitsParada, p.Paridade, p.ControleFluxo);
}

void AplicarConfiguracaoLeitor(QSerialPort* porta, const TParametrizacaoPeriferico& p) {
    static const QList<qint32> velocidades = {2400, 4800, 9600, 14400, 19200, 38400};
    aplicar(porta, velocidades, p.BitsSegundosLeitor, p.BitsDadosLeitor, p.BitsParadaLeitor, p.ParidadeLeitor,
            p.ControleFluxoLeitor);
}

// With the pattern "/dev/ttyS{n-1}", "COM3" gives "/dev/ttyS2", while "ttyUSB0" gives
// "/dev/ttyUSB0". The number must be 1 to 999 without leading zeros; "COM0" is treated as a bare
// device name.
QString CaminhoPortaSerial(const QString& nome, const QString& padrao) {
    const QString n = nome.trimmed();
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(n);
    if (m.hasMatch()) {
        const int numero = m.captured(1).toInt();
        QString caminho = padrao;
        caminho.replace(QLatin1String("{n-1}"), QString::number(numero - 1));
        caminho.replace(QLatin1String("{n}"), QString::number(numero));
        return caminho;
    }
    // An empty name stays empty, otherwise it would turn into the directory "/dev/".
    if (n.isEmpty() || n.startsWith(QLatin1Char('/'))) return n;
    return QStringLiteral("/dev/") + n;
}

QString NomePortaSerial(const QSerialPort* porta) {
    if (!porta) return QString();
    const QVariant nome = porta->property(kPropriedadeNome);
    // A stored name wins even when it is empty; portName() answers only for ports that never went
    // through DefinirNomePortaSerial.
    if (nome.isValid()) return nome.toString();
    return porta->portName();
}

// Sets path and given name together so that they stay in step; the port must not be null.
void DefinirNomePortaSerial(QSerialPort* porta, const QString& nome, const QString& padrao) {
    porta->setPortName(CaminhoPortaSerial(nome, padrao));
    porta->setProperty(kPropriedadeNome, nome.trimmed());
}

double TextoParaNumero(const QString& texto, double padrao) {
    QLocale local;
    QString t = texto;
    // Thousands separators are dropped before converting, so "1.234,5" is 1234.5 in pt_BR.
    if (local.decimalPoint() == QLatin1String(","))
        t.remove(QLatin1Char('.'));
    else
        t.remove(local.groupSeparator());
    // A group separator still left in the text makes the conversion fail, so the caller gets
    // padrao.
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = local.toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : padrao;
}
