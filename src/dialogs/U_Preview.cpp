/*
 * Shows a report in a window with a tool bar, zoom list and page box. The viewer asks for pages
 * through paintRequested, which runs the attached report's Print on the preview printer, so
 * AttachReport has to come before the window is shown. Showing it resets the state and builds the
 * preview once, guarded by Executed. Buttons, shortcuts and keys typed in the page box end in
 * scroll bar moves, and these feed the page number and status text back through
 * ppViewer1PageChange. Printing to paper uses a separate printer and the same report.
 */
#include "U_Preview.h"

#include "NumEdit.h"
#include "P_Dialogs.h"
#include "P_Guard.h"
#include "U_Relatorio.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

Q_LOGGING_CATEGORY(lcPreview, "pa.dialogs.preview")

namespace {
// The viewer leaves this gap above each page when it scrolls to it.
constexpr int kMargemPagina = 10;

QToolButton* botao(QWidget* parent, QStyle::StandardPixmap icone) {
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icone));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

// Pages are the scene's items without a parent, sorted top to bottom and then left to right, so
// that index n - 1 is page n. Without a view or scene the list is empty, and callers see any page
// number as out of range.
QList<QGraphicsItem*> paginas(QGraphicsView* v) {
    QList<QGraphicsItem*> lista;
    if (!v || !v->scene()) return lista;
    for (QGraphicsItem* it : v->scene()->items())
        if (!it->parentItem()) lista << it;
    std::sort(lista.begin(), lista.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
        return a->pos().y() < b->pos().y() || (a->pos().y() == b->pos().y() && a->pos().x() < b->pos().x());
    });
    return lista;
}
} // namespace

// AdrockComboBox1Change picks the first three entries by index and reads the rest as percentages,
// so a new entry goes after them and must be a number with a percent sign.
QStringList TF_Preview::ItensZoom() {
    return {tr("Largura da Página"), tr("Página Inteira"),   tr("Tamanho Normal"),
            QStringLiteral("10%"),   QStringLiteral("25%"),  QStringLiteral("50%"),
            QStringLiteral("75%"),   QStringLiteral("100%"), QStringLiteral("150%")};
}

