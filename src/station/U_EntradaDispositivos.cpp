#include "U_EntradaDispositivos.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcEntrada, "pa.station.entrada")

TEntradaLinha::TEntradaLinha(TFilaEntrada& fila, const TEnquadradorLinha& enquadrador,
                             std::function<QString(const QByteArray&)> texto, int conexao, QObject* parent)
    : QObject(parent), m_fila(fila), m_enquadrador(enquadrador), m_texto(std::move(texto)),
      m_conexao(conexao) {
    m_silencio.setSingleShot(true);
    m_silencio.setInterval(kSilencioMs);
    connect(&m_silencio, &QTimer::timeout, this, [this] { entregar(m_enquadrador.concluir()); });
}

void TEntradaLinha::receber(const QByteArray& dados) {
    entregar(m_enquadrador.alimentar(dados));
    // Only equipment that has not shown message ends needs silence to complete a message.
    if (m_enquadrador.temPendente() && !m_enquadrador.terminaMensagens())
        m_silencio.start();
    else
        m_silencio.stop();
}

void TEntradaLinha::encerrar() {
    m_silencio.stop();
    entregar(m_enquadrador.concluir());
}

void TEntradaLinha::reiniciar() {
    m_silencio.stop();
    if (m_enquadrador.temPendente())
        qCDebug(lcEntrada) << m_fila.Nome() << "connection" << m_conexao << "restarted with unfinished text";
    m_enquadrador.limpar();
}

void TEntradaLinha::acompanhar(QTcpSocket* socket) {
    const QPointer<QTcpSocket> s(socket);
    connect(socket, &QTcpSocket::connected, this, &TEntradaLinha::reiniciar);
    connect(socket, &QTcpSocket::disconnected, this, [this, s] {
        // A socket the station closed itself has nothing left to read (and warns when asked).
        if (s && s->isOpen()) receber(s->readAll());
        encerrar();
    });
}

void TEntradaLinha::entregar(const QList<TQuadro>& quadros) {
    for (const TQuadro& q : quadros) {
        const QString texto = m_texto(q.dados);
        if (q.longo) {
            m_fila.GravarQuadroLongo(texto, m_conexao);
        } else if (!texto.isEmpty()) {
            m_fila.Gravar(texto, m_conexao);
        }
    }
}
