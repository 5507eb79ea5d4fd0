// Pictures of labels: the demo box label drawn by the project's renderer at each resolution must
// show the layout where it belongs (a barcode of dark bars of the layout's module width, text in
// each field, nothing elsewhere), so that a broken template or a layout kept in the wrong
// resolution column shows. linesim's printer draws the jobs it receives without a slow renderer
// ever holding up the jobs behind it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString pastaFonte() {
    // Empty when the variable is not set; the renderer and the reference labels are then looked
    // for under the working directory.
    return QString::fromLocal8Bit(qgetenv("PA_SOURCE_DIR"));
}
QString renderizador() {
    return QDir(pastaFonte()).filePath(QStringLiteral("tools/zplrender/render.js"));
}
QString caminhoLinesim() {
    return QDir(QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR")))
        .filePath(QStringLiteral("tools/linesim/linesim"));
}
// Some systems install the program as nodejs, so that name is tried second. An empty result means
// neither was found, which PA_REQUIRE_RENDERER turns into a skip or a failure.
QString node() {
    const QString n = QStandardPaths::findExecutable(QStringLiteral("node"));
    return n.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nodejs")) : n;
}
bool sobCi() {
    return qgetenv("CI") == "true";
}
// An unreadable or missing file gives the same empty result as an empty one. That lets the tests
// poll a file that linesim has not created yet.
QByteArray lerArquivo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// A short write counts as failure. Writing no bytes succeeds and creates an empty file, which
// desenhoLentoNaoSeguraImpressora uses as a signal.
bool gravarArquivo(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(dados) == dados.size();
}
// The demo box label as printed at resolution column 1 (203 dpi), 2 (300) or 3 (600).
QByteArray etiquetaDemo(int coluna) {
    return lerArquivo(
        QDir(pastaFonte()).filePath(QStringLiteral("tests/labels/referencias/demo-9001-%1.zpl").arg(coluna)));
}

// Skips (fails under CI) when scripts/setup has not installed the renderer.
#define PA_REQUIRE_RENDERER()                                                                                \
    do {                                                                                                     \
        if (node().isEmpty() ||                                                                              \
            !QFileInfo::exists(QDir(pastaFonte())                                                            \
                                   .filePath(QStringLiteral(                                                 \
                                       "tools/zplrender/node_modules/zpl-renderer-js/package.json")))) {     \
            if (sobCi()) QFAIL("label renderer not installed (scripts/setup)");                              \
            QSKIP("label renderer not installed (scripts/setup)");                                           \
        }                                                                                                    \
    } while (0)

// Needs a row of an 8-bit greyscale picture, one byte per dot with 0 as black; the caller keeps x
// inside the row.
bool escuro(const uchar* linha, int x) {
    return linha[x] < 128;
}

// The share of dark dots in the part of the rectangle that lies in the picture. A rectangle wholly
// outside gives 0, the same as a blank one, so the picture's height has to be checked elsewhere.
double fracaoEscura(const QImage& img, const QRect& r) {
    const QRect area = r.intersected(img.rect());
    if (area.isEmpty()) return 0;
    qint64 escuros = 0;
    // The bounds are inclusive, as QRect's bottom and right are the last row and column inside it.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* linha = img.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            escuros += escuro(linha, x);
    }
    // The product is formed in 64 bits, so a large area does not overflow an int.
    return double(escuros) / (qint64(area.width()) * area.height());
}

// Dark runs along row y from x0 to x1: their starts and widths.
QList<QPair<int, int>> barras(const QImage& img, int y, int x0, int x1) {
    // The end x1 is excluded, and a bar that reaches it is cut there. Dark dots at 40, 41, 42 and
    // 46 give (40, 3) and (46, 1). The row and range must lie in the picture, as nothing here
    // clips them.
    QList<QPair<int, int>> r;
    const uchar* linha = img.constScanLine(y);
    for (int x = x0; x < x1;) {
        if (!escuro(linha, x)) {
            ++x;
            continue;
        }
        const int inicio = x;
        while (x < x1 && escuro(linha, x))
            ++x;
        r.append({inicio, x - inicio});
    }
    return r;
}

