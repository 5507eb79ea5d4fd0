#pragma once
// What one TCP connection of a conveyor receives, on its way to the intake queue: the bytes the
// device event read go through the connection's framer, and each message goes to the queue.
// Lives on the user-interface thread with the socket it follows.
//
// Also the listening port of conveyor equipment that connects to the station (TPortaEquipamentos):
// who may connect, how many connections it keeps and for how long an idle one is kept.
#include "U_EnquadradorEntrada.h"
#include "U_FilaEntrada.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

class TEntradaLinha : public QObject {
    Q_OBJECT
public:
    // How long a connection may stay silent in the middle of a message. Equipment writes a
    // message at once, so its pieces arrive within a few milliseconds of each other; boxes are
    // much further apart. On a connection that has not shown message ends, what it sent is then a
    // whole message; on one that has, it is the beginning of a message whose end was lost, and it
    // is dropped so that it never glues itself to the next box.
    static constexpr int kSilencioMs = 300;

    // A connection whose messages are nearly all malformed at a high rate is no piece of
    // equipment at work: at least kMinimoMalformadas messages within kJanelaMalformadasMs, of
    // which at least kPercentualMalformadas percent malformed, close it.
    static constexpr int kJanelaMalformadasMs = 10000;
    static constexpr int kMinimoMalformadas = 20;
    static constexpr int kPercentualMalformadas = 90;

    // `texto` turns a frame into the queue's text (an empty result is no message); `conexao`
    // tells the connection's messages apart from those of other connections on the same queue.
    TEntradaLinha(TFilaEntrada& fila, const TEnquadradorLinha& enquadrador,
                  std::function<QString(const QByteArray&)> texto, int conexao, QObject* parent);

    // Where discarded frames and closed connections are told (the station's monitor).
    std::function<void(const QString&)> Aviso;
    // Whether a message is malformed on its face (no box and no equipment marker); unset: none is.
    std::function<bool(const QString&)> Malformada;
    // The connection was closed by the station for flooding malformed messages.
    std::function<void(int conexao)> Encerrada;

    // Bytes the device event read from the connection.
    void receber(const QByteArray& dados);
    // The connection closed: what was pending is cut short and dropped.
    void encerrar();
    // A new connection: nothing of the previous one is kept.
    void reiniciar();
    // Follows a socket's connection and disconnection (reiniciar, and encerrar after what was
    // still unread); a connection flooding malformed messages is closed.
    void acompanhar(QTcpSocket* socket);

    int conexao() const { return m_conexao; }
    const TEnquadradorLinha& enquadrador() const { return m_enquadrador; }
    // Frames dropped because they were cut short, since creation.
    int cortados() const { return m_cortados; }

Q_SIGNALS:
    // A message reached the queue (`inteira`), or a frame was cut short or outgrew its limit.
    void recebida(bool inteira);

private:
    void entregar(const QList<TQuadro>& quadros);
    void contarMalformada(bool malformada);
    void avisar(const QString& texto);

    TFilaEntrada& m_fila;
    TEnquadradorLinha m_enquadrador;
    std::function<QString(const QByteArray&)> m_texto;
    int m_conexao;
    QTimer m_silencio;
    QPointer<QTcpSocket> m_socket;
    int m_cortados = 0;
    // Arrival times of the recent messages and whether each was malformed.
    std::deque<QPair<qint64, bool>> m_recentes;
    QElapsedTimer m_relogio;
    bool m_fechada = false;
};

// The listening port of the conveyor equipment (Torfresma, WR Automação). A line has one or two
// pieces of equipment, so:
//  - only the allowed peers may connect (addresses or networks; empty: any peer); a refused peer
//    is told once a minute, however often it tries;
//  - at most MaxConexoes connections are kept: a new one beyond it closes the one idle longest;
//  - a connection that sent nothing for OciosoMs is closed (0: never).
class TPortaEquipamentos : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConexoesPadrao = 4;
    static constexpr int kOciosoPadraoS = 3600;
    static constexpr int kIntervaloAvisoRecusaMs = 60000;

    // The port's keeper, made on first use as a child of the server.
    static TPortaEquipamentos* De(QTcpServer* servidor);

    // Allowed peers: address and prefix length pairs (an address alone is its full length).
    QList<QPair<QHostAddress, int>> Permitidos;
    int MaxConexoes = kMaxConexoesPadrao;
    int OciosoMs = kOciosoPadraoS * 1000;
    std::function<void(const QString&)> Aviso;

    // Reads the allowed peers of a text ("10.0.0.5 10.1.0.0/16 ::1", commas and semicolons also
    // separate); false with the offending item in `erro` when one is no address or network.
    static bool LerPermitidos(const QString& texto, QList<QPair<QHostAddress, int>>& saida, QString* erro);
    // The peers allowed by the settings, for a line whose equipment host is `hostEquipamento`:
    // Station/EquipmentPeers when set; else that host and loopback when it is an address; else
    // any peer (`aviso` then says so).
    static QList<QPair<QHostAddress, int>> PermitidosDaLinha(const QString& hostEquipamento, QString* aviso);

    bool permitido(const QHostAddress& par) const;
    // A new connection: false when it was refused (it is then closed and freed).
    bool aceitar(QTcpSocket* cliente);
    // The connection sent something.
    void atividade(QTcpSocket* cliente);
    // Connections kept.
    int conexoes() const;
    // A new run: counts and warnings start afresh.
    void reiniciar();

private:
    explicit TPortaEquipamentos(QTcpServer* servidor);
    void verificarOciosas();
    void fechar(QTcpSocket* s, const QString& motivo);

    QList<QPointer<QTcpSocket>> m_clientes;
    QHash<QTcpSocket*, qint64> m_ultimaAtividade; // ns since the keeper was made
    QHash<QString, qint64> m_ultimoAvisoRecusa;
    QElapsedTimer m_relogio;
    QTimer m_ociosas;
};
