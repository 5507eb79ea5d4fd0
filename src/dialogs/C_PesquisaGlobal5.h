#pragma once
// Single-choice look-up over any query, with a word search on one of its fields.
#include "C_PesquisaComum.h"

#include <QVariant>

class TF_PesquisaGlobal5 : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    // The operator list, in order (DefaultOperator counts from 1 in it).
    static QStringList Operadores();

    // Prepares the look-up (steps before the dialog is shown); Open() = Preparar + exec + Resultado.
    void Preparar(const QString& sql, int resultField, int defaultField, int defaultOperator, TpgStyle style,
                  const QString& orderField);
    QVariant Open(const QString& sql, int resultField, int defaultField, int defaultOperator, TpgStyle style,
                  const QString& orderField);

    void B_LocalizaClick();
    void DBGrid1TitleClick(int coluna);
    void Word_SearchChange();

protected:
    void Pesquisar() override { B_LocalizaClick(); }
    void showEvent(QShowEvent* e) override;
    void QueryAfterOpen() override;
    void traduzir() override;
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;