// Checks the demo box label's picture against its layout at 203 dpi scaled by `escala`; empty
// when it matches, otherwise what is wrong.
QString conferirEtiquetaCaixa(const QImage& origem, double escala, int moduloBarras) {
    // One byte per dot is what escuro reads, whatever format the PNG was loaded in.
    const QImage img = origem.convertToFormat(QImage::Format_Grayscale8);
    // Positions are written once, in 203 dpi dots. At scale 1.5 the field at 40,40 of 460 x 44
    // becomes 60,60 of 690 x 66.
    const auto q = [escala](int x, int y, int w, int h) {
        return QRect(qRound(x * escala), qRound(y * escala), qRound(w * escala), qRound(h * escala));
    };
    struct Campo {
        const char* nome;
        QRect area;
    };
    const Campo textos[] = {
        {"product name", q(40, 40, 460, 44)}, {"product code", q(40, 150, 190, 30)},
        {"net weight", q(40, 230, 340, 36)},  {"gross weight and tare", q(40, 285, 460, 30)},
        {"dates", q(40, 340, 540, 30)},       {"lot", q(40, 395, 150, 30)},
        {"SIF", q(560, 395, 100, 30)},        {"barcode's digits", q(170, 635, 210, 25)},
    };
    for (const Campo& c : textos) {
        // Both limits matter: under 4% the field is blank or nearly so, and over 70% it is a solid
        // block, not text.
        const double f = fracaoEscura(img, c.area);
        // Text fills part of its field, and starts where the field does.
        const QRect inicio(c.area.x(), c.area.y(), qRound(15 * escala), c.area.height());
        if (f < 0.04 || f > 0.7 || fracaoEscura(img, inicio) < 0.02)
            return QStringLiteral("%1: %2% dark in %3,%4 %5x%6, text expected")
                .arg(QLatin1String(c.nome))
                .arg(f * 100, 0, 'f', 1)
                .arg(c.area.x())
                .arg(c.area.y())
                .arg(c.area.width())
                .arg(c.area.height());
    }
    // The rule under the product code runs the label's width.
    const QRect regua = q(40, 200, 732, 3).adjusted(2, 0, -2, 0);
    if (fracaoEscura(img, QRect(regua.left(), regua.center().y(), regua.width(), 1)) < 0.98)
        return QStringLiteral("no rule across the label at y %1").arg(regua.center().y());

    // The barcode: the same dark bars at its top and bottom, starting at the field's origin, the
    // narrowest one module wide.
    const int x0 = qRound(30 * escala), x1 = qRound(560 * escala);
    const int yAlto = qRound(480 * escala), yBaixo = qRound(620 * escala);
    // Must come before the rows are read, since barras does not check them. The upper row is then
    // inside the picture too.
    if (yBaixo >= img.height())
        return QStringLiteral("picture ends above the barcode (%1 rows)").arg(img.height());
    const auto alto = barras(img, yAlto, x0, x1);
    const auto baixo = barras(img, yBaixo, x0, x1);
    // Besides telling a barcode from stray marks, this guarantees that the list has a first bar
    // for the checks below.
    if (alto.size() < 20)
        return QStringLiteral("%1 bars at row %2, a barcode expected").arg(alto.size()).arg(yAlto);
    // Vertical bars cross both rows at the same places with the same widths; text or a shifted
    // layout does not.
    if (alto != baixo)
        return QStringLiteral("bars at row %1 differ from those at row %2").arg(yAlto).arg(yBaixo);
    if (qAbs(alto.first().first - qRound(40 * escala)) > 2)
        return QStringLiteral("barcode starts at x %1").arg(alto.first().first);
    // The narrowest bar has to equal the module exactly. The module is passed in because it does
    // not follow the scale: 3 dots at 203 dpi would make 4.5 at 300, where the layout uses 4.
    int estreita = alto.first().second;
    for (const auto& b : alto)
        estreita = qMin(estreita, b.second);
    if (estreita != moduloBarras)
        return QStringLiteral("narrowest bar %1 dots, module %2 expected").arg(estreita).arg(moduloBarras);

    // Nothing beside the barcode, nor below the label's content.
    if (fracaoEscura(img, q(560, 470, 250, 160)) > 0) return QStringLiteral("marks right of the barcode");
    // The rectangle reaches past the bottom of the picture on purpose of simplicity: fracaoEscura
    // trims it to the rows that exist.
    if (fracaoEscura(img, QRect(0, qRound(700 * escala), img.width(), img.height())) > 0)
        return QStringLiteral("marks below the label's content");
    return {};
}

