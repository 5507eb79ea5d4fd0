#include "U_ProducaoAutomatizada_Grade.h"

#include "P_Guard.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Painel.h"

#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <algorithm>

Q_LOGGING_CATEGORY(lcGrade, "pa.station.grid")

namespace {
const QString kChave = QStringLiteral("id_producao_automatica");
// Rows measured below the last one in view, so that moving down a few rows finds them measured.
constexpr int kLinhasAlemDaVista = 8;

QDateTime comoDataHora(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return pa::parseDateTimeText(v.toString());
}
} // namespace

// How changes reach the grid without reading the whole day again:
// - rows created lately: a box's key is drawn before its transaction and several threads and
//   stations write, so rows are not committed in key order: a row with a key below one already
//   read can still appear, and only a re-read window catches it. At every refresh the grid and
//   the database count the rows from the lowest key created within the last kJanelaSegundos of
//   the database clock up to the highest key read; only when the counts differ are the window's
//   keys read (the day index makes that a short range), and the rows of the keys the grid lacks
//   read whole. At a fast line's pace the window holds thousands of rows, each of which would
//   otherwise be read and compared again at every refresh.
// - rows whose key is above the highest read so far (any line), whatever their data_criacao: a
//   row inserted at the end of a long transaction carries the transaction's start time.
// - rows changed since: data_alteracao, kept by triggers on the status rows, their production
//   lots and their pre-labels, read again within the same window. Such rows may belong to any day
//   and line, so the grid's own day and line are checked here; a changed row that left them (or
//   lost its pre-label or product) leaves the grid.
// Product master data (code, description, tare) is not tracked: a full reload shows it.

QString SqlChavesAlteradas() {
    return QStringLiteral("SELECT pa.id_producao_automatica FROM zelta_pcp.producao_automatica pa\n"
                          " WHERE pa.data_alteracao >= :desde");
}

TGradeProducao::TGradeProducao(TF_ProducaoAutomatizada* form)
    : QObject(form), m_form(form), m_contexto(form) {
    m_temporizador.setSingleShot(true);
    connect(&m_temporizador, &QTimer::timeout, this, &TGradeProducao::disparar);
    form->DS_MainTable->DefinirChave(kChave, Qt::DescendingOrder);

    // Row heights follow the rows' text, measured for the rows in view only: measuring every row
    // of a busy day, as the header's own automatic mode does on each change, takes the window's
    // thread for a second or more at ten thousand rows.
    QTableView* vista = form->cxGrid1DBTableView1;
    vista->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_alturas.setSingleShot(true);
    m_alturas.setInterval(0);
    connect(&m_alturas, &QTimer::timeout, this, &TGradeProducao::ajustarAlturas);
    const auto medir = [this] { m_alturas.start(); };
    connect(vista->verticalScrollBar(), &QScrollBar::valueChanged, this, medir);
    connect(vista->horizontalHeader(), &QHeaderView::sectionResized, this, medir);
    TModeloConsulta* modelo = form->DS_MainTable;
    connect(modelo, &QAbstractItemModel::modelReset, this, medir);
    connect(modelo, &QAbstractItemModel::rowsInserted, this, medir);
    connect(modelo, &QAbstractItemModel::rowsRemoved, this, medir);
    connect(modelo, &QAbstractItemModel::dataChanged, this, medir);
    vista->viewport()->installEventFilter(this);

    m_qMaiorChave.SQL.SetText(
        QStringLiteral("SELECT MAX(id_producao_automatica) AS chave FROM zelta_pcp.producao_automatica"));
    m_qRelogio.SQL.SetText(QStringLiteral("SELECT {SYSDATE} AS agora FROM dual"));
    m_qChave.SQL.SetText(SqlGrade(TFiltroGrade::ChaveAcima));
    m_qAlteradasChaves.SQL.SetText(SqlChavesAlteradas());
    m_qAlteradas.SQL.SetText(SqlGrade(TFiltroGrade::AlteradasDesde));
    m_qPorChaves.SQL.SetText(SqlGrade(TFiltroGrade::Chaves));
}

