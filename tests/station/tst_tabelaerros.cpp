// The printed error table: the constant query on every dialect, a PDF whose first page shows
// the title and the thirty codes (read back with poppler's pdftoppm and pdftotext), and the
// company logo loaded once per window.
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_HostSql.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ProducaoAutomatizada_TabelaErros.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray png(const QColor& cor, int largura) {
    QImage img(largura, 40, QImage::Format_RGB32);
    img.fill(cor);
    QByteArray dados;
    QBuffer buf(&dados);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return dados;
}

void gravarLogo(const QByteArray& dados) {
    // The logo is the one of the session's company.
    pa::TQuery empresa;
    empresa.SQL.Add(hostsql::kSetEmpresa);
    empresa.ParamByName(QStringLiteral("empresa")).setAsFloat(1);
    empresa.ExecSQL();
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("UPDATE zelta_fis.empresa SET logotipo = :LOGO"));
    if (dados.isEmpty())
        q.ParamByName(QStringLiteral("LOGO")).setDataType(pa::ftBlob).Clear();
    else
        q.ParamByName(QStringLiteral("LOGO")).setAsBlob(dados);
    q.ExecSQL();
}

QString executar(const QString& programa, const QStringList& args) {
    QProcess p;
    p.start(programa, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<falhou: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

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

        const QString texto =
            executar(QStringLiteral("pdftotext"),
                     {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                      QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(texto.contains(QStringLiteral("Tabela de Erros do PLC / ERP")), qPrintable(texto.left(400)));
        QVERIFY(texto.contains(QStringLiteral("Código DataMatrix")));
        QVERIFY(texto.contains(QStringLiteral("Descrição do Erro")));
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
        QStringList imagens = QDir(dir.path()).entryList({QStringLiteral("pagina*.png")});
        QCOMPARE(imagens.size(), 1);
        QImage pagina(dir.filePath(imagens.first()));
        QVERIFY(!pagina.isNull());
        QCOMPARE(pagina.width(), 425); // letter paper, 8.5 inches at 50 dpi
        int escuros = 0, logo = 0;
        for (int y = 0; y < pagina.height(); ++y)
            for (int x = 0; x < pagina.width(); ++x) {
                const QColor c = pagina.pixelColor(x, y);
                escuros += c.lightness() < 100 ? 1 : 0;
                logo += (qAbs(c.red() - 20) < 20 && qAbs(c.green() - 90) < 20 && qAbs(c.blue() - 160) < 20)
                            ? 1
                            : 0;
            }
        QVERIFY(escuros > 1000);
        QVERIFY(logo > 50);
    }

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
