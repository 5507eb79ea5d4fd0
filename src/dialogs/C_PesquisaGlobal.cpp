/*
 * Runs a look-up on a query whose text already contains the parameter WordSearch, and manages the
 * lifetime of the shared look-up dialogs. Searching binds a new LIKE pattern and reopens the same
 * text; only a click on a column header rewrites the SQL. Query's text and the WordSearch flag
 * must be set before the dialog is shown, because FormShow opens the query at once. When the
 * dialog closes, the chosen row is copied into m_results, where GetResults can still read it after
 * the query is closed.
 */
#include "C_PesquisaGlobal.h"

#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableView>

Q_LOGGING_CATEGORY(lcPesquisaGlobal, "pa.dialogs.pesquisaglobal")

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    // This member searches through the caller's own parameter: no field or operator lists.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, ComboBox2, L_Campo, L_Operador,
                                                      RadioMaiuscula, RadioMinuscula, RadioIdentico})
        w->hide();
    // The base constructor gives this panel a QGridLayout, on which the cast relies, and fills
    // rows 0 to 2; the new buttons take row 3.
    auto* grade = static_cast<QGridLayout*>(PanelPesquisa->layout());
    RadioConteudo = new QRadioButton(PanelPesquisa);
    RadioIniciado = new QRadioButton(PanelPesquisa);
    RadioFinalizado = new QRadioButton(PanelPesquisa);
    // Radio buttons with the same parent exclude one another, so this also unchecks the hidden
    // RadioMaiuscula. The hidden ones cannot be clicked, so one of the three new buttons stays
    // checked.
    RadioConteudo->setChecked(true);
    grade->addWidget(RadioConteudo, 3, 0);
    grade->addWidget(RadioIniciado, 3, 1);
    grade->addWidget(RadioFinalizado, 3, 2);
    Word_Search->setText(QStringLiteral("%"));
    traduzir();
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { pa::guard(this, [&] { OrdenaGradePorColuna(c); }); });
}

void TF_PesquisaGlobal::traduzir() {
    traduzirComum();
    B_Localiza->setText(tr("&Pesquisar"));
    RadioConteudo->setText(tr("Conteúdo"));
    RadioIniciado->setText(tr("Iniciado por"));
    RadioFinalizado->setText(tr("Finalizado por"));
}

void TF_PesquisaGlobal::aplicarParametro() {
    // The text is always put in upper case, so the caller's query has to compare it with
    // upper-case data. "maria" with RadioIniciado gives MARIA%.
    const QString t = Word_Search->text().trimmed().toUpper();
    QString valor;
    if (RadioIniciado->isChecked())
        valor = t + QLatin1Char('%');
    else if (RadioFinalizado->isChecked())
        valor = QLatin1Char('%') + t;
    else
        valor = QLatin1Char('%') + t + QLatin1Char('%');
    Query.ParamByName(QStringLiteral("WordSearch")).setAsString(valor);
}

QVariant TF_PesquisaGlobal::Open() {
    return Resultado(ExecutarModal());
}

QVariant TF_PesquisaGlobal::Resultado(int resultadoDialogo) {
    // Cleared first, so a cancelled dialog does not leave the row of an earlier look-up behind.
    m_results.clear();
    if (resultadoDialogo == QDialog::Accepted) {
        const int linha = LinhaAtual();
        for (int i = 0; i < Modelo->Campos().size(); ++i)
            m_results << Modelo->Valor(linha, i);
    }
    return TF_PesquisaBase::Resultado(resultadoDialogo);
}

// The index counts from 1, as ResultField does. Anything outside the copied fields, or any index
// after a cancel, gives a null QVariant.
QVariant TF_PesquisaGlobal::GetResults(int index) const {
    return index >= 1 && index <= m_results.size() ? m_results.at(index - 1) : QVariant();
}

void TF_PesquisaGlobal::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
    // Restored by the window system: the look-up on show stays as the user left it.
    if (e->spontaneous()) return;
    pa::guard(this, [&] { FormShow(); });
}

void TF_PesquisaGlobal::FormShow() {
    PanelPesquisa->setVisible(WordSearch);
    B_Localiza->setVisible(WordSearch);
    // The dialog object is reused, so the last search text is dropped before the pattern is built.
    // With RadioConteudo checked the first opening therefore binds %%.
    Word_Search->clear();
    aplicarParametro();
    Query.Close();
    AbrirQuery();
    if (WordSearch)
        Word_Search->setFocus();
    else
        DBGrid1->setFocus();
}

