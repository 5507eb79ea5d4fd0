#pragma once
// What the look-up dialogs share: the dialog's own query, the grid, the OK/Cancel tool bar, the
// search panel and the rewriting of the filter and sort lines between the two marker comments.
#include "P_Query.h"

#include <QDialog>
#include <QVariant>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolBar;
class QWidget;
class TModeloConsulta;

enum TpgStyle { pgSingle, pgWordSearch };

// The hourglass cursor for as long as the object lives.
class TCursorEspera {
public:
    TCursorEspera();
    ~TCursorEspera();
    TCursorEspera(const TCursorEspera&) = delete;
    TCursorEspera& operator=(const TCursorEspera&) = delete;
};

class TF_PesquisaBase : public QDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaBase(QWidget* parent = nullptr);
    ~TF_PesquisaBase() override;

    static const QString kMarcadorWhere;   // "/* Clausula WHERE */"
    static const QString kMarcadorOrderBy; // "/* Clausula ORDER BY */"
    // The search value's parameter in the filter line.
    static const QString kParametroPesquisa;

    pa::TQuery Query;
    QTableView* DBGrid1 = nullptr;
    TModeloConsulta* Modelo = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancela = nullptr;
    QPushButton* B_Localiza = nullptr;
    QWidget* PanelPesquisa = nullptr;
    QLineEdit* Word_Search = nullptr;
    QLabel* L_Campo = nullptr;
    QLabel* L_Operador = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* MenuOK = nullptr;
    QAction* MenuCancela = nullptr;
    QAction* MenuLocaliza = nullptr;
    int ResultField = 1;
    TpgStyle Style = pgSingle;

    // Current grid row (-1 when none).
    int LinhaAtual() const;
    void SelecionarLinha(int linha);
    // Field ResultField of the current row when the dialog closed with OK, else null; the
    // dialog's query is closed either way.
    QVariant Resultado(int resultadoDialogo);
    // Double click on a row: closes as OK.
    virtual void DBGrid1DblClick();

    // The filter line for a field, operator and case mode; the search value goes into
    // `valor` and reaches the database as the bound parameter kParametroPesquisa.
    // Throws pa::Exception when the field is not one of the query's own fields.
    static QString MontaLinhaFiltro(const QStringList& camposDaConsulta, const QString& campo,
                                    const QString& operador, int modoCaixa, const QString& texto,
                                    QString* valor);
    // A field name as a double-quoted identifier.
    static QString Identificador(const QString& campo);
    // Last line index holding the marker, -1 when none.
    static int UltimaLinhaCom(const QStringList& linhas, const QString& marcador);

protected:
    // The member's search: run by the search button, F3 and Enter on the search panel.
    virtual void Pesquisar() {}
    // After Enter on the search panel has run the search.
    virtual void AposPesquisaPorEnter() {}
    // Shows the dialog modally; the query is closed when showing fails.
    int ExecutarModal();
    // Opens Query and loads the grid.
    void AbrirQuery();
    // Sets Query's text to `linhas` and opens it again.
    void ReabrirCom(const QStringList& linhas);
    virtual void QueryAfterOpen() {}
    // The caller's SQL as a sub-query between the markers, optionally sorted by `campoOrdem`; opened.
    void AbrirSubConsulta(const QString& sql, const QString& campoOrdem = QString());
    // Search panel, button and menu item by style; with the word search, the field list from the
    // open query (without `campoOculto`, compared in upper case) and the default choices.
    void MostrarPesquisa(TpgStyle style, int defaultField, int defaultOperator,
                         const QString& campoOculto = QString());
    // 0 upper, 1 lower, 2 identical.
    int ModoCaixa() const;
    // Rewrites the lines from the WHERE marker to the ORDER BY marker with one filter line on a
    // field of `campos`.
    void AplicarFiltroNasLinhas(QStringList& linhas, const QStringList& campos);
    // The search of the marker-based members: the filter line from the search panel, reopened.
    void FiltrarPelaPesquisa();
    // With exactly one row found, that row is chosen and the dialog closes as OK.
    void EscolherLinhaUnica();
    // Set while the dialog is being shown: exec() starts its loop only after that, so a choice
    // made then is posted to the loop instead of closing a dialog whose loop has not begun.
    bool m_mostrando = false;
    // Sort of the marker-based members: everything after ORDER BY becomes one sort line.
    void OrdenarPorColuna(int coluna);
    void traduzirComum();
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    virtual void traduzir() { traduzirComum(); }
};
