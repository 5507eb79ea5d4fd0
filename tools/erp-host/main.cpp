// A small ERP host: opens the plant database from its settings, leaves the module's session
// parameters, loads the module and drives its three entry points in order.
//
// Exit codes (README, "The host's exit codes"): 0 done; 2 a bad option or setting; 3 the database
// is unreachable, has no (or an incomplete) schema, or refuses the role password; 4 the module
// cannot be loaded; 5 the module failed.
#include "EH_ImpressaoEtiqueta.h"
#include "EH_Verificacao.h"
#include "P_Database.h"
#include "P_SenhaPapel.h"
#include "P_Settings.h"
#include "P_Sql.h"
#include "U_HostSql.h"
#include "U_NomeEstacao.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using DBSyncFn = void (*)(void*, const char*, void*);
using AbrirFn = void (*)(void*, bool);
using LibExitFn = void (*)();

const char* const kHostConnection = "erp_host";
const QString kMarcador = QStringLiteral("*BDE*");
// QTimer takes milliseconds in an int.
constexpr double kMaxQuitAfterSeconds = 2147483;

// Every failure is one line on standard error: a database's own text may run over several lines
// (PostgreSQL adds the statement and its context), and only its first says what went wrong.
int falha(int codigo, const QString& mensagem) {
    const QStringList linhas = mensagem.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString linha = linhas.isEmpty() ? mensagem : linhas.first().trimmed();
    std::fprintf(stderr, "erp-host: %s\n", linha.toUtf8().constData());
    return codigo;
}

void aviso(const QString& mensagem) {
    std::fprintf(stderr, "erp-host: %s\n", mensagem.toUtf8().constData());
}

struct Opcoes {
    QString config, module, schema;
    bool headless = false, modeless = false, installSchema = false, demo = false, noStation = false;
    bool check = false;
    QString printLabel;
    QString language, company, screenshot;
    std::optional<int> quitAfterMs;
    // The line to pick, the production date and whether to press start, as an operator would.
    std::optional<qlonglong> line;
    QDate date;
    bool start = false;
};

// The schema scripts: the installed ones beside the program (bin/../share), else the source tree's.
QString esquemaPadrao() {
    const QString instalado = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("../share/producao-automatizada/schema"));
    if (QFileInfo::exists(QDir(instalado).filePath(QStringLiteral("common"))))
        return QDir::cleanPath(instalado);
    return QStringLiteral(PA_SCHEMA_DIR);
}

