// How each conveyor supplier's equipment hands the station one line string per box.
#include "P_Exception.h"
#include "P_UiCall.h"
#include "U_FilaEntrada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_StringLinha.h"
#include "U_ThreadLeitura.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QSerialPort>

Q_LOGGING_CATEGORY(lcProtocolos, "pa.station.protocols")

namespace {
// How long one wait on an intake queue lasts before the stop request is looked at again.
constexpr int kEsperaFilaMs = 100;
// Pause between polls of the PLC's identifier while it shows no box.
constexpr int kPausaPlcMs = 20;
} // namespace

QString TThreadLeitura::PreencheZeros(const QString& texto, int largura) {
    return linha::PreencheZeros(texto, largura);
}

QString TThreadLeitura::LeRetornoEsteira() {
    vERRO.clear();
    m_preEtiquetaLeitura.clear();
    // The PLC is polled many times a second; its idle polls are not logged.
    if (m_fornecedor != TFornecedor::Asuan || m_ultimoDtr == QLatin1String("1"))
        Monitorar(QStringLiteral("Inicio GetValue"));
    switch (m_fornecedor) {
    case TFornecedor::Aplipack:
        return LerAplipack();
    case TFornecedor::Asuan:
        return LerAsuan();
    case TFornecedor::Torfresma:
    case TFornecedor::WRAutomacao:
        return LerServidorEsteira();
    case TFornecedor::Serial:
        break;
    }
    return LerSerial();
}

std::optional<TMensagemEntrada> TThreadLeitura::ProximaMensagem(TFilaEntrada& fila) {
    m_ultimaMensagem.reset();
    m_releitura = false;
    // A box whose look-up waited for the database is read again before anything newer.
    if (m_mensagemRepetir) {
        std::optional<TMensagemEntrada> m;
        m.swap(m_mensagemRepetir);
        m_ultimaMensagem = m;
        m_releitura = true;
        m_chegadaSemResposta = m->chegada;
        return m;
    }
    while (!Parando()) {
        // Rows the local journal holds are written as soon as the database is back, boxes or not.
        ManterDiario();
        auto m = fila.Retirar(kEsperaFilaMs);
        if (!m) continue;
        if (m->tipo == TMensagemEntrada::Transbordo) {
            RegistrarTransbordo(*m);
            continue;
        }
        m_ultimaMensagem = m;
        m_chegadaSemResposta = m->chegada;
        return m;
    }
    return std::nullopt;
}

void TThreadLeitura::RegistrarTransbordo(const TMensagemEntrada& m) {
    // Messages the full queue refused are boxes the station never saw: each gets its own row,
    // with its text and its pre-label when that can be read, so the operator knows what to weigh
    // again; equipment that waits for an answer hears that the box was refused.
    const QString motivo =
        TextoErro(QStringLiteral("ERROR_9999")) + QStringLiteral("-Fila de entrada cheia: mensagem recusada");
    const int conexaoAnterior = m_conexaoEsteira;
    m_conexaoEsteira = m.conexao;
    for (const QString& recusada : m.recusadas) {
        TLinhaStatus l;
        l.idLinha = m_idLinhaSelecionada;
        l.mensagem = motivo;
        const QString texto = recusada.trimmed();
        if (!texto.isEmpty()) l.stringPlc = texto.left(linha::kLarguraStringPlc);
        if (linha::PreEtiquetaLegivel(texto)) l.idPreEtiqueta = linha::PreEtiqueta(texto).toDouble();
        GravarLinhaStatus(l, true);
        if (Perfil(m_fornecedor).ouveRecusa) ResponderEsteira(QStringLiteral("400: ") + motivo);
    }
    // Beyond the texts the queue could keep, only their number is known.
    const qint64 semTexto = m.perdidas - m.recusadas.size();
    if (semTexto > 0) {
        TLinhaStatus l;
        l.idLinha = m_idLinhaSelecionada;
        l.mensagem = TextoErro(QStringLiteral("ERROR_9999")) +
                     QStringLiteral("-Fila de entrada cheia: %1 mensagem(ns) recusada(s) sem texto guardado")
                         .arg(semTexto);
        GravarLinhaStatus(l, true);
    }
    m_conexaoEsteira = conexaoAnterior;
    ExecutaBotaoAtualizar();
}

bool TThreadLeitura::RecusarQuadroLongo(const TMensagemEntrada& m) {
    // Longer than any message of the equipment (and than the row's column): refused as a box of
    // the wrong size, its beginning kept.
    if (m.tipo != TMensagemEntrada::QuadroLongo && m.texto.trimmed().size() <= linha::kLarguraStringPlc)
        return false;
    m_mensagemMalformada = true;
    vERRO = TextoErro(QStringLiteral("ERROR_0019"));
    Monitorar(QStringLiteral("Mensagem longa demais recusada (%1 caracteres%2)")
                  .arg(m.texto.size())
                  .arg(m.tipo == TMensagemEntrada::QuadroLongo ? QStringLiteral(" ou mais") : QString()));
    return true;
}