struct Desenho {
    // Stays -1 when the renderer crashed or did not finish, so it cannot be mistaken for one of
    // its own exit codes.
    int codigo = -1;
    QString erro;
    QStringList arquivos;
};

// Runs the renderer script to its end, options first, then the label file and the picture to
// write. The paths it prints on standard output, one to a line, become the file list.
Desenho desenhar(const QString& zpl, const QString& png, const QStringList& opcoes) {
    QProcess p;
    p.start(node(), QStringList{renderizador()} + opcoes + QStringList{zpl, png});
    Desenho d;
    // Also false when node could not be started, so that case is reported with the same text.
    // After the kill the process is waited for before the object goes away.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        d.erro = QStringLiteral("renderer did not finish");
        return d;
    }
    // An exit code has a meaning only after a normal exit, so a crash is turned into -1.
    d.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    d.erro = QString::fromUtf8(p.readAllStandardError());
    d.arquivos = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return d;
}

// linesim's printer as a real process.
class Impressora {
public:
    // Cleans up after a test that returned early; once parar has succeeded there is nothing left
    // to do.
    ~Impressora() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    bool iniciar(const QStringList& argumentos) {
        m_proc.start(caminhoLinesim(), argumentos);
        if (!m_proc.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        // Stops waiting as soon as the process ends, as it does when linesim refuses its
        // arguments.
        while (!m_proc.canReadLine() && m_proc.state() == QProcess::Running && t.elapsed() < 15000)
            m_proc.waitForReadyRead(200);
        const QString linha = QString::fromUtf8(m_proc.readLine()).trimmed();
        if (!linha.startsWith(QLatin1String("printer "))) return false;
        m_porta = quint16(linha.section(QLatin1Char(':'), -1).toUInt());
        return m_porta != 0;
    }
    // Runs linesim with `argumentos` that must be refused: its exit code and standard error.
    QPair<int, QString> recusar(const QStringList& argumentos) {
        m_proc.start(caminhoLinesim(), argumentos);
        // A linesim that accepts the arguments keeps running and yields -1 here. The caller must
        // therefore check the message as well as the code; the destructor ends the process.
        if (!m_proc.waitForFinished(15000)) return {-1, QStringLiteral("still running")};
        return {m_proc.exitCode(), QString::fromUtf8(m_proc.readAllStandardError())};
    }
    // One job on a connection of its own, closed once sent.
    bool imprimir(const QByteArray& job) const {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_porta);
        if (!s.waitForConnected(5000)) return false;
        s.write(job);
        // No event loop runs here, so the bytes leave while this waits for them.
        while (s.bytesToWrite() > 0)
            if (!s.waitForBytesWritten(5000)) return false;
        s.disconnectFromHost();
        // The socket may already be closed when disconnectFromHost returns, and waiting for it
        // then would report failure; hence the state is looked at first. Success means the job was
        // sent, not that linesim has handled it.
        return s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(5000);
    }
    // Stops it as the demo does; what it logged.
    QString parar() {
        // A request to end, not a kill, so that linesim can finish and set an exit code. Standard
        // error was not read before, so the result holds the whole log since the start.
        m_proc.terminate();
        if (!m_proc.waitForFinished(60000)) return QStringLiteral("(did not stop)");
        // codigoSaida is meaningful only after this point; it is still -1 when the process crashed
        // or did not stop in time.
        m_codigoSaida = m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
        return QString::fromUtf8(m_proc.readAllStandardError());
    }
    int codigoSaida() const { return m_codigoSaida; }

private:
    QProcess m_proc;
    quint16 m_porta = 0;
    int m_codigoSaida = -1;
};

} // namespace

// The tests work at two levels: some run the renderer script directly through desenhar, others run
// linesim through Impressora and look at the files it leaves. All but opcoesRecusadas need the
// renderer installed.
class TstZplRender : public QObject {
    Q_OBJECT

private slots:
    void etiquetaCaixaDemo_data();
    void etiquetaCaixaDemo();
    void entradaRecusada_data();
    void entradaRecusada();
    void variasEtiquetasNumJob();
    void linesimDesenhaCadaJob();
    void desenhoLentoNaoSeguraImpressora();
    void opcoesRecusadas_data();
    void opcoesRecusadas();
};

