#pragma once
// Single-choice look-up over any query, with a word search; no automatic choice of a single row.
#include "C_PesquisaComum.h"

#include <QVariant>

class TF_PesquisaGlobal2 : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);

    static QStringList Operadores();
    QPushButton* B_Pesquisa = nullptr;

    void Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator, TpgStyle style);
    QVariant Open(const QString& sql, int resultField, int defaultField, int defaultOperator, TpgStyle style);

    void B_PesquisaClick();
    void DBGrid1TitleClick(int coluna);

protected:
    void Pesquisar() override { B_PesquisaClick(); }
    void showEvent(QShowEvent* e) override;
    void traduzir() override;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;