// The SQL text is not touched, so a sort chosen by column stays in force for the new search.
void TF_PesquisaGlobal::B_PesquisaClick() {
    const TCursorEspera cursor;
    aplicarParametro();
    Query.Close();
    AbrirQuery();
}

void TF_PesquisaGlobal::Pesquisar() {
    B_PesquisaClick();
}

void TF_PesquisaGlobal::AposPesquisaPorEnter() {
    // Away from the panel, the next Enter is no longer caught as a search and can choose the
    // current row.
    DBGrid1->setFocus();
}

QString TF_PesquisaGlobal::TextoOrdenado(const QString& sql, const QString& campoEntreAspas) {
    QString texto = sql;
    if (texto.endsWith(QLatin1Char('\n'))) texto.chop(1);
    if (texto.endsWith(QLatin1Char('\r'))) texto.chop(1);
    const QString baixo = texto.toLower();
    const int w = int(baixo.indexOf(QLatin1String("where")));
    const int o = int(baixo.indexOf(QLatin1String("order by")));
    int corte = int(texto.size());
    if (w >= 0) corte = w;
    if (o >= 0 && o < corte) corte = o;
    const QString inicio = texto.left(corte);
    QString filtro;
    if (w >= 0 && (o < 0 || w < o)) filtro = texto.mid(w + 5, (o >= 0 ? o : int(texto.size())) - (w + 5));
    const QString ordemAntiga = o >= 0 ? texto.mid(o + 8) : QString();

    QString novo = inicio;
    if (!filtro.trimmed().isEmpty()) novo += QStringLiteral(" where ") + filtro.trimmed();
    const QString asc = QStringLiteral(" ASC /* ORDER ASC */");
    const QString desc = QStringLiteral(" DESC /* ORDER DESC */");
    const QString direcao = sql.contains(QStringLiteral(" order by ") + campoEntreAspas + asc) ? desc : asc;
    if (ordemAntiga != campoEntreAspas) novo += QStringLiteral(" order by ") + campoEntreAspas + direcao;
    return novo;
}

void TF_PesquisaGlobal::OrdenaGradePorColuna(int coluna) {
    const QString campo =
        coluna >= 0 && coluna < Modelo->Colunas().size() ? Modelo->Colunas().at(coluna).campo : QString();
    if (campo.isEmpty()) return;
    const TCursorEspera cursor;
    const QString antigo = Query.SQL.Text();
    // Parameters live in the query object and survive the change of text.
    Query.Close();
    Query.SQL.SetText(TextoOrdenado(antigo, Identificador(campo)));
    try {
        AbrirQuery();
    } catch (const pa::Exception& e) {
        qCWarning(lcPesquisaGlobal) << "column sort failed:" << e.Message();
        // The hourglass is lifted while the message box waits for the user, then set again,
        // because the destructor of cursor will restore once more.
        QApplication::restoreOverrideCursor();
        pa::messageBox(QMessageBox::Critical, windowTitle(), tr("Erro no filtro!"), QMessageBox::Ok,
                       QMessageBox::Ok, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Query.Close();
        Query.SQL.SetText(antigo);
        AbrirQuery();
    }
}

void CriarDialogosPesquisa() {
    // The dialogs have no parent, so these variables are their only owners. The QApplication must
    // exist before this call and still exist at DestruirDialogosPesquisa.
    F_PesquisaGlobal = new TF_PesquisaGlobal(nullptr);
    F_PesquisaGlobal2 = new TF_PesquisaGlobal2(nullptr);
    F_PesquisaGlobal5 = new TF_PesquisaGlobal5(nullptr);
    F_PesquisaGlobal5Report = new TF_PesquisaGlobal5Report(nullptr);
}

namespace {
// The variable is cleared before its object goes, so nothing reaches a half-destroyed dialog.
template <typename T> void destruir(T*& variavel) {
    T* d = variavel;
    variavel = nullptr;
    delete d;
}
} // namespace

// Deleting a null pointer does nothing, so a second call, or one without created dialogs, is
// harmless.
void DestruirDialogosPesquisa() {
    destruir(F_PesquisaGlobal);
    destruir(F_PesquisaGlobal2);
    destruir(F_PesquisaGlobal5);
    destruir(F_PesquisaGlobal5Report);
}