void TstZplRender::etiquetaCaixaDemo_data() {
    QTest::addColumn<int>("coluna");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QString>("tamanho");
    // The expected size is the label's millimetres times the head's dots per millimetre with the
    // fraction dropped: 101.6 x 8 = 812.8 gives 812, and 152.4 x 12 = 1828.8 gives 1828.
    QTest::addColumn<QSize>("pontos");
    // The head's dots per millimetre over the 8 of a 203 dpi head: 12 / 8 = 1.5 and 24 / 8 = 3.
    QTest::addColumn<double>("escala");
    QTest::addColumn<int>("modulo");
    // False for rows where the picture must have the right size and still fail the layout check.
    QTest::addColumn<bool>("confere");
    // 203/300/600 dpi heads print 8/12/24 dots a millimetre: 4 x 6 inches are 812 x 1219 dots at 203.
    QTest::newRow("203 dpi") << 1 << "203"
                             << "101.6x152.4" << QSize(812, 1219) << 1.0 << 3 << true;
    QTest::newRow("300 dpi") << 2 << "300"
                             << "101.6x152.4" << QSize(1219, 1828) << 1.5 << 4 << true;
    QTest::newRow("600 dpi") << 3 << "600"
                             << "101.6x152.4" << QSize(2438, 3657) << 3.0 << 9 << true;
    // 4 x 6 inches are 101.6 x 152.4 mm, so this must give the same picture size as the row
    // before.
    QTest::newRow("600 dpi, size in inches") << 3 << "600"
                                             << "4x6in" << QSize(2438, 3657) << 3.0 << 9 << true;
    // A layout kept in the wrong resolution column must not pass for the right one.
    QTest::newRow("203 dpi layout on a 600 dpi printer")
        << 1 << "600"
        << "101.6x152.4" << QSize(2438, 3657) << 3.0 << 9 << false;
    // The mistake the other way round: a layout too large for the head. Size, scale and module are
    // those of the printer, not of the layout.
    QTest::newRow("600 dpi layout on a 203 dpi printer")
        << 3 << "203"
        << "101.6x152.4" << QSize(812, 1219) << 1.0 << 3 << false;
    QTest::newRow("300 dpi layout on a 203 dpi printer")
        << 2 << "203"
        << "101.6x152.4" << QSize(812, 1219) << 1.0 << 3 << false;
}

void TstZplRender::etiquetaCaixaDemo() {
    PA_REQUIRE_RENDERER();
    QFETCH(int, coluna);
    QFETCH(QString, dpi);
    QFETCH(QString, tamanho);
    QFETCH(QSize, pontos);
    QFETCH(double, escala);
    QFETCH(int, modulo);
    QFETCH(bool, confere);
    QTemporaryDir dir;
    const QString zpl = dir.filePath(QStringLiteral("caixa.zpl"));
    const QString png = dir.filePath(QStringLiteral("caixa.png"));
    const QByteArray etiqueta = etiquetaDemo(coluna);
    // A missing reference file reads as empty, so it is caught here and not as a puzzling renderer
    // error.
    QVERIFY2(etiqueta.startsWith("^XA"), "demo label reference missing");
    QVERIFY(gravarArquivo(zpl, etiqueta));

    const Desenho d = desenhar(zpl, png, {QStringLiteral("--dpi"), dpi, QStringLiteral("--size"), tamanho});
    QVERIFY2(d.codigo == 0, qPrintable(d.erro));
    QCOMPARE(d.arquivos, QStringList{png});
    QImage img;
    QVERIFY(img.load(png));
    // The size follows from the resolution and label size asked for, so it must be right even for
    // a layout from the wrong column.
    QCOMPARE(img.size(), pontos);
    // An empty text means the picture matched, so the rows with the wrong layout require some
    // complaint, whichever check raises it.
    const QString falha = conferirEtiquetaCaixa(img, escala, modulo);
    if (confere)
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
    else
        QVERIFY2(!falha.isEmpty(), "a layout for another resolution passed the check");
    // Only the picture is left: nothing written aside stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("caixa.png"), QStringLiteral("caixa.zpl")}));
}

