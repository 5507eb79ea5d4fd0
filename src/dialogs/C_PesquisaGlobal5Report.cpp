/*
 * Lets the user pick one or several rows of a query and returns their texts, with an optional
 * filter on an active/inactive flag. The caller fills parametrosPesquisa and calls Open(), which
 * prepares the grid, runs the dialog and collects the result. Showing the dialog already runs a
 * first search through FormShow(). Each search rebuilds the statement from parametrosPesquisa.Sql,
 * so that text must stay in place until Resultado() has read the rows and cleared the parameters.
 * Ticks live in the model's SEL field as "1" or "0", which ties marcar(), the double click and
 * Resultado() together.
 */
#include "C_PesquisaGlobal5Report.h"

#include "C_PesquisaGlobal5.h"
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPesquisa5Report, "pa.dialogs.pesquisa5report")

TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;

namespace {
// Field that carries the tick of a row. The query has to deliver it for multiple selection, since
// marcar() does nothing when the field is absent.
const QString kSel = QStringLiteral("SEL");
}

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    ComboBox2->addItems(TF_PesquisaGlobal5::Operadores());

    pnlAtivo = new QWidget(this);
    auto* ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(pnlAtivo);
    chkInativos = new QCheckBox(pnlAtivo);
    chkAtivos->setChecked(true);
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    ativo->addStretch();
    // The cast is unchecked and relies on the base class having installed a QVBoxLayout.
    auto* principal = static_cast<QVBoxLayout*>(layout());
    principal->insertWidget(2, pnlAtivo);

    pnlMultiplasSelecao = new QWidget(this);
    auto* multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(0, 0, 0, 0);
    b_SelecionarTodos = new QToolButton(pnlMultiplasSelecao);
    b_DesmarcarTodos = new QToolButton(pnlMultiplasSelecao);
    b_InverterSelecao = new QToolButton(pnlMultiplasSelecao);
    b_SelecionarTodos->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    b_DesmarcarTodos->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    b_InverterSelecao->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    multi->addWidget(b_SelecionarTodos);
    multi->addWidget(b_DesmarcarTodos);
    multi->addWidget(b_InverterSelecao);
    multi->addStretch();
    principal->addWidget(pnlMultiplasSelecao);

    // The grid has a fixed set of 11 columns: the tick column 0, data columns 1 to 9 and the flag
    // column 10. They start without a field, and Preparar() binds them anew for each query.
    QVector<TModeloConsulta::Coluna> colunas;
    colunas.append(TModeloConsulta::Coluna()); // grdColunSelecionado
    for (int i = 0; i < kColunasDados; ++i)
        colunas.append(TModeloConsulta::Coluna());
    colunas.append(TModeloConsulta::Coluna()); // grdAtivo
    Modelo->DefinirColunas(colunas);
    Modelo->CorTexto = [this](int linha) { return corTexto(linha); };
    QPalette pal = DBGrid1->palette();
    pal.setColor(QPalette::Highlight, QColor(10, 36, 106));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    DBGrid1->setPalette(pal);

    traduzir();
    // clicked, unlike toggled, is not emitted by setChecked(), so FormShow() can reset both boxes
    // without starting extra searches.
    connect(chkAtivos, &QCheckBox::clicked, this, [this] { pa::guard(this, [&] { B_LocalizaClick(); }); });
    connect(chkInativos, &QCheckBox::clicked, this, [this] { pa::guard(this, [&] { B_LocalizaClick(); }); });
    connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { SelecionarTodos(); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { DesmarcarTodos(); });
    connect(b_InverterSelecao, &QToolButton::clicked, this, [this] { InverterSelecao(); });
    LimpaParametrosPesquisa();
}

void TF_PesquisaGlobal5Report::traduzir() {
    traduzirComum();
    B_Localiza->setText(tr("&Localizar"));
    chkAtivos->setText(tr("Ativos"));
    chkInativos->setText(tr("Inativos"));
    b_SelecionarTodos->setToolTip(tr("Selecionar Todos"));
    b_DesmarcarTodos->setToolTip(tr("Desmarcar Todos"));
    b_InverterSelecao->setToolTip(tr("Inverter Seleção"));
}

void TF_PesquisaGlobal5Report::LimpaParametrosPesquisa() {
    // Defaults for the next look-up. DefaultField and DefaultOperator count from 1, so 2 picks the
    // second entry of the field list and 3 picks "Contendo" in TF_PesquisaGlobal5::Operadores().
    parametrosPesquisa = TParametrosPesquisa{};
    parametrosPesquisa.utilizaMultiplasSelecao = false;
    parametrosPesquisa.nomeCampoAtivo.clear();
    parametrosPesquisa.ResultField = 1;
    parametrosPesquisa.DefaultField = 2;
    parametrosPesquisa.DefaultOperator = 3;
    parametrosPesquisa.Style = pgWordSearch;
    parametrosPesquisa.Sql.clear();
}

