/*
 * Offers a modal look-up whose search button follows the search text and whose grid hides the
 * ROWID column. Open() runs Preparar(), the modal loop and Resultado() in that order, so
 * ResultField and the query are in place before the dialog appears. A search filters through the
 * base class and then gives EscolherLinhaUnica() its turn.
 */
#include "C_PesquisaGlobal5.h"

#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>

Q_LOGGING_CATEGORY(lcPesquisa5, "pa.dialogs.pesquisa5")

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

QStringList TF_PesquisaGlobal5::Operadores() {
    return {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
            QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
}

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    ComboBox2->addItems(Operadores());
    traduzir();
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { pa::guard(this, [&] { DBGrid1TitleClick(c); }); });
    // textChanged does not fire for a box that merely starts out empty, so the button state is set
    // once by hand.
    Word_SearchChange();
}

void TF_PesquisaGlobal5::traduzir() {
    traduzirComum();
    B_Localiza->setText(tr("&Localizar"));
}

void TF_PesquisaGlobal5::Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style, const QString& orderField) {
    ResultField = resultField;
    AbrirSubConsulta(sql, orderField);
    MostrarPesquisa(style, defaultField, defaultOperator, QStringLiteral("ROWID"));
}

QVariant TF_PesquisaGlobal5::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style, const QString& orderField) {
    Preparar(sql, resultField, defaultField, defaultOperator, style, orderField);
    return Resultado(ExecutarModal());
}

void TF_PesquisaGlobal5::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
    // Selecting the old text lets the first key typed replace it. In the other styles the grid
    // takes the focus.
    if (Style == pgWordSearch) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal5::Word_SearchChange() {
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void TF_PesquisaGlobal5::B_LocalizaClick() {
    // The filter must run first, because EscolherLinhaUnica() has to look at the new rows.
    FiltrarPelaPesquisa();
    EscolherLinhaUnica();
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int coluna) {
    OrdenarPorColuna(coluna);
}

void TF_PesquisaGlobal5::QueryAfterOpen() {
    // The hidden flag is written for each column, false included, so a column hidden by an earlier
    // query shows again when the dialog is reused with another one.
    for (int c = 0; c < Modelo->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, Modelo->Colunas().at(c).campo.toUpper() == QLatin1String("ROWID"));
}