// The pre-label by one of its keys: gives its id as text and its line, or false.
bool TThreadLeitura::PreEtiquetaPorId(const QString& campo, const QVariant& valor, QString* idPreEtiqueta) {
    Q_Aux.Close();
    Q_Aux.ClearParams();
    Q_Aux.SQL.SetText(
        QStringLiteral("SELECT pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
                       "  FROM zelta_pcp.pre_Etiqueta pe\n"
                       " WHERE pe.") +
        campo + QStringLiteral(" = :valor"));
    if (valor.typeId() == QMetaType::QString)
        Q_Aux.ParamByName(QStringLiteral("valor")).setAsString(valor.toString());
    else
        Q_Aux.ParamByName(QStringLiteral("valor")).setAsFloat(valor.toDouble());
    Q_Aux.Open();
    if (Q_Aux.IsEmpty()) {
        Q_Aux.Close();
        return false;
    }
    if (idPreEtiqueta)
        *idPreEtiqueta = QString::number(Q_Aux.FieldByName(QStringLiteral("id_pre_etiqueta")).AsInteger());
    vLinhaProducao = int(Q_Aux.FieldByName(QStringLiteral("id_linha_producao")).AsInteger());
    Q_Aux.Close();
    return true;
}

bool TThreadLeitura::LinhaDaCaixa() {
    if (!AbrirLinhaProducao(vLinhaProducao)) return false;
    vLimite = int(Q_LinhaProducao.FieldByName(QStringLiteral("timeout_pesagem")).AsInteger());
    vImprimiEtiquetaErro =
        int(Q_LinhaProducao.FieldByName(QStringLiteral("imprime_etiqueta_erro")).AsInteger());
    return true;
}

QString TThreadLeitura::LerAplipack() {
    const auto m = ProximaMensagem(m_linha.vRetornossClientAutomatizacao);
    if (!m) return {};
    const QString texto = m->texto;
    Monitorar(QStringLiteral("Retorno PLC: ") + texto);
    const linha::TMensagemAplipack msg = linha::LerMensagemAplipack(texto);
    // The text last taken, kept by the window across runs: the server sends its last message
    // again (after a reconnection, say), and that is the box already taken, with no row of its
    // own. A message read again after a wait for the database is no repeat, and neither is an
    // unread-box marker: each one is a box the equipment could not read.
    const bool repetida = !m_releitura && !msg.naoLido && texto == m_linha.vControleValor.Ler();
    m_linha.vControleValor.Gravar(texto);
    if (repetida) {
        Monitorar(QStringLiteral("Mensagem repetida ignorada: ") + texto);
        return {};
    }
    if (RecusarQuadroLongo(*m)) return texto.left(linha::kLarguraStringPlc);
    if (msg.naoLido) {
        vERRO = TextoErro(msg.erro);
        return {};
    }
    // A weight field that is no number is a box refused for its weight; the run goes on.
    if (!msg.pesoNumero) {
        m_mensagemMalformada = true;
        Monitorar(QStringLiteral("Peso ilegível: ") + msg.pesoTexto);
    }
    vERRO = msg.erro.isEmpty() ? QString() : TextoErro(msg.erro);
    QString idPreEtiqueta;
    if (vERRO.isEmpty()) {
        if (!PreEtiquetaPorId(QStringLiteral("id_alfa"),
                              msg.idAlfa.isEmpty() ? QStringLiteral("0") : msg.idAlfa, &idPreEtiqueta))
            vERRO = TextoErro(QStringLiteral("ERROR_0004"));
        else if (!LinhaDaCaixa())
            vERRO = TextoErro(QStringLiteral("ERROR_0014"));
    }
    if (!vERRO.isEmpty()) return {};
    const std::optional<QString> r = linha::StringAplipack(msg, idPreEtiqueta);
    if (!r) {
        // A product field that is no number: the box is refused, its row keeps the pre-label.
        m_mensagemMalformada = true;
        m_preEtiquetaLeitura = PreencheZeros(idPreEtiqueta, 10);
        Monitorar(QStringLiteral("Código de produto ilegível: ") + msg.produto);
        vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        return {};
    }
    return *r;
}