TF_Preview::TF_Preview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Preview"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* barra = new QToolBar(this);
    B_Sair = botao(this, QStyle::SP_DialogCloseButton);
    B_Imprime = botao(this, QStyle::SP_FileDialogDetailedView);
    barra->addWidget(B_Sair);
    barra->addWidget(B_Imprime);
    barra->addSeparator();

    auto* navegacao = new QWidget(this);
    auto* navLayout = new QHBoxLayout(navegacao);
    navLayout->setContentsMargins(4, 0, 4, 0);
    B_Primeira = botao(navegacao, QStyle::SP_MediaSkipBackward);
    B_Anterior = botao(navegacao, QStyle::SP_MediaSeekBackward);
    B_Proxima = botao(navegacao, QStyle::SP_MediaSeekForward);
    B_Ultima = botao(navegacao, QStyle::SP_MediaSkipForward);
    for (QToolButton* b : {B_Primeira, B_Anterior, B_Proxima, B_Ultima})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    L_Paginacao = new QLabel(navegacao);
    NumEdit1 = new TNumEdit(navegacao);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->SetAlignment(Qt::AlignHCenter);
    NumEdit1->SetDecimals(0);
    NumEdit1->SetValue(1);
    NumEdit1->setFixedWidth(60);
    navLayout->addWidget(B_Primeira);
    navLayout->addWidget(B_Anterior);
    navLayout->addWidget(L_Paginacao);
    navLayout->addWidget(NumEdit1);
    navLayout->addWidget(B_Proxima);
    navLayout->addWidget(B_Ultima);
    barra->addWidget(navegacao);
    barra->addSeparator();

    auto* zoom = new QWidget(this);
    auto* zoomLayout = new QHBoxLayout(zoom);
    zoomLayout->setContentsMargins(4, 0, 4, 0);
    L_Zoom = new QLabel(zoom);
    AdrockComboBox1 = new QComboBox(zoom);
    AdrockComboBox1->setMinimumContentsLength(16);
    zoomLayout->addWidget(L_Zoom);
    zoomLayout->addWidget(AdrockComboBox1);
    barra->addWidget(zoom);
    layout->addWidget(barra);

    // The viewer only borrows the printer, which therefore has to be created before this line.
    ppViewer1 = new QPrintPreviewWidget(m_printer.get(), this);
    ppViewer1->setViewMode(QPrintPreviewWidget::SinglePageView);
    layout->addWidget(ppViewer1, 1);

    L_Status = new QLabel(QStringLiteral("..."), this);
    L_Status->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(L_Status);

    PopupMenu1 = new QMenu(this);
    m_acImprime = PopupMenu1->addAction(QString(), QKeySequence(Qt::CTRL | Qt::Key_P));
    m_acPagina = PopupMenu1->addAction(QString(), QKeySequence(Qt::CTRL | Qt::Key_G));
    m_acZoom = PopupMenu1->addAction(QString(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_acSair = PopupMenu1->addAction(QString(), QKeySequence(Qt::Key_Escape));
    for (QAction* a : PopupMenu1->actions()) {
        // The actions belong to a popup menu that is normally closed; adding them to the window as
        // well makes their shortcuts work without opening it.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });

    // Printing reaches the printer and the report's own code: its failures go to the application's
    // exception handler, never to Qt.
    connect(m_acImprime, &QAction::triggered, this, [this] { pa::guard(this, [&] { B_ImprimeClick(); }); });
    connect(m_acPagina, &QAction::triggered, this, [this] { NumEdit1->setFocus(Qt::ShortcutFocusReason); });
    connect(m_acZoom, &QAction::triggered, this,
            [this] { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); });
    connect(m_acSair, &QAction::triggered, this, [this] { B_SairClick(); });
    connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(); });
    connect(B_Imprime, &QToolButton::clicked, this, [this] { pa::guard(this, [&] { B_ImprimeClick(); }); });
    connect(B_Primeira, &QToolButton::clicked, this, [this] { PrimeiraPagina(); });
    connect(B_Anterior, &QToolButton::clicked, this, [this] { PaginaAnterior(); });
    connect(B_Proxima, &QToolButton::clicked, this, [this] { ProximaPagina(); });
    connect(B_Ultima, &QToolButton::clicked, this, [this] { UltimaPagina(); });
    // The activated signal comes only from a choice by the user, so the index changes made in
    // traduzir and FormShow do not alter the zoom.
    connect(AdrockComboBox1, &QComboBox::activated, this, [this] { AdrockComboBox1Change(); });
    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        pa::guard(this, [&] {
            if (m_report) m_report->Print(printer);
        });
    });
    connect(ppViewer1, &QPrintPreviewWidget::previewChanged, this, [this] {
        ppViewer1PageChange();
        ppViewer1StatusChange();
    });
    // Scrolling by wheel or by dragging can cross into another page without passing through
    // irParaPagina; this keeps the page box and status in step.
    if (QGraphicsView* v = visao())
        connect(v->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ppViewer1PageChange(); });
    NumEdit1->installEventFilter(this);

    // Needs the widgets and actions above to exist, since it sets the text of each; changeEvent
    // calls it again when the language changes.
    traduzir();
    resize(900, 700);
}

// Defined here because the header only forward-declares QPrinter, and unique_ptr needs the
// complete type to delete it.
TF_Preview::~TF_Preview() = default;