bool TGradeProducao::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::Resize || evento->type() == QEvent::Show) m_alturas.start();
    return QObject::eventFilter(objeto, evento);
}

void TGradeProducao::ajustarAlturas() {
    QTableView* vista = m_form->cxGrid1DBTableView1;
    const int linhas = vista->model() ? vista->model()->rowCount() : 0;
    int r = vista->rowAt(0);
    if (linhas == 0 || r < 0) return;
    // From the top of the view down: each row measured may push the ones below out of view.
    const int altura = vista->viewport()->height();
    int y = vista->rowViewportPosition(r);
    int alem = 0;
    for (; r < linhas && alem < kLinhasAlemDaVista; ++r) {
        vista->resizeRowToContents(r);
        y += vista->rowHeight(r);
        if (y >= altura) ++alem;
    }
}

void TGradeProducao::Solicitar() {
    // One hand-over to the window's thread at a time; the ones asked for meanwhile are the same.
    if (m_pedido.exchange(true)) return;
    pa::callOnUi(
        m_contexto, [this] { agendar(); }, pa::UiCallMode::Queued);
}

void TGradeProducao::agendar() {
    if (m_temporizador.isActive()) return;
    const qint64 passado = m_desdeUltimaCarga.isValid() ? m_desdeUltimaCarga.elapsed() : kIntervaloMs;
    m_temporizador.start(int(std::clamp<qint64>(kIntervaloMs - passado, 0, kIntervaloMs)));
}

void TGradeProducao::disparar() {
    // Requests from here on are for rows this load may not see: they schedule the next one.
    m_pedido = false;
    pa::guard(m_form, [&] {
        try {
            Atualizar();
            m_bancoIndisponivel = false;
        } catch (const pa::EDatabaseError& e) {
            if (!e.Transient()) throw;
            // The database is away (the status line says so): the grid keeps what it shows and
            // tries again, without an error window per refresh. A refresh cut off reads from
            // where the last whole one ended.
            if (!m_bancoIndisponivel)
                qCWarning(lcGrade) << "grid not refreshed, the database is unavailable:" << e.Message();
            m_bancoIndisponivel = true;
            m_temporizador.start(kRetentativaMs);
        }
    });
}

TGradeProducao::Escolha TGradeProducao::escolhaDaJanela() const {
    Escolha e;
    e.dia = m_form->cxDateEdit1->date();
    e.linha = m_form->Q_Empresa.Eof()
                  ? 0
                  : m_form->Q_Empresa.FieldByName(QStringLiteral("id_linha_producao")).AsFloat();
    return e;
}

QDateTime TGradeProducao::relogioDoBanco() {
    m_qRelogio.Close();
    m_qRelogio.Open();
    return m_qRelogio.FieldByName(QStringLiteral("agora")).AsDateTime();
}

void TGradeProducao::CarregarTudo() {
    m_desdeUltimaCarga.start();
    m_carregada = false;
    const Escolha e = escolhaDaJanela();
    // Read before the day: a row committed in between is read again by its key.
    m_qMaiorChave.Close();
    m_qMaiorChave.Open();
    const double maiorChave = m_qMaiorChave.FieldByName(QStringLiteral("chave")).AsFloat();

    pa::TQuery& q = m_form->MainTable;
    q.Close();
    q.SQL.SetText(SqlGrade(e.linha == 0 ? TFiltroGrade::DiaTodasLinhas : TFiltroGrade::DiaDaLinha));
    const QDateTime inicio(e.dia, QTime(0, 0));
    q.ParamByName(QStringLiteral("data_criacao")).setAsDateTime(inicio);
    q.ParamByName(QStringLiteral("data_criacao_fim")).setAsDateTime(inicio.addDays(1));
    q.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(e.linha);
    q.Open();
    m_form->DS_MainTable->Carregar(q);
    const int lidas = q.RecordCount();
    // The grid keeps its own compact copy: the query's rows go at once.
    q.Close();

    m_dia = e.dia;
    m_linha = e.linha;
    m_maiorChave = maiorChave;
    m_carregada = true;
    ++m_cargasCompletas;
    // Another day or line, or the operator asked: the summary follows at once.
    if (m_form->PainelOperador) m_form->PainelOperador->SolicitarResumo(true);
    qCDebug(lcGrade) << "full load:" << lidas << "rows of" << m_dia << "line" << m_linha;
}

