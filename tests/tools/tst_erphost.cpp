// The host program end to end: good runs open the station, bad settings end with one clear
// message and a non-zero exit code, never a crash.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TstErpHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failures_data();
    void failures();
    void headlessDemoRun();

private:
    struct Resultado {
        int codigo;
        QProcess::ExitStatus status;
        QString out, err;
    };
    Resultado rodar(const QString& ini, const QStringList& args);
    QTemporaryDir m_dir;
};

TstErpHost::Resultado TstErpHost::rodar(const QString& ini, const QStringList& args) {
    const QString cfg = m_dir.filePath("host.ini");
    QFile f(cfg);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(ini.arg(m_dir.path()).toUtf8());
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    p.setProcessEnvironment(env);
    p.start(PA_ERP_HOST, QStringList{"--config", cfg, "--headless"} + args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QProcess::CrashExit, "", "erp-host: did not end within two minutes"};
    }
    return {p.exitCode(), p.exitStatus(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TstErpHost::failures_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("unknown driver") << "[Database]\nDriver=QOCI\nName=x\nPassword=segredo-xyz\n"
                                    << QStringList{} << 2 << "Database/Driver deve ser QSQLITE ou QPSQL";
    QTest::newRow("no database name") << "[Database]\nDriver=QSQLITE\n"
                                      << QStringList{} << 2 << "Database/Name não configurado";
    QTest::newRow("unreachable server")
        << "[Database]\nDriver=QPSQL\nHost=127.0.0.1\nPort=1\nName=planta\nUser=zelta\nPassword=segredo-xyz\n"
        << QStringList{} << 3 << "banco de dados indisponível";
    QTest::newRow("database without the host objects") << "[Database]\nDriver=QSQLITE\nName=%1/vazio\n"
                                                       << QStringList{} << 3 << "banco de dados indisponível";
    QTest::newRow("missing module") << "[Database]\nDriver=QSQLITE\nName=%1/db\n"
                                    << QStringList{"--install-schema", "--module", "/nao/existe.so"} << 4
                                    << "módulo não carregado";
    QTest::newRow("not a module") << "[Database]\nDriver=QSQLITE\nName=%1/db\n"
                                  << QStringList{"--install-schema", "--module",
                                                 "/lib/x86_64-linux-gnu/libz.so.1"}
                                  << 4 << "módulo sem os pontos de entrada";
}

void TstErpHost::failures() {
    QFETCH(QString, ini);
    QFETCH(QStringList, args);
    QFETCH(int, codigo);
    QFETCH(QString, mensagem);
    const Resultado r = rodar(ini, args);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.codigo, codigo);
    const QStringList linhas = r.err.split('\n', Qt::SkipEmptyParts).filter("erp-host:");
    QCOMPARE(linhas.size(), 1);
    QVERIFY2(linhas.first().contains(mensagem), qPrintable(r.err));
    QVERIFY2(!r.err.contains("segredo-xyz") && !r.out.contains("segredo-xyz"), "the password was printed");
}

void TstErpHost::headlessDemoRun() {
    const Resultado r = rodar("[Database]\nDriver=QSQLITE\nName=%1/demo\nUser=ZELTA_DEMO\n",
                              {"--install-schema", "--demo", "--quit-after", "2"});
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.codigo == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains("Aguardando iniciar o processo..."), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TstErpHost)
#include "tst_erphost.moc"
