/*
 * Paints the report rows as a paginated three-column table in which each code also appears as a
 * DataMatrix symbol. PaintPages works in two passes: it first encodes the symbols, measures the
 * rows and assigns their indexes to pages, then paints page by page. Symbols and page lists refer
 * to rows by their index in Linhas, so that list must stay unchanged during painting. Both passes
 * take row heights from the same function, which keeps layout and painting in step. Encoding and
 * drawing meet in a bit matrix that does not depend on the printer's resolution.
 */
#include "U_ProducaoAutomatizada_TabelaErros.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QScopeGuard>
#include <QTransform>

#include <zint.h>

Q_LOGGING_CATEGORY(lcTabelaErros, "pa.station.tabelaerros")

TRelatorioTabelaErros::TRelatorioTabelaErros(QObject* parent) : TppReport(parent) {
    setObjectName(QStringLiteral("ppRListError"));
}

QString TRelatorioTabelaErros::Titulo() {
    return QStringLiteral("Tabela de Erros do PLC / ERP");
}
QString TRelatorioTabelaErros::LegendaProduto() {
    return QStringLiteral("Zelta ERP - Produção Automática");
}

// An empty result is a normal outcome for the caller: the row is then printed with its code as
// text and no symbol.
QVector<QBitArray> TRelatorioTabelaErros::MatrizDataMatrix(const QString& texto) {
    const QByteArray dados = texto.toUtf8();
    if (dados.isEmpty()) return {};
    zint_symbol* simbolo = ZBarcode_Create();
    if (!simbolo) return {};
    // Frees the symbol on each return below, the failure path included; errtxt and bitmap belong
    // to it and must be read before that.
    const auto liberar = qScopeGuard([simbolo] { ZBarcode_Delete(simbolo); });
    simbolo->symbology = BARCODE_DATAMATRIX;
    // PaintPages uses the number of rows as both height and width of the symbol, so a rectangular
    // one would be misplaced.
    simbolo->option_3 = DM_SQUARE;
    simbolo->input_mode = UNICODE_MODE;
    // One pixel per module, with neither quiet zone nor border: the bitmap is the matrix itself.
    simbolo->scale = 0.5f;
    const int r = ZBarcode_Encode_and_Buffer(
        simbolo, reinterpret_cast<const unsigned char*>(dados.constData()), int(dados.size()), 0);
    // Codes below ZINT_ERROR are warnings and still leave a usable symbol. The size comparison
    // guards the pixel lookup below, which takes one bitmap pixel for one module.
    if (r >= ZINT_ERROR || !simbolo->bitmap || simbolo->bitmap_width != simbolo->width ||
        simbolo->bitmap_height != simbolo->rows) {
        qCWarning(lcTabelaErros).noquote() << "no DataMatrix symbol for" << texto << ":" << simbolo->errtxt;
        return {};
    }
    QVector<QBitArray> matriz(simbolo->rows, QBitArray(simbolo->width));
    for (int y = 0; y < simbolo->rows; ++y)
        for (int x = 0; x < simbolo->width; ++x) {
            // The bitmap holds three bytes per pixel, row after row: with a width of 10, module
            // x=2, y=1 starts at byte 3 * (1 * 10 + 2) = 36.
            const unsigned char* rgb = simbolo->bitmap + 3 * (qsizetype(y) * simbolo->bitmap_width + x);
            // Dark means a channel average below 128: black sums to 0 and sets the bit, white sums
            // to 765 and leaves it clear.
            matriz[y].setBit(x, rgb[0] + rgb[1] + rgb[2] < 3 * 128);
        }
    return matriz;
}

namespace {
// The dark modules as one filled outline. Built on whole module units and only then scaled, so
// that neighbouring modules share exact edges and no hairline shows between them.
void desenharDataMatrix(QPainter& p, const QVector<QBitArray>& matriz, const QPointF& origem, double modulo) {
    // Each horizontal run of dark modules becomes one rectangle: the row 1,1,0,1 gives one at x=0
    // two units wide and one at x=3 one unit wide.
    QPainterPath caminho;
    for (int y = 0; y < matriz.size(); ++y) {
        const QBitArray& linha = matriz.at(y);
        for (int x = 0; x < linha.size();) {
            if (!linha.testBit(x)) {
                ++x;
                continue;
            }
            const int inicio = x;
            while (x < linha.size() && linha.testBit(x))
                ++x;
            caminho.addRect(QRectF(inicio, y, x - inicio, 1));
        }
    }
    // Points are scaled first and then moved: with a module of 5 and origin (10, 20), the corner
    // (2, 0) lands on (20, 20).
    const QTransform escala = QTransform::fromTranslate(origem.x(), origem.y()).scale(modulo, modulo);
    p.save();
    // Smoothing would blur the module edges; save and restore keep this setting away from the text
    // painted afterwards.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(escala.map(caminho.simplified()), Qt::black);
    p.restore();
}

// Page geometry in printer pixels. The three columns together make up largura, and margem is the
// padding inside a cell.
struct Medidas {
    double largura = 0;
    double altura = 0;
    double cabecalho = 0;
    double rodape = 0;
    double col1 = 0;
    double col2 = 0;
    double col3 = 0;
    double margem = 0;
};
} // namespace