QString TF_PesquisaGlobal5Report::CampoDaColuna(int coluna) const {
    return coluna >= 0 && coluna < Modelo->Colunas().size() ? Modelo->Colunas().at(coluna).campo : QString();
}

// Wraps the caller's SQL as a derived table T, so conditions added later apply to its result
// columns and need not fit into the inner statement. Starting again from Sql also drops the filter
// of the previous search.
void TF_PesquisaGlobal5Report::MontaConsultaBase() {
    Query.Close();
    const QStringList linhas{QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql,
                             QStringLiteral(") T "), kMarcadorWhere, kMarcadorOrderBy};
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
}

void TF_PesquisaGlobal5Report::Preparar() {
    const TParametrosPesquisa& p = parametrosPesquisa;
    ResultField = p.ResultField.toInt();
    pnlMultiplasSelecao->setVisible(p.utilizaMultiplasSelecao);
    // Without a given flag name, the word ATIVO anywhere in the SQL is enough to assume one. This
    // is only a text match, so m_campoAtivoReal can still end up empty, and the filter and the row
    // colour both test for that.
    if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
        parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ATIVO");
    const bool comAtivo = !parametrosPesquisa.nomeCampoAtivo.isEmpty();

    MontaConsultaBase();
    AbrirQuery();
    // The flag column by the name the database reports for it.
    m_campoAtivoReal.clear();
    if (comAtivo)
        for (const QString& f : Query.FieldNames())
            if (f.compare(parametrosPesquisa.nomeCampoAtivo, Qt::CaseInsensitive) == 0) m_campoAtivoReal = f;
    pnlAtivo->setVisible(comAtivo);

    B_Localiza->setVisible(true);
    PanelPesquisa->setVisible(true);
    const QStringList campos = Query.FieldNames();
    ComboBox1->clear();
    ComboBox1->addItems(campos);
    // With multiple selection, field 0 sits in the tick column and each column c shows field c.
    // Otherwise column 0 stays unbound and the fields move one to the right, so column 3 shows
    // field 2. Columns left without a field are hidden below.
    const int deslocamento = p.utilizaMultiplasSelecao ? 0 : 1;
    for (int c = 0; c <= kColunasDados; ++c) {
        const int campo = c - deslocamento;
        Modelo->SetCampoColuna(c, campo >= 0 && campo < campos.size() ? campos.at(campo) : QString());
        Modelo->SetTitulo(c, campo >= 0 && campo < campos.size() ? campos.at(campo) : QString());
    }
    // The flag column stays hidden but keeps its field bound.
    Modelo->SetCampoColuna(kColunasDados + 1, m_campoAtivoReal);
    DBGrid1->setColumnHidden(0, !p.utilizaMultiplasSelecao);
    if (p.utilizaMultiplasSelecao) Modelo->SetTitulo(0, QString());
    for (int c = 1; c <= kColunasDados; ++c)
        DBGrid1->setColumnHidden(c, CampoDaColuna(c).isEmpty());
    DBGrid1->setColumnHidden(kColunasDados + 1, true);
    const int listados = int(campos.size());
    DBGrid1->horizontalHeader()->setSectionResizeMode(listados > 3 ? QHeaderView::Interactive
                                                                   : QHeaderView::Stretch);
    // Runs backwards because removeItem() moves the later entries down. The flag and the tick
    // field are taken out as they are not meant for the word search.
    for (int i = ComboBox1->count() - 1; i >= 0; --i) {
        const QString f = ComboBox1->itemText(i);
        if ((comAtivo && f.compare(parametrosPesquisa.nomeCampoAtivo, Qt::CaseInsensitive) == 0) ||
            f.compare(kSel, Qt::CaseInsensitive) == 0)
            ComboBox1->removeItem(i);
    }
    // The position counts in the list that is left after the removals above.
    ComboBox1->setCurrentIndex(p.DefaultField.toInt() - 1);
    ComboBox2->setCurrentIndex(p.DefaultOperator.toInt() - 1);
}

// Returns null when the dialog was cancelled or reading the rows failed, and otherwise a list that
// may be empty. Its content depends on the mode: one ResultField text per ticked row, or all field
// texts of the current row. The parameters are cleared in each case, so the caller has to fill
// them again before the next Open().
std::unique_ptr<QStringList> TF_PesquisaGlobal5Report::Resultado(int resultadoDialogo) {
    std::unique_ptr<QStringList> r;
    try {
        if (resultadoDialogo == QDialog::Accepted) {
            r = std::make_unique<QStringList>();
            const int sel = Modelo->IndiceCampo(kSel);
            // A result of a single row skips the ticks and gives back the whole row, even in
            // multiple selection. ResultField is an index from 0, so its default of 1 means the
            // second field.
            if (parametrosPesquisa.utilizaMultiplasSelecao && Modelo->Linhas() > 1) {
                for (int l = 0; l < Modelo->Linhas(); ++l)
                    if (Modelo->Valor(l, sel).toString() == QLatin1String("1"))
                        r->append(Modelo->Valor(l, ResultField).toString());
            } else {
                const int linha = LinhaAtual();
                for (int i = 0; i < Modelo->Campos().size(); ++i)
                    r->append(Modelo->Valor(linha, i).toString());
            }
        }
    } catch (...) {
        r.reset();
    }
    LimpaParametrosPesquisa();
    Query.Close();
    return r;
}

