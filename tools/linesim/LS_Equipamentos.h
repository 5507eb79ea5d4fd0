#pragma once
// The simulated equipment of a line, each a script player (LsReprodutor): the Aplipack server,
// the Torfresma and WR Automação clients, the serial barcode reader, the serial and network
// scales, and the Asuan PLC served to libWTClient.
#include "LS_Reprodutor.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// How a message ends on a TCP link.
enum class LsMoldura { CrLf, Cr, Lf, StxEtx, Nenhuma };
bool LsAnalisarMoldura(const QString& texto, LsMoldura* moldura);
QByteArray LsEmoldurar(const QByteArray& mensagem, LsMoldura moldura);

// Replies of the station have no terminator: a chunk is cut at line ends and wherever a new
// "200: ", "400: " or "500: " begins. The bytes are Windows-1252 text.
QStringList LsSepararRespostas(const QByteArray& recebido);

// A pseudo-terminal standing in for a serial cable: the station opens the slave by its path, the
// equipment writes on the master. The slave stays open here too, so the line is never hung up
// between the station's opens and closes.
class LsPty : public QObject {
    Q_OBJECT
public:
    ~LsPty() override;
    bool abrir(QString* erro);
    QString caminho() const { return m_caminho; }
    // Writes what the terminal's queue takes; false when it took nothing.
    bool escrever(const QByteArray& dados);

signals:
    void recebido(const QByteArray& dados);

private:
    int m_mestre = -1;
    int m_escravo = -1;
    QString m_caminho;
    std::unique_ptr<QSocketNotifier> m_leitura;
};

// A scale: sends its current reading every period, on a pseudo-terminal or to every client of
// its TCP server. The reading is set by its own script or by the reader it follows.
class LsBalanca : public LsReprodutor {
    Q_OBJECT
public:
    struct Formato {
        int inicio = 2; // character codes, 0 = none
        int fim = 13;
        char estavel = 'E';
        int digitos = 6;
        int decimais = 3;
        int periodoMs = 200;
    };
    LsBalanca(QString nome, LsRegistro& registro, Formato formato);
    ~LsBalanca() override;
    bool abrirSerial(QString* erro);
    bool escutar(const QHostAddress& endereco, quint16 porta, QString* erro);
    QString anuncio() const;
    QByteArray leitura(qint64 gramas) const;
    // The reader of the same process put a box on the scale.
    void mostrarPeso(qint64 gramas);

protected:
    bool pronto() const override { return true; }
    bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) override;
    bool enviar(const QByteArray& mensagem) override;
    void desconectar() override;

private:
    void transmitir();

    Formato m_formato;
    QByteArray m_atual;
    QTimer m_periodo;
    LsPty m_pty;
    bool m_serial = false;
    QTcpServer m_servidor;
    QList<QPointer<QTcpSocket>> m_clientes;
};

// The serial barcode reader: positions 1-25 of each box's line string, between a prefix and a
// suffix. The scales it is given show each box's weight just before its string goes out.
class LsLeitor : public LsReprodutor {
    Q_OBJECT
public:
    LsLeitor(LsRegistro& registro, QByteArray prefixo, QByteArray sufixo);
    bool abrir(QString* erro);
    QString caminho() const { return m_pty.caminho(); }
    void seguir(LsBalanca* balanca) { m_balancas.append(balanca); }

protected:
    bool pronto() const override { return true; }
    bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) override;
    bool enviar(const QByteArray& mensagem) override;
    void desconectar() override {}

private:
    LsPty m_pty;
    QByteArray m_prefixo, m_sufixo;
    QList<LsBalanca*> m_balancas;
};

// The Aplipack server: the station connects to it and receives each box as an Aplipack message.
class LsAplipack : public LsReprodutor {
    Q_OBJECT
public:
    LsAplipack(LsRegistro& registro, LsMoldura moldura);
    ~LsAplipack() override;
    bool escutar(const QHostAddress& endereco, quint16 porta, QString* erro);
    quint16 porta() const { return m_servidor.serverPort(); }

protected:
    bool pronto() const override;
    bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) override;
    bool enviar(const QByteArray& mensagem) override;
    void desconectar() override;

private:
    LsMoldura m_moldura;
    QTcpServer m_servidor;
    QList<QPointer<QTcpSocket>> m_clientes;
};

// Torfresma or WR Automação equipment: connects to the station's server (again and again until it
// listens), sends line strings and logs the replies.
class LsClienteEsteira : public LsReprodutor {
    Q_OBJECT
public:
    LsClienteEsteira(QString nome, LsRegistro& registro, LsMoldura moldura, QString host, quint16 porta);
    ~LsClienteEsteira() override;
    void conectar();
    // How long without more bytes ends a reply.
    void definirSilencio(int ms) { m_silencio.setInterval(ms); }

protected:
    bool pronto() const override;
    bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) override;
    bool enviar(const QByteArray& mensagem) override;
    bool enviarSemMoldura(const QByteArray& bytes) override;
    void desconectar() override;

private:
    void aoCair();
    void lerRespostas();

    LsMoldura m_moldura;
    QString m_host;
    quint16 m_porta;
    QTcpSocket m_socket;
    QTimer m_novaTentativa;
    QTimer m_silencio;
    QByteArray m_recebido;
    bool m_avisouEspera = false;
};

// The Asuan PLC: a write tag (the station's ready signal), an identifier tag (new data) and 32
// read tags holding a line string one character code per tag, served to libWTClient in its line
// protocol. A box is presented when the station is ready (write tag 1, identifier tag 0).
class LsPlc : public LsReprodutor {
    Q_OBJECT
public:
    static constexpr int kTagsLeitura = 32;
    struct Tags {
        QString escrita = QStringLiteral("Esteira.DSR");
        QString identificador = QStringLiteral("Esteira.DTR");
        QString leitura = QStringLiteral("Esteira.Dados");
    };
    LsPlc(LsRegistro& registro, Tags tags, QString servidor);
    ~LsPlc() override;
    bool escutar(const QHostAddress& endereco, quint16 porta, QString* erro);
    quint16 porta() const { return m_servidor.serverPort(); }

protected:
    bool pronto() const override;
    bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) override;
    bool enviar(const QByteArray& mensagem) override;
    void desconectar() override;
    void semResposta() override;

private:
    struct Valor {
        char tipo = 'E'; // E, I, R, S
        QString texto;
        quint64 instante = 0; // file time of the last change
    };
    struct Cliente {
        QByteArray recebido;
        bool apresentado = false;
    };
    void definir(const QString& tag, char tipo, const QString& texto);
    void atender(QTcpSocket* s);
    QStringList responder(const QStringList& pedido, Cliente& cliente);

    Tags m_tags;
    QString m_servidorEsperado;
    QStringList m_nomes;
    QHash<QString, Valor> m_valores;
    QTcpServer m_servidor;
    QHash<QTcpSocket*, Cliente> m_clientes;
};