bool TGradeProducao::pertence(const QVector<QVariant>& linha) const {
    const TModeloConsulta* modelo = m_form->DS_MainTable;
    const QDateTime quando = comoDataHora(linha.value(modelo->IndiceCampo(QStringLiteral("data_criacao"))));
    const QDateTime inicio(m_dia, QTime(0, 0));
    if (!quando.isValid() || quando < inicio || quando >= inicio.addDays(1)) return false;
    // Line 0 takes every line; a row without a line counts as line 0.
    return m_linha == 0 ||
           linha.value(modelo->IndiceCampo(QStringLiteral("id_linha_producao"))).toDouble() == m_linha;
}

void TGradeProducao::acompanharChave(const QVector<QVector<QVariant>>& linhas) {
    const int ic = m_form->DS_MainTable->IndiceCampo(kChave);
    for (const QVector<QVariant>& l : linhas)
        m_maiorChave = std::max(m_maiorChave, l.value(ic).toDouble());
}

QVector<QVector<QVariant>> TGradeProducao::lerChaves(const QVector<double>& chaves) {
    QVector<QVector<QVariant>> linhas;
    for (int i = 0; i < chaves.size(); i += kChavesPorLeitura) {
        m_qPorChaves.Close();
        // Slots beyond the last key repeat it.
        for (int k = 0; k < kChavesPorLeitura; ++k)
            m_qPorChaves.ParamByName(QStringLiteral("chave_%1").arg(k + 1))
                .setAsFloat(chaves.at(std::min<int>(i + k, int(chaves.size()) - 1)));
        m_qPorChaves.Open();
        linhas += m_form->DS_MainTable->LinhasDaConsulta(m_qPorChaves);
        m_qPorChaves.Close();
    }
    return linhas;
}