void TF_Preview::traduzir() {
    setWindowTitle(tr("Visualização"));
    B_Sair->setText(tr("&Sair"));
    B_Sair->setToolTip(tr("Fechar a janela"));
    B_Imprime->setText(tr("&Imprime"));
    B_Imprime->setToolTip(tr("Imprimir o relatório"));
    B_Primeira->setToolTip(tr("Primeira página"));
    B_Anterior->setToolTip(tr("Página anterior"));
    B_Proxima->setToolTip(tr("Próxima página"));
    B_Ultima->setToolTip(tr("Última página"));
    L_Paginacao->setText(tr("Paginação"));
    NumEdit1->setToolTip(tr("Ir para a página ..."));
    L_Zoom->setText(tr("Zoom"));
    // Clearing the list loses the selection, so the index is kept and put back. In the constructor
    // the list is still empty: the index is -1, and nothing stays selected until FormShow chooses
    // entry 0.
    const int atual = AdrockComboBox1->currentIndex();
    AdrockComboBox1->clear();
    AdrockComboBox1->addItems(ItensZoom());
    AdrockComboBox1->setCurrentIndex(atual);
    m_acImprime->setText(tr("Imprime"));
    m_acPagina->setText(tr("Ir para página ..."));
    m_acZoom->setText(tr("Zoom"));
    m_acSair->setText(tr("Sair"));
}

void TF_Preview::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) traduzir();
    QDialog::changeEvent(e);
}

// Keeps a plain pointer without taking ownership, so the report must live as long as the window
// can repaint or print it. A null report leaves the printer's layout as it was and the preview
// without content.
void TF_Preview::AttachReport(TppReport* report) {
    m_report = report;
    if (report) m_printer->setPageLayout(report->Layout);
}

int TF_Preview::Execute(TppReport* report) {
    AttachReport(report);
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

void TF_Preview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Restored by the window system: the report stays on its page and zoom.
    if (e->spontaneous()) return;
    pa::guard(this, [&] { FormShow(); });
}

void TF_Preview::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // A new size re-fits the zoom and leaves the view mid-page: show the current page from its top.
    if (Executed) {
        // The page is read now, but the jump waits for the event loop so that it lands after the
        // viewer has re-fitted itself. Passing this as context drops the jump if the window is
        // destroyed first.
        const int pagina = qMax(1, PaginaAtual());
        QTimer::singleShot(0, this, [this, pagina] { irParaPagina(pagina); });
    }
}

void TF_Preview::FormShow() {
    // Cleared before the focus moves, because the box's FocusIn event may build the preview at
    // once. The direct call below covers the case where no such event arrives, and Executed keeps
    // the two routes from building it twice.
    Executed = false;
    AdrockComboBox1->setCurrentIndex(0);
    ppViewer1->fitToWidth();
    NumEdit1->setFocus(Qt::OtherFocusReason);
    NumEdit1Enter();
}

void TF_Preview::NumEdit1Enter() {
    if (Executed) return;
    ppViewer1->updatePreview();
    // Set only after the pages are built, so a resize during the build schedules no jump.
    Executed = true;
    irParaPagina(1);
    ppViewer1StatusChange();
}

// The viewer offers no scrolling interface of its own, so its inner view is looked up among its
// children. The result can be null, and callers check it.
QGraphicsView* TF_Preview::visao() const {
    return ppViewer1->findChild<QGraphicsView*>();
}
QScrollBar* TF_Preview::BarraVertical() const {
    return visao() ? visao()->verticalScrollBar() : nullptr;
}
QScrollBar* TF_Preview::BarraHorizontal() const {
    return visao() ? visao()->horizontalScrollBar() : nullptr;
}
int TF_Preview::PaginaAtual() const {
    return ppViewer1->currentPage();
}
int TF_Preview::TotalPaginas() const {
    return ppViewer1->pageCount();
}