std::unique_ptr<QStringList> TF_PesquisaGlobal5Report::Open() {
    int r = QDialog::Rejected;
    try {
        Preparar();
        r = exec();
    } catch (const pa::Exception& e) {
        qCWarning(lcPesquisa5Report) << "look-up failed:" << e.Message();
        LimpaParametrosPesquisa();
        Query.Close();
        return nullptr;
    }
    return Resultado(r);
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
    // Restored by the window system: the look-up on show stays as the user left it.
    if (e->spontaneous()) return;
    pa::guard(this, [&] { FormShow(); });
}

void TF_PesquisaGlobal5Report::FormShow() {
    Word_Search->setFocus();
    // Each showing starts with active rows only, whatever was ticked last time. The boxes must be
    // set before the search below reads them.
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    m_mostrando = true;
    // Resets m_mostrando even when the search throws.
    const auto fim = qScopeGuard([this] { m_mostrando = false; });
    B_LocalizaClick();
}

void TF_PesquisaGlobal5Report::B_LocalizaClick() {
    // isVisibleTo() asks whether the panel itself was hidden, so the answer does not depend on the
    // dialog already being on screen.
    const bool comAtivo = pnlAtivo->isVisibleTo(this);
    if (comAtivo && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        pa::messageBox(QMessageBox::Information, windowTitle(),
                       tr("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"), QMessageBox::Ok,
                       QMessageBox::Ok, this);
        return;
    }
    const TCursorEspera cursor;
    // The field list of the base query is the one the search may name.
    const QStringList campos = Query.FieldNames();
    // This closes Query, which is why the field names are read beforehand.
    MontaConsultaBase();
    QStringList linhas = Query.SQL.Lines();
    AplicarFiltroNasLinhas(linhas, campos);
    // The flag condition is added only when exactly one box is ticked: active alone gives "= 1",
    // inactive alone gives "= 0". With both ticked the rows need no restriction, and neither
    // ticked has already returned above.
    if (comAtivo && !m_campoAtivoReal.isEmpty() && chkAtivos->isChecked() != chkInativos->isChecked())
        linhas << QStringLiteral("AND %1 = %2")
                      .arg(Identificador(m_campoAtivoReal),
                           chkAtivos->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    ReabrirCom(linhas);
    EscolherLinhaUnica();
}

void TF_PesquisaGlobal5Report::marcar(int modo) {
    if (Modelo->Linhas() == 0 || Modelo->IndiceCampo(kSel) < 0) return;
    // The current row is remembered and selected again at the end, so marking does not move the
    // user's place in the grid.
    const int atual = LinhaAtual();
    for (int l = 0; l < Modelo->Linhas(); ++l) {
        QString v;
        if (modo == 1)
            v = QStringLiteral("1");
        else if (modo == 0)
            v = QStringLiteral("0");
        else
            v = Modelo->Valor(l, kSel).toString() == QLatin1String("1") ? QStringLiteral("0")
                                                                        : QStringLiteral("1");
        Modelo->SetValor(l, kSel, v);
    }
    SelecionarLinha(atual);
}

void TF_PesquisaGlobal5Report::SelecionarTodos() {
    marcar(1);
}
void TF_PesquisaGlobal5Report::DesmarcarTodos() {
    marcar(0);
}
void TF_PesquisaGlobal5Report::InverterSelecao() {
    marcar(-1);
}

void TF_PesquisaGlobal5Report::DBGrid1DblClick() {
    // Ticks the row before closing, because with several rows Resultado() reads only the ticks and
    // would otherwise miss the one double-clicked. Rows ticked earlier stay in the result.
    if (parametrosPesquisa.utilizaMultiplasSelecao) Modelo->SetValor(LinhaAtual(), kSel, QStringLiteral("1"));
    accept();
}

// Called by the model through CorTexto for the text colour of a row. Red marks a flag other than
// "1", which includes an empty one. Without a flag panel or a flag field, the text stays black.
QColor TF_PesquisaGlobal5Report::corTexto(int linha) const {
    if (pnlAtivo->isVisibleTo(this) && !m_campoAtivoReal.isEmpty() &&
        Modelo->Valor(linha, m_campoAtivoReal).toString() != QLatin1String("1"))
        return Qt::red;
    return Qt::black;
}
