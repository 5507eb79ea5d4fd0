#pragma once
// Report preview window: page by page, with navigation, zoom and printing.
#include <QDialog>
#include <memory>

class QComboBox;
class QGraphicsView;
class QLabel;
class QMenu;
class QPrintPreviewWidget;
class QPrinter;
class QScrollBar;
class QToolButton;
class TNumEdit;
class TppReport;

class TF_Preview : public QDialog {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // Attaches the report to the viewer and shows the window modally.
    int Execute(TppReport* report);
    // Attaches the report without showing the window (the caller shows it).
    void AttachReport(TppReport* report);

    QPrintPreviewWidget* ppViewer1 = nullptr;
    QLabel* L_Status = nullptr;
    QToolButton* B_Sair = nullptr;
    QToolButton* B_Imprime = nullptr;
    QToolButton* B_Primeira = nullptr;
    QToolButton* B_Anterior = nullptr;
    QToolButton* B_Proxima = nullptr;
    QToolButton* B_Ultima = nullptr;
    QLabel* L_Paginacao = nullptr;
    TNumEdit* NumEdit1 = nullptr;
    QLabel* L_Zoom = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    bool Executed = false;

    // The zoom list, in order.
    static QStringList ItensZoom();

    void FormShow();
    void NumEdit1Enter();
    void NumEdit1Exit();
    // Returns true when the key was handled.
    bool NumEdit1KeyDown(int key, Qt::KeyboardModifiers mods);
    void ppViewer1PageChange();
    void ppViewer1StatusChange();
    void AdrockComboBox1Change();
    void B_ImprimeClick();
    void B_SairClick();
    void PrimeiraPagina();
    void PaginaAnterior();
    void ProximaPagina();
    void UltimaPagina();

    int PaginaAtual() const;
    int TotalPaginas() const;
    QScrollBar* BarraVertical() const;
    QScrollBar* BarraHorizontal() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void traduzir();
    void irParaPagina(int pagina);
    void rolarParaFimDaPagina(int pagina);
    QGraphicsView* visao() const;

    TppReport* m_report = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    bool m_imprimindo = false;
    QAction* m_acImprime = nullptr;
    QAction* m_acPagina = nullptr;
    QAction* m_acZoom = nullptr;
    QAction* m_acSair = nullptr;
};
