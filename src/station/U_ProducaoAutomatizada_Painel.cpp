/*
 * Runs the operator's panel: a table of the run's equipment, the chosen day's boxes per hour with
 * their refusal codes, and the last box label with its picture. Device signals feed the equipment
 * rows through connections tied to m_execucao, so deleting that object ends them all at once.
 * PrepararExecucao comes before the devices open, AcompanharExecucao once they are set up,
 * ExecucaoEncerrada at the end. Labels arrive through TSaidaEtiquetas::Mudou. The summary is
 * queried on a timer that spaces the requests, and the picture is drawn by a separate process, one
 * at a time.
 */
#include "U_ProducaoAutomatizada_Painel.h"

#include "C_ComDataPacket.h"
#include "P_Exception.h"
#include "P_Settings.h"
#include "U_EntradaDispositivos.h"
#include "U_Fornecedor.h"
#include "U_ModeloConsulta.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ReconexaoDispositivos.h"
#include "U_SaidaEtiquetas.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSortFilterProxyModel>
#include <QStackedBarSeries>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

Q_LOGGING_CATEGORY(lcPainel, "pa.station.painel")

namespace {
const QString kFormatoHora = QStringLiteral("dd/MM/yyyy hh:mm:ss");

QString textoDataHora(const QDateTime& d) {
    return d.isValid() ? d.toString(kFormatoHora) : QString();
}

// Today's moments as the time alone: the panel is narrow.
QString textoMomento(const QDateTime& d) {
    if (!d.isValid()) return {};
    return d.date() == QDate::currentDate() ? d.toString(QStringLiteral("hh:mm:ss"))
                                            : d.toString(kFormatoHora);
}

// The code of a message as the grid colours it: "ERROR_nnnn" at its start, refused when the
// number is not 0. Empty for a recorded box.
QString codigoRecusa(const QString& inicioMensagem) {
    const QString t = inicioMensagem.trimmed();
    if (!t.startsWith(QLatin1String("ERROR_")) || NumeroErroDaMensagem(t) == 0) return {};
    // "ERROR_" and four digits make ten characters, the same length the summary query cuts from
    // the message.
    return t.left(10);
}

QString descricaoDoCodigo(const QString& codigo) {
    // The shared table comes first; a code it lacks falls through to TextoErro.
    for (const TCodigoErro& c : kTabelaErros)
        if (codigo == QLatin1String(c.codigo)) return QString::fromUtf8(c.descricao);
    // The codes only the reading thread records carry their own wording after the code.
    const QString texto = TextoErro(codigo);
    // Drops the code and the ": " after it, as the code has its own column: for "ERROR_9996: text"
    // the cut is at 10 + 2 = 12, leaving "text". A text without that beginning is kept whole.
    return texto.startsWith(codigo + QStringLiteral(": ")) ? texto.mid(codigo.size() + 2) : texto;
}
} // namespace

// ---- equipment ----------------------------------------------------------------------------------

TModeloEquipamentos::TModeloEquipamentos(QObject* parent) : QAbstractTableModel(parent) {
    // Single shot: the first change starts the wait and one redraw covers those that follow, so a
    // busy device does not repaint the table per message.
    m_redesenho.setSingleShot(true);
    m_redesenho.setInterval(kRedesenhoMs);
    connect(&m_redesenho, &QTimer::timeout, this, &TModeloEquipamentos::redesenhar);
    Reiniciar();
}

QString TModeloEquipamentos::NomeEquipamento(TEquipamento e) {
    switch (e) {
    case TEquipamento::Esteira:
        return tr("Esteira");
    case TEquipamento::Leitor:
        return tr("Leitor");
    case TEquipamento::Balanca:
        return tr("Balança");
    case TEquipamento::CLP:
        return tr("CLP");
    case TEquipamento::Impressora:
        return tr("Impressora");
    }
    return {};
}

void TModeloEquipamentos::Reiniciar() {
    const QDateTime agora = QDateTime::currentDateTime();
    for (int i = 0; i < kEquipamentos; ++i) {
        // Clears counts, names and states of the previous run; the state's moment starts now, not
        // empty.
        m_linhas[size_t(i)] = Linha();
        m_linhas[size_t(i)].desde = agora;
    }
    mudou();
}

void TModeloEquipamentos::DefinirNome(TEquipamento e, const QString& nome) {
    linha(e).nome = nome;
    mudou();
}

// Changes the state and the moment it began. Setting the same state again keeps that moment, so
// "Desde" shows when the state started and not when it was last confirmed.
void TModeloEquipamentos::DefinirEstado(TEquipamento e, TEstadoEquipamento estado) {
    Linha& l = linha(e);
    // Cleared before the early return: any call here ends a countdown, even when the state stays
    // the same.
    l.proximaTentativa = QDateTime();
    if (l.estado == estado) return;
    l.estado = estado;
    l.desde = QDateTime::currentDateTime();
    mudou();
}

void TModeloEquipamentos::Reconectando(TEquipamento e, int ms) {
    // Must come before the time is set, because DefinirEstado clears it. Repeated attempts keep
    // the state, so "Desde" goes on showing when the reconnecting began.
    DefinirEstado(e, TEstadoEquipamento::Reconectando);
    linha(e).proximaTentativa = QDateTime::currentDateTime().addMSecs(ms);
    mudou();
}

void TModeloEquipamentos::Mensagem(TEquipamento e, const QDateTime& quando) {
    Linha& l = linha(e);
    ++l.mensagens;
    l.ultimaMensagem = quando;
    mudou();
}

void TModeloEquipamentos::Falha(TEquipamento e) {
    ++linha(e).falhas;
    mudou();
}

// Replaces the counts instead of adding to them, for a device whose totals are kept elsewhere: the
// printer's come from TSaidaEtiquetas.
void TModeloEquipamentos::DefinirContagens(TEquipamento e, qint64 mensagens, qint64 falhas) {
    Linha& l = linha(e);
    l.mensagens = mensagens;
    l.falhas = falhas;
    mudou();
}

