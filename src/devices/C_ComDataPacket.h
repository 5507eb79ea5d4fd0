#pragma once
// Packet splitter of a serial port: cuts the received byte stream into packets that lie between
// a start string and a stop string (barcode readers, serial scales).
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSerialPort;

// The splitting rules, apart from any device, so they can be fed bytes directly.
//  - With a start string, bytes before it are dropped; a packet begins at the last start string
//    seen before its stop string (a frame whose stop byte was lost does not swallow the next).
//  - With a stop string, a packet ends at it; without one, a packet ends after Tamanho bytes, or,
//    when Tamanho is 0, at the end of what has arrived.
//  - The start and stop strings are left out of the packet unless IncluirDelimitadores is set.
//  - A packet that grows beyond LimiteBuffer bytes without its end is dropped.
class TSeparadorPacotes {
public:
    QByteArray Inicio;
    QByteArray Fim;
    int Tamanho = 0;
    bool IncluirDelimitadores = false;
    int LimiteBuffer = 64 * 1024;

    // Feeds received bytes; returns the packets they complete, in order.
    QList<QByteArray> alimentar(const QByteArray& dados);
    void limpar();
    qsizetype pendente() const { return m_buffer.size(); }
    const QByteArray& dadosPendentes() const { return m_buffer; }
    // Bytes dropped so far (noise before a start string, overlong packets).
    qint64 descartados() const { return m_descartados; }

private:
    void descartar(qsizetype n);

    QByteArray m_buffer;
    bool m_dentroPacote = false;
    qint64 m_descartados = 0;
};

// The splitter bound to a serial port: every packet completed by the port's data is emitted as
// OnPacket on the port's thread. Bytes are taken as Latin-1, so no byte is lost or altered.
class TComDataPacket : public QObject {
    Q_OBJECT
public:
    explicit TComDataPacket(QObject* parent = nullptr);
    ~TComDataPacket() override;

    QSerialPort* ComPort() const;
    // Binds to `porta` (nullptr unbinds); anything half-received from a previous port is dropped.
    void setComPort(QSerialPort* porta);
    QString StartString() const;
    void setStartString(const QString& s);
    QString StopString() const;
    void setStopString(const QString& s);
    int Size() const { return m_separador.Tamanho; }
    void setSize(int n) { m_separador.Tamanho = n; }
    bool IncludeStrings() const { return m_separador.IncluirDelimitadores; }
    void setIncludeStrings(bool on) { m_separador.IncluirDelimitadores = on; }

    // A packet left unfinished for longer than this (ms; 0: no limit) when more bytes arrive is
    // the remains of noise or of a reading whose end was lost: it is dropped (OnDescartado)
    // instead of being glued to the next reading.
    int LimiteSilencioMs() const { return m_limiteSilencioMs; }
    void setLimiteSilencioMs(int ms) { m_limiteSilencioMs = ms; }

    // Feeds bytes as if the port had received them.
    void receber(const QByteArray& dados);

Q_SIGNALS:
    void OnPacket(const QString& str);
    void OnDescartado(const QString& restos);

private:
    void lerPorta();

    TSeparadorPacotes m_separador;
    QPointer<QSerialPort> m_porta;
    QMetaObject::Connection m_conexao;
    int m_limiteSilencioMs = 0;
    QElapsedTimer m_ultimaChegada;
};
