// What the reading thread does while the database cannot be reached.
//
// A lost or busy database is not a failure of the station: the box in hand is kept (the line is
// not answered, so the equipment waits and the intake queues keep the boxes behind it), the
// operator is told, and the box is checked again from the start once the database answers.
// A box whose outcome needs no database (a string malformed on its face, an error marker of the
// equipment, a general failure) is answered at once and its status row goes to the local journal
// (U_DiarioOffline.h), which is written to the database before any later box's row.
#include "P_Database.h"
#include "P_Exception.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "P_UiCall.h"
#include "U_DiarioOffline.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcQueda, "pa.station.outage")

namespace {
// Codes decided from what the equipment sent alone: no database read stands behind them.
const char* const kCodigosSemBanco[] = {"ERROR_0001", "ERROR_0019", "ERROR_0023", "ERROR_0024", "ERROR_0025",
                                        "ERROR_0026", "ERROR_0027", "ERROR_0028", "ERROR_9996", "ERROR_9997"};
} // namespace

bool TThreadLeitura::ErroSemBanco(const QString& erro) {
    for (const char* codigo : kCodigosSemBanco) {
        const QString texto = TextoErro(QLatin1String(codigo));
        if (!texto.isEmpty() && erro.startsWith(texto)) return true;
    }
    return false;
}

QString TThreadLeitura::SemSegredos(QString texto) const {
    // Driver messages do not carry passwords, but a connection text might quote its options:
    // whatever they say, the passwords never reach the operator, the monitor or the journal.
    QStringList segredos{pa::setting(QLatin1String(pa::settings::kDbPassword)).toString(),
                         pa::setting(QLatin1String(pa::settings::kDbRolePassword)).toString()};
    if (pa::TDatabase* db = pa::findDatabase(QStringLiteral("Data_Base")))
        segredos << db->ParamValue(QStringLiteral("PASSWORD"));
    for (const QString& s : std::as_const(segredos))
        if (!s.isEmpty()) texto.replace(s, QStringLiteral("***"));
    return texto;
}

TDiarioOffline& TThreadLeitura::Diario() {
    if (!m_diario) {
        const QString arquivo = TDiarioOffline::ArquivoDaLinha(m_idLinhaSelecionada);
        if (arquivo.isEmpty())
            throw pa::Exception(
                QStringLiteral("Diário local indisponível: a estação não tem pasta de dados"));
        m_diario = std::make_unique<TDiarioOffline>(arquivo);
        m_informarDiarioAfastado = !m_diario->Afastado().isEmpty();
    }
    return *m_diario;
}

bool TThreadLeitura::DiarioPendente() {
    if (m_pendentesDiario < 0) {
        // A station that never lost its database has no journal file, and gets none.
        const QString arquivo = m_diario ? QString() : TDiarioOffline::ArquivoDaLinha(m_idLinhaSelecionada);
        if (!m_diario &&
            (arquivo.isEmpty() || (!QFileInfo::exists(arquivo) && !QFileInfo(arquivo).isSymLink())))
            m_pendentesDiario = 0;
        else
            m_pendentesDiario = Diario().Pendentes();
    }
    if (m_informarDiarioAfastado) {
        m_informarDiarioAfastado = false;
        InformarDiarioAfastado();
    }
    return m_pendentesDiario > 0;
}

void TThreadLeitura::VerificarPastaDados() {
    // Told when the line starts, not when the database first goes away and the journal is needed.
    QString problema;
    TDiarioOffline::PastaDados(&problema);
    if (problema.isEmpty()) return;
    Monitorar(QStringLiteral("Pasta de dados indisponível: %1 - o diário local não poderá guardar registros "
                             "enquanto o banco de dados estiver fora do ar")
                  .arg(problema));
    MostrarStatus(QStringLiteral("Pasta de dados indisponível - sem diário local"));
    if (pa::isHeadless()) pa::headlessLog(QStringLiteral("Pasta de dados indisponível: ") + problema);
}

void TThreadLeitura::InformarDiarioAfastado() {
    const int entradas = m_diario ? m_diario->EntradasAfastadas() : -1;
    const QString afastado = m_diario ? m_diario->Afastado() : QString();
    const QString quantas = entradas >= 0 ? QStringLiteral(" com %1 registro(s) pendente(s)").arg(entradas)
                                          : QStringLiteral(" (registros ilegíveis)");
    const QString texto =
        QStringLiteral("Diário local danificado posto de lado%1: %2 - um novo diário foi iniciado")
            .arg(quantas, afastado);
    qCWarning(lcQueda).noquote() << texto;
    Monitorar(texto);
    MostrarStatus(QStringLiteral("Diário local danificado posto de lado - verifique ") + afastado);
    if (pa::isHeadless()) pa::headlessLog(texto);
    try {
        TLinhaStatus l;
        l.idLinha = m_idLinhaSelecionada;
        l.mensagem = TextoErro(QStringLiteral("ERROR_9999")) + QLatin1Char('-') + texto;
        GravarLinhaStatus(l, true);
    } catch (const std::exception& e) {
        qCWarning(lcQueda) << "row of the journal set aside not recorded:" << e.what();
    }
}

