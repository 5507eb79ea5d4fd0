// A small ERP host: opens the plant database from its settings, leaves the module's session
// parameters, loads the module and drives its three entry points in order.
#include "P_Database.h"
#include "P_Settings.h"
#include "P_Sql.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

using DBSyncFn = void (*)(void*, const char*, void*);
using AbrirFn = void (*)(void*, bool);
using LibExitFn = void (*)();

const char* const kHostConnection = "erp_host";

int falha(int codigo, const QString& mensagem) {
    std::fprintf(stderr, "erp-host: %s\n", mensagem.toUtf8().constData());
    return codigo;
}

void exec(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(db);
    if (!q.prepare(pa::renderSql(sql, pa::dialectOf(db)))) throw pa::EDatabaseError(q.lastError().text());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw pa::EDatabaseError(q.lastError().databaseText().isEmpty() ? q.lastError().text()
                                                                        : q.lastError().databaseText());
}

QByteArray logotipoDemo() {
    QImage img(240, 80, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 110, 60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 236, 76), 14, 14);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Vale Verde"));
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

QString pluginPadrao() {
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& candidato :
         {dir.filePath(QStringLiteral("libProducaoAutomatizada.so")),
          dir.filePath(QStringLiteral("../../src/plugin/libProducaoAutomatizada.so"))})
        if (QFileInfo::exists(candidato)) return QFileInfo(candidato).canonicalFilePath();
    return dir.filePath(QStringLiteral("libProducaoAutomatizada.so"));
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--headless") == 0) headless = true;
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("PRODUCAO_AUTOMATIZADA_HEADLESS", "1");
    }
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("pa.*.debug=false"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("erp-host"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Host program of the automated production station module"));
    cli.addHelpOption();
    cli.addOption({QStringLiteral("config"), QStringLiteral("Settings file."), QStringLiteral("file")});
    cli.addOption({QStringLiteral("module"), QStringLiteral("Module library."), QStringLiteral("file")});
    cli.addOption(
        {QStringLiteral("headless"), QStringLiteral("Run without a display; messages go to stdout.")});
    cli.addOption({QStringLiteral("modeless"), QStringLiteral("Open the station without a modal loop.")});
    cli.addOption({QStringLiteral("language"),
                   QStringLiteral("Interface language: 1 Portuguese, 2 Spanish, 3 English."),
                   QStringLiteral("n"), QStringLiteral("1")});
    cli.addOption({QStringLiteral("company"), QStringLiteral("Company of the host session."),
                   QStringLiteral("code"), QStringLiteral("1")});
    cli.addOption({QStringLiteral("install-schema"), QStringLiteral("Create the host objects first.")});
    cli.addOption({QStringLiteral("demo"), QStringLiteral("With --install-schema: add the demo plant.")});
    cli.addOption({QStringLiteral("schema"), QStringLiteral("Folder of the schema scripts."),
                   QStringLiteral("dir"), QStringLiteral(PA_SCHEMA_DIR)});
    cli.addOption({QStringLiteral("quit-after"),
                   QStringLiteral("Close every window after this many seconds."), QStringLiteral("s")});
    cli.addOption({QStringLiteral("no-station"), QStringLiteral("Stop after the database set-up.")});
    cli.process(app);

    if (cli.isSet(QStringLiteral("config"))) {
        const QString cfg = QFileInfo(cli.value(QStringLiteral("config"))).absoluteFilePath();
        if (!QFileInfo::exists(cfg))
            return falha(2, QStringLiteral("arquivo de configuração não encontrado: %1").arg(cfg));
        qputenv("PRODUCAO_AUTOMATIZADA_CONFIG", cfg.toLocal8Bit());
        pa::reloadSettings();
    }
    if (headless) pa::setHeadless(true);

    const pa::ConnectionSpec spec = pa::ConnectionSpec::fromSettings();
    if (spec.driver != QLatin1String("QSQLITE") && spec.driver != QLatin1String("QPSQL"))
        return falha(
            2, QStringLiteral("Database/Driver deve ser QSQLITE ou QPSQL (lido: \"%1\")").arg(spec.driver));
    if (spec.database.isEmpty()) return falha(2, QStringLiteral("Database/Name não configurado"));

    QSqlDatabase db;
    try {
        db = pa::openConnection(QString::fromLatin1(kHostConnection), spec);
        if (cli.isSet(QStringLiteral("install-schema"))) {
            const QString root = cli.value(QStringLiteral("schema"));
            pa::installHostSchema(db, root);
            if (cli.isSet(QStringLiteral("demo"))) {
                pa::installSchema(db, {QDir(root).filePath(QStringLiteral("demo"))});
                exec(db,
                     QStringLiteral("UPDATE zelta_fis.empresa SET logotipo = ? WHERE codigo_empresa = 1 AND "
                                    "logotipo IS NULL"),
                     {logotipoDemo()});
            }
        }
        // The host's own session: its company and language settings.
        exec(db, QStringLiteral("{CALL ZELTA.SET_NLS_PARAMETERS}"));
        exec(db, QStringLiteral("{CALL ZELTA.PKG_ZELTA.SET_EMPRESA(:e)}"),
             {cli.value(QStringLiteral("company")).toDouble()});
        if (cli.isSet(QStringLiteral("no-station"))) return 0;
        // Parameters for the module; the password never goes into a table.
        const QList<QPair<QString, QString>> parametros{
            {QStringLiteral("SERVER NAME"), spec.database},
            {QStringLiteral("USER NAME"), spec.user},
            {QStringLiteral("DEFAULT COMPANY"), cli.value(QStringLiteral("company"))},
            {QStringLiteral("LANGUAGE"), cli.value(QStringLiteral("language"))},
        };
        int ordem = 1;
        for (const auto& [nome, valor] : parametros)
            exec(db,
                 QStringLiteral("INSERT INTO zelta.zelta_session (name, c_value, n_value) VALUES (?, ?, ?)"),
                 {QStringLiteral("*BDE*") + nome, valor, ordem++});
    } catch (const pa::Exception& e) {
        return falha(3, QStringLiteral("banco de dados indisponível: %1").arg(e.Message()));
    }

    const QString caminho =
        cli.isSet(QStringLiteral("module")) ? cli.value(QStringLiteral("module")) : pluginPadrao();
    QLibrary modulo(caminho);
    if (!modulo.load()) return falha(4, QStringLiteral("módulo não carregado: %1").arg(modulo.errorString()));
    auto dbSync = reinterpret_cast<DBSyncFn>(modulo.resolve("DBSync"));
    auto abrir = reinterpret_cast<AbrirFn>(modulo.resolve("Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<LibExitFn>(modulo.resolve("LibExit"));
    if (!dbSync || !abrir || !libExit)
        return falha(4, QStringLiteral("módulo sem os pontos de entrada: %1").arg(caminho));

    if (cli.isSet(QStringLiteral("quit-after"))) {
        const int ms = int(cli.value(QStringLiteral("quit-after")).toDouble() * 1000);
        QTimer::singleShot(ms, &app, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->close();
            QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        });
    }

    int codigo = 0;
    try {
        dbSync(nullptr, kHostConnection, nullptr);
        const bool modal = !cli.isSet(QStringLiteral("modeless"));
        abrir(nullptr, modal);
        if (!modal) app.exec();
    } catch (const std::exception& e) {
        codigo = falha(5, QString::fromUtf8(e.what()));
    }
    libExit();
    db = QSqlDatabase();
    pa::closeConnection(QString::fromLatin1(kHostConnection));
    return codigo;
}