QString TModeloEquipamentos::TextoEstado(TEquipamento e) const {
    const Linha& l = linha(e);
    switch (l.estado) {
    case TEstadoEquipamento::NaoUsado:
        return tr("Não usado");
    case TEstadoEquipamento::Aguardando:
        return tr("Aguardando");
    case TEstadoEquipamento::Conectado:
        return tr("Conectado");
    case TEstadoEquipamento::Perdido:
        return tr("Perdido");
    case TEstadoEquipamento::Reconectando: {
        if (!l.proximaTentativa.isValid()) return tr("Reconectando");
        const qint64 ms = QDateTime::currentDateTime().msecsTo(l.proximaTentativa);
        // Rounded up to whole seconds: 4200 ms gives (4200 + 999) / 1000 = 5 and 4000 ms gives 4.
        // An attempt already due gives a negative time, shown as 0.
        return tr("Reconectando, próxima tentativa em %1 s").arg(std::max<qint64>(0, (ms + 999) / 1000));
    }
    }
    return {};
}

void TModeloEquipamentos::mudou() {
    // A running timer is left alone. Restarting it at each change would put the redraw off for as
    // long as changes keep coming.
    if (!m_redesenho.isActive()) m_redesenho.start();
}

void TModeloEquipamentos::redesenhar() {
    // The whole table is announced, whichever row changed: it is small, and the countdown text
    // changes with time alone.
    Q_EMIT dataChanged(index(0, 0), index(kEquipamentos - 1, ColCount - 1));
    // The countdown of a pending attempt goes on while one is due.
    for (const Linha& l : m_linhas)
        if (l.estado == TEstadoEquipamento::Reconectando && l.proximaTentativa.isValid()) {
            // One timer serves the whole table, so the first row with a countdown is enough to ask
            // for the next tick.
            m_redesenho.start(1000);
            break;
        }
}

void TModeloEquipamentos::Retraduzir() {
    // Headers and cells call tr() whenever they are read, so a new language needs no stored text
    // changed, just a notice to the view.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColCount - 1);
    mudou();
}

int TModeloEquipamentos::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kEquipamentos;
}

int TModeloEquipamentos::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant TModeloEquipamentos::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= kEquipamentos) return {};
    const auto e = TEquipamento(index.row());
    const Linha& l = linha(e);
    // The raw state, for code that needs the value and not its translated text.
    if (role == kPapelEstado) return int(l.estado);
    if (role == Qt::ForegroundRole && index.column() == ColEstado) {
        switch (l.estado) {
        case TEstadoEquipamento::Conectado:
            return QColor(0, 128, 0);
        case TEstadoEquipamento::Reconectando:
        case TEstadoEquipamento::Perdido:
            return QColor(204, 0, 0);
        default:
            return QColor(Qt::darkGray);
        }
    }
    if (role == Qt::TextAlignmentRole && (index.column() == ColMensagens || index.column() == ColFalhas))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // A device out of use shows blank counts unless it counted something. After a run ends, a row
    // with 37 messages still shows 37 and one with none goes blank, while a device in use shows 0.
    const bool usado = l.estado != TEstadoEquipamento::NaoUsado;
    switch (index.column()) {
    case ColEquipamento:
        return l.nome.isEmpty() ? NomeEquipamento(e)
                                : NomeEquipamento(e) + QStringLiteral(" (") + l.nome + ')';
    case ColEstado:
        return TextoEstado(e);
    case ColDesde:
        // The cell shows today's moments without the date; the tooltip gives date and time in
        // full.
        return role == Qt::ToolTipRole ? textoDataHora(l.desde) : textoMomento(l.desde);
    case ColUltimaMensagem:
        return role == Qt::ToolTipRole ? textoDataHora(l.ultimaMensagem) : textoMomento(l.ultimaMensagem);
    case ColMensagens:
        return usado || l.mensagens ? QLocale().toString(l.mensagens) : QString();
    case ColFalhas:
        return usado || l.falhas ? QLocale().toString(l.falhas) : QString();
    }
    return {};
}

QVariant TModeloEquipamentos::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColEquipamento:
        return tr("Equipamento");
    case ColEstado:
        return tr("Estado");
    case ColDesde:
        return tr("Desde");
    case ColUltimaMensagem:
        return tr("Última mensagem");
    case ColMensagens:
        return tr("Mensagens");
    case ColFalhas:
        return tr("Falhas");
    }
    return {};
}

// ---- refusals -----------------------------------------------------------------------------------

void TModeloRecusas::Definir(QVector<Recusa> recusas) {
    // Most frequent first. Equal counts are ordered by code, so tied rows do not change places
    // between two refreshes.
    std::sort(recusas.begin(), recusas.end(), [](const Recusa& a, const Recusa& b) {
        return a.quantidade != b.quantidade ? a.quantidade > b.quantidade : a.codigo < b.codigo;
    });
    // A reset drops the view's selection. The code the grid is filtered by is kept in the panel's
    // m_codigoFiltrado, so it outlives the refresh.
    beginResetModel();
    m_recusas = std::move(recusas);
    endResetModel();
}

// A code with no row was not refused that day, so it counts 0.
qint64 TModeloRecusas::Quantidade(const QString& codigo) const {
    for (const Recusa& r : m_recusas)
        if (r.codigo == codigo) return r.quantidade;
    return 0;
}

int TModeloRecusas::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_recusas.size());
}

int TModeloRecusas::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant TModeloRecusas::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_recusas.size()) return {};
    const Recusa& r = m_recusas.at(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == ColQuantidade)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The code from any column of the row, so a click on the description or the count filters as
    // well.
    if (role == Qt::UserRole) return r.codigo;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case ColCodigo:
        return r.codigo;
    case ColDescricao:
        return r.descricao;
    case ColQuantidade:
        return QLocale().toString(r.quantidade);
    }
    return {};
}