namespace {
// Converts the page's scene position to scroll units with the current zoom, then leaves the margin
// above it. A page at y 1200 under a scale of 0.5 gives 600 - 10 = 590. An unknown page gives 0.
int topoDaPagina(QGraphicsView* v, int pagina) {
    const auto lista = paginas(v);
    if (pagina < 1 || pagina > lista.size()) return 0;
    return int(v->transform().map(lista.at(pagina - 1)->pos()).y()) - kMargemPagina;
}
// Scroll value that puts the page's bottom edge and margin at the foot of the window. With y 1200,
// height 1000, scale 0.5 and a viewport of 400 it is 1100 + 10 - 400 = 710.
int fimDaPagina(QGraphicsView* v, int pagina) {
    const auto lista = paginas(v);
    if (pagina < 1 || pagina > lista.size()) return 0;
    QGraphicsItem* it = lista.at(pagina - 1);
    const QPointF base = it->pos() + QPointF(0, it->boundingRect().height());
    const int fim = int(v->transform().map(base).y()) + kMargemPagina - v->viewport()->height();
    // A page shorter than the window would give a value above its own top; with a viewport of 800
    // the sum is 310, so the top, 590, is used.
    return qMax(fim, topoDaPagina(v, pagina));
}
} // namespace

// Accepts any number and clamps it, so callers may pass the current page plus or minus one
// unchecked. Typing 99 in a report of 3 pages goes to page 3, and the final call rewrites the box
// even if the scroll bar did not move.
void TF_Preview::irParaPagina(int pagina) {
    pagina = qBound(1, pagina, qMax(1, TotalPaginas()));
    ppViewer1->setCurrentPage(pagina);
    if (QGraphicsView* v = visao()) v->verticalScrollBar()->setValue(topoDaPagina(v, pagina));
    ppViewer1PageChange();
}

void TF_Preview::rolarParaFimDaPagina(int pagina) {
    pagina = qBound(1, pagina, qMax(1, TotalPaginas()));
    ppViewer1->setCurrentPage(pagina);
    if (QGraphicsView* v = visao()) v->verticalScrollBar()->setValue(fimDaPagina(v, pagina));
    ppViewer1PageChange();
}

// Runs on Enter and also when the box loses focus, so leaving the box returns the view to the top
// of the page it shows.
void TF_Preview::NumEdit1Exit() {
    irParaPagina(int(NumEdit1->Value()));
}

// The box normally holds the focus, so its navigation keys are used to scroll the report. A true
// result makes eventFilter swallow the key; false lets digits and editing keys reach the box.
bool TF_Preview::NumEdit1KeyDown(int key, Qt::KeyboardModifiers mods) {
    QGraphicsView* v = visao();
    if (!v) return false;
    QScrollBar* vb = v->verticalScrollBar();
    QScrollBar* hb = v->horizontalScrollBar();
    const int atual = qMax(1, PaginaAtual());
    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    // Moves ten single steps but stops at the page's top. With top 590, value 700 and a step of
    // 20, 500 becomes 590, and the next press turns to the previous page.
    case Qt::Key_PageUp:
        // Each page scrolls on its own; past its top the previous page shows its bottom.
        if (vb->value() > qMax(vb->minimum(), topoDaPagina(v, atual)))
            vb->setValue(qMax(topoDaPagina(v, atual), vb->value() - 10 * vb->singleStep()));
        else
            rolarParaFimDaPagina(atual - 1);
        return true;
    case Qt::Key_PageDown:
        // The limit includes the scroll bar's maximum, because a page end beyond it could never be
        // reached and the key would stop turning pages.
        if (vb->value() < qMin(vb->maximum(), fimDaPagina(v, atual)))
            vb->setValue(qMin(fimDaPagina(v, atual), vb->value() + 10 * vb->singleStep()));
        else
            irParaPagina(atual + 1);
        return true;
    case Qt::Key_Home:
        if (ctrl)
            PrimeiraPagina();
        else
            vb->setValue(topoDaPagina(v, atual));
        return true;
    case Qt::Key_End:
        if (ctrl)
            UltimaPagina();
        else
            vb->setValue(fimDaPagina(v, atual));
        return true;
    case Qt::Key_Up:
        vb->setValue(vb->value() - vb->singleStep());
        return true;
    case Qt::Key_Down:
        vb->setValue(vb->value() + vb->singleStep());
        return true;
    case Qt::Key_Left:
        hb->setValue(hb->value() - hb->singleStep());
        return true;
    case Qt::Key_Right:
        hb->setValue(hb->value() + hb->singleStep());
        return true;
    default:
        return false;
    }
}