void TThreadLeitura::MostrarStatus(const QString& texto) {
    const QPointer<TThreadLeitura> eu(this);
    pa::callOnUi(
        pa::UiContext(m_linha.Janela().ContextoUi()),
        [this, eu, texto] {
            if (eu) m_linha.Janela().MostrarProgresso(texto);
        },
        pa::UiCallMode::Queued);
}

bool TThreadLeitura::ReproduzirDiario() {
    if (!m_pastaDadosVerificada) {
        m_pastaDadosVerificada = true;
        VerificarPastaDados();
    }
    if (!DiarioPendente()) return true;
    try {
        const int gravadas = Diario().Reproduzir();
        m_pendentesDiario = Diario().Pendentes();
        if (gravadas > 0)
            Monitorar(
                QStringLiteral("Diário local: %1 registro(s) gravado(s) no banco de dados").arg(gravadas));
        m_pausaDiario = 0;
        BancoRespondeu();
        return m_pendentesDiario == 0;
    } catch (const pa::EDatabaseError& e) {
        if (!e.Transient()) throw;
        m_pendentesDiario = -1;
        m_pausaDiario = m_pausaDiario == 0 ? kPausaBancoMinMs : qMin(m_pausaDiario * 2, kPausaBancoMaxMs);
        m_relogioDiario.start();
        return false;
    }
}

bool TThreadLeitura::DiarioEmPausa() const {
    return m_pausaDiario > 0 && m_relogioDiario.isValid() && m_relogioDiario.elapsed() < m_pausaDiario;
}

void TThreadLeitura::ManterDiario() {
    if (m_pendentesDiario == 0 || DiarioEmPausa()) return;
    ReproduzirDiario();
}

void TThreadLeitura::ExigirDiarioVazio() {
    // Rows are written in the order their boxes came: the journal's go first.
    // Within the journal's pause the database is not asked again (a server out of reach costs
    // a connection timeout per try).
    if (DiarioPendente() && (DiarioEmPausa() || !ReproduzirDiario()))
        throw pa::EDatabaseError(QStringLiteral("Registros do diário local aguardam o banco de dados"),
                                 pa::DbErrorKind::ConnectionLost);
}

void TThreadLeitura::RegistrarNoDiario(TLinhaStatus linha, const QString& motivo) {
    linha.mensagem = SemSegredos(linha.mensagem);
    Diario().Acrescentar(linha);
    m_pendentesDiario = m_pendentesDiario < 0 ? -1 : m_pendentesDiario + 1;
    if (m_pausaDiario == 0) {
        m_pausaDiario = kPausaBancoMinMs;
        m_relogioDiario.start();
    }
    m_bancoAusente = true;
    m_caixaNoDiario = true;
    Monitorar(QStringLiteral("Banco de dados indisponível: %1 - registro guardado no diário local (%2)")
                  .arg(SemSegredos(motivo), linha.mensagem));
    MostrarStatus(QStringLiteral("Banco de dados indisponível - caixa registrada no diário local"));
    qCWarning(lcQueda) << "status row kept in the local journal" << Diario().Arquivo();
}

double TThreadLeitura::GravarLinhaStatus(TLinhaStatus linha, bool semBanco) {
    if (!linha.momento.isValid()) linha.momento = QDateTime::currentDateTime();
    if (semBanco) {
        if (DiarioPendente() && (DiarioEmPausa() || !ReproduzirDiario())) {
            RegistrarNoDiario(linha, QStringLiteral("registros anteriores aguardam no diário local"));
            return 0;
        }
    } else {
        ExigirDiarioVazio();
    }
    double id = 0;
    try {
        id = ProximoIdProducaoAutomatica();
        InserirProducaoAutomatica(id, linha.idLinha, linha.idPreEtiqueta, linha.idLoteEntrada,
                                  linha.dataProducao, linha.stringPlc, linha.mensagem, linha.idTabelaPcp);
        return id;
    } catch (const pa::EDatabaseError& e) {
        if (!e.Transient()) throw;
        if (!semBanco) {
            // The insert may have reached the database before the connection went: the id tells.
            if (id > 0) {
                m_idStatusIncerto = id;
                m_statusIncertoSucesso = false;
            }
            throw;
        }
        // The journal entry keeps the id: if the insert did arrive, the replay finds it.
        if (id > 0) linha.id = id;
        RegistrarNoDiario(linha, e.Message());
        return 0;
    }
}

