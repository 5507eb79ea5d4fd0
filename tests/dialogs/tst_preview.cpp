// The report preview: page box keys at page ends, zoom list and page navigation, on a real
// print preview of a three-page report.
#include "NumEdit.h"
#include "P_Guard.h"
#include "P_Settings.h"
#include "U_Preview.h"
#include "U_Relatorio.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

namespace {
// Draws the same framed pages on whatever printer it is handed, so one object serves both the
// preview and the print button. The counter goes up before the possible throw, so a failed run is
// counted too, and falhaNoPapel affects only runs whose DeviceType is "Printer".
class RelatorioPaginas : public TppReport {
public:
    int paginas = 3;
    int impressoes = 0;
    bool falhaNoPapel = false;

protected:
    int PaintPages(QPainter& p, QPrinter* printer) override {
        ++impressoes;
        if (falhaNoPapel && DeviceType == QLatin1String("Printer"))
            throw pa::Exception(QStringLiteral("Impressora sem papel"));
        const QRectF r = printer->pageLayout().paintRectPixels(printer->resolution());
        for (int i = 1; i <= paginas; ++i) {
            // The first page is already open when painting starts; calling newPage() for i = 1 as
            // well would put a blank page in front. Three pages need two calls.
            if (i > 1) printer->newPage();
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("Página %1").arg(i));
        }
        return paginas;
    }
};
} // namespace

// Every test gets a new window and report from init(), zoomed to 150% and standing on page 1. Keys
// go straight to the page box, not to the window.
class TstPreview : public QObject {
    Q_OBJECT
    std::unique_ptr<TF_Preview> preview;
    std::unique_ptr<RelatorioPaginas> relatorio;

    void tecla(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(preview->NumEdit1, Qt::Key(key), mods);
    }
    // Scroll position over the whole document, not within one page, which is why values taken on
    // different pages can be compared.
    int valor() const { return preview->BarraVertical()->value(); }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void init() {
        relatorio = std::make_unique<RelatorioPaginas>();
        preview = std::make_unique<TF_Preview>();
        preview->AttachReport(relatorio.get());
        preview->resize(800, 500);
        preview->show();
        QApplication::setActiveWindow(preview.get());
        QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
        QTRY_COMPARE(preview->TotalPaginas(), 3);
        QVERIFY(preview->Executed);
        // Zoomed in, every page is taller than the view, so each page scrolls on its own.
        preview->AdrockComboBox1->setCurrentIndex(preview->ItensZoom().indexOf(QStringLiteral("150%")));
        preview->AdrockComboBox1Change();
        QTRY_VERIFY(preview->NumEdit1->hasFocus());
        preview->PrimeiraPagina();
    }
    // The window was given a raw pointer to the report and goes first. Left to the destructor, the
    // members would die in reverse order of declaration, the report before the window.
    void cleanup() {
        preview.reset();
        relatorio.reset();
    }

    void estadoInicial() {
        QCOMPARE(preview->windowTitle(), QStringLiteral("Visualização"));
        QCOMPARE(relatorio->impressoes > 0, true);
        QCOMPARE(preview->ItensZoom(), QStringList({"Largura da Página", "Página Inteira", "Tamanho Normal",
                                                    "10%", "25%", "50%", "75%", "100%", "150%"}));
        QCOMPARE(preview->PaginaAtual(), 1);
        QCOMPARE(int(preview->NumEdit1->Value()), 1);
    }

    void pageDownDentroDaPaginaRola() {
        const int antes = valor();
        tecla(Qt::Key_PageDown);
        QVERIFY(valor() > antes);
        QCOMPARE(preview->PaginaAtual(), 1);
    }

    // End moves to the bottom of the page without leaving it, so the next Page Down has to cross
    // into page 2. The way back must land on exactly the same scroll value.
    void pageDownNoFimDaPaginaVaiParaATopoDaProxima() {
        tecla(Qt::Key_End); // bottom of page 1
        const int fimPagina1 = valor();
        tecla(Qt::Key_PageDown);
        QCOMPARE(preview->PaginaAtual(), 2);
        QVERIFY(valor() > fimPagina1);
        tecla(Qt::Key_PageUp); // at the top of page 2: back to the bottom of page 1
        QCOMPARE(preview->PaginaAtual(), 1);
        QCOMPARE(valor(), fimPagina1);
    }

