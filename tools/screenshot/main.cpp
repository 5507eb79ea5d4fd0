// Opens the station window on a fresh demo database, shows the busiest demo day with a few
// monitor lines, and saves an image of the window.
//   station-screenshot <output.png> [--lang es|en] [--size WxH] [--tabela]
// With --tabela the image is the preview of the printed error table instead.
#include "P_Database.h"
#include "P_Query.h"
#include "U_Preview.h"
#include "U_ProducaoAutomatizada.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

Q_LOGGING_CATEGORY(lcScreenshot, "pa.tools.screenshot")

namespace {
// The schema folder is looked up under PA_SOURCE_DIR, or under the current directory when that
// variable is unset or empty: with /src it is /src/schema.
QString schemaRoot() {
    const QByteArray src = qgetenv("PA_SOURCE_DIR");
    return QDir(src.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(src))
        .filePath(QStringLiteral("schema"));
}

// The day of the newest record, so the grid has something to show however old the demo data is;
// today is the fallback when the query yields no valid date. It needs the demo connection, so main
// calls it only after the alias is set.
QDate diaMaisRecente() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT MAX(data_criacao) AS ultimo FROM zelta_pcp.producao_automatica"));
    q.Open();
    const QDateTime dt = q.FieldByName(QStringLiteral("ultimo")).AsDateTime();
    return dt.isValid() ? dt.date() : QDate::currentDate();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Set before any widget exists, so dates and numbers follow Brazilian conventions whatever the
    // machine's own locale is.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: station-screenshot <output.png> [--lang es|en] [--size WxH]\n");
        return 2;
    }
    const QString saida = args.at(1);
    QString idioma;
    const bool tabela = args.contains(QStringLiteral("--tabela"));
    QSize tamanho(1366, 768);
    // The bound i + 1 keeps at(i + 1) in range, so an option given last without its value is
    // ignored. "--size 800x600" splits into two parts and gives 800 by 600; a value that does not
    // split into exactly two leaves 1366 by 768.
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--lang")) idioma = args.at(i + 1);
        if (args.at(i) == QLatin1String("--size")) {
            const QStringList p = args.at(i + 1).split(QLatin1Char('x'));
            if (p.size() == 2) tamanho = QSize(p.at(0).toInt(), p.at(1).toInt());
        }
    }
    // Lives until main returns, because the application keeps only a pointer to it. It is
    // installed before the form is built, so texts set during construction are already translated.
    QTranslator traducao;
    if (!idioma.isEmpty()) {
        if (!traducao.load(QStringLiteral(":/i18n/producao_automatizada_%1.qm").arg(idioma))) {
            std::fprintf(stderr, "no translation for %s\n", qPrintable(idioma));
            return 2;
        }
        QCoreApplication::installTranslator(&traducao);
    }
    qputenv("ClientName", "ESTACAO-DEMO");

    // Declared outside the try block so that the folder outlives the form and the connection
    // closed at the end; its destructor then deletes the demo database.
    QTemporaryDir pasta;
    int rc = 0;
    try {
        pa::ConnectionSpec spec;
        spec.driver = QStringLiteral("QSQLITE");
        spec.database = pasta.path();
        spec.user = QStringLiteral("ZELTA_DEMO");
        QSqlDatabase db = pa::openConnection(QStringLiteral("screenshot"), spec);
        pa::installHostSchema(db, schemaRoot());
        pa::installSchema(db, {QDir(schemaRoot()).filePath(QStringLiteral("demo"))});
        pa::TDatabase alias(QStringLiteral("Data_Base"));
        alias.SetHandle(QStringLiteral("screenshot"));

        TF_ProducaoAutomatizada form;
        form.resize(tamanho);
        form.show();
        // A maximised window would not keep the requested size, so the state is reset after show()
        // and the geometry is applied again.
        form.setWindowState(Qt::WindowNoState);
        form.setGeometry(QRect(QPoint(0, 0), tamanho));
        QApplication::processEvents();
        // The line and the day are chosen before the refresh click, so that the click finds both
        // already set.
        form.SelecionarLinha(form.DBLookupComboBox1->findText(QStringLiteral("TODAS")));
        form.cxDateEdit1->setDate(diaMaisRecente());
        form.btnatualizarClick();
        form.cxGrid1DBTableView1->selectRow(0);
        // Fixed sample texts: no equipment is contacted for these monitor lines.
        form.Monitoragem(
            QStringLiteral("Valor Retorno GetValue(PLC) valido: 00010010126121400641D008%21345g"));
        form.Monitoragem(QStringLiteral("Gerando Numero Caixa"));
        form.Monitoragem(QStringLiteral("Gerado Numero Caixa:00045261001"));
        form.Monitoragem(QStringLiteral("Finalizando Processo"));
        if (tabela) {
            // This path never reaches app.exec(), so the timer has to fire while
            // btnTabelaErrosClick() below is still running an event loop; it must therefore be
            // armed before that call.
            QTimer::singleShot(800, &app, [&] {
                auto* preview = form.findChild<TF_Preview*>();
                if (!preview) return;
                preview->setGeometry(QRect(QPoint(0, 0), tamanho));
                QApplication::processEvents();
                const QImage img = preview->grab().toImage();
                QDir().mkpath(QFileInfo(saida).absolutePath());
                rc = img.save(saida) ? 0 : 1;
                std::printf("%s\n", qPrintable(QFileInfo(saida).absoluteFilePath()));
                preview->B_SairClick();
            });
            form.btnTabelaErrosClick();
            form.close();
            pa::closeConnection(QStringLiteral("screenshot"));
            return rc;
        }
        // The delay lets the window finish painting once app.exec() runs. The lambda holds form
        // and rc by reference, which works because both outlive that loop.
        QTimer::singleShot(800, &app, [&] {
            const QImage img = form.grab().toImage();
            // QImage::save does not create missing folders, so the target folder is made first.
            QDir().mkpath(QFileInfo(saida).absolutePath());
            if (!img.save(saida)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(saida));
                rc = 1;
            } else {
                std::printf("%s\n", qPrintable(QFileInfo(saida).absoluteFilePath()));
            }
            app.quit();
        });
        app.exec();
        form.close();
    } catch (const std::exception& e) {
        // A failure while preparing the database or the form ends here with exit code 1, and the
        // connection is still closed below.
        std::fprintf(stderr, "screenshot failed: %s\n", e.what());
        rc = 1;
    }
    pa::closeConnection(QStringLiteral("screenshot"));
    return rc;
}