QVariant TModeloRecusas::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ColCodigo:
        return tr("Código");
    case ColDescricao:
        return tr("Descrição");
    case ColQuantidade:
        return tr("Caixas");
    }
    return {};
}

// ---- last label ---------------------------------------------------------------------------------

void TModeloUltimaEtiqueta::Definir(const QVector<QString>& valores, bool falhou) {
    beginResetModel();
    m_valores = valores;
    // Brings a short list up to one value per field: Definir({}, false) leaves the field names on
    // show with empty values beside them.
    m_valores.resize(CampoCount);
    m_falhou = falhou;
    endResetModel();
}

QString TModeloUltimaEtiqueta::NomeCampo(Campo c) {
    switch (c) {
    case Caixa:
        return tr("Caixa");
    case Produto:
        return tr("Produto");
    case PesoLiquido:
        return tr("Peso líquido");
    case DataProducao:
        return tr("Produção");
    case DataValidade:
        return tr("Validade");
    case Lote:
        return tr("Lote");
    case Impressora:
        return tr("Impressora");
    case Enviada:
        return tr("Enviada em");
    case Situacao:
        return tr("Situação");
    case CampoCount:
        break;
    }
    return {};
}

int TModeloUltimaEtiqueta::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : CampoCount;
}

int TModeloUltimaEtiqueta::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TModeloUltimaEtiqueta::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= CampoCount) return {};
    const auto c = Campo(index.row());
    // A failed label turns the name and the value of the status row red.
    if (role == Qt::ForegroundRole && c == Situacao && m_falhou) return QColor(204, 0, 0);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return index.column() == 0 ? NomeCampo(c) : m_valores.value(index.row());
}

QVariant TModeloUltimaEtiqueta::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? tr("Campo") : tr("Valor");
}

// ---- the day's summary --------------------------------------------------------------------------

QString SqlResumoDia(bool umaLinha) {
    // One row per beginning of message (the code of a refused box), each with its count per hour
    // of the day; the hour boundaries are bound, so no date function of any dialect is needed.
    QString sql = QStringLiteral("SELECT SUBSTR(TRIM(pa.mensagem_erro), 1, 10) AS inicio_mensagem");
    // The ends need one bound each, since the WHERE clause closes the day: hour 0 tests just "<
    // :h01" and hour 23 just ">= :h23". In between, hour 5 tests ">= :h05 AND < :h06", so a box
    // made exactly at 06:00 counts in hour 6 alone. That leaves 23 parameters, :h01 to :h23, for
    // the caller to bind.
    for (int h = 0; h < 24; ++h) {
        QString condicao;
        if (h > 0) condicao += QStringLiteral("pa.data_criacao >= :h%1").arg(h, 2, 10, QLatin1Char('0'));
        if (h > 0 && h < 23) condicao += QStringLiteral(" AND ");
        if (h < 23) condicao += QStringLiteral("pa.data_criacao < :h%1").arg(h + 1, 2, 10, QLatin1Char('0'));
        sql += QStringLiteral(",\n       SUM(CASE WHEN %1 THEN 1 ELSE 0 END) AS hora%2")
                   .arg(condicao)
                   .arg(h, 2, 10, QLatin1Char('0'));
    }
    sql += QStringLiteral("\n  FROM zelta_pcp.producao_automatica pa\n"
                          " WHERE pa.data_criacao >= :inicio AND pa.data_criacao < :fim\n");
    // The line's parameter exists in this form alone, so the caller binds it under the same
    // condition.
    if (umaLinha)
        sql += QStringLiteral("   AND pa.id_linha_producao = CAST(:id_linha_producao AS NUMERIC)\n");
    // The expression is repeated instead of the column's alias, which not every database accepts
    // in GROUP BY.
    sql += QStringLiteral(" GROUP BY SUBSTR(TRIM(pa.mensagem_erro), 1, 10)");
    return sql;
}

TPainelOperador::TPainelOperador(TF_ProducaoAutomatizada* form) : QWidget(form), m_form(form) {
    setObjectName(QStringLiteral("pnlPainelOperador"));
    m_temporizadorResumo.setSingleShot(true);
    connect(&m_temporizadorResumo, &QTimer::timeout, this, &TPainelOperador::disparoResumo);
    // The widgets and models have to exist before Mudou is connected and Retraduzir runs, as both
    // paths write to them.
    criar();
    connect(&TSaidaEtiquetas::Instancia(), &TSaidaEtiquetas::Mudou, this, &TPainelOperador::etiquetasMudaram);
    // The label output keeps its own running totals. The values at this moment are the base that
    // etiquetasMudaram subtracts.
    const TSaidaEtiquetas::TResumo r = TSaidaEtiquetas::Instancia().Resumo();
    m_etiquetasNoInicio = r.enviadas;
    m_falhasNoInicio = r.falhas;
    // Sets the tab titles and other texts that criar leaves empty, and shows the last label
    // already known.
    Retraduzir();
}