void TThreadLeitura::EsperarBanco(const pa::EDatabaseError& e) {
    m_pausaBanco = m_pausaBanco == 0 ? kPausaBancoMinMs : qMin(m_pausaBanco * 2, kPausaBancoMaxMs);
    m_bancoAusente = true;
    const QString segundos = QLocale().toString(m_pausaBanco / 1000.0, 'f', 1);
    Monitorar(QStringLiteral("Banco de dados indisponível: %1 - caixa aguardando, nova tentativa em %2 s")
                  .arg(SemSegredos(e.Message()), segundos));
    MostrarStatus(QStringLiteral("Banco de dados indisponível - caixa aguardando (nova tentativa em %1 s)")
                      .arg(segundos));
    qCWarning(lcQueda) << "database unreachable, box kept; next try in" << m_pausaBanco << "ms";
    Pausar(m_pausaBanco);
}

void TThreadLeitura::BancoRespondeu() {
    m_pausaBanco = 0;
    if (!m_bancoAusente) return;
    m_bancoAusente = false;
    Monitorar(QStringLiteral("Banco de dados disponível novamente"));
}

bool TThreadLeitura::StatusIncertoGravado() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT id_lote_entrada FROM zelta_pcp.producao_automatica\n"
                                 " WHERE id_producao_automatica = :id_producao_automatica"));
    q.ParamByName(QStringLiteral("id_producao_automatica")).setAsFloat(m_idStatusIncerto);
    q.Open();
    if (q.IsEmpty()) return false;
    if (m_statusIncertoSucesso) vIdLoteEntrada = q.FieldByName(QStringLiteral("id_lote_entrada")).AsFloat();
    return true;
}

void TThreadLeitura::AbandonarCaixa(const QString& motivo, const QString& textoRecebido) {
    // Stopped while the box waited for the database: the box still gets its one row (a general
    // failure, through the journal) and the line hears it as one. Should the box's own row have
    // been committed after all, the journal entry gives way to it.
    TLinhaStatus l;
    l.idLinha = vLinhaProducao != 0 ? vLinhaProducao : m_idLinhaSelecionada;
    bool ok = false;
    const double numeroCaixa = FNumeroCaixa.trimmed().toDouble(&ok);
    if (!FNumeroCaixa.isEmpty() && ok) l.idPreEtiqueta = numeroCaixa;
    l.stringPlc = textoRecebido.isEmpty() ? QVariant() : QVariant(textoRecebido);
    const QString erro = TextoErro(QStringLiteral("ERROR_9999"));
    l.mensagem = erro + QLatin1Char('-') + SemSegredos(motivo);
    if (m_idStatusIncerto > 0) l.idIncerto = m_idStatusIncerto;
    m_idStatusIncerto = 0;
    RegistrarNoDiario(l, motivo);
    if (Perfil(m_fornecedor).ouveFalhaGeral) ResponderEsteira(QStringLiteral("500: ") + l.mensagem);
}

void TThreadLeitura::ProcessarCaixaComRetentativa() {
    // What the reading gave: while the database is away the box is checked again from its reading,
    // as a new box, each time the database answers.
    const TCaixa leitura = Caixa();
    m_idStatusIncerto = 0;
    m_caixaNoDiario = false;
    for (;;) {
        try {
            if (m_idStatusIncerto > 0) {
                if (StatusIncertoGravado()) {
                    // Its rows were committed: the box goes on from its label and answer.
                    const double id = m_idStatusIncerto;
                    m_idStatusIncerto = 0;
                    if (m_statusIncertoSucesso)
                        ConcluirCaixaGravada(id);
                    else
                        ConcluirErroCaixa(id);
                    BancoRespondeu();
                    return;
                }
                m_idStatusIncerto = 0;
                NovaCaixaDaLeitura(leitura);
            }
            if (!FRetorno.isEmpty() && vERRO.isEmpty() && ProcessarCaixa) ProcessarCaixa(*this);
            if (!vERRO.isEmpty()) RegistrarErroCaixa();
            // A row kept in the journal says nothing of the database.
            if (!m_caixaNoDiario) BancoRespondeu();
            return;
        } catch (const pa::EDatabaseError& e) {
            if (!e.Transient()) throw;
            EsperarBanco(e);
            if (Parando()) {
                AbandonarCaixa(e.Message(), leitura.FRetorno);
                return;
            }
            ManterDiario();
            // A box whose rows may be committed keeps its state until the database tells.
            if (m_idStatusIncerto == 0) NovaCaixaDaLeitura(leitura);
        }
    }
}

void TThreadLeitura::NovaCaixaDaLeitura(const TCaixa& leitura) {
    objBalanca = m_balancaModelo;
    Caixa() = leitura.DaMesmaLeitura();
    LimpaVariaveisCaixa();
}