    // Ctrl+End lands at the top of page 3 and plain End then at its bottom. With no fourth page,
    // Page Down goes back to the top value noted before.
    void pageDownNoFimDaUltimaPaginaFicaNoTopoDela() {
        tecla(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(preview->PaginaAtual(), 3);
        const int topo = valor();
        tecla(Qt::Key_End);
        QVERIFY(valor() > topo);
        tecla(Qt::Key_PageDown);
        QCOMPARE(preview->PaginaAtual(), 3);
        QCOMPARE(valor(), topo);
        QCOMPARE(int(preview->NumEdit1->Value()), 3);
    }

    void pageUpNoTopoDaPrimeiraPaginaFicaNela() {
        tecla(Qt::Key_PageUp);
        QCOMPARE(preview->PaginaAtual(), 1);
    }

    // The jump is made by Return. A number past the end is limited to the last page: 99 gives 3.
    void enterVaiParaAPaginaDigitada() {
        preview->NumEdit1->SetValue(2);
        tecla(Qt::Key_Return);
        QCOMPARE(preview->PaginaAtual(), 2);
        preview->NumEdit1->SetValue(99);
        tecla(Qt::Key_Return);
        QCOMPARE(preview->PaginaAtual(), 3);
    }

    // Indexes follow the list checked in estadoInicial: 2 is the normal size, 7 is 100%, 3 is 10%
    // (factor 0.1) and 1 the whole page, which is checked by mode because its factor depends on
    // the window size.
    void zoomTamanhoNormalIgualA100() {
        preview->AdrockComboBox1->setCurrentIndex(2);
        preview->AdrockComboBox1Change();
        const qreal normal = preview->ppViewer1->zoomFactor();
        preview->AdrockComboBox1->setCurrentIndex(7);
        preview->AdrockComboBox1Change();
        QCOMPARE(preview->ppViewer1->zoomFactor(), normal);
        preview->AdrockComboBox1->setCurrentIndex(3);
        preview->AdrockComboBox1Change();
        QCOMPARE(preview->ppViewer1->zoomFactor(), 0.1);
        preview->AdrockComboBox1->setCurrentIndex(1);
        preview->AdrockComboBox1Change();
        QCOMPARE(preview->ppViewer1->zoomMode(), QPrintPreviewWidget::FitInView);
    }

    // A failing print reaches the application's exception handler: the window stays usable and
    // the report goes back to the screen device.
    void falhaAoImprimirVaiAoTratador() {
        relatorio->falhaNoPapel = true;
        QStringList erros;
        pa::setApplicationExceptionHandler([&](QObject*, const pa::Exception& e) { erros << e.Message(); });
        QTemporaryDir dir;
        bool respondido = false;
        // click() below does not return while the modal dialog is open, so the answer has to come
        // from a timer running inside the dialog's own event loop. It ticks every 10 ms until the
        // active modal widget is a QPrintDialog.
        auto* timer = new QTimer(preview.get());
        connect(timer, &QTimer::timeout, preview.get(), [&, timer] {
            auto* dialogo = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialogo) return;
            timer->stop();
            // To a PDF file (the last destination of the list), never to a real printer.
            if (auto* destinos = dialogo->findChild<QComboBox*>(QStringLiteral("printers")))
                destinos->setCurrentIndex(destinos->count() - 1);
            if (auto* arquivo = dialogo->findChild<QLineEdit*>(QStringLiteral("filename")))
                arquivo->setText(dir.filePath(QStringLiteral("relatorio.pdf")));
            respondido = true;
            dialogo->accept();
        });
        timer->start(10);
        pa::setHeadless(false); // a real print dialog, answered above
        preview->B_Imprime->click();
        pa::setHeadless(true);
        // The handler captures the local erros by reference, so it is removed before the function
        // ends, and before the checks, since a failed check returns at once and would leave it
        // installed.
        pa::setApplicationExceptionHandler({});
        QVERIFY(respondido);
        QCOMPARE(erros, QStringList{QStringLiteral("Impressora sem papel")});
        QCOMPARE(relatorio->DeviceType, QStringLiteral("Screen"));
    }

    // Restored by the window system, the preview stays on its page and zoom.
    void reexibicaoPeloSistemaMantemPaginaEZoom() {
        tecla(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(preview->PaginaAtual(), 3);
        const int impressoes = relatorio->impressoes;
        QShowEvent ev;
        // A QShowEvent built in code is not spontaneous; the flag marks it as coming from the
        // window system. The cast to QObject is needed because event() is protected in QWidget.
        QSpontaneKeyEvent::setSpontaneous(&ev);
        static_cast<QObject*>(preview.get())->event(&ev);
        QCOMPARE(preview->PaginaAtual(), 3);
        QCOMPARE(preview->AdrockComboBox1->currentText(), QStringLiteral("150%"));
        QCOMPARE(relatorio->impressoes, impressoes); // not generated again
    }

    void sairFecha() {
        preview->B_SairClick();
        QVERIFY(!preview->isVisible());
        QCOMPARE(preview->result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