QString TThreadLeitura::LerServidorEsteira() {
    const auto m = ProximaMensagem(m_linha.vRetornossServerAutomatizacao);
    if (!m) return {};
    m_conexaoEsteira = m->conexao;
    const QString texto = m->texto.trimmed();
    if (texto.isEmpty()) return {};
    if (RecusarQuadroLongo(*m)) {
        m_linha.vControleValor.Gravar(texto);
        return texto.left(linha::kLarguraStringPlc);
    }
    const QString codigo = linha::CodigoMarcador(m_fornecedor, texto);
    if (!codigo.isEmpty()) vERRO = TextoErro(codigo);
    m_linha.vControleValor.Gravar(texto);
    Monitorar(QStringLiteral("FStringAnterior   = ") + FStringAnterior);
    Monitorar(QStringLiteral("String Lida Atual = ") + texto);
    // Equipment that sends a box again (no answer seen in time) is not a new box.
    return texto == FStringAnterior ? QString() : texto;
}

QString TThreadLeitura::LerAsuan() {
    QString dtr;
    try {
        dtr = LeItemOPC(99);
        m_falhaOPCRegistrada = false;
        m_pausaFalhaOPC = 0;
    } catch (const std::exception& e) {
        Monitorar(QStringLiteral("Falha ao ler o identificador: ") + QString::fromUtf8(e.what()));
        // Stopping closes the link under this read: that is no failure of the PLC, and no box.
        if (Parando()) return {};
        // A link that stays down is recorded once, then tried again at a growing pace; a read
        // that works again ends the streak.
        const bool registrar = !m_falhaOPCRegistrada;
        m_falhaOPCRegistrada = true;
        m_pausaFalhaOPC =
            m_pausaFalhaOPC == 0 ? kPausaFalhaOPCMs : qMin(m_pausaFalhaOPC * 2, kPausaFalhaOPCMaxMs);
        if (registrar) {
            vERRO = TextoErro(QStringLiteral("ERROR_9996"));
        } else {
            Pausar(m_pausaFalhaOPC);
        }
        return {};
    }
    if (dtr != m_ultimoDtr || dtr == QLatin1String("1")) {
        Monitorar(QStringLiteral("Inicio Asuan(PLC)"));
        Monitorar(QStringLiteral("Valor DTR = ") + dtr);
    }
    m_ultimoDtr = dtr;
    if (dtr != QLatin1String("1")) {
        m_repeticaoRegistrada = false;
        m_falhaDadosRegistrada.clear();
        Pausar(kPausaPlcMs);
        return {};
    }
    QString s;
    QStringList lidos;
    try {
        QString ultimo;
        for (int k = 0; k <= 31; ++k) {
            const QString t = LeItemOPC(k);
            lidos << t;
            if (k == 31) ultimo = t;
            if (t.isEmpty()) continue;
            bool ok = false;
            const int codigo = t.trimmed().toInt(&ok);
            if (!ok)
                throw pa::Exception(QStringLiteral("'") + t +
                                    QStringLiteral("' is not a valid integer value"));
            s += QChar(codigo);
        }
        Monitorar(QStringLiteral("\"GetValue myitemdata31\" : valor retornado ") + ultimo);
        Monitorar(QStringLiteral("String Lida Atual = ") + s);
        Monitorar(QStringLiteral("FStringAnterior = ") + FStringAnterior);
        if (s == FStringAnterior) {
            // The PLC still shows the box already taken. It is recorded once; until the PLC
            // drops its identifier or shows another string, it is left alone.
            if (m_repeticaoRegistrada) {
                Pausar(kPausaPlcMs * 5);
                return {};
            }
            m_repeticaoRegistrada = true;
            s.clear();
        } else {
            m_repeticaoRegistrada = false;
        }
        m_falhaDadosRegistrada.clear();
        if (s.isEmpty()) vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        Monitorar(QStringLiteral("Valor Retorno Balanca: ") + s);
    } catch (const std::exception& e) {
        s.clear();
        if (Parando()) return s;
        // The PLC keeps its identifier up until it shows new data: the same bad tags (or the
        // same failing read) are one failure, recorded once, not one row per poll.
        const QString falha = lidos.join(QChar(0x1F)) + QChar(0x1E) + QString::fromUtf8(e.what());
        if (falha == m_falhaDadosRegistrada) {
            Pausar(kPausaPlcMs * 5);
            return s;
        }
        m_falhaDadosRegistrada = falha;
        Monitorar(QStringLiteral("Falha ao ler os dados: ") + QString::fromUtf8(e.what()));
        vERRO = TextoErro(QStringLiteral("ERROR_9997"));
    }
    return s;
}

