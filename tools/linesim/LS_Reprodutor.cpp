/*
 * Plays a list of events one step at a time through the virtual calls of a subclass. Each step
 * runs in proximo(), reached through the event loop by avancar(); it ends by starting the
 * single-shot timer, by asking for the next step or by waiting for the station. That one timer
 * serves pauses, fixed intervals and overdue answers, and m_aguardandoResposta tells the last case
 * from the others. An event whose sending fails keeps its place in the list and is tried again.
 */
#include "LS_Reprodutor.h"

#include "LS_Registro.h"

namespace {
// A repeated message gets no answer from the station: in closed loop it is given this long.
constexpr int kEsperaRepeticaoMs = 1000;
} // namespace

LsReprodutor::LsReprodutor(QString nome, LsRegistro& registro, QObject* parent)
    : QObject(parent), m_registro(registro), m_nome(std::move(nome)) {
    m_espera.setSingleShot(true);
    connect(&m_espera, &QTimer::timeout, this, &LsReprodutor::aoEsgotarEspera);
}

// Touches neither the position nor the finished flag, so it belongs before comecar().
void LsReprodutor::configurar(QList<LsEvento> eventos, Ritmo ritmo) {
    m_eventos = std::move(eventos);
    m_ritmo = ritmo;
}

void LsReprodutor::comecar() {
    m_comecou = true;
    avancar();
}

void LsReprodutor::registrar(const QString& evento, const QString& texto) {
    m_registro.registrar(m_nome, evento, texto);
}

void LsReprodutor::respostaRecebida() {
    // An answer nobody waits for is dropped; otherwise it would cut a pause or a fixed interval
    // short.
    if (!m_aguardandoResposta) return;
    m_aguardandoResposta = false;
    m_espera.stop();
    avancar();
}

void LsReprodutor::aoEsgotarEspera() {
    if (m_aguardandoResposta) {
        m_aguardandoResposta = false;
        // Silence after a repeated message is expected and not logged, though semResposta() still
        // runs.
        if (m_respostaEsperada) registrar(QStringLiteral("no-reply"));
        semResposta();
    }
    avancar();
}

void LsReprodutor::avancar() {
    // Later, on the event loop: callers may be in the middle of a socket's signal.
    QMetaObject::invokeMethod(this, &LsReprodutor::proximo, Qt::QueuedConnection);
}

void LsReprodutor::proximo() {
    // Several calls may be queued at once; the surplus ones end here while a wait is running.
    if (!m_comecou || m_concluido || m_aguardandoResposta || m_espera.isActive()) return;
    if (m_indice >= m_eventos.size()) {
        if (m_ritmo.repetirRoteiro && !m_eventos.isEmpty()) {
            m_indice = 0;
        } else {
            m_concluido = true;
            registrar(QStringLiteral("done"));
            emit terminou();
            return;
        }
    }
    const LsEvento& e = m_eventos.at(m_indice);
    // Handled before pronto(), so a pause runs even while the station is away.
    if (e.tipo == LsEvento::Tipo::Pausa) {
        ++m_indice;
        m_espera.start(e.ms);
        return;
    }
    if (!pronto()) return; // the subclass calls avancar() once the station is there
    if (e.tipo == LsEvento::Tipo::Desconectar) {
        ++m_indice;
        registrar(QStringLiteral("disconnect"));
        desconectar();
        avancar();
        return;
    }
    if (e.tipo == LsEvento::Tipo::Cortado || e.tipo == LsEvento::Tipo::Metade) {
        // Half a message: nothing of it is a box, and the station owes no answer.
        if (!enviarSemMoldura(e.texto)) {
            avancar();
            return;
        }
        ++m_indice;
        const bool cortar = e.tipo == LsEvento::Tipo::Cortado;
        registrar(cortar ? QStringLiteral("sent-cut") : QStringLiteral("sent-half"),
                  LsTextoRegistro(e.texto));
        if (cortar) {
            registrar(QStringLiteral("disconnect"));
            desconectar();
        }
        avancar();
        return;
    }
    QByteArray mensagem;
    QString erro;
    if (e.tipo == LsEvento::Tipo::Repetir) {
        if (m_ultima.isEmpty()) {
            erro = QStringLiteral("nothing to repeat yet");
        } else {
            mensagem = m_ultima;
        }
    } else if (!codificar(e, &mensagem, &erro)) {
        // An empty message marks the event as one to skip, so whatever codificar() wrote before
        // failing must go.
        mensagem.clear();
    }
    ++m_indice;
    if (mensagem.isEmpty()) {
        registrar(QStringLiteral("skip"), QStringLiteral("line %1: %2").arg(e.linhaFonte).arg(erro));
        avancar();
        return;
    }
    if (!enviar(mensagem)) {
        // Lost with the connection: played again once the station is back.
        --m_indice;
        avancar();
        return;
    }
    registrar(e.tipo == LsEvento::Tipo::Malformado ? QStringLiteral("sent-malformed")
                                                   : QStringLiteral("sent"),
              LsTextoRegistro(mensagem));
    // Cut and half messages never get here, so a later repeat sends the last whole message.
    m_ultima = mensagem;
    if (m_ritmo.intervaloMs > 0) {
        m_espera.start(m_ritmo.intervaloMs);
        return;
    }
    m_aguardandoResposta = true;
    m_respostaEsperada = e.tipo != LsEvento::Tipo::Repetir;
    // With the default limit of 15000 ms a repeat waits 1000 ms; with a limit of 500 it waits 500.
    m_espera.start(m_respostaEsperada ? m_ritmo.limiteRespostaMs
                                      : qMin(kEsperaRepeticaoMs, m_ritmo.limiteRespostaMs));
}