void TstZplRender::entradaRecusada_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<int>("codigo");
    // Qt Test stores a plain literal as a QString, so the rows can give this column bare text,
    // while the QByteArray column needs its type spelled out.
    QTest::addColumn<QString>("motivo");
    // A valid label, so the rows that use it can be refused only for their option.
    const QByteArray zpl = "^XA^FO10,10^A0N,30,30^FDx^FS^XZ";
    QTest::newRow("not ZPL") << QByteArray("PRODUTO 100101\r\n") << QStringList{} << 2 << "no ZPL label";
    QTest::newRow("dpi too low") << zpl << QStringList{"--dpi", "50"} << 2 << "--dpi 50";
    QTest::newRow("dpi not a number") << zpl << QStringList{"--dpi", "high"} << 2 << "--dpi high";
    QTest::newRow("size without height") << zpl << QStringList{"--size", "100"} << 2 << "--size 100";
    QTest::newRow("size too large") << zpl << QStringList{"--size", "1000x100"} << 2 << "--size 1000x100";
    QTest::newRow("unknown option") << zpl << QStringList{"--colour"} << 2 << "unknown option --colour";
}

void TstZplRender::entradaRecusada() {
    PA_REQUIRE_RENDERER();
    QFETCH(QByteArray, conteudo);
    QFETCH(QStringList, opcoes);
    QFETCH(int, codigo);
    QFETCH(QString, motivo);
    QTemporaryDir dir;
    const QString zpl = dir.filePath(QStringLiteral("job.zpl"));
    const QString png = dir.filePath(QStringLiteral("job.png"));
    QVERIFY(gravarArquivo(zpl, conteudo));
    const Desenho d = desenhar(zpl, png, opcoes);
    QCOMPARE(d.codigo, codigo);
    QVERIFY2(d.erro.contains(motivo), qPrintable(d.erro));
    // A refusal must not leave a picture behind, not even an empty one.
    QVERIFY(!QFileInfo::exists(png));
}

void TstZplRender::variasEtiquetasNumJob() {
    PA_REQUIRE_RENDERER();
    QTemporaryDir dir;
    const QString zpl = dir.filePath(QStringLiteral("job.zpl"));
    const QString png = dir.filePath(QStringLiteral("job.png"));
    // Two labels of 50 x 25 mm, the second with a block where the first has none.
    QVERIFY(gravarArquivo(zpl, "^XA^FO20,20^A0N,40,40^FDone^FS^XZ\r\n^XA^FO200,100^GB100,60,60^FS^XZ\r\n"));
    // No --dpi is given, so the 400 x 200 dots checked below also fix the default at 8 dots a
    // millimetre: 50 x 8 and 25 x 8.
    const Desenho d = desenhar(zpl, png, {QStringLiteral("--size"), QStringLiteral("50x25")});
    QVERIFY2(d.codigo == 0, qPrintable(d.erro));
    // The first picture keeps the name asked for; the second gets its number before the extension.
    const QString segunda = dir.filePath(QStringLiteral("job-2.png"));
    QCOMPARE(d.arquivos, (QStringList{png, segunda}));
    QImage um, dois;
    QVERIFY(um.load(png));
    QVERIFY(dois.load(segunda));
    QCOMPARE(um.size(), QSize(400, 200));
    QCOMPARE(dois.size(), QSize(400, 200));
    um = um.convertToFormat(QImage::Format_Grayscale8);
    dois = dois.convertToFormat(QImage::Format_Grayscale8);
    // Each label is checked for its own content and for the absence of the other's, so a picture
    // that mixed the two would fail.
    QVERIFY(fracaoEscura(um, QRect(20, 20, 80, 40)) > 0.05);
    QCOMPARE(fracaoEscura(um, QRect(200, 100, 100, 60)), 0.0);
    // Five dots inside the block on each side, so its edges do not matter. The line is as thick as
    // the box is high, 60 dots, which makes the block solid.
    QCOMPARE(fracaoEscura(dois, QRect(205, 105, 90, 50)), 1.0);
    QCOMPARE(fracaoEscura(dois, QRect(20, 20, 80, 40)), 0.0);
}

