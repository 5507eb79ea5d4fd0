#pragma once
// Multi-select look-up for reports: the caller fills parametrosPesquisa and gets the chosen
// rows' texts back.
#include "C_PesquisaComum.h"

#include <QVariant>
#include <memory>

class QCheckBox;
class QToolButton;

struct TParametrosPesquisa {
    QString Sql;
    QVariant ResultField;
    QVariant DefaultField;
    QVariant DefaultOperator;
    QString nomeCampoAtivo;
    TpgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;
};

class TF_PesquisaGlobal5Report : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    static constexpr int kColunasDados = 9;
    TParametrosPesquisa parametrosPesquisa;
    QWidget* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QWidget* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;

    void LimpaParametrosPesquisa();
    // Steps 1 to 5 of a look-up; Open() = Preparar + exec + Resultado.
    void Preparar();
    std::unique_ptr<QStringList> Open();
    std::unique_ptr<QStringList> Resultado(int resultadoDialogo);

    void MontaConsultaBase();
    void FormShow();
    void B_LocalizaClick();
    void SelecionarTodos();
    void DesmarcarTodos();
    void InverterSelecao();
    void DBGrid1DblClick() override;
    // Field name behind a grid column (empty when none).
    QString CampoDaColuna(int coluna) const;

protected:
    void Pesquisar() override { B_LocalizaClick(); }
    void showEvent(QShowEvent* e) override;
    void traduzir() override;

private:
    void marcar(int modo); // 1 all, 0 none, -1 invert
    QColor corTexto(int linha) const;
    QString m_campoAtivoReal;
};

extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;