// Builds the three tabs. Their order is fixed: Retraduzir names them by position, and the drawing
// of the label compares the current tab with kAbaEtiqueta.
void TPainelOperador::criar() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Abas = new QTabWidget(this);
    Abas->setObjectName(QStringLiteral("tabPainel"));
    layout->addWidget(Abas);

    // The settings the three tables share: read-only, one whole row selected at a time. Each table
    // sets its column widths afterwards.
    const auto tabela = [this](QAbstractItemModel* modelo, const char* nome) {
        auto* v = new QTableView(this);
        v->setObjectName(QLatin1String(nome));
        v->setModel(modelo);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->verticalHeader()->setVisible(false);
        v->horizontalHeader()->setStretchLastSection(true);
        v->setWordWrap(true);
        return v;
    };

    Equipamentos = new TModeloEquipamentos(this);
    vistaEquipamentos = tabela(Equipamentos, "vistaEquipamentos");
    vistaEquipamentos->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vistaEquipamentos->horizontalHeader()->setStretchLastSection(false);
    Abas->addTab(vistaEquipamentos, QString());

    auto* dia = new QWidget(this);
    auto* diaLayout = new QVBoxLayout(dia);
    diaLayout->setContentsMargins(2, 2, 2, 2);
    BarrasGravadas = new QBarSet(QString(), this);
    BarrasGravadas->setColor(QColor(0, 128, 0));
    BarrasRecusadas = new QBarSet(QString(), this);
    BarrasRecusadas->setColor(QColor(255, 117, 117));
    // Every hour gets its bar now, because AtualizarResumo replaces values by index and does not
    // append.
    for (int h = 0; h < 24; ++h) {
        BarrasGravadas->append(0);
        BarrasRecusadas->append(0);
    }
    // Stacked, so the height of a bar is the hour's total, with the refused boxes on top of the
    // recorded ones.
    auto* serie = new QStackedBarSeries(this);
    serie->append(BarrasGravadas);
    serie->append(BarrasRecusadas);
    auto* chart = new QChart;
    chart->addSeries(serie);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* eixoX = new QBarCategoryAxis(chart);
    QStringList horas;
    for (int h = 0; h < 24; ++h)
        horas << QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
    eixoX->append(horas);
    eixoX->setLabelsAngle(-90);
    // An axis has to belong to the chart before the series can be attached to it, and the series
    // was added above for the same reason.
    chart->addAxis(eixoX, Qt::AlignBottom);
    serie->attachAxis(eixoX);
    auto* eixoY = new QValueAxis(chart);
    eixoY->setLabelFormat(QStringLiteral("%d"));
    // The same smallest top AtualizarResumo uses, so a quiet day does not change the scale.
    eixoY->setRange(0, 10);
    chart->addAxis(eixoY, Qt::AlignLeft);
    serie->attachAxis(eixoY);
    grafico = new QChartView(chart, dia);
    grafico->setObjectName(QStringLiteral("graficoHoras"));
    grafico->setRenderHint(QPainter::Antialiasing);
    grafico->setMinimumHeight(220);
    diaLayout->addWidget(grafico, 3);

    Recusas = new TModeloRecusas(this);
    vistaRecusas = tabela(Recusas, "vistaRecusas");
    vistaRecusas->horizontalHeader()->setSectionResizeMode(TModeloRecusas::ColDescricao,
                                                           QHeaderView::Stretch);
    vistaRecusas->horizontalHeader()->setSectionResizeMode(TModeloRecusas::ColCodigo,
                                                           QHeaderView::ResizeToContents);
    vistaRecusas->horizontalHeader()->setSectionResizeMode(TModeloRecusas::ColQuantidade,
                                                           QHeaderView::ResizeToContents);
    vistaRecusas->horizontalHeader()->setStretchLastSection(false);
    diaLayout->addWidget(vistaRecusas, 2);
    connect(vistaRecusas, &QTableView::clicked, this, [this](const QModelIndex& i) {
        const QString codigo = Recusas->data(i, Qt::UserRole).toString();
        // A click on the code already filtered clears the filter, so the same click turns it on
        // and off.
        FiltrarCodigo(codigo == m_codigoFiltrado ? QString() : codigo);
    });
    lblFiltro = new QLabel(dia);
    lblFiltro->setObjectName(QStringLiteral("lblFiltro"));
    lblFiltro->setWordWrap(true);
    diaLayout->addWidget(lblFiltro);
    Abas->addTab(dia, QString());

    UltimaEtiqueta = new TModeloUltimaEtiqueta(this);
    auto* etiqueta = new QWidget(this);
    auto* etiquetaLayout = new QVBoxLayout(etiqueta);
    etiquetaLayout->setContentsMargins(0, 0, 0, 0);
    vistaEtiqueta = tabela(UltimaEtiqueta, "vistaEtiqueta");
    vistaEtiqueta->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    etiquetaLayout->addWidget(vistaEtiqueta, 1);
    lblFiguraEtiqueta = new QLabel(etiqueta);
    lblFiguraEtiqueta->setObjectName(QStringLiteral("lblFiguraEtiqueta"));
    lblFiguraEtiqueta->setAlignment(Qt::AlignCenter);
    lblFiguraEtiqueta->setVisible(false);
    etiquetaLayout->addWidget(lblFiguraEtiqueta, 2);
    Abas->addTab(etiqueta, QString());
    UltimaEtiqueta->Definir({}, false);
    m_temporizadorDesenho.setSingleShot(true);
    connect(&m_temporizadorDesenho, &QTimer::timeout, this, &TPainelOperador::desenharEtiqueta);
    // A label that came while another tab was open has not been drawn; opening its tab asks again.
    connect(Abas, &QTabWidget::currentChanged, this, &TPainelOperador::desenharEtiqueta);
}

// ---- the last label's picture ------------------------------------------------------------------