// The painter must already be active on the printer, since the first page is not started here.
// Returns the number of pages, which is 1 even without rows: that page has just header and footer.
int TRelatorioTabelaErros::PaintPages(QPainter& p, QPrinter* printer) {
    const QRectF pagina = printer->pageLayout().paintRectPixels(printer->resolution());
    const double dpi = printer->resolution();
    // Millimetres to printer pixels: at 254 dpi, 10 mm become 100 pixels.
    const auto mm = [dpi](double v) { return v * dpi / 25.4; };

    Medidas m;
    m.largura = pagina.width();
    m.altura = pagina.height();
    m.margem = mm(0.8);
    m.cabecalho = mm(26);
    m.rodape = mm(10);
    m.col1 = m.largura * 0.19;
    m.col3 = m.largura * 0.38;
    // The middle column takes what the others leave, about 43%, so the cells fill the width
    // without a rounding gap.
    m.col2 = m.largura - m.col1 - m.col3;

    QFont fonteTitulo(QStringLiteral("DejaVu Sans"));
    fonteTitulo.setPointSizeF(14);
    fonteTitulo.setBold(true);
    QFont fonteCabecalho(QStringLiteral("DejaVu Sans"));
    fonteCabecalho.setPointSizeF(8.5);
    fonteCabecalho.setBold(true);
    QFont fonteTexto(QStringLiteral("DejaVu Sans"));
    fonteTexto.setPointSizeF(7.5);
    QFont fonteCodigo = fonteTexto;
    fonteCodigo.setBold(true);
    QFont fonteAmostra(QStringLiteral("DejaVu Sans Mono"));
    fonteAmostra.setStyleHint(QFont::Monospace);
    fonteAmostra.setPointSizeF(6.5);
    QFont fonteRodape(QStringLiteral("DejaVu Sans"));
    fonteRodape.setPointSizeF(7.5);

    // Each code's symbol; the cell margin around it is wider than the one-module quiet zone.
    const double modulo = mm(kModuloDataMatrixMm);
    // Encoded once per row and kept in the order of Linhas; a failed code still adds an empty
    // entry, so the indexes keep matching.
    QVector<QVector<QBitArray>> simbolos;
    simbolos.reserve(Linhas.size());
    for (const Linha& l : Linhas)
        simbolos.append(MatrizDataMatrix(l.codigo));

    // Row heights depend on how the description wraps, so the pages are laid out before any is
    // painted (the footer shows the page count).
    const auto alturaLinha = [&](int i) {
        const Linha& l = Linhas.at(i);
        const QFontMetricsF fmTexto(fonteTexto, printer);
        const QFontMetricsF fmAmostra(fonteAmostra, printer);
        // The huge height leaves the column width as the one limit, so the result is the full
        // height of the wrapped text.
        const QRectF desc = fmTexto.boundingRect(QRectF(0, 0, m.col2 - 2 * m.margem, 1e6),
                                                 Qt::TextWordWrap | Qt::AlignLeft, l.descricao);
        // One sample is enough to reserve both lines, because each sample has its fixed place
        // above or below the row's middle.
        const double amostras = (l.label1.isEmpty() && l.label2.isEmpty()) ? 0 : 2 * fmAmostra.lineSpacing();
        const double simbolo = simbolos.at(i).size() * modulo;
        return std::max({desc.height(), amostras, fmTexto.lineSpacing(), simbolo}) + 2 * m.margem;
    };
    const double corpo = m.altura - m.cabecalho - m.rodape;
    QVector<QVector<int>> paginas(1);
    double usado = 0;
    for (int i = 0; i < Linhas.size(); ++i) {
        const double h = alturaLinha(i);
        // With a body of 1000, rows of 600 and 300 share a page and a following 200 opens the
        // next. The test for an empty page keeps a row taller than the body from leaving a blank
        // page before it.
        if (usado + h > corpo && !paginas.last().isEmpty()) {
            paginas.append(QVector<int>());
            usado = 0;
        }
        paginas.last().append(i);
        usado += h;
    }
    const int total = int(paginas.size());
    // Read once, so all pages of a printout carry the same time.
    const QString impresso =
        QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // At least one pixel wide, so the lines do not vanish at low resolutions.
    const QPen linhaFina(QColor(90, 90, 90), std::max(1.0, mm(0.2)));

    for (int n = 0; n < total; ++n) {
        if (n > 0) printer->newPage();
        // Header.
        double y = 0;
        const double logoAltura = mm(18);
        if (ppImage2Visible && !ppImage2.isNull()) {
            // Fits the logo into 40 x 18 mm without distortion: an 800 x 200 image is printed at
            // 40 x 10 mm.
            const QSizeF tam =
                QSizeF(ppImage2.size()).scaled(QSizeF(mm(40), logoAltura), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF(0, 0), tam), ppImage2);
        }
        p.setFont(fonteTitulo);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, m.largura, logoAltura), Qt::AlignCenter, Titulo());
        // The heading band takes the last 8 mm of the 26 mm header, directly below the 18 mm
        // shared by logo and title.
        y = m.cabecalho - mm(8);
        p.fillRect(QRectF(0, y, m.largura, mm(8)), QColor(225, 225, 225));
        p.setFont(fonteCabecalho);
        p.drawText(QRectF(m.margem, y, m.col1 - 2 * m.margem, mm(8)), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Código DataMatrix"));
        // This heading spans the description and sample columns; the samples have none of their
        // own.
        p.drawText(QRectF(m.col1 + m.margem, y, m.col2 + m.col3 - 2 * m.margem, mm(8)),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Descrição do Erro"));
        p.setPen(linhaFina);
        p.drawRect(QRectF(0, y, m.largura, mm(8)));
        y = m.cabecalho;

        // Detail rows: the code's symbol with the code beside it, the description, and the two
        // sample strings one above the other.
        for (int i : paginas.at(n)) {
            const Linha& l = Linhas.at(i);
            const double h = alturaLinha(i);
            p.setPen(linhaFina);
            p.drawRect(QRectF(0, y, m.col1, h));
            p.drawRect(QRectF(m.col1, y, m.col2, h));
            p.drawRect(QRectF(m.col1 + m.col2, y, m.col3, h));
            p.setPen(Qt::black);
            const QVector<QBitArray>& simbolo = simbolos.at(i);
            // Without a symbol the code text starts at the cell margin; otherwise it moves right
            // by the symbol's side plus 1.5 mm.
            double xCodigo = m.margem;
            if (!simbolo.isEmpty()) {
                const double lado = simbolo.size() * modulo;
                // Centred vertically: in a row of 66, a symbol of side 50 starts 8 below the row's
                // top.
                desenharDataMatrix(p, simbolo, QPointF(m.margem, y + (h - lado) / 2), modulo);
                xCodigo += lado + mm(1.5);
            }
            p.setFont(fonteCodigo);
            p.drawText(QRectF(xCodigo, y + m.margem, m.col1 - m.margem - xCodigo, h - 2 * m.margem),
                       Qt::AlignLeft | Qt::AlignVCenter, l.codigo);
            p.setFont(fonteTexto);
            p.drawText(QRectF(m.col1 + m.margem, y + m.margem, m.col2 - 2 * m.margem, h - 2 * m.margem),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, l.descricao);
            p.setFont(fonteAmostra);
            const QFontMetricsF fm(fonteAmostra, printer);
            const double x3 = m.col1 + m.col2 + m.margem;
            const double meio = y + h / 2;
            // The first sample ends at the row's middle and the second begins there, so the pair
            // stays centred whatever the row height.
            p.drawText(QRectF(x3, meio - fm.lineSpacing(), m.col3 - 2 * m.margem, fm.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, l.label1);
            p.drawText(QRectF(x3, meio, m.col3 - 2 * m.margem, fm.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, l.label2);
            y += h;
        }

        // Footer.
        const double yr = m.altura - m.rodape + mm(3);
        p.setPen(linhaFina);
        p.drawLine(QPointF(0, yr), QPointF(m.largura, yr));
        p.setPen(Qt::black);
        p.setFont(fonteRodape);
        // The rule lies 3 mm into the 10 mm footer and the text strip starts 1 mm below it, which
        // leaves 6 mm down to the page's end. The three texts share this strip and are kept apart
        // by their alignment alone.
        const QRectF faixa(0, yr + mm(1), m.largura, m.rodape - mm(4));
        p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter, LegendaProduto());
        p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter, impresso);
        p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Página %1 de %2").arg(n + 1).arg(total));
    }
    qCDebug(lcTabelaErros) << Linhas.size() << "codes on" << total << "pages";
    return total;
}
