#pragma once
// Plays a script on one piece of equipment: each event in turn, paced either by the station's
// answers (closed loop: the next box goes when the station answered the previous one, or when the
// answer is overdue) or by a fixed interval. Subclasses say how a box is written on their wire,
// how it is sent and when the station is there to take it.
#include "LS_Roteiro.h"

#include <QObject>
#include <QTimer>

class LsRegistro;

class LsReprodutor : public QObject {
    Q_OBJECT
public:
    struct Ritmo {
        int intervaloMs = 0;          // 0: closed loop
        int limiteRespostaMs = 15000; // closed loop: how long an answer is awaited
        bool repetirRoteiro = false;
    };

    LsReprodutor(QString nome, LsRegistro& registro, QObject* parent = nullptr);
    void configurar(QList<LsEvento> eventos, Ritmo ritmo);
    // Starts playing (at once, or when the station is there).
    void comecar();
    bool concluido() const { return m_concluido; }
    // Closed loop: an answer that came through another piece of equipment (a reader's box is
    // answered by the label the printer receives).
    void respostaDeOutroModo() { respostaRecebida(); }
    const QString& nome() const { return m_nome; }

signals:
    // The whole script was played and its last answer came (or was overdue).
    void terminou();

protected:
    // The station is there to take a message.
    virtual bool pronto() const = 0;
    // The event's message on this wire (without framing); false with the reason when the event
    // cannot be written here.
    virtual bool codificar(const LsEvento& evento, QByteArray* mensagem, QString* erro) = 0;
    // Sends a message (framing is the subclass's); false when it could not go out.
    virtual bool enviar(const QByteArray& mensagem) = 0;
    // Sends bytes as they are, without the wire's framing (a message cut short); by default as a
    // message.
    virtual bool enviarSemMoldura(const QByteArray& bytes) { return enviar(bytes); }
    virtual void desconectar() = 0;
    // No answer came in time (closed loop).
    virtual void semResposta() {}

    // For subclasses: the station answered; the station became ready.
    void respostaRecebida();
    void avancar();
    void registrar(const QString& evento, const QString& texto = QString());

    LsRegistro& m_registro;

private:
    void proximo();
    void aoEsgotarEspera();

    QString m_nome;
    QList<LsEvento> m_eventos;
    Ritmo m_ritmo;
    qsizetype m_indice = 0;
    QByteArray m_ultima;
    bool m_comecou = false;
    bool m_aguardandoResposta = false;
    bool m_respostaEsperada = false;
    bool m_concluido = false;
    QTimer m_espera;
};