// Reads the options. Returns an exit code when the program ends here: help shown, or a bad option.
std::optional<int> lerOpcoes(const QStringList& argumentos, Opcoes& op) {
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Host program of the automated production station module"));
    cli.addHelpOption();
    cli.addOption({QStringLiteral("config"), QStringLiteral("Settings file."), QStringLiteral("file")});
    cli.addOption({QStringLiteral("module"), QStringLiteral("Module library."), QStringLiteral("file")});
    cli.addOption({QStringLiteral("headless"),
                   QStringLiteral("Run without a display; messages go to stdout (the default when "
                                  "there is no display).")});
    cli.addOption({QStringLiteral("modeless"), QStringLiteral("Open the station without a modal loop.")});
    cli.addOption(
        {QStringLiteral("screenshot"),
         QStringLiteral("With --quit-after: save a picture of the station window (PNG) just before it "
                        "closes."),
         QStringLiteral("file")});
    cli.addOption({QStringLiteral("language"),
                   QStringLiteral("Interface language: 1 Portuguese, 2 Spanish, 3 English."),
                   QStringLiteral("n"), QStringLiteral("1")});
    cli.addOption({QStringLiteral("company"), QStringLiteral("Company of the host session (a code from 1)."),
                   QStringLiteral("code"), QStringLiteral("1")});
    cli.addOption({QStringLiteral("install-schema"), QStringLiteral("Create the host objects first.")});
    cli.addOption({QStringLiteral("demo"), QStringLiteral("With --install-schema: add the demo plant.")});
    cli.addOption({QStringLiteral("schema"), QStringLiteral("Folder of the schema scripts."),
                   QStringLiteral("dir"), esquemaPadrao()});
    cli.addOption({QStringLiteral("quit-after"),
                   QStringLiteral("Close every window after this many seconds (0 to 2147483)."),
                   QStringLiteral("s")});
    cli.addOption({QStringLiteral("no-station"), QStringLiteral("Stop after the database set-up.")});
    cli.addOption(
        {QStringLiteral("check"),
         QStringLiteral("Commissioning report: one line per check (OK or FAIL and what to do) of the "
                        "settings, the database, this station and, with --line, the line's equipment, "
                        "printer and label layouts (--line TODAS: every line). Changes nothing; exit 0 "
                        "only when every check passed.")});
    cli.addOption({QStringLiteral("print-label"),
                   QStringLiteral("Run one label batch from a label record in a JSON file, on this station's "
                                  "printer, and print its result; exit 0 only for a printed label."),
                   QStringLiteral("file")});
    cli.addOption({QStringLiteral("line"),
                   QStringLiteral("Pick this production line in the station (its id; 0 is \"TODAS\")."),
                   QStringLiteral("id")});
    cli.addOption({QStringLiteral("date"), QStringLiteral("Production date in the station (dd/mm/yyyy)."),
                   QStringLiteral("date")});
    cli.addOption({QStringLiteral("start"),
                   QStringLiteral("With --line: press the start button; --quit-after then stops the station "
                                  "as the stop button does and waits for its reading thread to end.")});

    if (!cli.parse(argumentos)) return falha(2, cli.errorText() + QStringLiteral(" (veja --help)"));
    if (cli.isSet(QStringLiteral("help")) || cli.isSet(QStringLiteral("help-all"))) {
        std::fputs(cli.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (!cli.positionalArguments().isEmpty())
        return falha(2, QStringLiteral("argumento inesperado: \"%1\" (o arquivo de configuração vai em "
                                       "--config; veja --help)")
                            .arg(cli.positionalArguments().first()));

    op.config = cli.value(QStringLiteral("config"));
    op.module = cli.value(QStringLiteral("module"));
    op.schema = cli.value(QStringLiteral("schema"));
    op.headless = cli.isSet(QStringLiteral("headless"));
    op.modeless = cli.isSet(QStringLiteral("modeless"));
    op.screenshot = cli.value(QStringLiteral("screenshot"));
    op.installSchema = cli.isSet(QStringLiteral("install-schema"));
    op.demo = cli.isSet(QStringLiteral("demo"));
    op.noStation = cli.isSet(QStringLiteral("no-station"));

    bool ok = false;
    op.language = cli.value(QStringLiteral("language")).trimmed();
    const int idioma = op.language.toInt(&ok);
    if (!ok || idioma < 1 || idioma > 3)
        return falha(2, QStringLiteral("--language: \"%1\" não é um idioma (1, 2 ou 3)").arg(op.language));
    op.company = cli.value(QStringLiteral("company")).trimmed();
    const qlonglong empresa = op.company.toLongLong(&ok);
    if (!ok || empresa < 1 || empresa > 999999999)
        return falha(2, QStringLiteral("--company: \"%1\" não é um código de empresa (um número inteiro a "
                                       "partir de 1)")
                            .arg(op.company));
    if (cli.isSet(QStringLiteral("quit-after"))) {
        const QString texto = cli.value(QStringLiteral("quit-after"));
        const double s = texto.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(s) || s < 0 || s > kMaxQuitAfterSeconds)
            return falha(2, QStringLiteral("--quit-after: \"%1\" não é um número de segundos de 0 a %2")
                                .arg(texto)
                                .arg(qlonglong(kMaxQuitAfterSeconds)));
        op.quitAfterMs = int(std::lround(s * 1000));
    }
    op.check = cli.isSet(QStringLiteral("check"));
    op.printLabel = cli.value(QStringLiteral("print-label"));
    if (op.check && !op.printLabel.isEmpty())
        return falha(2, QStringLiteral("--check e --print-label não vão juntos"));
    if (cli.isSet(QStringLiteral("line"))) {
        const QString texto = cli.value(QStringLiteral("line"));
        qlonglong linha = texto.trimmed().toLongLong(&ok);
        if (op.check && texto.trimmed().compare(QLatin1String("TODAS"), Qt::CaseInsensitive) == 0) {
            ok = true;
            linha = 0;
        }
        if (!ok || linha < 0)
            return falha(2,
                         QStringLiteral("--line: \"%1\" não é o código de uma linha de produção").arg(texto));
        op.line = linha;
    }
    if (cli.isSet(QStringLiteral("date"))) {
        const QString texto = cli.value(QStringLiteral("date")).trimmed();
        op.date = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
        if (!op.date.isValid()) op.date = QDate::fromString(texto, Qt::ISODate);
        if (!op.date.isValid())
            return falha(2, QStringLiteral("--date: \"%1\" não é uma data (dd/mm/aaaa)").arg(texto));
    }
    op.start = cli.isSet(QStringLiteral("start"));
    if (op.start && !op.line) return falha(2, QStringLiteral("--start: informe a linha com --line"));
    if (op.installSchema && !QFileInfo::exists(QDir(op.schema).filePath(QStringLiteral("common"))))
        return falha(2, QStringLiteral("--schema: %1 não contém os scripts do esquema (common/)")
                            .arg(QFileInfo(op.schema).absoluteFilePath()));
    return std::nullopt;
}

// Without a window system Qt aborts while it starts (it cannot load its platform plugin).
bool semDisplay() {
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A DISPLAY that names no display the station can open: Qt would abort while it starts. The X
// client library (the one Qt's own platform plugin uses) is asked, so that what is tried here is
// exactly what Qt will try. Empty when the display opens, or when there is nothing to ask.
QString displayInacessivel() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return {};
    const QByteArray plataforma = qgetenv("QT_QPA_PLATFORM");
    if (!plataforma.isEmpty() && !plataforma.startsWith("xcb")) return {};
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return {}; // no X client library: Qt's plugin will say what is missing
    using Conectar = void* (*)(const char*, int*);
    using TemErro = int (*)(void*);
    using Desconectar = void (*)(void*);
    const auto conectar = reinterpret_cast<Conectar>(::dlsym(xcb, "xcb_connect"));
    const auto temErro = reinterpret_cast<TemErro>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto desconectar = reinterpret_cast<Desconectar>(::dlsym(xcb, "xcb_disconnect"));
    QString problema;
    if (conectar && temErro && desconectar) {
        void* c = conectar(nullptr, nullptr);
        if (c && temErro(c) != 0)
            problema =
                QStringLiteral("o display \"%1\" não pôde ser aberto").arg(qEnvironmentVariable("DISPLAY"));
        if (c) desconectar(c);
    }
    ::dlclose(xcb);
    return problema;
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

QStringList colunaTexto(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) throw pa::EDatabaseError(q.lastError().text());
    QStringList valores;
    while (q.next())
        valores << q.value(0).toString();
    return valores;
}

QString pedirInstalacao(const QString& banco) {
    return QStringLiteral("%1: o banco não tem o esquema do sistema; execute com --install-schema")
        .arg(banco);
}

// An embedded database without the schema is told before it is opened: opening it would leave an
// empty file per schema behind.
QString esquemaAusenteSqlite(const pa::ConnectionSpec& spec) {
    const QDir pasta(spec.database);
    QStringList arquivos{QStringLiteral("main.db")};
    for (const QString& schema : pa::hostSchemas())
        arquivos << schema + QStringLiteral(".db");
    for (const QString& arquivo : std::as_const(arquivos))
        if (!QFileInfo(pasta.filePath(arquivo)).isFile())
            return pedirInstalacao(QFileInfo(spec.database).absoluteFilePath());
    return {};
}

// The installer records each script it applied; a database that misses one of this program's
// scripts lacks objects the module uses. Returns the problem in one line, empty when none.
QString esquemaIncompleto(QSqlDatabase& db, const QString& banco, const QString& raiz) {
    const pa::Dialect dialeto = pa::dialectOf(db);
    const QString catalogo =
        dialeto == pa::Dialect::PostgreSQL
            ? QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables WHERE tablename = 'schema_files' "
                             "AND schemaname = ANY (current_schemas(false))")
            : QStringLiteral(
                  "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = 'schema_files'");
    if (colunaTexto(db, catalogo).isEmpty()) return pedirInstalacao(banco);
    const QStringList aplicados = colunaTexto(db, QStringLiteral("SELECT file FROM schema_files"));
    const QSet<QString> registrados(aplicados.begin(), aplicados.end());
    for (const QString& pasta : {QStringLiteral("common"), pa::dialectName(dialeto)}) {
        const QDir dir(QDir(raiz).filePath(pasta));
        for (const QString& arquivo : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
            if (!registrados.contains(dir.dirName() + QLatin1Char('/') + arquivo))
                return QStringLiteral("%1: o esquema do banco está incompleto (falta %2/%3); execute com "
                                      "--install-schema")
                    .arg(banco, pasta, arquivo);
    }
    return {};
}

// The host's own session parameters for the module (the view keeps them to this session).
void apagarParametros(QSqlDatabase& db) {
    exec(db, QStringLiteral("DELETE FROM zelta.zelta_session WHERE name LIKE ?"),
         {kMarcador + QLatin1Char('%')});
}

// A start that fails after writing its parameters takes them back.
void descartarParametros(QSqlDatabase& db) {
    try {
        apagarParametros(db);
    } catch (const pa::Exception& e) {
        aviso(QStringLiteral("parâmetros da sessão não apagados: %1")
                  .arg(e.Message().section(QLatin1Char('\n'), 0, 0)));
    }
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
          dir.filePath(QStringLiteral("../../src/plugin/libProducaoAutomatizada.so")),
          dir.filePath(QStringLiteral(PA_MODULE_RELDIR "/libProducaoAutomatizada.so"))})
        if (QFileInfo::exists(candidato)) return QFileInfo(candidato).canonicalFilePath();
    return dir.filePath(QStringLiteral("libProducaoAutomatizada.so"));
}

