#pragma once
// Equipment that goes away while the station runs (a conveyor server restarted, a network scale
// that drops, a serial reader or scale unplugged and plugged in again) is taken back without
// restarting the station: the loss is told on the status line and in the monitor, and the device
// is opened again at a growing pace until it answers.
//
// A loss is what the device reports as an error while it is in use: a peer that closed or a
// network that failed (sockets), a device that went away (serial ports). The station closing its
// own devices reports no error, so a stop is never taken for a loss; and each attempt asks first
// whether the station still runs with the device.
//
// Lives on the user-interface thread, as a child of the device it follows.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QAbstractSocket;
class QSerialPort;
class QTcpSocket;

// TCP keepalive probes soon enough for a line: a peer that vanished without closing (power cut,
// cable pulled) is noticed in well under a minute instead of hours.
constexpr int kKeepAliveOciosoS = 10;
constexpr int kKeepAliveIntervaloS = 5;
constexpr int kKeepAliveSondas = 3;
void AtivarKeepAlive(QAbstractSocket* socket);

class TReconexao : public QObject {
    Q_OBJECT
public:
    // The first attempt follows the loss at once; the pause then doubles up to the maximum, so a
    // device that stays away costs a few attempts a minute.
    static constexpr int kEsperaInicialMs = 250;
    static constexpr int kEsperaMaximaMs = 8000;

    struct TAvisos {
        // A monitor line, and the status text (read and written).
        std::function<void(const QString&)> monitor;
        std::function<QString()> status;
        std::function<void(const QString&)> definirStatus;
        // Whether the station still runs with this device.
        std::function<bool()> emUso;
        // The device is back: what was half-received before the loss goes.
        std::function<void()> restabelecido;
    };

    // The follower of a device, made on first use; `descricao` names the device for the operator.
    static TReconexao* De(QTcpSocket* socket, const QString& descricao, TAvisos avisos);
    static TReconexao* De(QSerialPort* porta, const QString& descricao, TAvisos avisos);

    // The device is in use from now on: a loss brings reconnection. A device that is not open yet
    // (it was away when the station started) is tried at once. A socket goes back to the address
    // it was last asked to connect to.
    void armar();
    // Losses are no longer followed and a pending attempt is dropped.
    void desarmar();

    bool armado() const { return m_armado; }
    // Between a loss and the device's return.
    bool perdido() const { return m_perdido; }
    // The device as the operator reads it: what it is and where (address or port).
    QString nome() const;
    QString textoStatusPerdido() const;

Q_SIGNALS:
    void perdida();
    void restabelecida();
    // The next attempt is due in `ms`; `aposFalha`: an attempt has just failed.
    void tentativaAgendada(int ms, bool aposFalha);

private:
    TReconexao(QObject* dispositivo, const QString& descricao, TAvisos avisos);
    void aoErroSocket();
    void aoConectar();
    void aoErroPorta(int erro);
    void perder(const QString& motivo);
    void agendar(const QString& motivo);
    void tentar();
    void restabelecer();
    bool conectado() const;

    QPointer<QTcpSocket> m_socket;
    QPointer<QSerialPort> m_porta;
    QString m_descricao;
    TAvisos m_avisos;
    QTimer m_timer;
    QString m_host;
    quint16 m_portaTcp = 0;
    bool m_armado = false;
    bool m_perdido = false;
    bool m_tentando = false; // a socket attempt is under way
    int m_espera = 0;
    int m_tentativas = 0;
    QElapsedTimer m_desdeRetorno; // since the device last came back
    // Failed reads of a serial port within the window; a loss takes several in a row.
    static constexpr int kErrosLeituraPerda = 3;
    static constexpr int kJanelaErrosLeituraMs = 1000;
    QElapsedTimer m_errosLeitura;
    int m_contagemErrosLeitura = 0;
    QString m_statusAnterior;
};
