/*
 * Builds the modal look-up window and runs its query, from the caller's SQL to the value handed
 * back. Searching and sorting rewrite the text held in Query: its lines are copied, the part at a
 * marker comment is replaced, and ReabrirCom installs the new text and loads the grid through
 * AbrirQuery. The typed value travels apart from that text, as a bound parameter. The query must
 * have been opened before a search or a sort, because both check the field against the names it
 * reports. Resultado comes last, since it closes the query after reading the current row.
 */
#include "C_PesquisaComum.h"

#include "P_Exception.h"
#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPesquisa, "pa.dialogs.pesquisa")

const QString TF_PesquisaBase::kMarcadorWhere = QStringLiteral("/* Clausula WHERE */");
// Both markers are SQL comments, so the database ignores them while the rewriting can find them.
// Whole lines are replaced, so a marker must not share its line with SQL that has to stay.
const QString TF_PesquisaBase::kMarcadorOrderBy = QStringLiteral("/* Clausula ORDER BY */");
const QString TF_PesquisaBase::kParametroPesquisa = QStringLiteral("PESQUISA_VALOR");

// Qt keeps override cursors on a stack, so these objects may be nested as long as each set is
// matched by one restore. The destructor sees to that even when a search throws.
TCursorEspera::TCursorEspera() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
TCursorEspera::~TCursorEspera() {
    QApplication::restoreOverrideCursor();
}

TF_PesquisaBase::TF_PesquisaBase(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    ToolBar1 = new QToolBar(this);
    B_OK = new QPushButton(this);
    B_Cancela = new QPushButton(this);
    B_Localiza = new QPushButton(this);
    // Push buttons in a QDialog are auto-default and would react to Enter themselves. Enter is
    // left to the MenuOK shortcut and to the event filter on the search panel.
    B_OK->setAutoDefault(false);
    B_Cancela->setAutoDefault(false);
    B_Localiza->setAutoDefault(false);
    ToolBar1->addWidget(B_OK);
    ToolBar1->addWidget(B_Cancela);
    ToolBar1->addWidget(B_Localiza);
    layout->addWidget(ToolBar1);

    PanelPesquisa = new QWidget(this);
    auto* painel = new QGridLayout(PanelPesquisa);
    painel->setContentsMargins(0, 0, 0, 0);
    Word_Search = new QLineEdit(PanelPesquisa);
    L_Campo = new QLabel(PanelPesquisa);
    L_Operador = new QLabel(PanelPesquisa);
    ComboBox1 = new QComboBox(PanelPesquisa);
    ComboBox1->setEditable(false); // only the query's own field names can be chosen
    ComboBox2 = new QComboBox(PanelPesquisa);
    RadioMaiuscula = new QRadioButton(PanelPesquisa);
    RadioMinuscula = new QRadioButton(PanelPesquisa);
    RadioIdentico = new QRadioButton(PanelPesquisa);
    RadioMaiuscula->setChecked(true);
    painel->addWidget(L_Campo, 0, 0);
    painel->addWidget(L_Operador, 0, 1);
    painel->addWidget(ComboBox1, 1, 0);
    painel->addWidget(ComboBox2, 1, 1);
    painel->addWidget(Word_Search, 1, 2);
    auto* casos = new QHBoxLayout;
    casos->addWidget(RadioMaiuscula);
    casos->addWidget(RadioMinuscula);
    casos->addWidget(RadioIdentico);
    painel->addLayout(casos, 2, 0, 1, 3);
    painel->setColumnStretch(2, 1);
    layout->addWidget(PanelPesquisa);

    DBGrid1 = new QTableView(this);
    Modelo = new TModeloConsulta(this);
    DBGrid1->setModel(Modelo);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The signal sectionClicked, from which a column sort can start, is emitted only for clickable
    // sections.
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);
    layout->addWidget(DBGrid1, 1);

    PopupMenu1 = new QMenu(this);
    MenuOK = PopupMenu1->addAction(QStringLiteral("OK"));
    MenuOK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    MenuCancela = PopupMenu1->addAction(QStringLiteral("Cancela"), QKeySequence(Qt::Key_Escape));
    MenuLocaliza = PopupMenu1->addAction(QString(), QKeySequence(Qt::Key_F3));
    // The menu's keys work wherever the focus is in the window, not only while the menu is open.
    addAction(MenuOK);
    addAction(MenuLocaliza);
    addAction(MenuCancela);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancela, &QPushButton::clicked, this, &QDialog::reject);
    connect(MenuOK, &QAction::triggered, this, &QDialog::accept);
    connect(MenuCancela, &QAction::triggered, this, &QDialog::reject);
    connect(B_Localiza, &QPushButton::clicked, this, [this] { pa::guard(this, [&] { Pesquisar(); }); });
    connect(MenuLocaliza, &QAction::triggered, this, [this] {
        // F3 works across the whole window, so it can arrive when there is no search to run. The
        // button's state decides: hiding B_Localiza is enough to switch F3 off, even where the
        // action itself stays enabled.
        if (B_Localiza->isVisible() && B_Localiza->isEnabled()) pa::guard(this, [&] { Pesquisar(); });
    });
    connect(DBGrid1, &QTableView::doubleClicked, this,
            [this] { pa::guard(this, [&] { DBGrid1DblClick(); }); });
    // Enter on the search panel searches instead of choosing: the panel sees the key (and the
    // shortcut request before it) once the focused field has let it through.
    PanelPesquisa->installEventFilter(this);
    resize(720, 480);
}