QWidget* janelaEstacao() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_ProducaoAutomatizada") && w->isVisible()) return w;
    return nullptr;
}

// What an operator does at the station: once its window is up, pick the line and the date, and
// press start. The window's own controls are used, so the same code runs as with a person.
void operarEstacao(const Opcoes& op, const QString& descricaoLinha) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, op, descricaoLinha] {
        QWidget* estacao = janelaEstacao();
        if (!estacao) return;
        timer->stop();
        timer->deleteLater();
        if (op.date.isValid())
            if (auto* data = estacao->findChild<QDateEdit*>(QStringLiteral("cxDateEdit1")))
                data->setDate(op.date);
        if (op.line) {
            auto* lista = estacao->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
            const int i = lista ? lista->findText(descricaoLinha) : -1;
            if (i < 0) {
                aviso(QStringLiteral("--line: a linha \"%1\" não está na lista da estação")
                          .arg(descricaoLinha));
                return;
            }
            lista->setCurrentIndex(i);
        }
        if (op.start) {
            auto* botao = estacao->findChild<QPushButton*>(QStringLiteral("btnInicio"));
            if (!botao || !botao->isEnabled() || !botao->parentWidget()->isEnabled()) {
                aviso(QStringLiteral("--start: o botão Iniciar não está disponível"));
                return;
            }
            botao->click();
        }
    });
    timer->start();
}