QStringList TPainelOperador::RenderizadorEtiquetas() {
    // Gives the program and the script to run, or an empty list when Node.js, the script or its
    // packages are not there; the panel then goes without a picture. The installed script is tried
    // before the one set at build time.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return {};
    QStringList scripts{
        QDir::cleanPath(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/../share/producao-automatizada/zplrender/render.js"))};
#ifdef PA_ZPLRENDER_SCRIPT
    scripts << QStringLiteral(PA_ZPLRENDER_SCRIPT);
#endif
    for (const QString& script : scripts) {
        // The renderer's package sits beside its script once installed.
        const QString pasta = QFileInfo(script).absolutePath();
        if (QFileInfo::exists(script) && QFileInfo::exists(pasta + QStringLiteral("/node_modules")))
            return {node, script};
    }
    return {};
}

void TPainelOperador::desenharEtiqueta() {
    // Three texts steer the drawing: m_zplPedido is the label wanted, m_zplEmCurso the one being
    // drawn and m_zplDaFigura the last one finished, drawn or failed. With a renderer running this
    // call does nothing; etiquetaDesenhada calls again at its end, so of three labels arriving
    // meanwhile the newest is drawn and the others are skipped.
    if (m_renderizador || m_zplPedido.isEmpty() || m_zplPedido == m_zplDaFigura) return;
    // Drawn only for someone looking at it (a headless station draws nothing), and at most every
    // few seconds: a busy line starts no renderer per box.
    if (pa::isHeadless() || !isVisible() || Abas->currentIndex() != kAbaEtiqueta) return;
    if (m_desdeDesenho.isValid() && m_desdeDesenho.elapsed() < kIntervaloDesenhoMs) {
        // Waits for what is left of the interval. A timer already running serves this request too,
        // because the text is taken when it fires.
        if (!m_temporizadorDesenho.isActive())
            m_temporizadorDesenho.start(int(kIntervaloDesenhoMs - m_desdeDesenho.elapsed()));
        return;
    }
    const QStringList renderizador = RenderizadorEtiquetas();
    if (renderizador.isEmpty()) return;
    if (!m_pastaFiguras) {
        m_pastaFiguras = std::make_unique<QTemporaryDir>();
        if (!m_pastaFiguras->isValid()) return;
    }
    const QString zpl = m_pastaFiguras->filePath(QStringLiteral("etiqueta.zpl"));
    QFile arquivo(zpl);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    arquivo.write(m_zplPedido.toUtf8());
    arquivo.close();
    // The old picture goes first: otherwise a renderer that ended without writing one would leave
    // the previous label's picture to be taken for the new one.
    QFile::remove(m_pastaFiguras->filePath(QStringLiteral("etiqueta.png")));
    // Remembered apart, since a new label can replace m_zplPedido while this one is being drawn.
    m_zplEmCurso = m_zplPedido;
    m_desdeDesenho.start();
    // Its own process: the window never waits for the drawing.
    m_renderizador = new QProcess(this);
    // Joins the error output to the normal one, so the log line written on failure holds both.
    m_renderizador->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_renderizador, &QProcess::finished, this, &TPainelOperador::etiquetaDesenhada);
    connect(m_renderizador, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // A process that fails to start does not emit finished, so it is closed here. A crash does
        // emit finished as well, and handling it here too would be one call too many.
        if (e == QProcess::FailedToStart) etiquetaDesenhada();
    });
    m_renderizador->start(renderizador.at(0), {renderizador.at(1), zpl,
                                               m_pastaFiguras->filePath(QStringLiteral("etiqueta.png"))});
}

