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
#include <QProcess>
#include <QQueue>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

// Pictures of the labels received: each job is kept as label-NNNNNN.zpl in a folder and drawn
// beside it as label-NNNNNN.png (label-NNNNNN-2.png, ... for a job of several labels) by the
// project's renderer (tools/zplrender/render.js under Node). One renderer process runs at a time,
// apart from the listener: a job waits in a bounded queue, and a job that finds the queue full
// keeps its .zpl but gets no picture (told in the log), so that rendering never holds a
// connection nor slows the listener down.
struct LsFigurasEtiqueta {
    static constexpr int kFilaPadrao = 64;
    QString pasta;
    int dpi = 203;
    // The label stock; the default is the demo box label's 4 x 6 inches.
    double larguraMm = 101.6;
    double alturaMm = 152.4;
    QString script; // render.js
    int fila = kFilaPadrao;
};

class LsDesenhista : public QObject {
    Q_OBJECT
public:
    explicit LsDesenhista(QObject* parent = nullptr);
    // Finishes the pictures still waiting, for a bounded time.
    ~LsDesenhista() override;
    // Creates the folder and finds Node and the renderer; false with the reason in `erro`.
    bool iniciar(const LsFigurasEtiqueta& figuras, QString* erro);
    void receber(const QByteArray& job);

private:
    void proximo();
    void terminou(int codigo, QProcess::ExitStatus status);

    LsFigurasEtiqueta m_figuras;
    QString m_node;
    int m_numero = 0;
    QQueue<QString> m_fila; // the .zpl files waiting for their picture
    std::unique_ptr<QProcess> m_processo;
    QString m_desenhando;
    QTimer m_limite;
    int m_descartadas = 0;
};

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
    // Draws every job received from now on (see LsDesenhista); false with the reason in `erro`.
    bool desenhar(const LsFigurasEtiqueta& figuras, QString* erro);
    quint16 porta() const { return m_servidor.serverPort(); }
    // Called with each job's size once it is whole (its connection ended).
    std::function<void(qsizetype)> aoReceberTrabalho;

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
    // Destroyed after the destructor's body, so that it still draws the jobs written there.
    std::unique_ptr<LsDesenhista> m_desenhista;
};