QString TThreadLeitura::LerSerial() {
    const auto m = ProximaMensagem(m_linha.vRetornoComPortLeitor);
    if (!m) return {};
    const QString leitura = m->texto.trimmed();
    QString resultado;
    if (leitura.size() != linha::kTamanhoLeitura) {
        resultado = linha::StringLeituraInvalida();
        vERRO = TextoErro(QStringLiteral("ERROR_0019")) + QStringLiteral(": ") + leitura;
    } else {
        const QString preEtiqueta = linha::PreEtiqueta(leitura);
        if (preEtiqueta.trimmed().isEmpty() || linha::PreEtiquetaAusente(preEtiqueta)) {
            vERRO = TextoErro(QStringLiteral("ERROR_0001"));
        } else {
            bool ok = false;
            const double id = preEtiqueta.toDouble(&ok);
            if (!PreEtiquetaPorId(QStringLiteral("id_pre_etiqueta"), ok ? id : 0.0, nullptr))
                vERRO = TextoErro(QStringLiteral("ERROR_0004"));
            else if (!LinhaDaCaixa())
                vERRO = TextoErro(QStringLiteral("ERROR_0014"));
        }
        if (vERRO.isEmpty()) {
            const QString peso = PesarCaixaSerial(*m);
            bool ok = false;
            const double kg = peso.isEmpty() ? 0.0 : QLocale().toDouble(peso, &ok);
            if (peso.isEmpty()) {
                vERRO = TextoErro(QStringLiteral("ERROR_0002"));
            } else if (!ok) {
                // A scale value that is no number: the box is refused for its weight.
                m_mensagemMalformada = true;
                m_preEtiquetaLeitura = preEtiqueta;
                Monitorar(QStringLiteral("Peso ilegível da balança: ") + peso);
                vERRO = TextoErro(QStringLiteral("ERROR_0002"));
            } else {
                const QString gramas = linha::Gramas(kg);
                if (gramas.isEmpty())
                    vERRO = TextoErro(QStringLiteral("ERROR_0002"));
                else
                    resultado = leitura + gramas + QLatin1Char('g');
            }
        }
    }
    // Whatever became of the box, its window is over for the scale.
    m_fimJanelaBalanca = qMax(m_fimJanelaBalanca, m->chegada + qint64(qMax(0, vLimite)) * 1000000);
    LimparBuffersSerial();
    return resultado;
}

QString TThreadLeitura::PesarCaixaSerial(const TMensagemEntrada& leitura) {
    // The box's weighing window is counted from its reader string's arrival, not from when the
    // station gets to it: a box taken late (the station behind, or its look-up waiting for the
    // database) is weighed with the readings of its own window, never with a later box's. The
    // readings that count arrived after the previous box: after the ports were cleared at its end
    // when this reader string came later than that, or else after the previous window (the
    // station was behind, and that clear came after this box had arrived). A scale that sends its
    // reading once, before the operator scans the label, is read this way too.
    pesagemAtiva = true;
    Sincronizar();
    const bool rede = parametroPeriferico.balancaComunicacao == QLatin1String("I");
    TFilaEntrada& fila = rede ? m_linha.vRetornossClientBalanca : m_linha.vRetornoComPortBalanca;
    const qint64 desde = m_balancaLimpa < leitura.chegada ? m_balancaLimpa : m_fimJanelaBalanca;
    const qint64 ate = leitura.chegada + qint64(qMax(0, vLimite)) * 1000000;
    objBalanca = m_balancaModelo;
    QString peso;
    while (!Parando()) {
        const qint64 restaMs = (ate - TFilaEntrada::Agora()) / 1000000;
        bool posterior = false;
        const auto pacote = fila.RetirarChegadaAte(
            ate, restaMs > 0 ? int(qMin<qint64>(restaMs + 1, kEsperaFilaMs)) : 0, &posterior);
        if (!pacote) {
            // The window is over, or what waits is the next box's.
            if (posterior || restaMs <= 0) break;
            continue;
        }
        if (pacote->tipo == TMensagemEntrada::Transbordo || pacote->chegada <= desde) continue;
        if (rede) {
            objBalanca.setUltimaLeituraBalanca(QDateTime::currentDateTime());
            const QString quadro = objBalanca.geraStringLeitura(pacote->texto);
            if (!quadro.isEmpty()) peso = LeituraGenerica(*this, objBalanca, quadro);
        } else {
            const QString texto = pacote->texto.trimmed();
            if (!texto.isEmpty()) peso = LeituraGenerica(*this, objBalanca, texto);
        }
    }
    pesagemAtiva = false;
    return peso;
}

void TThreadLeitura::LimparBuffersSerial() {
    // The scale's port drops what it holds at the end of the box's reading: bytes the window
    // has not read yet cannot be told from the next box's, and a reading that came too late is
    // worth less than a box refused for its weight. The reader's port keeps its bytes: they are
    // the next boxes' labels, and clearing them would lose a box the station is behind on.
    const QPointer<TThreadLeitura> eu(this);
    pa::callOnUi(
        pa::UiContext(m_linha.Janela().ContextoUi()),
        [this, eu] {
            if (!eu) return;
            if (ComPortBalanca && ComPortBalanca->isOpen()) ComPortBalanca->clear();
        },
        pa::UiCallMode::Blocking);
    m_balancaLimpa = TFilaEntrada::Agora();
}
