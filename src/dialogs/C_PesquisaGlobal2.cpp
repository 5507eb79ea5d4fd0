/*
 * Runs a modal look-up for a query passed in by the caller: Preparar() opens the query and sets up
 * the search panel, ExecutarModal() shows the dialog, and Resultado() turns the dialog code into
 * the value handed back. Searching and sorting go to TF_PesquisaBase, so this class mainly chooses
 * the operators, the button caption and the first focus.
 */
#include "C_PesquisaGlobal2.h"

#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>

Q_LOGGING_CATEGORY(lcPesquisa2, "pa.dialogs.pesquisa2")

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

// The order differs from TF_PesquisaGlobal5::Operadores(), where "Contendo" comes third instead of
// first, so a defaultOperator number cannot be carried over from one dialog to the other.
QStringList TF_PesquisaGlobal2::Operadores() {
    return {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
            QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
}

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    // B_Pesquisa is a second pointer to the base class's button, not a new one. It must be set
    // before traduzir() runs, which dereferences it.
    B_Pesquisa = B_Localiza;
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    ComboBox2->addItems(Operadores());
    traduzir();
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { pa::guard(this, [&] { DBGrid1TitleClick(c); }); });
}

void TF_PesquisaGlobal2::traduzir() {
    traduzirComum();
    B_Pesquisa->setText(tr("&Pesquisar"));
}

void TF_PesquisaGlobal2::Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style) {
    ResultField = resultField;
    AbrirSubConsulta(sql);
    MostrarPesquisa(style, defaultField, defaultOperator);
}

QVariant TF_PesquisaGlobal2::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style) {
    Preparar(sql, resultField, defaultField, defaultOperator, style);
    return Resultado(ExecutarModal());
}

void TF_PesquisaGlobal2::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled()) Word_Search->setFocus();
}

void TF_PesquisaGlobal2::B_PesquisaClick() {
    FiltrarPelaPesquisa();
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int coluna) {
    OrdenarPorColuna(coluna);
}