bool TF_Preview::eventFilter(QObject* watched, QEvent* e) {
    if (watched == NumEdit1) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Stays false if the handling throws, so the key then goes on to the box.
            bool tratado = false;
            pa::guard(this, [&] { tratado = NumEdit1KeyDown(k->key(), k->modifiers()); });
            if (tratado) return true;
        } else if (e->type() == QEvent::FocusIn) {
            pa::guard(this, [&] { NumEdit1Enter(); });
        } else if (e->type() == QEvent::FocusOut) {
            pa::guard(this, [&] { NumEdit1Exit(); });
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TF_Preview::ppViewer1PageChange() {
    // While the box has focus it is rewritten only when it differs from the current page; a typed
    // number not yet confirmed is therefore replaced if the view scrolls.
    if (!NumEdit1->hasFocus() || int(NumEdit1->Value()) != PaginaAtual()) NumEdit1->SetValue(PaginaAtual());
    ppViewer1StatusChange();
}

void TF_Preview::ppViewer1StatusChange() {
    L_Status->setText(tr("Página %1 de %2").arg(PaginaAtual()).arg(TotalPaginas()));
}

void TF_Preview::AdrockComboBox1Change() {
    switch (AdrockComboBox1->currentIndex()) {
    case 0:
        ppViewer1->fitToWidth();
        break;
    case 1:
        ppViewer1->fitInView();
        break;
    case 2:
        // Custom mode ends the fitting to the window, so a later resize keeps the chosen factor.
        ppViewer1->setZoomMode(QPrintPreviewWidget::CustomZoom);
        ppViewer1->setZoomFactor(1.0);
        break;
    default: {
        QString t = AdrockComboBox1->currentText();
        t.remove(QLatin1Char('%'));
        bool ok = false;
        // For "75%" this reads 75 and the factor becomes 0.75. Text that is not a positive number
        // leaves the zoom unchanged.
        const double pct = t.toDouble(&ok);
        if (ok && pct > 0) {
            ppViewer1->setZoomMode(QPrintPreviewWidget::CustomZoom);
            ppViewer1->setZoomFactor(pct / 100.0);
        }
    }
    }
    // Gives the keyboard back to the page box, where the scrolling keys are handled.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::PrimeiraPagina() {
    irParaPagina(1);
}
void TF_Preview::PaginaAnterior() {
    irParaPagina(PaginaAtual() - 1);
}
void TF_Preview::ProximaPagina() {
    irParaPagina(PaginaAtual() + 1);
}
void TF_Preview::UltimaPagina() {
    irParaPagina(TotalPaginas());
}

void TF_Preview::B_ImprimeClick() {
    // The print dialog runs its own event loop, so a second request could arrive while the first
    // is still open; the flag turns it away.
    if (!m_report || m_imprimindo) return;
    m_imprimindo = true;
    // Clears the flag on every way out, including a cancelled dialog and an exception.
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{m_imprimindo};
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_report->Layout);
    QPrintDialog dialogo(&printer, this);
    if (pa::execDialog(&dialogo, QDialog::Rejected) != QDialog::Accepted) return;
    const QString anterior = m_report->DeviceType;
    m_report->DeviceType = QStringLiteral("Printer");
    // Puts the device type back even if Print throws; otherwise the next preview repaint would
    // still run as "Printer".
    struct Volta {
        TppReport* r;
        QString d;
        ~Volta() { r->DeviceType = d; }
    } volta{m_report, anterior};
    m_report->Print(&printer);
    qCInfo(lcPreview) << "report printed," << m_report->PageCount() << "pages";
}

void TF_Preview::B_SairClick() {
    reject();
}