// Stops a running station as its stop button does, then waits for the reading thread's end
// notice (the window's "leituraAtiva" property) before `depois` runs.
void pararEstacao(std::function<void()> depois) {
    QWidget* estacao = janelaEstacao();
    auto* botao = estacao ? estacao->findChild<QPushButton*>(QStringLiteral("btnInicio")) : nullptr;
    if (botao && botao->text() == QLatin1String("Parar")) botao->click();
    if (!estacao || !estacao->property("leituraAtiva").toBool()) {
        depois();
        return;
    }
    const QPointer<QWidget> janela(estacao);
    auto* espera = new QTimer(qApp);
    espera->setInterval(50);
    auto inicio = std::make_shared<QElapsedTimer>();
    inicio->start();
    QObject::connect(espera, &QTimer::timeout, espera, [espera, janela, inicio, depois] {
        if (janela && janela->property("leituraAtiva").toBool() && inicio->elapsed() < 60000) return;
        if (janela && janela->property("leituraAtiva").toBool())
            aviso(QStringLiteral("a leitura da estação não terminou em 60 s"));
        espera->stop();
        espera->deleteLater();
        depois();
    });
    espera->start();
}

// Which station's parameters and which user's lines the module will look up, said once at start:
// a name or a user without rows shows otherwise only as a station without parameters or an
// empty line list.
void informarEstacaoEUsuario(QSqlDatabase& db) {
    const auto [nome, origem] = NomeEstacaoComOrigem();
    std::printf("erp-host: estação \"%s\" (%s)\n", nome.toUtf8().constData(), origem.toUtf8().constData());
    std::fflush(stdout);
    QSqlQuery q(db);
    const QString sql = QStringLiteral("SELECT TRIM({USER}) AS usuario, (SELECT COUNT(*) FROM "
                                       "zelta_pcp.usuario_linha_producao ul WHERE ul.usuario = TRIM({USER})) "
                                       "AS linhas FROM dual");
    if (!q.exec(pa::renderSql(sql, pa::dialectOf(db))) || !q.next())
        throw pa::EDatabaseError(q.lastError().text());
    if (q.value(1).toLongLong() == 0)
        aviso(QStringLiteral("o usuário \"%1\" (Database/User) não tem linhas em "
                             "zelta_pcp.usuario_linha_producao: a estação não listará nenhuma linha")
                  .arg(q.value(0).toString()));
}