void TPainelOperador::etiquetaDesenhada() {
    if (!m_renderizador) return;
    // A process that did not start may still report a normal exit with code 0. Loading the picture
    // then fails, as the old file was removed, and the label is treated as not drawn.
    const bool ok = m_renderizador->exitStatus() == QProcess::NormalExit && m_renderizador->exitCode() == 0;
    if (!ok) qCInfo(lcPainel).noquote() << "label picture not drawn:" << m_renderizador->readAll().trimmed();
    // Deleted later because this runs inside one of the process's own signals. The null pointer
    // lets the next drawing start.
    m_renderizador->deleteLater();
    m_renderizador = nullptr;
    QImage figura;
    if (ok && figura.load(m_pastaFiguras->filePath(QStringLiteral("etiqueta.png")))) {
        m_figura = figura;
        m_zplDaFigura = m_zplEmCurso;
        // Fits the picture into 320 by 480 without distorting it: 800 by 1200 becomes 320 by 480,
        // and 800 by 600 becomes 320 by 240.
        lblFiguraEtiqueta->setPixmap(QPixmap::fromImage(
            figura.scaled(QSize(320, 480), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        lblFiguraEtiqueta->setVisible(true);
    } else {
        // The text that failed is not drawn again until another label comes.
        m_zplDaFigura = m_zplEmCurso;
    }
    // Draws the label that came meanwhile. When the wanted text is the one just finished, the
    // first test there ends the call, so this does not loop.
    desenharEtiqueta();
}

// Sets the texts again in the current language. FiltrarCodigo calls it too, to bring the line
// about the filter up to date.
void TPainelOperador::Retraduzir() {
    Abas->setTabText(0, tr("Equipamentos"));
    Abas->setTabText(1, tr("Caixas do dia"));
    Abas->setTabText(kAbaEtiqueta, tr("Última etiqueta"));
    BarrasGravadas->setLabel(tr("Gravadas"));
    BarrasRecusadas->setLabel(tr("Recusadas"));
    grafico->chart()->setTitle(tr("Caixas por hora"));
    Equipamentos->Retraduzir();
    Q_EMIT Recusas->headerDataChanged(Qt::Horizontal, 0, TModeloRecusas::ColCount - 1);
    Q_EMIT UltimaEtiqueta->headerDataChanged(Qt::Horizontal, 0, 1);
    lblFiltro->setText(m_codigoFiltrado.isEmpty()
                           ? tr("Clique em um código para ver só as suas caixas na grade.")
                           : tr("Grade filtrada: %1 (clique de novo para ver todas)").arg(m_codigoFiltrado));
    // The label's status is stored as translated text, unlike the headers, so its values are built
    // again.
    etiquetasMudaram();
}

// ---- the run's devices --------------------------------------------------------------------------

void TPainelOperador::PrepararExecucao() {
    // Cuts the connections of an earlier run with their context object; left alive, they would
    // count each message twice.
    delete m_execucao;
    m_execucao = new QObject(this);
    // Until AcompanharExecucao sets the states, contar accepts messages from any device.
    m_acompanhando = false;
    QObject* ctx = m_execucao;
    // The rows and the label baselines are reset before etiquetasMudaram, which would otherwise
    // show the previous run's figures.
    Equipamentos->Reiniciar();
    // Lets etiquetasMudaram tell a label of this run from an older one.
    m_inicioExecucao = QDateTime::currentDateTime();
    const TSaidaEtiquetas::TResumo r = TSaidaEtiquetas::Instancia().Resumo();
    m_etiquetasNoInicio = r.enviadas;
    m_falhasNoInicio = r.falhas;
    etiquetasMudaram();
    // The set-up opens the devices with events running: what they send from the first moment
    // counts. Each device object feeds its own row only, whichever line runs.
    TF_ProducaoAutomatizada& f = *m_form;
    if (TEntradaLinha* entrada = f.EntradaEsteiraCliente())
        connect(entrada, &TEntradaLinha::recebida, ctx,
                [this](bool inteira) { contar(TEquipamento::Esteira, inteira); });
    connect(f.DataPacketLeitor, &TComDataPacket::OnPacket, ctx,
            [this] { contar(TEquipamento::Leitor, true); });
    connect(f.DataPacketLeitor, &TComDataPacket::OnDescartado, ctx,
            [this] { contar(TEquipamento::Leitor, false); });
    connect(f.DataPacketBalanca, &TComDataPacket::OnPacket, ctx,
            [this] { contar(TEquipamento::Balanca, true); });
    connect(f.ssClientBalanca, &QTcpSocket::readyRead, ctx, [this] { contar(TEquipamento::Balanca, true); });
}

// Gives each device of the run its starting state and then follows its signals. The state is read
// from the device itself, because what happened during the set-up was signalled before these
// connections existed.
void TPainelOperador::AcompanharExecucao() {
    if (!m_execucao) PrepararExecucao();
    m_acompanhando = true;
    QObject* ctx = m_execucao;
    TModeloEquipamentos* m = Equipamentos;
    // Waiting until a label goes out. The call after it moves the row on at once when one was
    // already sent during the set-up.
    m->DefinirEstado(TEquipamento::Impressora, TEstadoEquipamento::Aguardando);
    etiquetasMudaram();

    TF_ProducaoAutomatizada& f = *m_form;
    // A device followed for losses: its state follows its follower's signals.
    const auto seguir = [m, ctx](TEquipamento e, TReconexao* r) {
        // A device with no follower keeps the state it was given at the start.
        if (!r) return;
        m->DefinirNome(e, r->nome());
        connect(r, &TReconexao::perdida, ctx, [m, e] {
            m->Falha(e);
            m->DefinirEstado(e, TEstadoEquipamento::Reconectando);
        });
        connect(r, &TReconexao::tentativaAgendada, ctx, [m, e](int ms, bool aposFalha) {
            // A loss counts one failure and each attempt scheduled after a failed one counts
            // another: a loss and two failed attempts make three. The first attempt after the loss
            // comes with aposFalha false and adds none.
            if (aposFalha) m->Falha(e);
            m->Reconectando(e, ms);
        });
        connect(r, &TReconexao::restabelecida, ctx,
                [m, e] { m->DefinirEstado(e, TEstadoEquipamento::Conectado); });
        // Catches a loss that came before the signals were connected.
        if (r->perdido()) m->DefinirEstado(e, TEstadoEquipamento::Reconectando);
    };
    const auto seguidor = [](QObject* dispositivo) {
        // The follower is looked for among the device's direct children; no device or no follower
        // gives null, which seguir accepts.
        return dispositivo ? dispositivo->findChild<TReconexao*>(QString(), Qt::FindDirectChildrenOnly)
                           : nullptr;
    };

    // The supplier decides which row stands for the line's input: a socket the station opens, the
    // PLC, or a server the conveyor connects to.
    const TFornecedor esteira = f.Linha.FornecedorExecucao();
    if (esteira == TFornecedor::Aplipack) {
        QTcpSocket* s = f.ssClientAutomatizacao;
        m->DefinirEstado(TEquipamento::Esteira, s->state() == QAbstractSocket::ConnectedState
                                                    ? TEstadoEquipamento::Conectado
                                                    : TEstadoEquipamento::Aguardando);
        connect(s, &QTcpSocket::connected, ctx,
                [m] { m->DefinirEstado(TEquipamento::Esteira, TEstadoEquipamento::Conectado); });
        seguir(TEquipamento::Esteira, seguidor(s));
    } else if (esteira == TFornecedor::Asuan) {
        // The PLC's set-up reached it, or the run would not have started.
        m->DefinirEstado(TEquipamento::CLP, f.Linha.FalhaPreparacao() ? TEstadoEquipamento::Perdido
                                                                      : TEstadoEquipamento::Conectado);
    } else if (Perfil(esteira).servidor) {
        QTcpServer* servidor = f.ssServerAutomatizacao;
        m->DefinirNome(TEquipamento::Esteira,
                       tr("porta %1").arg(servidor->isListening() ? servidor->serverPort() : 0));
        // Counts the clients already connected, which the server holds as direct children. Later
        // arrivals and departures come through EsteiraConectada and EsteiraDesconectada.
        int conectados = 0;
        for (QTcpSocket* c : servidor->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            conectados += c->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        m->DefinirEstado(TEquipamento::Esteira,
                         conectados ? TEstadoEquipamento::Conectado : TEstadoEquipamento::Aguardando);
    }

    const TDispositivosExecucao d = f.Linha.DispositivosExecucao();
    if (esteira == TFornecedor::Serial && d.leitor) {
        m->DefinirEstado(TEquipamento::Leitor,
                         d.leitor->isOpen() ? TEstadoEquipamento::Conectado : TEstadoEquipamento::Aguardando);
        seguir(TEquipamento::Leitor, seguidor(d.leitor));
    }
    // The serial scale is preferred; the network scale is followed when the run has no serial one.
    if (esteira == TFornecedor::Serial && d.balancaSerial) {
        m->DefinirEstado(TEquipamento::Balanca, d.balancaSerial->isOpen() ? TEstadoEquipamento::Conectado
                                                                          : TEstadoEquipamento::Aguardando);
        seguir(TEquipamento::Balanca, seguidor(d.balancaSerial));
    } else if (esteira == TFornecedor::Serial && d.balancaRede && f.ssClientBalanca) {
        QTcpSocket* s = f.ssClientBalanca;
        m->DefinirEstado(TEquipamento::Balanca, s->state() == QAbstractSocket::ConnectedState
                                                    ? TEstadoEquipamento::Conectado
                                                    : TEstadoEquipamento::Aguardando);
        connect(s, &QTcpSocket::connected, ctx,
                [m] { m->DefinirEstado(TEquipamento::Balanca, TEstadoEquipamento::Conectado); });
        seguir(TEquipamento::Balanca, seguidor(s));
    }
}

void TPainelOperador::ExecucaoEncerrada() {
    // The connections are cut before anything else, so a device closing at the end of the run is
    // not counted as a loss.
    delete m_execucao;
    m_acompanhando = false;
    // What the run counted stays to be read; no device is in use any more.
    for (int i = 0; i < kEquipamentos; ++i)
        Equipamentos->DefinirEstado(TEquipamento(i), TEstadoEquipamento::NaoUsado);
}

void TPainelOperador::EsteiraConectada() {
    if (!m_execucao) return;
    Equipamentos->DefinirEstado(TEquipamento::Esteira, TEstadoEquipamento::Conectado);
}

// restam is how many conveyor connections remain: with 1 left nothing changes, with 0 the row gets
// one failure and shows the loss. Calls outside a run are ignored.
void TPainelOperador::EsteiraDesconectada(int restam) {
    if (!m_execucao || restam > 0) return;
    Equipamentos->Falha(TEquipamento::Esteira);
    Equipamentos->DefinirEstado(TEquipamento::Esteira, TEstadoEquipamento::Perdido);
}

void TPainelOperador::contar(TEquipamento e, bool inteira) {
    if (!m_execucao) return;
    // The window's device objects all exist on every line: only the ones the run uses count.
    if (m_acompanhando && Equipamentos->Estado(e) == TEstadoEquipamento::NaoUsado) return;
    // An incomplete or discarded message counts as a failure, not as a message.
    if (inteira)
        Equipamentos->Mensagem(e);
    else
        Equipamentos->Falha(e);
}

// Brings the printer's row and the last label up to date from the label output's summary. It can
// be called at any time: outside a run the row is left alone, and with no box label yet the fields
// are emptied.
void TPainelOperador::etiquetasMudaram() {
    const TSaidaEtiquetas::TResumo r = TSaidaEtiquetas::Instancia().Resumo();
    if (m_execucao) {
        // With 120 labels sent at the start and 123 now, the run has sent 3.
        const qint64 enviadas = r.enviadas - m_etiquetasNoInicio;
        const qint64 falhas = r.falhas - m_falhasNoInicio;
        Equipamentos->DefinirContagens(TEquipamento::Impressora, enviadas, falhas);
        // The count shows that something went out since the run began, and the time that the
        // latest label belongs to it. Otherwise the row keeps its name and state.
        if (enviadas + falhas > 0 && r.ultima.quando >= m_inicioExecucao) {
            Equipamentos->DefinirNome(TEquipamento::Impressora, r.ultima.destino);
            Equipamentos->DefinirEstado(TEquipamento::Impressora, r.ultima.impressa
                                                                      ? TEstadoEquipamento::Conectado
                                                                      : TEstadoEquipamento::Perdido);
            Equipamentos->Mensagem(TEquipamento::Impressora, r.ultima.quando);
            // Mensagem is called for its time but also adds one to the count, turning 3 into 4;
            // setting the counts again restores 3.
            Equipamentos->DefinirContagens(TEquipamento::Impressora, enviadas, falhas);
        }
    }
    // The last label of a box, kept apart from r.ultima, which the printer's row uses.
    const TEtiquetaEnviada& u = r.ultimaCaixa;
    if (!u.quando.isValid()) {
        UltimaEtiqueta->Definir({}, false);
        return;
    }
    const QLocale l;
    const auto data = [](const QDateTime& d) {
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    };
    QVector<QString> v(TModeloUltimaEtiqueta::CampoCount);
    v[TModeloUltimaEtiqueta::Caixa] = u.numeroCaixa;
    v[TModeloUltimaEtiqueta::Produto] = u.codigoProduto;
    v[TModeloUltimaEtiqueta::PesoLiquido] = l.toString(u.pesoLiquido, 'f', 3);
    v[TModeloUltimaEtiqueta::DataProducao] = data(u.dataProducao);
    v[TModeloUltimaEtiqueta::DataValidade] = data(u.dataValidade);
    // A lot number of 0 or less is shown as blank.
    v[TModeloUltimaEtiqueta::Lote] = u.numeroLote > 0 ? QString::number(qlonglong(u.numeroLote)) : QString();
    v[TModeloUltimaEtiqueta::Impressora] = u.destino;
    v[TModeloUltimaEtiqueta::Enviada] = textoDataHora(u.quando);
    v[TModeloUltimaEtiqueta::Situacao] = u.impressa ? tr("Impressa") : tr("Falhou: %1").arg(u.falha);
    UltimaEtiqueta->Definir(v, !u.impressa);
    if (!u.zpl.isEmpty()) {
        m_zplPedido = u.zpl;
        desenharEtiqueta();
    }
}

// ---- the day's summary --------------------------------------------------------------------------

void TPainelOperador::SolicitarResumo(bool agora) {
    // Runs from the event loop and not inside this call, even when wanted at once. The first
    // request and those made after the interval go through without delay.
    if (agora || !m_desdeResumo.isValid() || m_desdeResumo.elapsed() >= kIntervaloResumoMs) {
        m_temporizadorResumo.start(0);
        return;
    }
    // Requests inside the interval share one timer, set for the time left, so a burst of boxes
    // costs one query.
    if (!m_temporizadorResumo.isActive())
        m_temporizadorResumo.start(int(kIntervaloResumoMs - m_desdeResumo.elapsed()));
}

void TPainelOperador::disparoResumo() {
    try {
        AtualizarResumo();
    } catch (const pa::EDatabaseError& e) {
        // The database is away: the views keep what they show; the grid's next refresh asks again.
        if (!e.Transient()) throw;
        qCInfo(lcPainel) << "summary not read, the database is unavailable:" << e.Message();
    } catch (const std::exception& e) {
        qCWarning(lcPainel) << "summary not read:" << e.what();
    }
}

void TPainelOperador::AtualizarResumo() {
    // Started before the query, so a failed one counts too and a database that is away is not
    // asked again at every request.
    m_desdeResumo.start();
    const QDate dia = m_form->cxDateEdit1->date();
    // Without a chosen line the value is 0, which stands for all lines and selects the SQL without
    // the line's parameter.
    const double linha = m_form->Q_Empresa.Eof()
                             ? 0
                             : m_form->Q_Empresa.FieldByName(QStringLiteral("id_linha_producao")).AsFloat();
    const QString sql = SqlResumoDia(linha != 0);
    m_qResumo.Close();
    if (m_qResumo.SQL.Text() != sql) m_qResumo.SQL.SetText(sql);
    // The day runs from midnight up to, but not including, the next midnight, so a box made at
    // 00:00 belongs to one day.
    const QDateTime inicio(dia, QTime(0, 0));
    m_qResumo.ParamByName(QStringLiteral("inicio")).setAsDateTime(inicio);
    m_qResumo.ParamByName(QStringLiteral("fim")).setAsDateTime(inicio.addDays(1));
    for (int h = 1; h < 24; ++h)
        m_qResumo.ParamByName(QStringLiteral("h%1").arg(h, 2, 10, QLatin1Char('0')))
            .setAsDateTime(inicio.addSecs(h * 3600));
    if (linha != 0) m_qResumo.ParamByName(QStringLiteral("id_linha_producao")).setAsFloat(linha);
    m_qResumo.Open();
    ++m_consultasResumo;

    // Each row holds one beginning of message with its 24 counts. Rows without a refusal code add
    // to the recorded boxes; the others add to the refused ones and to their code's total.
    std::array<qint64, 24> gravadas{}, recusadas{};
    QMap<QString, qint64> porCodigo;
    for (m_qResumo.First(); !m_qResumo.Eof(); m_qResumo.Next()) {
        const QString codigo =
            codigoRecusa(m_qResumo.FieldByName(QStringLiteral("inicio_mensagem")).AsString());
        qint64 total = 0;
        for (int h = 0; h < 24; ++h) {
            // Column 0 is the beginning of the message, so hour h is in column h + 1. This relies
            // on the column order of SqlResumoDia.
            const qint64 n = m_qResumo.Fields(h + 1).AsInteger();
            total += n;
            (codigo.isEmpty() ? gravadas : recusadas)[size_t(h)] += n;
        }
        if (!codigo.isEmpty() && total > 0) porCodigo[codigo] += total;
    }
    m_qResumo.Close();

    qint64 maior = 0;
    for (int h = 0; h < 24; ++h) {
        BarrasGravadas->replace(h, qreal(gravadas[size_t(h)]));
        BarrasRecusadas->replace(h, qreal(recusadas[size_t(h)]));
        // Both parts together, as the bars are stacked.
        maior = std::max(maior, gravadas[size_t(h)] + recusadas[size_t(h)]);
    }
    const auto eixos = grafico->chart()->axes(Qt::Vertical);
    if (!eixos.isEmpty()) {
        // A round top a little above the highest bar.
        qint64 topo = 10;
        // The top goes 10, 20, 30, 40, 50 and then doubles: a highest bar of 37 gives 40, 51 gives
        // 100 and 130 gives 200.
        while (topo < maior)
            topo = topo < 50 ? topo + 10 : topo * 2;
        eixos.first()->setRange(0, qreal(topo));
    }
    QVector<TModeloRecusas::Recusa> lista;
    for (auto it = porCodigo.cbegin(); it != porCodigo.cend(); ++it)
        lista.append({it.key(), descricaoDoCodigo(it.key()), it.value()});
    Recusas->Definir(std::move(lista));
}

// ---- the grid's filter --------------------------------------------------------------------------

void TPainelOperador::FiltrarCodigo(const QString& codigo) {
    // Shows in the grid just the rows of one code, or all of them for an empty code. The grid's
    // own model is not touched: the view is switched between it and a filtering proxy, which is
    // made at the first use and found by name afterwards.
    m_codigoFiltrado = codigo;
    QTableView* grade = m_form->cxGrid1DBTableView1;
    auto* filtro = findChild<QSortFilterProxyModel*>(QStringLiteral("filtroGrade"));
    // A view given another model lays its columns out afresh: the operator's widths are kept.
    QVector<int> larguras;
    for (int c = 0; c < m_form->DS_MainTable->columnCount(); ++c)
        larguras << grade->columnWidth(c);
    // Runs when the method ends, whichever model was set, so the widths are put back after the
    // view has laid out its columns.
    const auto restaurar = qScopeGuard([&] {
        for (int c = 0; c < larguras.size(); ++c)
            grade->setColumnWidth(c, larguras.at(c));
    });
    if (codigo.isEmpty()) {
        // Setting a model resets the view, so it is set just when it changes.
        if (grade->model() != m_form->DS_MainTable) grade->setModel(m_form->DS_MainTable);
    } else {
        if (!filtro) {
            filtro = new QSortFilterProxyModel(this);
            filtro->setObjectName(QStringLiteral("filtroGrade"));
            filtro->setSourceModel(m_form->DS_MainTable);
            filtro->setFilterKeyColumn(m_form->DS_MainTable->columnCount() - 1); // "Mensagem"
        }
        // Anchored to the start, with leading spaces allowed as the summary's TRIM allows them: "
        // ERROR_0012: text" matches ERROR_0012, while a message that mentions the code further on
        // does not. A new code replaces the expression in the same proxy.
        filtro->setFilterRegularExpression(
            QRegularExpression(QStringLiteral("^\\s*") + QRegularExpression::escape(codigo)));
        if (grade->model() != filtro) grade->setModel(filtro);
    }
    Retraduzir();
}
