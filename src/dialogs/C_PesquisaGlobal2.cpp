#include "C_PesquisaGlobal2.h"

#include "P_Guard.h"
#include "U_ModeloConsulta.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>

Q_LOGGING_CATEGORY(lcPesquisa2, "pa.dialogs.pesquisa2")

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

QStringList TF_PesquisaGlobal2::Operadores() {
    return {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
            QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
}

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent) : TF_PesquisaBase(parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    B_Pesquisa = B_Localiza;
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    ComboBox2->addItems(Operadores());
    traduzir();
    connect(B_Pesquisa, &QPushButton::clicked, this, [this] { pa::guard(this, [&] { B_PesquisaClick(); }); });
    connect(MenuLocaliza, &QAction::triggered, this, [this] {
        if (B_Pesquisa->isVisible()) pa::guard(this, [&] { B_PesquisaClick(); });
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { pa::guard(this, [&] { DBGrid1TitleClick(c); }); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { accept(); });
    Word_Search->installEventFilter(this);
    DBGrid1->installEventFilter(this);
}

void TF_PesquisaGlobal2::traduzir() {
    traduzirComum();
    B_Pesquisa->setText(tr("&Pesquisar"));
}

void TF_PesquisaGlobal2::Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style) {
    ResultField = resultField;
    Query.Close();
    const QStringList linhas{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") T"), kMarcadorWhere,
                             kMarcadorOrderBy};
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
    AbrirQuery();
    Style = style;
    const bool pesquisa = style == pgWordSearch;
    B_Pesquisa->setVisible(pesquisa);
    PanelPesquisa->setVisible(pesquisa);
    MenuLocaliza->setEnabled(pesquisa);
    if (pesquisa) {
        ComboBox1->clear();
        ComboBox1->addItems(Query.FieldNames());
        ComboBox1->setCurrentIndex(defaultField - 1);
        ComboBox2->setCurrentIndex(defaultOperator - 1);
    }
}

QVariant TF_PesquisaGlobal2::Resultado(int resultadoDialogo) {
    QVariant r;
    if (resultadoDialogo == QDialog::Accepted) r = Modelo->Valor(LinhaAtual(), ResultField - 1);
    Query.Close();
    return r;
}

QVariant TF_PesquisaGlobal2::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style) {
    Preparar(sql, resultField, defaultField, defaultOperator, style);
    int r = QDialog::Rejected;
    try {
        r = exec();
    } catch (...) {
        Query.Close();
        throw;
    }
    return Resultado(r);
}

void TF_PesquisaGlobal2::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled()) Word_Search->setFocus();
}

bool TF_PesquisaGlobal2::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (watched == Word_Search) {
                pa::guard(this, [&] { B_PesquisaClick(); });
                return true;
            }
            if (watched == DBGrid1) {
                accept();
                return true;
            }
        }
    }
    return TF_PesquisaBase::eventFilter(watched, e);
}

void TF_PesquisaGlobal2::B_PesquisaClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    QStringList linhas = Query.SQL.Lines();
    AplicarFiltroNasLinhas(linhas);
    Query.Close();
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
    AbrirQuery();
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int coluna) {
    OrdenarPorColuna(coluna);
}