TF_PesquisaBase::~TF_PesquisaBase() = default;

void TF_PesquisaBase::traduzirComum() {
    setWindowTitle(tr("Pesquisa "));
    B_OK->setText(tr("&OK"));
    B_Cancela->setText(tr("&Cancela"));
    RadioMaiuscula->setText(tr("&Maiúsculas"));
    RadioMinuscula->setText(tr("Mi&núsculas"));
    RadioIdentico->setText(tr("&Idêntico"));
    L_Campo->setText(tr("Campo"));
    L_Operador->setText(tr("Operador"));
    MenuCancela->setText(tr("Cancela"));
    MenuLocaliza->setText(tr("Localizar"));
}

// Since traduzir is virtual, a language change at run time also reaches the texts a derived dialog
// adds. The constructor does not call it, because a virtual call made there would stop at the base
// version; a derived constructor can call it once its own widgets exist.
void TF_PesquisaBase::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) traduzir();
    QDialog::changeEvent(e);
}

bool TF_PesquisaBase::eventFilter(QObject* watched, QEvent* e) {
    if (watched == PanelPesquisa &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* tecla = static_cast<QKeyEvent*>(e);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that both
        // keys count. Enter with Ctrl, Shift or Alt is not taken and goes on as usual.
        const bool enter = (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
                           (tecla->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (enter) {
            // Claiming the shortcut request keeps the window's "OK" from taking the key.
            e->accept();
            // The same key stroke can come first as ShortcutOverride and then as KeyPress.
            // Searching only on the second runs the search once, and returning true ends the event
            // before the dialog can act on it.
            if (e->type() == QEvent::KeyPress) {
                pa::guard(this, [&] { Pesquisar(); });
                AposPesquisaPorEnter();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TF_PesquisaBase::DBGrid1DblClick() {
    accept();
}

// Resultado normally closes the query, but it needs a dialog result. When exec() throws there is
// none, so the query is closed here and the exception goes on to the caller.
int TF_PesquisaBase::ExecutarModal() {
    try {
        return exec();
    } catch (...) {
        Query.Close();
        throw;
    }
}

QVariant TF_PesquisaBase::Resultado(int resultadoDialogo) {
    QVariant r;
    // ResultField counts from 1 and the model's fields from 0, so the default of 1 reads field 0.
    if (resultadoDialogo == QDialog::Accepted) r = Modelo->Valor(LinhaAtual(), ResultField - 1);
    Query.Close();
    return r;
}

// When there are rows but no current one, the first row counts as chosen, so OK still has a row to
// return. Only an empty grid gives -1.
int TF_PesquisaBase::LinhaAtual() const {
    const QModelIndex i = DBGrid1->currentIndex();
    return i.isValid() ? i.row() : (Modelo->Linhas() > 0 ? 0 : -1);
}

void TF_PesquisaBase::SelecionarLinha(int linha) {
    if (linha < 0 || linha >= Modelo->Linhas()) return;
    DBGrid1->setCurrentIndex(Modelo->index(linha, 0));
    DBGrid1->selectRow(linha);
}

// Inner quotes are doubled so that the name stays one identifier: a"b becomes "a""b".
QString TF_PesquisaBase::Identificador(const QString& campo) {
    QString c = campo;
    c.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + c + QLatin1Char('"');
}

// The search runs from the end because the caller's SQL may hold the same markers inside the
// sub-query. Those that AbrirSubConsulta appends come later and must win.
int TF_PesquisaBase::UltimaLinhaCom(const QStringList& linhas, const QString& marcador) {
    for (int i = int(linhas.size()) - 1; i >= 0; --i)
        if (linhas.at(i).contains(marcador)) return i;
    return -1;
}

QString TF_PesquisaBase::MontaLinhaFiltro(const QStringList& camposDaConsulta, const QString& campo,
                                          const QString& operador, int modoCaixa, const QString& texto,
                                          QString* valor) {
    // The field name is spliced as an identifier, so it must be one the query itself reported.
    if (!camposDaConsulta.contains(campo))
        throw pa::Exception(QStringLiteral("Campo de pesquisa desconhecido: %1").arg(campo));
    const QString id = Identificador(campo);
    QString expressao;
    QString t = texto.trimmed();
    const bool padrao = operador == QLatin1String("Contendo") || operador == QLatin1String("Iniciado") ||
                        operador == QLatin1String("Finalizado");
    // Upper/Lower work on text; the cast keeps numeric columns comparable on every dialect.
    const QString comoTexto = QStringLiteral("CAST(%1 AS VARCHAR(4000))").arg(id);
    // Column and typed text are folded the same way, otherwise a typed "Silva" could not match the
    // folded column. Any mode other than 0 or 1 leaves both as they are.
    switch (modoCaixa) {
    case 0:
        expressao = QStringLiteral("UPPER(%1)").arg(comoTexto);
        t = t.toUpper();
        break;
    case 1:
        expressao = QStringLiteral("LOWER(%1)").arg(comoTexto);
        t = t.toLower();
        break;
    default:
        // Without folding, a comparison such as = or < uses the bare column; only the LIKE
        // patterns need it as text.
        expressao = padrao ? comoTexto : id;
        break;
    }
    const QString param = QLatin1Char(':') + kParametroPesquisa;
    // Example: field NOME, operator "Contendo", mode 0 and the text " silva " give the line WHERE
    // UPPER(CAST("NOME" AS VARCHAR(4000))) LIKE :PESQUISA_VALOR and the value %SILVA%. With an
    // empty text the value is %%, which matches whatever is not null.
    QString linha;
    if (operador == QLatin1String("Contendo")) {
        *valor = QLatin1Char('%') + t + QLatin1Char('%');
        linha = expressao + QStringLiteral(" LIKE ") + param;
    } else if (operador == QLatin1String("Iniciado")) {
        *valor = t + QLatin1Char('%');
        linha = expressao + QStringLiteral(" LIKE ") + param;
    } else if (operador == QLatin1String("Finalizado")) {
        *valor = QLatin1Char('%') + t;
        linha = expressao + QStringLiteral(" LIKE ") + param;
    } else {
        static const QStringList comparacoes = {QStringLiteral("="),  QStringLiteral("<"),
                                                QStringLiteral("<="), QStringLiteral(">"),
                                                QStringLiteral(">="), QStringLiteral("<>")};
        // Unlike the value, the operator becomes part of the SQL text, so only the six listed ones
        // may pass.
        if (!comparacoes.contains(operador))
            throw pa::Exception(QStringLiteral("Operador de pesquisa desconhecido: %1").arg(operador));
        *valor = t;
        linha = expressao + QLatin1Char(' ') + operador + QLatin1Char(' ') + param;
    }
    return QStringLiteral("WHERE ") + linha;
}

int TF_PesquisaBase::ModoCaixa() const {
    if (RadioMinuscula->isChecked()) return 1;
    if (RadioIdentico->isChecked()) return 2;
    return 0;
}

void TF_PesquisaBase::AplicarFiltroNasLinhas(QStringList& linhas, const QStringList& campos) {
    const int where = UltimaLinhaCom(linhas, kMarcadorWhere);
    const int order = UltimaLinhaCom(linhas, kMarcadorOrderBy);
    if (where < 0 || order < 0 || order < where)
        throw pa::Exception(QStringLiteral("Consulta de pesquisa sem as marcas de filtro e ordem."));
    linhas.erase(linhas.begin() + where, linhas.begin() + order);
    QString valor;
    const QString filtro = MontaLinhaFiltro(campos, ComboBox1->currentText(), ComboBox2->currentText(),
                                            ModoCaixa(), Word_Search->text(), &valor);
    linhas.insert(where, kMarcadorWhere);
    linhas.insert(where + 1, filtro);
    Query.ParamByName(kParametroPesquisa).setAsString(valor);
}

void TF_PesquisaBase::FiltrarPelaPesquisa() {
    const TCursorEspera cursor;
    // The rewriting works on a copy, so a missing marker or an unknown field throws before Query's
    // text has changed.
    QStringList linhas = Query.SQL.Lines();
    AplicarFiltroNasLinhas(linhas, Query.FieldNames());
    ReabrirCom(linhas);
}

void TF_PesquisaBase::EscolherLinhaUnica() {
    // No row or several rows leave the dialog open for the user. The single row is made current
    // before accepting, because Resultado reads the current row.
    if (Modelo->Linhas() != 1) return;
    SelecionarLinha(0);
    if (m_mostrando)
        QMetaObject::invokeMethod(
            this, [this] { accept(); }, Qt::QueuedConnection);
    else
        accept();
}

// The grid is loaded only after Open has succeeded, so a refused query does not reach the model.
// QueryAfterOpen runs with the rows loaded but before the first one is selected; an empty result
// selects nothing.
void TF_PesquisaBase::AbrirQuery() {
    Query.Open();
    Modelo->Carregar(Query);
    QueryAfterOpen();
    if (Modelo->Linhas() > 0) SelecionarLinha(0);
}

void TF_PesquisaBase::ReabrirCom(const QStringList& linhas) {
    // A search the database refuses leaves the previous one in place (its text, fields and rows),
    // so that the next search, a sort or the choice of a row still work on what is shown.
    const QString anterior = Query.SQL.Text();
    // The lines are joined with line breaks because later searches and sorts look for the markers
    // line by line.
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
    try {
        AbrirQuery();
    } catch (...) {
        Query.SQL.SetText(anterior);
        throw;
    }
}

void TF_PesquisaBase::AbrirSubConsulta(const QString& sql, const QString& campoOrdem) {
    // Wrapping the SQL lets the filter and the sort use its result columns by name, computed ones
    // included. The closing bracket stands on its own line, so a -- comment at the end of the
    // caller's SQL cannot swallow it. The two markers start next to each other, with no filter
    // between them.
    QStringList linhas{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") T"), kMarcadorWhere,
                       kMarcadorOrderBy};
    const QString ordem = campoOrdem.trimmed();
    // Quoted as an identifier, the caller's sort field can never become SQL of its own.
    if (!ordem.isEmpty()) linhas << QStringLiteral("ORDER BY %1").arg(Identificador(ordem));
    ReabrirCom(linhas);
}

void TF_PesquisaBase::MostrarPesquisa(TpgStyle style, int defaultField, int defaultOperator,
                                      const QString& campoOculto) {
    Style = style;
    const bool pesquisa = style == pgWordSearch;
    B_Localiza->setVisible(pesquisa);
    PanelPesquisa->setVisible(pesquisa);
    MenuLocaliza->setEnabled(pesquisa);
    if (!pesquisa) return;
    ComboBox1->clear();
    ComboBox1->addItems(Query.FieldNames());
    // Both defaults count from 1. The field is chosen before the hidden one is removed, so
    // defaultField refers to the query's full field list. The removal runs backwards because
    // taking out an entry shifts those after it.
    ComboBox1->setCurrentIndex(defaultField - 1);
    if (!campoOculto.isEmpty())
        for (int i = ComboBox1->count() - 1; i >= 0; --i)
            if (ComboBox1->itemText(i).toUpper() == campoOculto.toUpper()) ComboBox1->removeItem(i);
    ComboBox2->setCurrentIndex(defaultOperator - 1);
}

void TF_PesquisaBase::OrdenarPorColuna(int coluna) {
    const QString campo =
        coluna >= 0 && coluna < Modelo->Colunas().size() ? Modelo->Colunas().at(coluna).campo : QString();
    if (campo.isEmpty() || !Query.FieldNames().contains(campo)) return;
    const TCursorEspera cursor;
    QStringList linhas = Query.SQL.Lines();
    const int order = UltimaLinhaCom(linhas, kMarcadorOrderBy);
    if (order < 0) return;
    // Cutting from the marker to the end removes the previous sort, so only the last clicked
    // column counts. The filter stands before the marker and survives. The order is ascending on
    // repeated clicks too.
    linhas.erase(linhas.begin() + order, linhas.end());
    linhas << kMarcadorOrderBy << QStringLiteral("ORDER BY %1 ASC").arg(Identificador(campo));
    ReabrirCom(linhas);
}