// SIGTERM's handler only writes to a pipe the event loop watches.
int g_sinal[2] = {-1, -1};

void aoSinalTermino(int) {
    const int erro = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_sinal[1], &c, 1);
    errno = erro;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("pa.*.debug=false"));
    Opcoes op;
    {
        // Options and settings are read before anything needs a display, so that --help, a bad
        // option and a bad setting end with their own message on any machine.
        QCoreApplication previa(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("erp-host"));
        if (const std::optional<int> fim = lerOpcoes(QCoreApplication::arguments(), op)) return *fim;
        // The module reads the same file: it finds it through the environment.
        const QString cfg =
            QFileInfo(op.config.isEmpty() ? pa::settingsFilePath() : op.config).absoluteFilePath();
        qputenv("PRODUCAO_AUTOMATIZADA_CONFIG", cfg.toLocal8Bit());
        pa::reloadSettings();
        if (const QString problema = pa::settingsProblem(); !problema.isEmpty() && !op.check)
            return falha(2, problema);
        // Neither the report nor a label batch opens a window.
        if (op.check || !op.printLabel.isEmpty()) op.headless = true;
    }
    if (!op.headless && semDisplay()) {
        aviso(
            QStringLiteral("sem display (DISPLAY e WAYLAND_DISPLAY vazios): executando sem janelas, como com "
                           "--headless"));
        op.headless = true;
    }
    if (!op.headless) {
        if (const QString problema = displayInacessivel(); !problema.isEmpty()) {
            aviso(problema + QStringLiteral(": executando sem janelas, como com --headless"));
            op.headless = true;
        }
    }
    if (op.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("PRODUCAO_AUTOMATIZADA_HEADLESS", "1");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("erp-host"));
    pa::reloadSettings();
    if (op.headless) pa::setHeadless(true);
    if (op.check) return erphost::Verificar({op.schema, op.company.toDouble(), op.line});

    const pa::ConnectionSpec spec = pa::ConnectionSpec::fromSettings();
    const QString banco =
        spec.driver == QLatin1String("QSQLITE") ? QFileInfo(spec.database).absoluteFilePath() : spec.database;
    if (!op.installSchema && spec.driver == QLatin1String("QSQLITE"))
        if (const QString problema = esquemaAusenteSqlite(spec); !problema.isEmpty())
            return falha(3, problema);

    QSqlDatabase db;
    QString descricaoLinha;
    try {
        db = pa::openConnection(QString::fromLatin1(kHostConnection), spec);
        if (op.installSchema) {
            pa::installHostSchema(db, op.schema);
            if (op.demo) {
                pa::installSchema(db, {QDir(op.schema).filePath(QStringLiteral("demo"))});
                exec(db,
                     QStringLiteral("UPDATE zelta_fis.empresa SET logotipo = ? WHERE codigo_empresa = 1 AND "
                                    "logotipo IS NULL"),
                     {logotipoDemo()});
            }
            // A plant installed afresh opens with the settings' role password, with no further step.
            if (pa::installRolePassword(db, QStringLiteral("ZELTA_USER"),
                                        pa::setting(QLatin1String(pa::settings::kDbRolePassword)).toString()))
                aviso(QStringLiteral("papel ZELTA_USER: senha definida com Database/RolePassword"));
        } else if (const QString problema = esquemaIncompleto(db, banco, op.schema); !problema.isEmpty()) {
            return falha(3, problema);
        }
    } catch (const pa::Exception& e) {
        return falha(3, QStringLiteral("banco de dados indisponível: %1").arg(e.Message()));
    }
    // The module's own connections (worker threads) enable the role with this password: a wrong one
    // is told now, not when the first worker starts.
    try {
        exec(db, hostsql::kSetRole,
             {QStringLiteral("ZELTA_USER"),
              pa::setting(QLatin1String(pa::settings::kDbRolePassword)).toString()});
    } catch (const pa::Exception& e) {
        return falha(3, QStringLiteral("Database/RolePassword recusada pelo banco: %1").arg(e.Message()));
    }
    try {
        // The host's own session: its company and language settings.
        exec(db, hostsql::kSetNlsParameters);
        exec(db, hostsql::kSetEmpresa, {op.company.toDouble()});
        if (op.noStation) return 0;
        if (!op.printLabel.isEmpty())
            return erphost::ImprimirEtiqueta(op.printLabel, QString::fromLatin1(kHostConnection),
                                             op.company.toDouble());
        informarEstacaoEUsuario(db);
        if (op.line && *op.line != 0) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("SELECT descricao FROM zelta_pcp.linha_producao WHERE id_linha_producao = ?"));
            q.addBindValue(double(*op.line));
            if (!q.exec()) throw pa::EDatabaseError(q.lastError().text());
            if (!q.next()) return falha(2, QStringLiteral("--line: a linha %1 não existe").arg(*op.line));
            descricaoLinha = q.value(0).toString();
        } else if (op.line) {
            descricaoLinha = QStringLiteral("TODAS");
        }
        // Parameters for the module; the password never goes into a table. Rows an earlier
        // session of this id left behind go first, and all are written or none.
        const QList<QPair<QString, QString>> parametros{
            {QStringLiteral("SERVER NAME"), spec.database},
            {QStringLiteral("USER NAME"), spec.user},
            {QStringLiteral("DEFAULT COMPANY"), op.company},
            {QStringLiteral("LANGUAGE"), op.language},
        };
        if (!db.transaction()) throw pa::EDatabaseError(db.lastError().text());
        try {
            apagarParametros(db);
            int ordem = 1;
            for (const auto& [nome, valor] : parametros)
                exec(db,
                     QStringLiteral(
                         "INSERT INTO zelta.zelta_session (name, c_value, n_value) VALUES (?, ?, ?)"),
                     {kMarcador + nome, valor, ordem++});
            if (!db.commit()) throw pa::EDatabaseError(db.lastError().text());
        } catch (...) {
            db.rollback();
            throw;
        }
    } catch (const pa::Exception& e) {
        return falha(3, QStringLiteral("banco de dados indisponível: %1").arg(e.Message()));
    }

    const QString caminho = op.module.isEmpty() ? pluginPadrao() : op.module;
    QLibrary modulo(caminho);
    if (!modulo.load()) {
        descartarParametros(db);
        return falha(4, QStringLiteral("módulo não carregado: %1").arg(modulo.errorString()));
    }
    auto dbSync = reinterpret_cast<DBSyncFn>(modulo.resolve("DBSync"));
    auto abrir = reinterpret_cast<AbrirFn>(modulo.resolve("Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<LibExitFn>(modulo.resolve("LibExit"));
    if (!dbSync || !abrir || !libExit) {
        descartarParametros(db);
        return falha(4, QStringLiteral("módulo sem os pontos de entrada: %1").arg(caminho));
    }

    if (op.line || op.date.isValid()) operarEstacao(op, descricaoLinha);
    if (op.quitAfterMs) {
        QTimer::singleShot(*op.quitAfterMs, &app, [screenshot = op.screenshot] {
            if (!screenshot.isEmpty()) {
                QWidget* estacao = janelaEstacao();
                if (!estacao || !estacao->grab().save(screenshot, "PNG"))
                    aviso(QStringLiteral("--screenshot: a janela da estação não foi salva em %1")
                              .arg(screenshot));
            }
            pararEstacao([] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible()) w->close();
                QTimer::singleShot(200, qApp, &QCoreApplication::quit);
            });
        });
    }

    // SIGTERM ends the session as --quit-after does: the station stops, its threads end and the
    // module is unloaded through LibExit.
    if (::pipe2(g_sinal, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notificador = new QSocketNotifier(g_sinal[0], QSocketNotifier::Read, &app);
        QObject::connect(notificador, &QSocketNotifier::activated, &app, [notificador] {
            char lido[16];
            while (::read(g_sinal[0], lido, sizeof lido) > 0) {
            }
            notificador->setEnabled(false);
            pararEstacao([] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible()) w->close();
                QTimer::singleShot(200, qApp, &QCoreApplication::quit);
            });
        });
        struct sigaction acao {};
        acao.sa_handler = aoSinalTermino;
        sigemptyset(&acao.sa_mask);
        ::sigaction(SIGTERM, &acao, nullptr);
    }

    int codigo = 0;
    try {
        dbSync(nullptr, kHostConnection, nullptr);
    } catch (const std::exception& e) {
        // DBSync consumes the rows only once it has read them all.
        descartarParametros(db);
        codigo = falha(5, QString::fromUtf8(e.what()));
    }
    if (codigo == 0) {
        try {
            const bool modal = !op.modeless;
            abrir(nullptr, modal);
            if (!modal) app.exec();
        } catch (const std::exception& e) {
            codigo = falha(5, QString::fromUtf8(e.what()));
        }
    }
    libExit();
    db = QSqlDatabase();
    pa::closeConnection(QString::fromLatin1(kHostConnection));
    return codigo;
}
