#pragma once
// What one TCP connection of a conveyor receives, on its way to the intake queue: the bytes the
// device event read go through the connection's framer, and each message goes to the queue.
// Lives on the user-interface thread with the socket it follows.
#include "U_EnquadradorEntrada.h"
#include "U_FilaEntrada.h"

#include <QObject>
#include <QTimer>
#include <functional>

class QTcpSocket;

class TEntradaLinha : public QObject {
    Q_OBJECT
public:
    // How long a connection that has not shown message ends must stay silent before what it sent
    // counts as a whole message. Equipment writes a message at once, so its pieces arrive within
    // a few milliseconds of each other; boxes are much further apart.
    static constexpr int kSilencioMs = 300;

    // `texto` turns a frame into the queue's text (an empty result is no message); `conexao`
    // tells the connection's messages apart from those of other connections on the same queue.
    TEntradaLinha(TFilaEntrada& fila, const TEnquadradorLinha& enquadrador,
                  std::function<QString(const QByteArray&)> texto, int conexao, QObject* parent);

    // Bytes the device event read from the connection.
    void receber(const QByteArray& dados);
    // The connection closed: what was pending is a message.
    void encerrar();
    // A new connection: nothing of the previous one is kept.
    void reiniciar();
    // Follows a socket's connection and disconnection (reiniciar, and encerrar with what was
    // still unread).
    void acompanhar(QTcpSocket* socket);

    int conexao() const { return m_conexao; }
    const TEnquadradorLinha& enquadrador() const { return m_enquadrador; }

private:
    void entregar(const QList<TQuadro>& quadros);

    TFilaEntrada& m_fila;
    TEnquadradorLinha m_enquadrador;
    std::function<QString(const QByteArray&)> m_texto;
    int m_conexao;
    QTimer m_silencio;
};
