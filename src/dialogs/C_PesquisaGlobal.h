#pragma once
// Look-up over a query that the caller writes itself, with a :WordSearch parameter; also the
// load-time creation and the tear-down of the module's four look-up dialogs.
#include "C_PesquisaComum.h"

#include <QVariant>
#include <QVector>

class TF_PesquisaGlobal : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);

    bool WordSearch = false; // search panel shown
    QRadioButton* RadioConteudo = nullptr;
    QRadioButton* RadioIniciado = nullptr;
    QRadioButton* RadioFinalizado = nullptr;

    QVariant Open();
    // Every field of the chosen row, index counted from 1.
    QVariant GetResults(int index) const;
    QVariant Resultado(int resultadoDialogo);

    void FormShow();
    void B_PesquisaClick();
    void OrdenaGradePorColuna(int coluna);
    // The rewritten SQL of a column sort (steps 1 to 5), for the field as a double-quoted name.
    static QString TextoOrdenado(const QString& sql, const QString& campoEntreAspas);

protected:
    void Pesquisar() override;
    void AposPesquisaPorEnter() override;
    void showEvent(QShowEvent* e) override;
    void traduzir() override;

private:
    void aplicarParametro();
    QVector<QVariant> m_results;
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;

// Load-time set-up and tear-down of the four look-up dialogs (held in F_PesquisaGlobal,
// F_PesquisaGlobal2, F_PesquisaGlobal5 and F_PesquisaGlobal5Report).
void CriarDialogosPesquisa();
void DestruirDialogosPesquisa();
