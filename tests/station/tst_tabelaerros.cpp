// The printed error table: the constant query on every dialect, a PDF whose first page shows
// the title and the thirty codes (read back with poppler's pdftoppm and pdftotext), each code's
// DataMatrix symbol drawn module by module beside it, and the company logo loaded once per window.
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_HostSql.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_TabelaErros.h"

#include <QBitArray>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMultiHash>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Encodes a plain rectangle, 40 pixels high, as PNG bytes in memory. The tests recognise a logo
// later by its colour and width, so each call picks values that can be told apart.
QByteArray png(const QColor& cor, int largura) {
    QImage img(largura, 40, QImage::Format_RGB32);
    img.fill(cor);
    QByteArray dados;
    QBuffer buf(&dados);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return dados;
}

// Makes company 1 the session's company, then writes the logo to every company row, as the UPDATE
// has no WHERE. Call it before the form's first print, because that is when the report loads the
// logo.
void gravarLogo(const QByteArray& dados) {
    // The logo is the one of the session's company.
    pa::TQuery empresa;
    empresa.SQL.Add(hostsql::kSetEmpresa);
    empresa.ParamByName(QStringLiteral("empresa")).setAsFloat(1);
    empresa.ExecSQL();
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("UPDATE zelta_fis.empresa SET logotipo = :LOGO"));
    // An empty array is stored as NULL; the type is set first so that the parameter is still bound
    // as a blob.
    if (dados.isEmpty())
        q.ParamByName(QStringLiteral("LOGO")).setDataType(pa::ftBlob).Clear();
    else
        q.ParamByName(QStringLiteral("LOGO")).setAsBlob(dados);
    q.ExecSQL();
}

