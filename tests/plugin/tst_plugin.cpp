// The module as the host sees it: loaded with QLibrary, driven through its three entry points.
#include "P_Query.h"
#include "PaTestDb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace pa;

namespace {
using DBSyncFn = void (*)(void*, const char*, void*);
using AbrirFn = void (*)(void*, bool);
using LibExitFn = void (*)();

// Compared whole with the text of the box that comes up, so it must match the module's wording
// letter for letter. The bytes are UTF-8 and go through fromUtf8 before the comparison.
const char* const kAviso = "Data/hora do servidor é muito diferente do computador local.";

// Closes every modal window that comes up and remembers what it was.
class Fechador : public QObject {
public:
    // In order of appearance: "box:" plus the text for a message box, the object name for any
    // other dialog.
    QStringList vistos;
    Fechador() {
        m_timer.setInterval(30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // The timer ticks every 30 ms, so a window still closing would be seen again;
            // remembering the last one records and answers it once.
            if (!w || w == m_ultimo) return;
            m_ultimo = w;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                vistos << "box:" + box->text();
                // A box without an OK button is rejected instead, so the modal loop that shows it
                // still returns.
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                vistos << w->objectName();
                d->reject();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    // A QPointer turns null when the window is destroyed, so a later window allocated at the same
    // address still counts as new.
    QPointer<QWidget> m_ultimo;
};

// Adds one session row; `ordem` goes to n_value, which decides the order in which the module lists
// its parameters. A failed insert marks the test as failed but returns only from this helper.
void sessao(const QString& conn, const QString& nome, const QString& valor, double ordem) {
    QSqlQuery q(QSqlDatabase::database(conn, false));
    q.prepare("INSERT INTO zelta.zelta_session (name, c_value, n_value) VALUES (?, ?, ?)");
    q.addBindValue(nome);
    q.addBindValue(valor);
    q.addBindValue(ordem);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

QStringList linhasSessao(const QString& conn) {
    QSqlQuery q(QSqlDatabase::database(conn, false));
    q.exec("SELECT name FROM zelta.zelta_session ORDER BY name");
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Finds the module's data module through the object tree under the application, since the library
// exports nothing that returns it. Null when the module's root object or the data module is
// absent, which is how a test sees that LibExit took it down.
QObject* moduloDataModule() {
    QObject* app = qApp->findChild<QObject*>("ProducaoAutomatizada", Qt::FindDirectChildrenOnly);
    return app ? app->findChild<QObject*>("DataModule_Library") : nullptr;
}

// Returns within the first 150 ms or so of a second. The clock rows sit exactly on the limit: if
// the second turned between the two clock readings, a difference of 10800 could be read as 10801
// and flip the result.
void esperarInicioDeSegundo() {
    while (QTime::currentTime().msec() > 150)
        QThread::msleep(5);
}
} // namespace

class TstPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void exportsExactlyThreeEntryPoints();
    void dbSyncConsumesSessionRows_data() { test::addDialectRows(); }
    void dbSyncConsumesSessionRows();
    void dbSyncFailureReachesTheHost();
    void language_data();
    void language();
    void clockCheck_data();
    void clockCheck();
    void modelessOpenNeverComparesClocksAndOutlivesLibExit_data() { test::addDialectRows(); }
    void modelessOpenNeverComparesClocksAndOutlivesLibExit();

private:
    QLibrary m_lib;
    DBSyncFn m_dbSync = nullptr;
    AbrirFn m_abrir = nullptr;
    LibExitFn m_libExit = nullptr;
};

void TstPlugin::initTestCase() {
    // Real message boxes, so that the warning can be seen and answered here.
    qputenv("PRODUCAO_AUTOMATIZADA_HEADLESS", "0");
    m_lib.setFileName(PA_PLUGIN_PATH);
    QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
    m_dbSync = reinterpret_cast<DBSyncFn>(m_lib.resolve("DBSync"));
    m_abrir = reinterpret_cast<AbrirFn>(m_lib.resolve("Ex_F_ProducaoAutomatizada"));
    m_libExit = reinterpret_cast<LibExitFn>(m_lib.resolve("LibExit"));
    QVERIFY(m_dbSync && m_abrir && m_libExit);
}

// Covers tests that end without LibExit, such as language(). After tests that already called it,
// this is a second call in a row, which the module has to accept.
void TstPlugin::cleanupTestCase() {
    m_libExit();
}

// Reads the library's dynamic symbol table with nm. The name is the last field of each line, and
// sorting makes the comparison independent of nm's order; one extra exported symbol fails the
// test.
void TstPlugin::exportsExactlyThreeEntryPoints() {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", PA_PLUGIN_PATH});
    QVERIFY(nm.waitForFinished(30000));
    QStringList nomes;
    for (const QString& linha : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        nomes << linha.section(' ', -1);
    nomes.sort();
    QCOMPARE(nomes, (QStringList{"DBSync", "Ex_F_ProducaoAutomatizada", "LibExit"}));
}

void TstPlugin::dbSyncConsumesSessionRows() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    const QString c = t->connectionName;
    // Inserted out of order on purpose: n_value gives SERVER NAME (10), LANGUAGE (20), then
    // "primeiro" (30) before "segundo" (40). Both DUPLICADO rows must be kept.
    sessao(c, "*BDE*DUPLICADO", "segundo", 40);
    sessao(c, "*BDE*SERVER NAME", "PLANTA", 10);
    sessao(c, "*BDE*DUPLICADO", "primeiro", 30);
    sessao(c, "*BDE*LANGUAGE", "3", 20);
    sessao(c, "*BDE*USER*BDE*", "zelta", 50);
    sessao(c, "*BDE*PASSWORD", "segredo", 60);
    sessao(c, "OUTRO_MODULO", "fica", 1);
    m_dbSync(nullptr, c.toUtf8().constData(), nullptr);
    // Only the *BDE* rows are consumed; another module's row stays, even with the lowest n_value.
    QCOMPARE(linhasSessao(c), QStringList{"OUTRO_MODULO"});
    QObject* dm = moduloDataModule();
    QVERIFY(dm);
    // The *BDE* marks are stripped at both ends, so "*BDE*USER*BDE*" becomes USER, and the
    // password shows only as asterisks.
    QCOMPARE(dm->property("parametros").toStringList(),
             (QStringList{"SERVER NAME=PLANTA", "LANGUAGE=3", "DUPLICADO=primeiro", "DUPLICADO=segundo",
                          "USER=zelta", "PASSWORD=*****"}));
    QCOMPARE(dm->property("idiomaAtivo").toInt(), 3);
    QCOMPARE(dm->property("conexao").toString(), c);

    // Nothing left: an empty parameter list and the first language.
    m_dbSync(nullptr, c.toUtf8().constData(), nullptr);
    // The same `dm` is read after the second DBSync, so a repeated sync must refresh the data
    // module rather than replace it. After LibExit the pointer is no longer used; the object is
    // looked up afresh.
    QCOMPARE(dm->property("parametros").toStringList(), QStringList());
    QCOMPARE(dm->property("idiomaAtivo").toInt(), 1);
    m_libExit();
    QVERIFY(!moduloDataModule());
    // The host's connection survives the module.
    QSqlQuery q(QSqlDatabase::database(c, false));
    QVERIFY(q.exec("SELECT dummy FROM dual"));
    QVERIFY(q.next());
}

void TstPlugin::dbSyncFailureReachesTheHost() {
    // A handle whose database has no session table: the failure goes back to the host.
    QTemporaryDir dir;
    ConnectionSpec spec;
    spec.driver = "QSQLITE";
    spec.database = dir.path();
    openConnection("host_sem_tabelas", spec);
    // Stays empty if nothing is thrown, so the check below fails for a missing exception as well
    // as for a message that doesn't name the table.
    QString mensagem;
    try {
        m_dbSync(nullptr, "host_sem_tabelas", nullptr);
    } catch (const std::exception& e) {
        mensagem = QString::fromUtf8(e.what());
    }
    QVERIFY2(mensagem.contains("zelta_session"), qPrintable(mensagem));
    closeConnection("host_sem_tabelas");
}

void TstPlugin::language_data() {
    QTest::addColumn<QString>("valor"); // "-" = no LANGUAGE row
    QTest::addColumn<int>("idioma");
    QTest::newRow("missing") << "-" << 1;
    QTest::newRow("portuguese") << "1" << 1;
    QTest::newRow("spanish") << "2" << 2;
    QTest::newRow("english") << "3" << 3;
    QTest::newRow("not a number") << "ingles" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("out of range") << "7" << 1;
}

void TstPlugin::language() {
    QFETCH(QString, valor);
    QFETCH(int, idioma);
    // Each row gets a new database but no LibExit in between, so the module carries over from the
    // previous row. "not a number" follows "english", so its 1 also shows that the earlier 3 was
    // not kept.
    auto t = test::createSqlite(false);
    if (valor != "-") sessao(t->connectionName, "*BDE*LANGUAGE", valor, 1);
    m_dbSync(nullptr, t->connectionName.toUtf8().constData(), nullptr);
    QCOMPARE(moduloDataModule()->property("idiomaAtivo").toInt(), idioma);
}

void TstPlugin::clockCheck_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<int>("adiante"); // seconds the server's clock is ahead of the local one
    QTest::addColumn<bool>("aviso");
    for (const char* db : {"sqlite", "postgres"}) {
        // PostgreSQL zones are whole minutes, so its step past the limit is a minute.
        const int passo = qstrcmp(db, "sqlite") == 0 ? 1 : 60;
        // The limit is three hours inclusive, in both directions: 10800 passes, while 10801 on
        // SQLite or 10860 on PostgreSQL warns.
        QTest::addRow("%s same time", db) << db << 0 << false;
        QTest::addRow("%s three hours ahead", db) << db << 10800 << false;
        QTest::addRow("%s three hours behind", db) << db << -10800 << false;
        QTest::addRow("%s a step more", db) << db << 10800 + passo << true;
        QTest::addRow("%s three hours behind and a step", db) << db << -10800 - passo << true;
        QTest::addRow("%s five hours behind", db) << db << -18000 << true;
    }
}

void TstPlugin::clockCheck() {
    QFETCH(QString, db);
    QFETCH(int, adiante);
    QFETCH(bool, aviso);
    PA_OPEN_TEST_DB(t, db, true);
    ConnectionSpec spec = t->spec;
    // Shifts the server's clock through its time zone, in seconds from UTC. With a local offset of
    // -10800 and `adiante` 10800 the zone is 0, so the server reads three hours ahead.
    spec.timeZone = QString::number(QDateTime::currentDateTime().offsetFromUtc() + adiante);
    const QString host = "host_relogio_" + db;
    openConnection(host, spec);
    m_dbSync(nullptr, host.toUtf8().constData(), nullptr);
    // Must exist before the modal open, which blocks until its window closes; the timer fires
    // inside that nested event loop.
    Fechador fechador;
    esperarInicioDeSegundo();
    m_abrir(nullptr, true);
    // Exact lists: with the warning the form never comes up, and without it the form is the only
    // modal window.
    if (aviso)
        QCOMPARE(fechador.vistos, QStringList{QString("box:") + QString::fromUtf8(kAviso)});
    else
        QCOMPARE(fechador.vistos, QStringList{"F_ProducaoAutomatizada"});
    // The modal form never outlives the call.
    const auto restantes = QApplication::topLevelWidgets();
    for (QWidget* w : restantes)
        QVERIFY(w->objectName() != "F_ProducaoAutomatizada");
    m_libExit();
    closeConnection(host);
}

void TstPlugin::modelessOpenNeverComparesClocksAndOutlivesLibExit() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(t, db, true);
    ConnectionSpec spec = t->spec;
    // Five hours behind, a difference that makes the modal open warn in clockCheck, so silence
    // here shows that the clocks are not compared.
    spec.timeZone = QString::number(QDateTime::currentDateTime().offsetFromUtc() - 5 * 3600);
    const QString host = "host_naomodal_" + db;
    openConnection(host, spec);
    m_dbSync(nullptr, host.toUtf8().constData(), nullptr);
    Fechador fechador;
    m_abrir(nullptr, false);
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "F_ProducaoAutomatizada" && w->isVisible()) form = w;
    QVERIFY(form);
    // Gives the 30 ms timer a few ticks to catch a box that comes up late.
    QTest::qWait(100);
    QVERIFY(fechador.vistos.isEmpty());
    m_libExit();
    QPointer<QWidget> vivo(form);
    QVERIFY(vivo);
    QVERIFY(vivo->isVisible());
    vivo->close(); // frees itself
    // The deletion may wait for the event loop, which this check keeps running. The host's
    // connection is closed only once the form has gone.
    QTRY_VERIFY(!vivo);
    closeConnection(host);
}

QTEST_MAIN(TstPlugin)
#include "tst_plugin.moc"