void TGradeProducao::Atualizar() {
    const Escolha e = escolhaDaJanela();
    if (!m_carregada || e.dia != m_dia || e.linha != m_linha) {
        CarregarTudo();
        return;
    }
    m_desdeUltimaCarga.start();
    TModeloConsulta* modelo = m_form->DS_MainTable;
    const int ic = modelo->IndiceCampo(kChave);
    const QDateTime desde = relogioDoBanco().addSecs(-kJanelaSegundos);
    const QDateTime inicioDia(m_dia, QTime(0, 0));
    const QDateTime fimDia = inicioDia.addDays(1);

    QVector<QVector<QVariant>> linhas;
    QVector<QVariant> remover;

    // Keys above the highest read come with the key query below; the window's task is the ones
    // under it that the grid lacks. Most refreshes lack none: the grid and the database count the
    // rows from the window's lowest key up, and only a difference reads the window's keys.
    QVector<double> faltam;
    const QDateTime de = std::max(inicioDia, desde);
    bool lerJanela = false;
    if (de < fimDia) {
        const QString sql = SqlFaixaDaJanela(m_linha != 0);
        m_qFaixa.Close();
        if (m_qFaixa.SQL.Text() != sql) m_qFaixa.SQL.SetText(sql);
        m_qFaixa.ParamByName(QStringLiteral("data_criacao")).setAsDateTime(de);
        m_qFaixa.ParamByName(QStringLiteral("data_criacao_fim")).setAsDateTime(fimDia);
        m_qFaixa.ParamByName(QStringLiteral("inicio_dia")).setAsDateTime(inicioDia);
        m_qFaixa.ParamByName(QStringLiteral("fim_dia")).setAsDateTime(fimDia);
        m_qFaixa.ParamByName(QStringLiteral("maior")).setAsFloat(m_maiorChave);
        m_qFaixa.ParamByName(QStringLiteral("maior_faixa")).setAsFloat(m_maiorChave);
        if (m_linha != 0) m_qFaixa.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(m_linha);
        m_qFaixa.Open();
        const QVariant menor = m_qFaixa.FieldByName(QStringLiteral("menor")).AsVariant();
        if (!menor.isNull())
            lerJanela = m_qFaixa.FieldByName(QStringLiteral("linhas")).AsInteger() !=
                        modelo->LinhasEntreChaves(menor, QVariant(m_maiorChave));
        m_qFaixa.Close();
    }
    if (lerJanela) {
        const QString sql = SqlChavesDoPeriodo(m_linha != 0);
        m_qJanela.Close();
        if (m_qJanela.SQL.Text() != sql) m_qJanela.SQL.SetText(sql);
        m_qJanela.ParamByName(QStringLiteral("data_criacao")).setAsDateTime(de);
        m_qJanela.ParamByName(QStringLiteral("data_criacao_fim")).setAsDateTime(fimDia);
        if (m_linha != 0) m_qJanela.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(m_linha);
        m_qJanela.Open();
        for (int r = 0; r < m_qJanela.RecordCount(); ++r) {
            const QVariant chave = m_qJanela.Value(r, kChave);
            if (chave.toDouble() <= m_maiorChave && modelo->LinhaDaChave(chave) < 0)
                faltam << chave.toDouble();
        }
        m_qJanela.Close();
    }
    for (const QVector<QVariant>& l : lerChaves(faltam))
        if (pertence(l)) linhas << l;

    m_qChave.Close();
    m_qChave.ParamByName(QStringLiteral("chave")).setAsFloat(m_maiorChave);
    m_qChave.Open();
    const QVector<QVector<QVariant>> porChave = modelo->LinhasDaConsulta(m_qChave);
    m_qChave.Close();
    for (const QVector<QVariant>& l : porChave) {
        if (pertence(l))
            linhas << l;
        else
            remover << l.value(ic);
    }

    m_qAlteradasChaves.Close();
    m_qAlteradasChaves.ParamByName(QStringLiteral("desde")).setAsDateTime(desde);
    m_qAlteradasChaves.Open();
    if (!m_qAlteradasChaves.IsEmpty()) {
        m_qAlteradas.Close();
        m_qAlteradas.ParamByName(QStringLiteral("desde")).setAsDateTime(desde);
        m_qAlteradas.Open();
        QSet<double> mantidas;
        for (const QVector<QVariant>& l : modelo->LinhasDaConsulta(m_qAlteradas)) {
            if (!pertence(l)) continue;
            linhas << l;
            mantidas.insert(l.value(ic).toDouble());
        }
        m_qAlteradas.Close();
        QSet<double> saem;
        for (int r = 0; r < m_qAlteradasChaves.RecordCount(); ++r) {
            const QVariant chave = m_qAlteradasChaves.Value(r, kChave);
            if (mantidas.contains(chave.toDouble())) continue;
            saem.insert(chave.toDouble());
            remover << chave;
        }
        m_qAlteradasChaves.Close();
        // A row read by an earlier query of this refresh in its state before the change.
        if (!saem.isEmpty())
            linhas.erase(std::remove_if(linhas.begin(), linhas.end(),
                                        [&](const QVector<QVariant>& l) {
                                            return saem.contains(l.value(ic).toDouble());
                                        }),
                         linhas.end());
    }
    // Only now: the key query above must start from the previous refresh's highest key.
    acompanharChave(porChave);
    acompanharChave(linhas);

    const TModeloConsulta::Mescla m = modelo->MesclarLinhas(linhas, remover, m_form->cxGrid1DBTableView1);
    ++m_cargasParciais;
    if (m_form->PainelOperador) m_form->PainelOperador->SolicitarResumo(false);
    qCDebug(lcGrade) << "refresh:" << linhas.size() << "rows read," << m.inseridas << "new," << m.alteradas
                     << "changed," << m.removidas << "gone";
}

void TF_ProducaoAutomatizada::SolicitarAtualizacao() {
    GradeProducao->Solicitar();
}