// Where pdftotext put each word of page 1, in points from the page's top left corner.
QMultiHash<QString, QRectF> palavras(const QString& pdf, const QString& dir) {
    QMultiHash<QString, QRectF> r;
    const QString html = dir + QStringLiteral("/palavras.html");
    QProcess p;
    // With -bbox the tool writes one word element per word, with its corner coordinates, instead
    // of plain text.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("1"), QStringLiteral("-bbox"), pdf, html});
    // A failed tool gives an empty result, which the caller must check; otherwise it would look
    // like a page without words.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return r;
    QFile f(html);
    if (!f.open(QIODevice::ReadOnly)) return r;
    static const QRegularExpression palavra(QString::fromLatin1(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = palavra.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
        const auto m = it.next();
        // A multi-hash keeps repeated words, so a caller can count how often a code is printed.
        r.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return r;
}

// A point outside the image counts as light, so a symbol touching the edge still has paper around
// it.
bool escuro(const QImage& img, double x, double y) {
    const int xi = int(x), yi = int(y);
    if (xi < 0 || yi < 0 || xi >= img.width() || yi >= img.height()) return false;
    return qGray(img.pixel(xi, yi)) < 128;
}

// Top left corners (in pixels) where `matriz` is drawn with modules of `modulo` pixels, each module
// read at its centre, inside a one-module ring of paper, searched within `area`.
QList<QPointF> ondeEstaOSimbolo(const QImage& img, const QVector<QBitArray>& matriz, double modulo,
                                const QRect& area) {
    QList<QPointF> achados;
    const int n = int(matriz.size());
    // Callers may pass an area that runs past the page; clipping keeps the scan to pixels that
    // exist.
    const QRect dentro = area.intersected(img.rect());
    for (int y = dentro.top(); y <= dentro.bottom(); ++y)
        for (int x = dentro.left(); x <= dentro.right(); ++x) {
            // The symbol's first module is dark, with paper to its left and above it.
            if (!escuro(img, x, y) || escuro(img, x - 1, y) || escuro(img, x, y - 1)) continue;
            bool igual = true;
            // Running from -1 to n takes in the ring of paper: a matrix of 14 is compared at 16 x
            // 16 = 256 points. The first mismatch ends both loops, which keeps the scan of many
            // candidate corners quick.
            for (int l = -1; l <= n && igual; ++l)
                for (int c = -1; c <= n && igual; ++c) {
                    // The range tests come before the matrix access, so ring positions are
                    // expected light and never index outside the matrix.
                    const bool esperado = l >= 0 && c >= 0 && l < n && c < n && matriz.at(l).testBit(c);
                    // Each centre is computed from the corner, not by adding up rounded steps, so
                    // a module size that is not a whole number of pixels causes no drift across
                    // the symbol.
                    igual = escuro(img, x + (c + 0.5) * modulo, y + (l + 0.5) * modulo) == esperado;
                }
            if (igual) achados << QPointF(x, y);
        }
    return achados;
}

// Runs a program and returns what it printed. A failure or a timeout comes back as a marker text
// holding the error output, so a later check on the text fails and shows the cause.
QString executar(const QString& programa, const QStringList& args) {
    QProcess p;
    p.start(programa, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<falhou: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

// Checks the error table at three levels: the query's rows against kTabelaErros, the encoder's
// matrices by themselves, and the printed PDF read back as text and as pixels. The tests that
// print fill Linhas themselves, since the report takes its rows from there, and the logo tests
// watch vLogotipoCarregado and ppImage2 around each print.
class TstTabelaErros : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void consultaDasConstantes_data() { pa::test::addDialectRows(); }
    void consultaDasConstantes() {
        QFETCH(QString, db);
        PA_OPEN_TEST_DB(base, db, false);
        TF_ProducaoAutomatizada form;
        form.Q_ListError.Open();
        QCOMPARE(form.Q_ListError.RecordCount(), 30);
        // Rows are matched with the table by position, so a query that returned the right rows in
        // another order would fail too.
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(form.Q_ListError.Value(i, "CODIGO").toString(),
                     QString::fromUtf8(kTabelaErros[i].codigo));
            QCOMPARE(form.Q_ListError.Value(i, "DESCRICAO").toString(),
                     QString::fromUtf8(kTabelaErros[i].descricao));
            QCOMPARE(form.Q_ListError.Value(i, "LABEL1").toString(),
                     QString::fromUtf8(kTabelaErros[i].label1));
            QCOMPARE(form.Q_ListError.Value(i, "LABEL2").toString(),
                     QString::fromUtf8(kTabelaErros[i].label2));
        }
        // The expected text is spelled out here instead of taken from the table, and it holds an
        // apostrophe, which a constant in SQL has to escape. Index 23 is the 24th row.
        QCOMPARE(form.Q_ListError.Value(23, "DESCRICAO").toString(),
                 QStringLiteral("Erro ao montar estrutura de leitura: Quantidade de tag's divergente"));
    }

    void pdfComTituloETrintaCodigos() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() ||
            QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils not installed (scripts/setup installs them)");
        PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
        gravarLogo(png(QColor(20, 90, 160), 120));
        TF_ProducaoAutomatizada form;
        form.Q_ListError.Open();
        for (int i = 0; i < form.Q_ListError.RecordCount(); ++i)
            form.ppRListError->Linhas.append({form.Q_ListError.Value(i, "CODIGO").toString(),
                                              form.Q_ListError.Value(i, "DESCRICAO").toString(),
                                              form.Q_ListError.Value(i, "LABEL1").toString(),
                                              form.Q_ListError.Value(i, "LABEL2").toString()});
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("tabela_erros.pdf"));
        form.ppRListError->PrintToPdf(pdf);
        QVERIFY(!form.ppRListError->ppImage2.isNull());

        // The -layout option keeps the columns where they stand on the page, and the final dash
        // sends the text to standard output, where executar picks it up.
        const QString texto =
            executar(QStringLiteral("pdftotext"),
                     {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                      QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(texto.contains(QStringLiteral("Tabela de Erros do PLC / ERP")), qPrintable(texto.left(400)));
        QVERIFY(texto.contains(QStringLiteral("Código DataMatrix")));
        QVERIFY(texto.contains(QStringLiteral("Descrição do Erro")));
        // Starting at -1 lets a code at position 0 pass, while a missing code, for which indexOf
        // gives -1, fails even on the first turn.
        int ultimo = -1;
        for (const TCodigoErro& e : kTabelaErros) {
            const int pos = int(texto.indexOf(QString::fromLatin1(e.codigo)));
            QVERIFY2(pos > ultimo, e.codigo); // present and in order
            ultimo = pos;
        }
        QVERIFY(!texto.contains(QStringLiteral("ERROR_0023")));
        QVERIFY(texto.contains(QStringLiteral("Página 1 de")));
        QVERIFY(texto.contains(QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%12345g")));

        // The page renders to an image with ink on it, and the logo's colour in its corner.
        const QString prefixo = dir.filePath(QStringLiteral("pagina"));
        executar(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                  QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), pdf, prefixo});
        // pdftoppm adds the page number to the prefix, with as many digits as the page count
        // needs, so the name is matched by pattern. The single match also proves that the tool
        // ran, as its result is not looked at above.
        QStringList imagens = QDir(dir.path()).entryList({QStringLiteral("pagina*.png")});
        QCOMPARE(imagens.size(), 1);
        QImage pagina(dir.filePath(imagens.first()));
        QVERIFY(!pagina.isNull());
        QCOMPARE(pagina.width(), 425); // letter paper, 8.5 inches at 50 dpi
        int escuros = 0, logo = 0;
        for (int y = 0; y < pagina.height(); ++y)
            for (int x = 0; x < pagina.width(); ++x) {
                // The tolerance of 20 per channel allows for smoothing when the page is scaled
                // down. The logo's colour has a lightness of (160 + 20) / 2 = 90, so its pixels
                // count as dark ink as well.
                const QColor c = pagina.pixelColor(x, y);
                escuros += c.lightness() < 100 ? 1 : 0;
                logo += (qAbs(c.red() - 20) < 20 && qAbs(c.green() - 90) < 20 && qAbs(c.blue() - 160) < 20)
                            ? 1
                            : 0;
            }
        QVERIFY(escuros > 1000);
        QVERIFY(logo > 50);
    }

    // The symbols themselves: square ECC 200 matrices with their finder pattern (a solid left
    // column and bottom row, alternating top row and right column); nothing for an empty code.
    void matrizDataMatrix_data() {
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<int>("lado");
        // Six characters and two pairs of digits make eight codewords, exactly what a symbol of
        // side 14 holds; side 12 holds only five.
        QTest::newRow("first code") << "ERROR_0001" << 14;
        QTest::newRow("last code") << "ERROR_9999" << 14;
        QTest::newRow("a sample line string") << "CCCCCCCCCSSSSSSSSSSTPP%12345g" << 20;
        // With side 0 the loop over the modules does not run, so the size comparison alone decides
        // this row.
        QTest::newRow("empty") << "" << 0;
    }
    void matrizDataMatrix() {
        QFETCH(QString, codigo);
        QFETCH(int, lado);
        const QVector<QBitArray> m = TRelatorioTabelaErros::MatrizDataMatrix(codigo);
        QCOMPARE(int(m.size()), lado);
        for (int i = 0; i < lado; ++i) {
            QCOMPARE(int(m.at(i).size()), lado);
            QVERIFY(m.at(i).testBit(0));                     // left column
            QVERIFY(m.at(lado - 1).testBit(i));              // bottom row
            // The edges agree where they meet because the side is even. With 14, the top right
            // corner is light by both rules (13 is odd, row 0 is even), and the bottom right
            // corner is dark by both.
            QCOMPARE(m.at(0).testBit(i), i % 2 == 0);        // top row
            QCOMPARE(m.at(i).testBit(lado - 1), i % 2 == 1); // right column
        }
    }

    // Each code of the printed page has its symbol beside the code's text, at the module size the
    // report prints, every module dark or light as the encoder made it.
    void pdfDesenhaOSimboloAoLadoDeCadaCodigo() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() ||
            QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils not installed (scripts/setup installs them)");
        PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
        TF_ProducaoAutomatizada form;
        form.Q_ListError.Open();
        for (int i = 0; i < form.Q_ListError.RecordCount(); ++i)
            form.ppRListError->Linhas.append({form.Q_ListError.Value(i, "CODIGO").toString(),
                                              form.Q_ListError.Value(i, "DESCRICAO").toString(),
                                              form.Q_ListError.Value(i, "LABEL1").toString(),
                                              form.Q_ListError.Value(i, "LABEL2").toString()});
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("tabela_erros.pdf"));
        form.ppRListError->PrintToPdf(pdf);

        // Finer than the 50 dpi used for the colour check, because here every module must cover
        // enough pixels to be read at its centre.
        constexpr int dpi = 300;
        const QString prefixo = dir.filePath(QStringLiteral("pagina"));
        executar(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("1"), QStringLiteral("-r"), QString::number(dpi),
                                              QStringLiteral("-gray"), QStringLiteral("-png"), pdf, prefixo});
        const QStringList imagens = QDir(dir.path()).entryList({QStringLiteral("pagina*.png")});
        QCOMPARE(imagens.size(), 1);
        const QImage pagina(dir.filePath(imagens.first()));
        QVERIFY(!pagina.isNull());
        const QMultiHash<QString, QRectF> textos = palavras(pdf, dir.path());
        QVERIFY(!textos.isEmpty());

        // Millimetres to inches to pixels, left unrounded: a module of 0.5 mm, for example, would
        // be 5.9 pixels.
        const double modulo = TRelatorioTabelaErros::kModuloDataMatrixMm / 25.4 * dpi;
        // PDF coordinates are in points, 72 to the inch, so a word 72 points from the left edge
        // lands at pixel 300.
        const double ptParaPx = dpi / 72.0;
        for (const TCodigoErro& e : kTabelaErros) {
            const QString codigo = QString::fromLatin1(e.codigo);
            // The code must stand on the page as one whole word; with several, value() would
            // return just one of them and the position checks would mean little.
            QCOMPARE(textos.count(codigo), 1);
            const QRectF texto = textos.value(codigo);
            const QRectF t(texto.topLeft() * ptParaPx, texto.bottomRight() * ptParaPx);
            const QVector<QBitArray> matriz = TRelatorioTabelaErros::MatrizDataMatrix(codigo);
            // The side computed next, and with it the search area and the distance checks, relies
            // on 14 modules.
            QCOMPARE(int(matriz.size()), 14);
            const double lado = 14 * modulo;
            // Left of the code's text, on its row.
            const QRect area(0, int(t.center().y() - 2 * lado), int(t.left()), int(4 * lado));
            // The area is four symbols high, so neighbouring rows may fall inside it. Their
            // matrices encode other codes and do not match.
            const QList<QPointF> achados = ondeEstaOSimbolo(pagina, matriz, modulo, area);
            QVERIFY2(achados.size() == 1,
                     qPrintable(codigo + QStringLiteral(": %1 found").arg(achados.size())));
            const QRectF simbolo(achados.first(), QSizeF(lado, lado));
            // Three millimetres are about 35 pixels at this resolution.
            QVERIFY2(t.left() - simbolo.right() < 3 / 25.4 * dpi, qPrintable(codigo)); // beside the text
            QVERIFY2(qAbs(simbolo.center().y() - t.center().y()) < lado / 2, qPrintable(codigo));
        }
    }

    // Changes the stored logo between two prints of the same form. The images differ in width and
    // colour, so a second load would show as 160 pixels or as blue.
    void logoCarregadoUmaVez() {
        PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
        gravarLogo(png(Qt::red, 80));
        TF_ProducaoAutomatizada form;
        QVERIFY(!form.vLogotipoCarregado);
        QTemporaryDir dir;
        form.ppRListError->PrintToPdf(dir.filePath("a.pdf"));
        QVERIFY(form.vLogotipoCarregado);
        QCOMPARE(form.ppRListError->ppImage2.width(), 80);
        gravarLogo(png(Qt::blue, 160));
        form.ppRListError->PrintToPdf(dir.filePath("b.pdf"));
        QCOMPARE(form.ppRListError->ppImage2.width(), 80); // the logo already loaded is kept
        QCOMPARE(form.ppRListError->ppImage2.pixelColor(0, 0), QColor(Qt::red));
    }

    // Stored bytes that do not decode as an image leave ppImage2 null, and the page is printed all
    // the same.
    void semLogoImprimeMesmoAssim() {
        PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
        gravarLogo(QByteArray("not an image"));
        TF_ProducaoAutomatizada form;
        form.ppRListError->Linhas.append({"ERROR_0001", "x", "", ""});
        QTemporaryDir dir;
        form.ppRListError->PrintToPdf(dir.filePath("c.pdf"));
        QVERIFY(form.ppRListError->ppImage2.isNull());
        QCOMPARE(form.ppRListError->PageCount(), 1);
        QVERIFY(QFileInfo(dir.filePath("c.pdf")).size() > 0);
    }

    // A valid logo is stored, so the null image can only come from the visibility flag. The loaded
    // flag staying false shows that loading itself is skipped, not just the drawing.
    void logoInvisivelNaoCarrega() {
        PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
        gravarLogo(png(Qt::red, 80));
        TF_ProducaoAutomatizada form;
        form.ppRListError->ppImage2Visible = false;
        QTemporaryDir dir;
        form.ppRListError->PrintToPdf(dir.filePath("d.pdf"));
        QVERIFY(!form.vLogotipoCarregado);
        QVERIFY(form.ppRListError->ppImage2.isNull());
    }
};

QTEST_MAIN(TstTabelaErros)
#include "tst_tabelaerros.moc"
