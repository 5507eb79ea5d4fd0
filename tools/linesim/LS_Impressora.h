#pragma once
// The raw label printer: a TCP listener (port 9100 on real printers). Each connection is one job:
// what it sends is kept and appended to the output file in one piece when the connection ends,
// so jobs that arrive at the same time never mix. At most a given number of connections are open
// at once; beyond that, and while the process has no descriptor to spare, new connections wait in
// the system's queue until one closes.
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <memory>

class QTcpSocket;

class LsImpressora : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConexoesPadrao = 64;

    explicit LsImpressora(QObject* parent = nullptr);
    // Writes what the connections still open have sent so far.
    ~LsImpressora() override;
    // Listens on `porta` (0 = any free port), taking at most `maxConexoes` connections at once.
    // False with the reason in `erro` on failure.
    bool iniciar(const QHostAddress& endereco, quint16 porta, const QString& arquivoSaida, int maxConexoes,
                 QString* erro);
    quint16 porta() const { return m_servidor.serverPort(); }

private:
    void aceitar();
    void encerrar(QTcpSocket* s);
    void gravar(const QByteArray& dados);
    void retomar();

    QTcpServer m_servidor;
    // Connections are taken here rather than by the server, so that taking stops at the cap and
    // when descriptors run out instead of failing over and over.
    std::unique_ptr<QSocketNotifier> m_entrada;
    QTimer m_novaTentativa;
    QFile m_saida;
    int m_maxConexoes = kMaxConexoesPadrao;
    bool m_avisouSemRecursos = false; // a shortage is told once
    QHash<QTcpSocket*, QByteArray> m_conexoes;
};
