#include "C_PesquisaGlobal5.h"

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
    connect(B_Localiza, &QPushButton::clicked, this, [this] { pa::guard(this, [&] { B_LocalizaClick(); }); });
    connect(MenuLocaliza, &QAction::triggered, this, [this] {
        if (B_Localiza->isVisible() && B_Localiza->isEnabled()) pa::guard(this, [&] { B_LocalizaClick(); });
    });
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { pa::guard(this, [&] { DBGrid1TitleClick(c); }); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { accept(); });
    Word_Search->installEventFilter(this);
    Word_SearchChange();
}

void TF_PesquisaGlobal5::traduzir() {
    traduzirComum();
    B_Localiza->setText(tr("&Localizar"));
}

void TF_PesquisaGlobal5::Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style, const QString& orderField) {
    ResultField = resultField;
    Query.Close();
    QStringList linhas{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") T"), kMarcadorWhere,
                       kMarcadorOrderBy};
    const QString ordem = orderField.trimmed();
    // Quoted as an identifier, the caller's sort field can never become SQL of its own.
    if (!ordem.isEmpty()) linhas << QStringLiteral("ORDER BY %1").arg(Identificador(ordem));
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
    AbrirQuery();
    Style = style;
    if (style == pgWordSearch) {
        B_Localiza->setVisible(true);
        PanelPesquisa->setVisible(true);
        MenuLocaliza->setEnabled(true);
        ComboBox1->clear();
        ComboBox1->addItems(Query.FieldNames());
        ComboBox1->setCurrentIndex(defaultField - 1);
        const int rowid = [&] {
            for (int i = 0; i < ComboBox1->count(); ++i)
                if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) return i;
            return -1;
        }();
        if (rowid >= 0) ComboBox1->removeItem(rowid);
        ComboBox2->setCurrentIndex(defaultOperator - 1);
    } else {
        B_Localiza->setVisible(false);
        PanelPesquisa->setVisible(false);
        MenuLocaliza->setEnabled(false);
    }
}

QVariant TF_PesquisaGlobal5::Resultado(int resultadoDialogo) {
    QVariant r;
    if (resultadoDialogo == QDialog::Accepted) r = Modelo->Valor(LinhaAtual(), ResultField - 1);
    Query.Close();
    return r;
}

QVariant TF_PesquisaGlobal5::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  TpgStyle style, const QString& orderField) {
    Preparar(sql, resultField, defaultField, defaultOperator, style, orderField);
    int r = QDialog::Rejected;
    try {
        r = exec();
    } catch (...) {
        Query.Close();
        throw;
    }
    return Resultado(r);
}

void TF_PesquisaGlobal5::showEvent(QShowEvent* e) {
    TF_PesquisaBase::showEvent(e);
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

bool TF_PesquisaGlobal5::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Word_Search && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            pa::guard(this, [&] { B_LocalizaClick(); });
            return true;
        }
    }
    return TF_PesquisaBase::eventFilter(watched, e);
}

void TF_PesquisaGlobal5::B_LocalizaClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    QStringList linhas = Query.SQL.Lines();
    AplicarFiltroNasLinhas(linhas);
    Query.Close();
    Query.SQL.SetText(linhas.join(QLatin1Char('\n')));
    AbrirQuery();
    if (Modelo->Linhas() == 1) {
        SelecionarLinha(0);
        accept();
    } else if (Modelo->Linhas() > 1) {
        SelecionarLinha(0);
    }
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int coluna) {
    OrdenarPorColuna(coluna);
}

void TF_PesquisaGlobal5::QueryAfterOpen() {
    for (int c = 0; c < Modelo->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, Modelo->Colunas().at(c).campo.toUpper() == QLatin1String("ROWID"));
}