void TstZplRender::linesimDesenhaCadaJob() {
    PA_REQUIRE_RENDERER();
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("etiquetas"));
    const QString saida = dir.filePath(QStringLiteral("out.prn"));
    // A folder used before: numbering goes on after its last label.
    QVERIFY(QDir().mkpath(pasta));
    // The number 7 is what linesim must find, so the first label of this run has to be 000008.
    QVERIFY(gravarArquivo(QDir(pasta).filePath(QStringLiteral("label-000007.zpl")), "^XA^XZ"));
    Impressora impressora;
    QVERIFY(impressora.iniciar({QStringLiteral("--printer"), QStringLiteral("0"),
                                QStringLiteral("--printer-out"), saida, QStringLiteral("--printer-png"),
                                pasta, QStringLiteral("--printer-dpi"), QStringLiteral("300")}));
    // Column 2 is the 300 dpi layout, matching the --printer-dpi given above.
    const QByteArray caixa = etiquetaDemo(2);
    const QByteArray texto = "Relatorio de producao\r\n";
    QVERIFY(impressora.imprimir(caixa));
    QVERIFY(impressora.imprimir(texto)); // a text document: printed, never drawn
    QVERIFY(impressora.imprimir(caixa));
    const QString png8 = QDir(pasta).filePath(QStringLiteral("label-000008.png"));
    // The second box is 000009 although it was the third job: the text document between them takes
    // no number.
    const QString png9 = QDir(pasta).filePath(QStringLiteral("label-000009.png"));
    // The picture is loaded as soon as its name exists, so it has to appear there complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(png8) && QFileInfo::exists(png9), 60000);
    QCOMPARE(lerArquivo(QDir(pasta).filePath(QStringLiteral("label-000008.zpl"))), caixa);
    QCOMPARE(lerArquivo(QDir(pasta).filePath(QStringLiteral("label-000009.zpl"))), caixa);
    QImage img;
    QVERIFY(img.load(png8));
    QCOMPARE(img.size(), QSize(1219, 1828));
    const QString falha = conferirEtiquetaCaixa(img, 1.5, 4);
    QVERIFY2(falha.isEmpty(), qPrintable(falha));
    const QString log = impressora.parar();
    QCOMPARE(impressora.codigoSaida(), 0);
    QVERIFY2(!log.contains(QLatin1String("no label picture")), qPrintable(log));
    // All three jobs reach the output unchanged and in order, the text document included.
    QCOMPARE(lerArquivo(saida), caixa + texto + caixa);
    // The full listing also shows that the label from before this run was kept and not drawn.
    QCOMPARE(QDir(pasta).entryList(QDir::Files),
             (QStringList{QStringLiteral("label-000007.zpl"), QStringLiteral("label-000008.png"),
                          QStringLiteral("label-000008.zpl"), QStringLiteral("label-000009.png"),
                          QStringLiteral("label-000009.zpl")}));
}

void TstZplRender::desenhoLentoNaoSeguraImpressora() {
    PA_REQUIRE_RENDERER();
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("etiquetas"));
    const QString saida = dir.filePath(QStringLiteral("out.prn"));
    // A renderer that waits until the test lets it go, then draws as the real one does.
    const QString portao = dir.filePath(QStringLiteral("aberto"));
    const QString lento = dir.filePath(QStringLiteral("lento.js"));
    // The script sleeps 20 ms between looks, so it does not use up a processor, then loads the
    // real renderer in the same process, where it finds the same arguments.
    QVERIFY(gravarArquivo(
        lento, QStringLiteral("const fs = require('fs');\n"
                              "const espera = new Int32Array(new SharedArrayBuffer(4));\n"
                              "while (!fs.existsSync(%1)) Atomics.wait(espera, 0, 0, 20);\n"
                              "require(%2);\n")
                   .arg(QStringLiteral("'%1'").arg(portao), QStringLiteral("'%1'").arg(renderizador()))
                   .toUtf8()));
    // linesim wants the package beside the renderer script, as scripts/setup installs it.
    QVERIFY(QFile::link(QDir(pastaFonte()).filePath(QStringLiteral("tools/zplrender/node_modules")),
                        dir.filePath(QStringLiteral("node_modules"))));
    Impressora impressora;
    // With room for one waiting picture, job 1 is being drawn, job 2 waits, and jobs 3 and 4 find
    // no place.
    QVERIFY(impressora.iniciar({QStringLiteral("--printer"), QStringLiteral("0"),
                                QStringLiteral("--printer-out"), saida, QStringLiteral("--printer-png"),
                                pasta, QStringLiteral("--printer-png-queue"), QStringLiteral("1"),
                                QStringLiteral("--printer-renderer"), lento}));
    const QByteArray caixa = etiquetaDemo(1);
    // While the first picture is held: one more waits, the others are printed without one.
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(impressora.imprimir(caixa));
        // Each job must reach the output in full before the next is sent, while the gate is still
        // closed. A printer that waited for its renderer would run out of time here.
        QTRY_COMPARE_WITH_TIMEOUT(lerArquivo(saida).size(), i * caixa.size(), 10000);
    }
    // A job's text reaches the output as it arrives; its copy for the pictures is kept once the
    // job is complete (its connection closed), a moment later.
    for (int i = 1; i <= 4; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(pasta).filePath(
                                     QStringLiteral("label-%1.zpl").arg(i, 6, 10, QLatin1Char('0')))),
                                 10000);
    // Proves that the gate held: the jobs above were printed while no picture had been finished.
    QVERIFY(QDir(pasta).entryList({QStringLiteral("*.png")}).isEmpty());
    QVERIFY(gravarArquivo(portao, {}));
    // Label 2 is the one that waited, and the last to be drawn, so its picture marks the end of
    // the work.
    const QString png2 = QDir(pasta).filePath(QStringLiteral("label-000002.png"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(png2), 60000);
    const QString log = impressora.parar();
    QCOMPARE(impressora.codigoSaida(), 0);
    // Jobs left without a picture have to be mentioned in the log, not passed over in silence.
    QVERIFY2(log.contains(QLatin1String("no picture for")), qPrintable(log));
    QCOMPARE(QDir(pasta).entryList({QStringLiteral("*.png")}),
             (QStringList{QStringLiteral("label-000001.png"), QStringLiteral("label-000002.png")}));
    QImage img;
    QVERIFY(img.load(png2));
    // No --printer-dpi was given, so the waiting job's picture is checked at the 203 dpi scale
    // with a module of 3 dots.
    const QString falha = conferirEtiquetaCaixa(img, 1.0, 3);
    QVERIFY2(falha.isEmpty(), qPrintable(falha));
}

void TstZplRender::opcoesRecusadas_data() {
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("dpi") << QStringList{"--printer-dpi", "50"} << "--printer-dpi";
    QTest::newRow("size without height") << QStringList{"--printer-size", "100"} << "--printer-size";
    // A unit the option does not know is refused, not ignored.
    QTest::newRow("size in feet") << QStringList{"--printer-size", "4x6ft"} << "--printer-size";
    QTest::newRow("queue") << QStringList{"--printer-png-queue", "-1"} << "--printer-png-queue";
    QTest::newRow("no renderer") << QStringList{"--printer-renderer", "/nonexistent/render.js"}
                                 << "no label renderer at /nonexistent/render.js";
    // A renderer script whose folder lacks the package (as before scripts/setup ran).
    QTest::newRow("renderer not installed")
        << QStringList{"--printer-renderer", "SEM_PACOTE"} << "not installed";
}

void TstZplRender::opcoesRecusadas() {
    QFETCH(QStringList, opcoes);
    QFETCH(QString, motivo);
    QTemporaryDir dir;
    const QString semPacote = dir.filePath(QStringLiteral("render.js"));
    // The copy is the real script, but its new folder has no node_modules beside it, so the
    // package is all that is missing.
    QVERIFY(QFile::copy(renderizador(), semPacote));
    // The table is filled before the temporary folder exists, so it carries a placeholder that
    // gets its real path here. Rows without it are unchanged.
    opcoes.replaceInStrings(QStringLiteral("SEM_PACOTE"), semPacote);
    Impressora impressora;
    // The row's options follow a set of valid ones, so they are the reason for the refusal.
    const auto [codigo, erro] = impressora.recusar(
        QStringList{QStringLiteral("--printer"), QStringLiteral("0"), QStringLiteral("--printer-out"),
                    dir.filePath(QStringLiteral("out.prn")), QStringLiteral("--printer-png"),
                    dir.filePath(QStringLiteral("png"))} +
        opcoes);
    QVERIFY(codigo != 0);
    // This also catches a linesim that went on running: recusar then returns -1, which passes the
    // check above, but its text does not contain the reason.
    QVERIFY2(erro.contains(motivo), qPrintable(erro));
}

QTEST_GUILESS_MAIN(TstZplRender)
#include "tst_zplrender.moc"
