// Station peripherals against real parts: pseudo-terminals for the serial scale and reader, a
// loopback socket for the network scale, SQLite and PostgreSQL for the parameter rows.
#include "C_ComDataPacket.h"
#include "P_Dialogs.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "PtyPar.h"
#include "Rotinas.h"
#include "U_RotinaBalanca.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

// Drives the station's peripheral routines through Qt Test and checks what reaches the device, the
// message list and the database. One temporary folder carries the whole run: its settings file
// maps COM names to symlinks, so a test links a pseudo-terminal to a COM number and then
// configures a port by that name. Messages the routines would show are caught by a hook into a
// shared list, which is emptied along with the links before each test function and data row. Tests
// with a matching data slot fetch their inputs and expected results from it. Database tests open
// their base first, since the query helpers rely on that connection.
Q_DECLARE_METATYPE(TParidadePeriferico)
Q_DECLARE_METATYPE(TControleFluxo)

namespace {

// Messages caught during the current test, in order, each as title, a bar and text. A test that
// expects silence checks that the list is empty; one that expects a warning compares the whole
// list, so a repeated message also fails.
QStringList g_caixas;
// Installed as the message hook for the whole run, so a routine that would show a box only adds an
// entry here and the test goes on without a user.
void capturar(const QString& titulo, const QString& texto) {
    g_caixas << titulo + QLatin1Char('|') + texto;
}

// Builds an expected entry in the same title, bar and text layout that the hook stores, so both
// sides can be compared as plain strings.
QString advertencia(const QString& texto) {
    return pa::kTituloAdvertencia + QLatin1Char('|') + texto;
}

// The quoted name is the one written in the parameters, such as COM9, not the device path it maps
// to. A network scale puts its address and TCP port in the same place.
QString textoPortaInexistente(const QString& porta) {
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
        .arg(porta);
}

// Marks the record as parameterised, which makes the routines use its values and not PORT.INI.
// Scale and reader both get 9600 baud, 8 data bits and 1 stop bit; parity and flow control keep
// the record's initial values, so tests that care about them set them afterwards.
TParametrizacaoPeriferico registroSerial(const QString& balanca, const QString& leitor = QString()) {
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacao = balanca;
    p.BitsSegundos = 9600;
    p.BitsDados = 8;
    p.BitsParada = 1;
    p.PortaComunicacaoLeitor = leitor;
    p.BitsSegundosLeitor = 9600;
    p.BitsDadosLeitor = 8;
    p.BitsParadaLeitor = 1;
    return p;
}

// Needs the database the test opened with PA_OPEN_TEST_DB, because the query names no connection
// itself.
void exec(const QString& sql) {
    pa::TQuery q;
    q.SQL.SetText(sql);
    q.ExecSQL();
}

// Reads the port stored for a scale item straight from the table, so a test can tell a value
// written to the database from one only changed in the record in memory.
QString portaNoBanco(double item) {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral(
        "SELECT porta FROM zelta_pcp.parametro_balanca_item WHERE id_parametro_balanca_item = :ID"));
    q.ParamByName(QStringLiteral("ID")).setAsFloat(item);
    q.Open();
    return q.FieldByName(QStringLiteral("porta")).AsString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs a slot with the one of
// the same name ending in _data, calling it once per row. Renaming one of a pair therefore breaks
// the link between them.
class TstRotinas : public QObject {
    Q_OBJECT
private slots:
    // Qt Test gives these three names a special role: the first runs once before the tests, init
    // before each test function and each data row, and the last once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void textos_data();
    void textos();
    void caminhoPortaSerial_data();
    void caminhoPortaSerial();
    void textoParaNumero_data();
    void textoParaNumero();
    void pastaTemporaria();
    void pastaTemporariaAlheia_data();
    void pastaTemporariaAlheia();
    void limiteDescritores();

    void configuracaoSerial_data();
    void configuracaoSerial();
    void portaOcupadaOuInexistente_data();
    void portaOcupadaOuInexistente();
    void dispositivoDesconhecido();
    void pacoteDoLeitorPelaPty();
    void pacoteDaBalancaPelaPty();
    void portIniIdaEVolta();
    void semParametrosUsaPortIni();

    void balancaDeRede();
    void socketIndisponivel();
    void fecharServidor();

    void carregarParametrizacao_data();
    void carregarParametrizacao();
    void carregarDemo_data();
    void carregarDemo();
    void detectarPortaSerial_data();
    void detectarPortaSerial();
    void detectarSemBalanca();

private:
    // COMn is mapped to a symlink in this folder, so tests choose which pty answers as which COM.
    void ligarCom(int n, const PtyPar& pty);
    // Removes the COM links left by earlier tests, so that an unlinked COM name really has nothing
    // behind it.
    void desligarComs();

    // Holds the settings file, the COM links and the temporary folders of the tests, and deletes
    // them when the test object is destroyed.
    QTemporaryDir m_dir;
    // Folder of the COM links, inside the temporary folder; set once in initTestCase and used by
    // both link helpers.
    QString m_portas;
};

// Has to succeed before the tests make sense: without these settings the COM names would resolve
// to real devices of the machine.
void TstRotinas::initTestCase() {
    QVERIFY(m_dir.isValid());
    qputenv("PRODUCAO_AUTOMATIZADA_CONFIG", QFile::encodeName(m_dir.filePath(QStringLiteral("pa.ini"))));
    // The variable must be set before this reload; otherwise the settings written below would go
    // to the configuration that was loaded before.
    pa::reloadSettings();
    m_portas = m_dir.filePath(QStringLiteral("portas"));
    QVERIFY(QDir().mkpath(m_portas));
    // The number of the COM name replaces {n}, so COM7 becomes ttyCOM7 in the links folder, the
    // very name that ligarCom creates.
    pa::setSetting(QString::fromLatin1(pa::settings::kComPortMap), m_portas + QStringLiteral("/ttyCOM{n}"));
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), m_dir.filePath(QStringLiteral("temp")));
    // Number conversion depends on the default locale, so it is fixed here and does not follow the
    // machine. A test that changes it has to put this one back.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    pa::setMessageHook(capturar);
}

// Runs between data rows too, so a message or a COM link from one row cannot decide the result of
// the next.
void TstRotinas::init() {
    g_caixas.clear();
    desligarComs();
}

void TstRotinas::cleanupTestCase() {
    pa::setMessageHook(nullptr);
    desligarComs();
}

// Makes COMn answer through the given pseudo-terminal, which has to outlive the use of the link. A
// failed QVERIFY in here returns from this helper only; the calling test is marked as failed but
// carries on.
void TstRotinas::ligarCom(int n, const PtyPar& pty) {
    const QString link = m_portas + QStringLiteral("/ttyCOM%1").arg(n);
    // QFile::link does not replace an existing name, so an older link for the same number has to
    // go first.
    QFile::remove(link);
    QVERIFY(QFile::link(pty.caminho(), link));
}

void TstRotinas::desligarComs() {
    // The links point to character devices, not regular files, and become dangling once their
    // pseudo-terminal is gone. QDir::System is what makes the listing include both kinds.
    QDir d(m_portas);
    for (const QString& f : d.entryList(QDir::System | QDir::Files))
        d.remove(f);
}

// Each text goes to both parsers, so a row checks one meaning and the other parser's fallback.
// "Hardware" is a flow control but no parity, hence ppEspaco; "par" is a parity but no flow
// control, hence cfNenhum.
void TstRotinas::textos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<TParidadePeriferico>("paridade");
    QTest::addColumn<TControleFluxo>("fluxo");
    QTest::newRow("nenhum") << "Nenhum" << ppNenhum << cfNenhum;
    QTest::newRow("par / hardware") << "par" << ppPar << cfNenhum;
    QTest::newRow("ímpar minúsculo") << QStringLiteral("ímpar") << ppImpar << cfNenhum;
    QTest::newRow("marca") << "MARCA" << ppMarca << cfNenhum;
    // Letter case does not matter but the accent does: without it the text is unknown and falls
    // back to ppEspaco, not to ppNenhum.
    QTest::newRow("impar sem acento") << "IMPAR" << ppEspaco << cfNenhum;
    QTest::newRow("vazio") << "" << ppEspaco << cfNenhum;
    QTest::newRow("hardware") << "Hardware" << ppEspaco << cfHardware;
    QTest::newRow("software") << "software" << ppEspaco << cfSoftware;
}

void TstRotinas::textos() {
    QFETCH(QString, texto);
    QFETCH(TParidadePeriferico, paridade);
    QFETCH(TControleFluxo, fluxo);
    QCOMPARE(ParidadeDeTexto(texto), paridade);
    QCOMPARE(ControleFluxoDeTexto(texto), fluxo);
}

// Covers both placeholders of the pattern: {n} takes the COM number and {n-1} the number less one,
// so COM3 gives ttyS2 and com12 gives ttyUSB11. Names that are not COM ports ignore the pattern.
void TstRotinas::caminhoPortaSerial_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("padrao");
    QTest::addColumn<QString>("caminho");
    QTest::newRow("COM3 padrao") << "COM3"
                                 << "/dev/ttyS{n-1}"
                                 << "/dev/ttyS2";
    QTest::newRow("com12 minusculo") << "com12"
                                     << "/dev/ttyUSB{n-1}"
                                     << "/dev/ttyUSB11";
    QTest::newRow("COM7 por n") << "COM7"
                                << "/tmp/x/ttyCOM{n}"
                                << "/tmp/x/ttyCOM7";
    QTest::newRow("caminho") << "/dev/pts/4"
                             << "/dev/ttyS{n-1}"
                             << "/dev/pts/4";
    QTest::newRow("nome de dispositivo") << "ttyUSB0"
                                         << "/dev/ttyS{n-1}"
                                         << "/dev/ttyUSB0";
    // COM numbers start at 1. Zero would turn {n-1} into -1, so the name is treated like a plain
    // device name and only gets the /dev/ prefix.
    QTest::newRow("COM0 nao e porta COM") << "COM0"
                                          << "/dev/ttyS{n-1}"
                                          << "/dev/COM0";
    // No name must stay no path; a bare "/dev/" would look like a configured port.
    QTest::newRow("vazio") << ""
                           << "/dev/ttyS{n-1}"
                           << "";
}

void TstRotinas::caminhoPortaSerial() {
    QFETCH(QString, nome);
    QFETCH(QString, padrao);
    QFETCH(QString, caminho);
    // The pattern is passed explicitly here, so the mapping set in initTestCase plays no part.
    // Elsewhere the one-argument call uses that mapping.
    QCOMPARE(CaminhoPortaSerial(nome, padrao), caminho);
}

// The expected -1 is the fallback the test passes in, returned when any part of the text is not a
// number: "12x" gives -1 and not 12. Leading zeros and the locale's group separators are accepted.
void TstRotinas::textoParaNumero_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("numero");
    QTest::newRow("caixa com zeros") << "pt_BR"
                                     << "0000123456" << 123456.0;
    QTest::newRow("milhar e decimal") << "pt_BR"
                                      << "1.234,5" << 1234.5;
    QTest::newRow("letra") << "pt_BR"
                           << "00001A3456" << -1.0;
    QTest::newRow("vazio") << "pt_BR"
                           << "" << -1.0;
    // With a point as decimal separator digit strings still convert (box numbers).
    QTest::newRow("caixa en_US") << "en_US"
                                 << "0000123456" << 123456.0;
    QTest::newRow("milhar en_US") << "en_US"
                                  << "1,234.5" << 1234.5;
    QTest::newRow("letra en_US") << "en_US"
                                 << "12x" << -1.0;
}

void TstRotinas::textoParaNumero() {
    QFETCH(QString, locale);
    QFETCH(QString, texto);
    QFETCH(double, numero);
    QLocale::setDefault(QLocale(locale));
    const double r = TextoParaNumero(texto, -1);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the following tests under the row's locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QCOMPARE(r, numero);
}

void TstRotinas::pastaTemporaria() {
    // None of the last two levels exists yet, so the routine has to create the whole path and not
    // just its final folder.
    const QString configurada = m_dir.filePath(QStringLiteral("temp/sub/nivel"));
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), configurada);
    const QString pasta = PastaTemporaria();
    // The shared setting goes back before anything is compared, so a failure here cannot send
    // later tests to this folder.
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), m_dir.filePath(QStringLiteral("temp")));
    // The result ends in a slash, which callers rely on: the PORT.INI path is built by appending
    // the file name directly.
    QCOMPARE(pasta, configurada + QLatin1Char('/'));
    QVERIFY(QDir(pasta).exists());

    // Without the setting: the system's temporary folder and the module's own folder in it.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    // On Unix Qt takes the system temporary folder from TMPDIR, so pointing it into the test
    // folder keeps the real shared one untouched.
    qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("sistema"))));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("sistema"))));
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), QString());
    const QString padrao = PastaTemporaria();
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), m_dir.filePath(QStringLiteral("temp")));
    qputenv("TMPDIR", tmpdir);
    QCOMPARE(padrao, m_dir.filePath(QStringLiteral("sistema/DRAVELLE/")));
    QVERIFY(QDir(padrao).exists());
}

// Without the setting, whatever another user left at the module's folder in the shared temporary
// folder is set aside, never followed nor trusted: the folder used is the station's own (0700).
void TstRotinas::pastaTemporariaAlheia_data() {
    QTest::addColumn<QString>("oQueHa");
    QTest::addColumn<bool>("afastada");
    QTest::newRow("link to another folder") << "link" << true;
    QTest::newRow("file") << "file" << true;
    QTest::newRow("folder of another user") << "foreign" << true;
    QTest::newRow("own folder open to all") << "open" << false;
}
// Prepares the name, calls PastaTemporaria once, then inspects the file system itself and not just
// the returned path, since that path is the same text in every row.
void TstRotinas::pastaTemporariaAlheia() {
    QFETCH(QString, oQueHa);
    QFETCH(bool, afastada);
    if (oQueHa == QLatin1String("foreign") && ::geteuid() != 0) QSKIP("giving a folder away needs root");
    // A fresh folder for each row, so the count of entries set aside at the end starts from zero.
    QTemporaryDir sistema;
    const QString nome = sistema.filePath(QStringLiteral("DRAVELLE"));
    const QString alvo = sistema.filePath(QStringLiteral("alvo"));
    QVERIFY(QDir().mkpath(alvo));
    if (oQueHa == QLatin1String("link")) {
        QVERIFY(QFile::link(alvo, nome));
    } else if (oQueHa == QLatin1String("file")) {
        QFile f(nome);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(nome));
        // mkpath is subject to the umask, so the open mode has to be set explicitly for the row to
        // mean what it says.
        QVERIFY(::chmod(QFile::encodeName(nome).constData(), 0777) == 0);
        if (oQueHa == QLatin1String("foreign"))
            QVERIFY(::chown(QFile::encodeName(nome).constData(), 65534, 65534) == 0);
    }
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(sistema.path()));
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), QString());
    QString pasta;
    // An exception is only logged, so that the setting and TMPDIR are restored below. The path
    // then stays empty and the first comparison fails the test.
    try {
        pasta = PastaTemporaria();
    } catch (const std::exception& e) {
        qWarning() << e.what();
    }
    pa::setSetting(QString::fromLatin1(pa::settings::kTempFolder), m_dir.filePath(QStringLiteral("temp")));
    qputenv("TMPDIR", tmpdir);
    QCOMPARE(pasta, nome + QLatin1Char('/'));
    struct stat st {};
    // lstat does not follow links. With stat, a link still in place would report its target folder
    // and pass the directory check.
    QVERIFY(::lstat(QFile::encodeName(nome).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // The mask also covers the set-id and sticky bits, so the mode has to be exactly 0700 with
    // nothing extra.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // The system and hidden flags keep an unusual entry, such as a dangling link, from being
    // missed by the count.
    const QStringList deLado = QDir(sistema.path())
                                   .entryList({QStringLiteral("DRAVELLE.afastada.*")},
                                              QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(deLado.size(), afastada ? 1 : 0);
    // Nothing was written through the link.
    QCOMPARE(QDir(alvo).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

// A connection flood must not exhaust the few descriptors a service starts with: the soft limit is
// raised to the hard one.
void TstRotinas::limiteDescritores() {
    // The limits belong to the whole process, so the starting pair is kept to be put back at the
    // end.
    struct rlimit r {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &r) == 0);
    if (r.rlim_max <= 64) QSKIP("the hard limit leaves nothing to raise");
    const struct rlimit antes = r;
    // Lowering the soft limit needs no privilege, and 64 sits below the hard limit checked above,
    // so the raise is visible even on a machine where both limits were already equal.
    r.rlim_cur = 64;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &r) == 0);
    ElevarLimiteDescritores();
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &r) == 0);
    QCOMPARE(r.rlim_cur, antes.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &antes);
}

// The first seven columns are the input, the others what must be found afterwards. Speed, stop
// bits, the parity bits and flow control are read from the terminal; data bits and the parity
// setting come from the port object.
void TstRotinas::configuracaoSerial_data() {
    QTest::addColumn<bool>("leitor");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dados");
    QTest::addColumn<double>("parada");
    QTest::addColumn<TParidadePeriferico>("paridade");
    QTest::addColumn<TControleFluxo>("fluxo");
    QTest::addColumn<int>("velocidade"); // termios speed constant
    QTest::addColumn<int>("dadosAplicados");
    QTest::addColumn<bool>("doisStop");
    QTest::addColumn<int>("paridadeAplicada"); // QSerialPort::Parity
    // Mark parity shows as both flags, space as CMSPAR alone and odd as PARODD alone. Even and
    // none both give 0 here and are told apart by the port's own parity column.
    QTest::addColumn<int>("bitsParidade");     // PARODD | CMSPAR
    QTest::addColumn<bool>("rtscts");
    QTest::addColumn<bool>("xonxoff");

    // The port starts at 4800 baud, 7 bits: values a device kind does not accept keep those.
    QTest::newRow("balanca 9600 8N1") << false << 9600 << 8 << 1.0 << ppNenhum << cfNenhum << int(B9600) << 8
                                      << false << int(QSerialPort::NoParity) << 0 << false << false;
    QTest::newRow("balanca 115200 par hw")
        << false << 115200 << 8 << 2.0 << ppPar << cfHardware << int(B115200) << 8 << true
        << int(QSerialPort::EvenParity) << 0 << true << false;
    // Neither 230400 baud nor 9 data bits is accepted for a scale, so the starting 4800 and 7
    // remain, while parity and flow control from the same record are still applied. One bad value
    // does not discard the rest.
    QTest::newRow("balanca 230400 mantem")
        << false << 230400 << 9 << 1.0 << ppImpar << cfSoftware << int(B4800) << 7 << false
        << int(QSerialPort::OddParity) << int(PARODD) << false << true;
    // A terminal has one flag for stop bits, so 1.5 is applied as two.
    QTest::newRow("balanca marca 1.5")
        << false << 1200 << 5 << 1.5 << ppMarca << cfNenhum << int(B1200) << 5 << true
        << int(QSerialPort::MarkParity) << int(PARODD | CMSPAR) << false << false;
    // Zero stop bits gives two as well: in these rows only exactly 1 leaves the flag clear.
    QTest::newRow("balanca espaco stop 0")
        << false << 19200 << 6 << 0.0 << ppEspaco << cfNenhum << int(B19200) << 6 << true
        << int(QSerialPort::SpaceParity) << int(CMSPAR) << false << false;
    QTest::newRow("leitor 38400") << true << 38400 << 8 << 1.0 << ppNenhum << cfNenhum << int(B38400) << 8
                                  << false << int(QSerialPort::NoParity) << 0 << false << false;
    // The same 115200 is accepted for a scale but not for a reader, so the speed stays at 4800
    // while the 8 data bits replace the starting 7.
    QTest::newRow("leitor 115200 mantem") << true << 115200 << 8 << 1.0 << ppNenhum << cfNenhum << int(B4800)
                                          << 8 << false << int(QSerialPort::NoParity) << 0 << false << false;
}

void TstRotinas::configuracaoSerial() {
    QFETCH(bool, leitor);
    QFETCH(int, baud);
    QFETCH(int, dados);
    QFETCH(double, parada);
    QFETCH(TParidadePeriferico, paridade);
    QFETCH(TControleFluxo, fluxo);
    QFETCH(int, velocidade);
    QFETCH(int, dadosAplicados);
    QFETCH(bool, doisStop);
    QFETCH(int, paridadeAplicada);
    QFETCH(int, bitsParidade);
    QFETCH(bool, rtscts);
    QFETCH(bool, xonxoff);

    PtyPar pty;
    QVERIFY(pty.ok());
    // Scale and reader name the same terminal, and the values below are set for both sides, so one
    // record serves either kind. Only one of the two is opened in a row.
    TParametrizacaoPeriferico p = registroSerial(pty.caminho(), pty.caminho());
    p.BitsSegundos = p.BitsSegundosLeitor = baud;
    p.BitsDados = p.BitsDadosLeitor = dados;
    p.BitsParada = p.BitsParadaLeitor = parada;
    p.Paridade = p.ParidadeLeitor = paridade;
    p.ControleFluxo = p.ControleFluxoLeitor = fluxo;

    QSerialPort porta;
    // Set before configuring so that a value the routine leaves alone differs from QSerialPort's
    // defaults of 9600 and 8.
    porta.setBaudRate(4800);
    porta.setDataBits(QSerialPort::Data7);
    TComDataPacket pacote;
    const bool aberta =
        leitor ? ConfigurarPortaLeitor(&porta, &pacote, p) : ConfigurarPortaBalanca(&porta, p);
    QVERIFY2(aberta, qPrintable(porta.errorString() + g_caixas.join(QLatin1Char('\n'))));
    QVERIFY(porta.isOpen());
    QVERIFY(g_caixas.isEmpty());

    // Read through the pseudo-terminal while the port is open, so this is what the kernel applied
    // and not what the port object remembers.
    const termios t = pty.atributos();
    QCOMPARE(int(cfgetospeed(&t)), velocidade);
    QCOMPARE(int(cfgetispeed(&t)), velocidade);
    QCOMPARE(bool(t.c_cflag & CSTOPB), doisStop);
    QCOMPARE(int(t.c_cflag & (PARODD | CMSPAR)), bitsParidade);
    // The pty driver forces 8 bits without parity on every change, so those two are read from
    // the port, which fails to open when the terminal refuses them.
    QCOMPARE(int(porta.dataBits()), dadosAplicados);
    QCOMPARE(int(porta.parity()), paridadeAplicada);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), rtscts);
    QCOMPARE(bool(t.c_iflag & IXON), xonxoff);
    QCOMPARE(bool(t.c_iflag & IXOFF), xonxoff);
    FecharDispositivo(&porta);
    QVERIFY(!porta.isOpen());
}

void TstRotinas::portaOcupadaOuInexistente_data() {
    QTest::addColumn<bool>("leitor");
    QTest::addColumn<bool>("ocupada");
    QTest::newRow("balanca ocupada") << false << true;
    QTest::newRow("balanca inexistente") << false << false;
    QTest::newRow("leitor ocupado") << true << true;
    QTest::newRow("leitor inexistente") << true << false;
}

// A busy port and a missing one must look alike to the caller: false, a closed port and exactly
// one warning that carries the configured COM name.
void TstRotinas::portaOcupadaOuInexistente() {
    QFETCH(bool, leitor);
    QFETCH(bool, ocupada);
    PtyPar pty;
    QVERIFY(pty.ok());
    QSerialPort outro;
    QString nome = QStringLiteral("COM9"); // mapped into the test folder, where nothing is linked
    if (ocupada) {
        ligarCom(4, pty);
        nome = QStringLiteral("COM4");
        // This name must resolve to the same path the routine will open. QSerialPort opens with
        // exclusive access, so the second open of that path fails.
        outro.setPortName(CaminhoPortaSerial(nome));
        QVERIFY(outro.open(QIODevice::ReadWrite));
    }
    QSerialPort porta;
    TComDataPacket pacote;
    const TParametrizacaoPeriferico p = registroSerial(nome, nome);
    QVERIFY(!(leitor ? ConfigurarPortaLeitor(&porta, &pacote, p) : ConfigurarPortaBalanca(&porta, p)));
    QVERIFY(!porta.isOpen());
    QCOMPARE(g_caixas, QStringList{advertencia(textoPortaInexistente(nome))});
}

// A timer is neither a serial port nor a socket, so both routines must refuse it with a message
// and a false result. The reader call also passes no packet object, which must not matter on this
// path.
void TstRotinas::dispositivoDesconhecido() {
    QTimer qualquer;
    const TParametrizacaoPeriferico p = registroSerial(QStringLiteral("COM1"), QStringLiteral("COM1"));
    QVERIFY(!ConfigurarPortaBalanca(&qualquer, p));
    QVERIFY(!ConfigurarPortaLeitor(&qualquer, nullptr, p));
    const QString texto =
        QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");
    // The extra parentheses keep the comma inside the braces from being taken by the QCOMPARE
    // macro as an argument separator.
    QCOMPARE(g_caixas, (QStringList{advertencia(texto), advertencia(texto)}));
}

// Covers the reader's whole path: COM name, open port, packet assembly and the reply on the same
// line. The test sets the delimiters in the record only, so ConfigurarPortaLeitor has to pass
// them, and the port, to the packet object.
void TstRotinas::pacoteDoLeitorPelaPty() {
    PtyPar pty;
    QVERIFY(pty.ok());
    ligarCom(2, pty);
    TParametrizacaoPeriferico p = registroSerial(QString(), QStringLiteral("COM2"));
    p.StringInicioLeitor = QStringLiteral("]C1");
    p.StringFimLeitor = QStringLiteral("\r");
    QSerialPort porta;
    TComDataPacket pacote;
    QSignalSpy spy(&pacote, &TComDataPacket::OnPacket);
    QVERIFY(ConfigurarPortaLeitor(&porta, &pacote, p));
    QCOMPARE(NomePortaSerial(&porta), QStringLiteral("COM2"));
    // The code arrives in two writes with a pause, so no single read holds it. "]C10001234" and
    // "567\r" join into 0001234567 without the delimiters. The last "]C1" opens a packet that
    // never ends, so the count must stay at one.
    QVERIFY(pty.enviar("]C10001234"));
    QTest::qWait(20);
    QVERIFY(pty.enviar("567\r]C1"));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("0001234567"));
    // The station answers the reader on the same port.
    QVERIFY(porta.write("OK\r") == 3 && porta.waitForBytesWritten(1000));
    QCOMPARE(pty.receber(3, 2000), QByteArray("OK\r"));
    FecharDispositivo(&porta);
}

void TstRotinas::pacoteDaBalancaPelaPty() {
    // A serial scale: the packet component cuts STX ... CR and the parser reads the weight.
    PtyPar pty;
    QVERIFY(pty.ok());
    ligarCom(3, pty);
    TParametrizacaoPeriferico p = registroSerial(QStringLiteral("COM3"));
    p.CaracterInicio = 2;
    p.CaracterFim = 13;
    QSerialPort porta;
    QVERIFY(ConfigurarPortaBalanca(&porta, p));
    TComDataPacket pacote;
    pacote.setComPort(&porta);
    // A character code of 0 means no delimiter, so it has to become an empty string and not a
    // string holding a null character.
    pacote.setStartString(p.CaracterInicio ? QString(QChar(p.CaracterInicio)) : QString());
    pacote.setStopString(p.CaracterFim ? QString(QChar(p.CaracterFim)) : QString());
    TBalanca balanca;
    // Positions count from 1. In "E012345" character 1 is the stability mark, characters 2 to 7
    // are the weight 012345, and three decimals make it 12.345.
    balanca.setPosicaoCaracterEstabilizacao(1);
    balanca.setCaracterPesoEstavel(QStringLiteral("E"));
    balanca.setUtilizaEstabilizacaoBalanca(1);
    balanca.setPosicaoInicioPeso(2);
    balanca.setTamanhoPeso(6);
    balanca.setCasasDecimaisPeso(3);
    connect(&pacote, &TComDataPacket::OnPacket, this,
            [&](const QString& s) { balanca.processarString(s.trimmed()); });
    // Two unstable frames come first, 1.200 and 1.250, with the second cut in the middle. The
    // expected weight can only come from the third frame, so the cut one must not upset what
    // follows it.
    QVERIFY(pty.enviar("\x02O001200\r\x02O0012"));
    QTest::qWait(20);
    // The literal is split after \x02 because a hex escape takes every hex digit that follows, and
    // E and the digits would be swallowed. The frames starting with O need no split, since O is
    // not a hex digit.
    QVERIFY(pty.enviar("50\r\x02"
                       "E012345\r"));
    QTRY_COMPARE(balanca.Peso(), 12.345);
    QVERIFY(balanca.PesoEstavel());
    FecharDispositivo(&porta);
}

// Follows the settings through the file: closing an open port writes them, another object with the
// same name reads them back. Each value differs from QSerialPort's defaults, so a field that was
// not restored shows up.
void TstRotinas::portIniIdaEVolta() {
    PtyPar pty;
    QVERIFY(pty.ok());
    ligarCom(5, pty);
    TParametrizacaoPeriferico p = registroSerial(QStringLiteral("COM5"));
    p.BitsSegundos = 19200;
    p.BitsDados = 7;
    p.BitsParada = 2;
    p.Paridade = ppPar;
    p.ControleFluxo = cfSoftware;
    QSerialPort porta;
    // The object name becomes the section name in PORT.INI, so the object that reads must carry
    // the same name as the one that wrote.
    porta.setObjectName(QStringLiteral("ComPortBalanca"));
    QVERIFY(ConfigurarPortaBalanca(&porta, p));
    FecharDispositivo(&porta);
    const QString ini = PastaTemporaria() + QStringLiteral("PORT.INI");
    QVERIFY(QFile::exists(ini));

    QSerialPort lida;
    lida.setObjectName(QStringLiteral("ComPortBalanca"));
    QVERIFY(LerConfiguracaoPorta(&lida, ini));
    // Reading restores both the COM name, as the user knows it, and the device path it maps to,
    // without opening the port.
    QCOMPARE(NomePortaSerial(&lida), QStringLiteral("COM5"));
    QCOMPARE(lida.portName(), CaminhoPortaSerial(QStringLiteral("COM5")));
    QCOMPARE(lida.baudRate(), 19200);
    QCOMPARE(lida.dataBits(), QSerialPort::Data7);
    QCOMPARE(lida.stopBits(), QSerialPort::TwoStop);
    QCOMPARE(lida.parity(), QSerialPort::EvenParity);
    QCOMPARE(lida.flowControl(), QSerialPort::SoftwareControl);

    // Another port object has its own section; a closed port stores nothing.
    QSerialPort outra;
    outra.setObjectName(QStringLiteral("ComPortLeitor"));
    QVERIFY(!LerConfiguracaoPorta(&outra, ini));
    FecharDispositivo(&outra);
    QVERIFY(!QSettings(ini, QSettings::IniFormat).childGroups().contains(QStringLiteral("ComPortLeitor")));

    // An explicit folder (trimmed) and file name.
    GravarConfiguracaoPorta(
        &lida, QStringLiteral("  ") + m_dir.filePath(QStringLiteral("temp")) + QStringLiteral(" "),
        QStringLiteral("OUTRO.INI"));
    QSerialPort copia;
    copia.setObjectName(QStringLiteral("ComPortBalanca"));
    QVERIFY(LerConfiguracaoPorta(&copia, m_dir.filePath(QStringLiteral("temp/OUTRO.INI"))));
    QCOMPARE(copia.baudRate(), 19200);

    // Garbage in the file is skipped, keeping the port's own values.
    {
        // The inner block matters: QSettings writes its pending changes when it is destroyed, so
        // they are on disk before the next read.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("ComPortBalanca/BaudRate"), QStringLiteral("rápido"));
        s.setValue(QStringLiteral("ComPortBalanca/Parity"), QStringLiteral("Talvez"));
    }
    QSerialPort ruim;
    ruim.setObjectName(QStringLiteral("ComPortBalanca"));
    QVERIFY(LerConfiguracaoPorta(&ruim, ini));
    // The file held 19200 until it was spoiled, so 9600 here is the new object's default. The data
    // bits are still 7, read from the same section, so a bad entry costs only its own value.
    QCOMPARE(ruim.baudRate(), 9600);
    QCOMPARE(ruim.parity(), QSerialPort::NoParity);
    QCOMPARE(ruim.dataBits(), QSerialPort::Data7);
}

// Shows the fallback for a station without a parameter row, where PORT.INI decides. The object
// name ties the steps together: the writer, the reader and the scale all use the same section.
void TstRotinas::semParametrosUsaPortIni() {
    PtyPar pty;
    QVERIFY(pty.ok());
    ligarCom(6, pty);
    // The reader's last settings are in PORT.INI from its previous close.
    {
        QSerialPort anterior;
        anterior.setObjectName(QStringLiteral("ComPortLeitorIni"));
        TParametrizacaoPeriferico p = registroSerial(QString(), QStringLiteral("COM6"));
        // Differs from the 9600 the helper sets and that QSerialPort starts with, so finding 2400
        // later proves it came from the file.
        p.BitsSegundosLeitor = 2400;
        QVERIFY(ConfigurarPortaLeitor(&anterior, nullptr, p));
        FecharDispositivo(&anterior);
    }
    const TParametrizacaoPeriferico semLinha;
    QVERIFY(!semLinha.Parametrizado);

    // The reader opens on the port named there, with those settings.
    QSerialPort leitor;
    leitor.setObjectName(QStringLiteral("ComPortLeitorIni"));
    TComDataPacket pacote;
    QVERIFY(ConfigurarPortaLeitor(&leitor, &pacote, semLinha));
    QCOMPARE(NomePortaSerial(&leitor), QStringLiteral("COM6"));
    const termios t = pty.atributos();
    QCOMPARE(int(cfgetospeed(&t)), int(B2400));
    FecharDispositivo(&leitor);

    // The scale is configured from the file but not opened.
    QSerialPort balanca;
    balanca.setObjectName(QStringLiteral("ComPortLeitorIni"));
    // False here is not an error and brings no message; the caller receives a port that is set up
    // but still closed.
    QVERIFY(!ConfigurarPortaBalanca(&balanca, semLinha));
    QVERIFY(!balanca.isOpen());
    QCOMPARE(balanca.baudRate(), 2400);
    QVERIFY(g_caixas.isEmpty());
}

// Takes a network scale from connection to weight. The server plays the scale, and the parser
// joins the pieces of a frame that TCP may deliver in any cut.
void TstRotinas::balancaDeRede() {
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = servidor.serverPort();
    QTcpSocket socket;
    QVERIFY(!ConfigurarPortaBalanca(&socket, p)); // sockets are checked with SocketConectado
    QVERIFY(SocketConectado(&socket));
    // The connection may already be waiting by now, and waitForNewConnection would then wait for
    // another one, so the pending check comes first.
    QVERIFY(servidor.hasPendingConnections() || servidor.waitForNewConnection(1000));
    QTcpSocket* balanca = servidor.nextPendingConnection();
    QVERIFY(balanca);

    TBalanca parser;
    parser.setCaracterInicioString(2);
    // Counts the characters after the start character: "E025500\r" is 8 long, with the carriage
    // return included.
    parser.setTamanhoBuffer(8);
    parser.setPosicaoCaracterEstabilizacao(1);
    parser.setCaracterPesoEstavel(QStringLiteral("E"));
    parser.setUtilizaEstabilizacaoBalanca(1);
    parser.setPosicaoInicioPeso(2);
    parser.setTamanhoPeso(6);
    parser.setCasasDecimaisPeso(3);
    QStringList quadros;
    connect(&socket, &QTcpSocket::readyRead, this, [&] {
        // An empty result means the frame is not complete yet and the parser keeps what it has.
        // Here "xx" before the start character is dropped, then "E0", "2" and "5500\r" add up to 8
        // characters and come out as one frame, 25.500.
        const QString quadro = parser.geraStringLeitura(QString::fromLatin1(socket.readAll()));
        if (!quadro.isEmpty()) {
            quadros << quadro;
            parser.processarString(quadro);
        }
    });
    // One frame in three writes, each read on its own.
    for (const QByteArray& pedaco : {QByteArray("xx\x02"
                                                "E0"),
                                     QByteArray("2"), QByteArray("5500\r")}) {
        balanca->write(pedaco);
        QVERIFY(balanca->waitForBytesWritten(1000));
        // Runs the event loop so this piece is read before the next is written. Without it the
        // pieces could arrive joined and the assembly would go untested.
        QTest::qWait(30);
    }
    QTRY_COMPARE(quadros.size(), 1);
    QCOMPARE(quadros.first(), QStringLiteral("E025500\r"));
    QCOMPARE(parser.Peso(), 25.5);
    QVERIFY(parser.PesoEstavel());
    QVERIFY(g_caixas.isEmpty());

    FecharDispositivo(&socket);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TstRotinas::socketIndisponivel() {
    QTcpServer reservado;
    QVERIFY(reservado.listen(QHostAddress::LocalHost));
    const quint16 porta = reservado.serverPort();
    // Listening first and then closing yields a port number that was free a moment ago, so the
    // connection is refused at once.
    reservado.close(); // nobody listens there now
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = porta;
    // The record leaves balancaComunicacao unset and the connection is still tried: the kind of
    // object passed in decides, not that field.
    QTcpSocket socket;
    QVERIFY(!ConfigurarPortaBalanca(&socket, p));
    QVERIFY(!SocketConectado(&socket));
    QCOMPARE(g_caixas,
             QStringList{advertencia(textoPortaInexistente(QStringLiteral("127.0.0.1:%1").arg(porta)))});
}

void TstRotinas::fecharServidor() {
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    QTcpSocket cliente;
    cliente.connectToHost(QHostAddress::LocalHost, servidor.serverPort());
    QVERIFY(cliente.waitForConnected(1000));
    QVERIFY(servidor.waitForNewConnection(1000));
    // Still a child of the server after being handed out, so it needs no delete here.
    QTcpSocket* aceito = servidor.nextPendingConnection();
    QVERIFY(aceito);
    FecharDispositivo(&servidor);
    QVERIFY(!servidor.isListening());
    // Closing a QTcpServer by itself only stops listening. The routine must also disconnect
    // clients already accepted, which is checked at once on this side.
    QCOMPARE(aceito->state(), QAbstractSocket::UnconnectedState);
    // The client learns of the disconnection only through its event loop, so this side has to be
    // polled.
    QTRY_COMPARE(cliente.state(), QAbstractSocket::UnconnectedState);
}

void TstRotinas::carregarParametrizacao_data() {
    pa::test::addDialectRows();
}

// Inserts its own rows and checks how one record is put together: the item's column wins, a null
// falls back to the header, and the scale model supplies the name, routine and sequence layout.
// The initial values remain only when no row matches.
void TstRotinas::carregarParametrizacao() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(base, db, false);
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.balanca (id_balanca, nome_modelo_balanca, rotina, forma_envio_peso, "
        "posicao_inicio_seq_pesagem, tamanho_seq_pesagem) VALUES (7, 'Prix 4', NULL, 1, 3, 4)"));
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, "
        "bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo, porta, sleep, caracter_estab, "
        "numero_decimais, utiliza_estabilizacao_balanca, porta_leitor, string_inicio_leitor, "
        "string_fim_leitor, "
        "bits_segundos_leitor, paridade_leitor, controle_fluxo_leitor, bits_parada_leitor, "
        "equip_clas_bits_parada, "
        "usa_spool_impressao_etiqueta, utiliza_estabilizacao_balancao, equip_clas_inicio_lombo) VALUES "
        "(10, 1, 'BALANCA-01', 'cabecalho', 4800, 7, 1.5, 'ímpar', 'xon', 'com1', 150, 'Estavel', 2, 0, "
        "'com2', '', 'FIM', 9600, 'par', 'software', 2, 1.6, 1, 0, 12)"));
    // Item 11: not default; item 12: default through a null PADRAO, most columns left to the header.
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, "
        "id_balanca, padrao, porta, bits_segundos, comunicacao, ip, ip_porta, tamanho_buffer, "
        "forma_envio_peso, "
        "protocolo_captura_peso, detectar_porta_serial) VALUES (11, 10, 7, 0, '/dev/ttyUSB0', 115200, 'I', "
        "'10.1.1.9', 40001, 30, 0, 1, 1)"));
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, "
        "id_balanca, padrao, paridade) VALUES (12, 10, 7, NULL, 'Marca')"));
    // A station with a header and no item.
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, "
        "balanca, porta) VALUES (20, 1, 'SO-CABECALHO', 'Urano', 'COM4')"));

    // Default item: item columns first, header for the nulls, the model for the sequence layout.
    TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, QStringLiteral("BALANCA-01"), 0);
    QVERIFY(p.Parametrizado);
    QCOMPARE(p.id_parametro_balanca_item.toDouble(), 12.0);
    QCOMPARE(p.id_parametro_balanca.toDouble(), 10.0);
    QCOMPARE(p.Paridade, ppMarca);
    QCOMPARE(p.BitsSegundos, 4800);
    QCOMPARE(p.BitsDados, 7);
    QCOMPARE(p.BitsParada, 1.5);
    QCOMPARE(p.ControleFluxo, cfNenhum); // unknown text
    // COM names are upper-cased on loading, while the device path of item 11 keeps its case,
    // because file names on Unix depend on it.
    QCOMPARE(p.PortaComunicacao, QStringLiteral("COM1"));
    QCOMPARE(p.TempoEspera, 150);
    // Only the first character of the stored "Estavel" is kept, as the parser compares a single
    // position of the frame.
    QCOMPARE(p.CaracterEstab, QStringLiteral("E"));
    QCOMPARE(p.CaracterOsc, QString());
    QCOMPARE(p.NumeroDecimais, 2);
    QCOMPARE(p.UtilizaEstabilizacaoBalanca, 0);
    QCOMPARE(p.UtilizaEstabilizacaoBalancao, 0);
    // The name of the linked model replaces the header's own text, and is upper-cased as well.
    QCOMPARE(p.Balanca, QStringLiteral("PRIX 4"));
    QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G")); // null routine of the model
    QCOMPARE(p.TamanhoBuffer, 0);
    QCOMPARE(p.FormaEnvioPeso, 1);
    QCOMPARE(p.PosicaoInicioIndicadorPesagem, 3);
    QCOMPARE(p.TamanhoIndicadorPesagem, 4);
    QCOMPARE(p.PortaComunicacaoLeitor, QStringLiteral("COM2"));
    QCOMPARE(p.StringInicioLeitor, QString());
    QCOMPARE(p.StringFimLeitor, QStringLiteral("FIM"));
    QCOMPARE(p.ParidadeLeitor, ppPar);
    QCOMPARE(p.ControleFluxoLeitor, cfSoftware);
    QCOMPARE(p.BitsParadaLeitor, 2.0);
    QCOMPARE(p.EquipClasBitsParada, 2.0); // read as an integer
    QCOMPARE(p.PosicaoInicialLombo, qint16(12));
    QVERIFY(p.UsaSpoolImpressaoEtiqueta);
    QCOMPARE(p.ParidadeLeitor2, ppEspaco); // null text
    QCOMPARE(p.balancaComunicacao, QString());
    QCOMPARE(p.detectar_porta_serial, qint16(0));

    // Asking for item 11: its own values, a device path kept as written, a high TCP port intact.
    p = CarregarParametrizacaoPeriferico(1, QStringLiteral("BALANCA-01"), 11);
    QVERIFY(p.Parametrizado);
    QCOMPARE(p.id_parametro_balanca_item.toDouble(), 11.0);
    QCOMPARE(p.PortaComunicacao, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(p.BitsSegundos, 115200);
    QCOMPARE(p.Paridade, ppImpar); // "ímpar" of the header, upper-cased with its accent
    QCOMPARE(p.balancaComunicacao, QStringLiteral("I"));
    QCOMPARE(p.balancaIP, QStringLiteral("10.1.1.9"));
    QCOMPARE(p.balancaIpPorta, quint16(40001));
    QCOMPARE(p.TamanhoBuffer, 30);
    QCOMPARE(p.FormaEnvioPeso, 0); // the item's 0 overrides the model's 1
    QCOMPARE(p.protocoloBalancaPrix, qint16(1));
    QCOMPARE(p.protocoloCapturaPeso, qint16(1));
    QCOMPARE(p.detectar_porta_serial, qint16(1));

    // Header alone.
    p = CarregarParametrizacaoPeriferico(1, QStringLiteral("SO-CABECALHO"), 0);
    QVERIFY(p.Parametrizado);
    // With no item there is no linked model, so the header's own name is used, and the routine
    // falls back to G as it does for a model without one.
    QCOMPARE(p.Balanca, QStringLiteral("URANO"));
    QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
    QCOMPARE(p.PortaComunicacao, QStringLiteral("COM4"));
    QCOMPARE(p.Paridade, ppEspaco);
    QCOMPARE(p.id_parametro_balanca_item.toDouble(), 0.0);

    // TCP ports out of range are no port at all, never another port.
    exec(QStringLiteral(
        "INSERT INTO zelta_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao) "
        "VALUES (30, 1, 'PORTAS-FORA')"));
    // Cut to 16 bits, 70000 would become 4464 and -1 would become 65535, both plausible ports.
    // They must give 0 instead, while the true maximum 65535 passes unchanged.
    for (const auto& [item, porta] : {std::pair{31, 70000}, std::pair{32, -1}, std::pair{33, 65535}}) {
        exec(QStringLiteral("INSERT INTO zelta_pcp.parametro_balanca_item (id_parametro_balanca_item, "
                            "id_parametro_balanca, padrao, comunicacao, ip, ip_porta) "
                            "VALUES (%1, 30, 0, 'I', '10.1.1.9', %2)")
                 .arg(item)
                 .arg(porta));
        p = CarregarParametrizacaoPeriferico(1, QStringLiteral("PORTAS-FORA"), item);
        QCOMPARE(p.balancaIpPorta, quint16(porta == 65535 ? 65535 : 0));
    }

    // No row: initial values.
    for (const auto& [empresa, estacao, item] :
         {std::tuple{2, QStringLiteral("BALANCA-01"), 0}, std::tuple{1, QStringLiteral("OUTRA"), 0},
          std::tuple{1, QStringLiteral("BALANCA-01"), 99}}) {
        p = CarregarParametrizacaoPeriferico(empresa, estacao, item);
        QVERIFY(!p.Parametrizado);
        QCOMPARE(p.UtilizaEstabilizacaoBalanca, 1);
        QCOMPARE(p.UtilizaEstabilizacaoBalancao, 1);
        QCOMPARE(p.PortaComunicacao, QString());
        // Differs from a row whose parity is null, which is read as empty text and gives ppEspaco.
        QCOMPARE(p.Paridade, ppNenhum);
        QCOMPARE(p.id_parametro_balanca_item, QVariant(0));
    }
}

void TstRotinas::carregarDemo_data() {
    pa::test::addDialectRows();
}

// Relies on the demo rows, requested by the last argument of PA_OPEN_TEST_DB. Item 0 asks for the
// station's default, the serial scale; item 2 is the network one.
void TstRotinas::carregarDemo() {
    QFETCH(QString, db);
    PA_OPEN_TEST_DB(base, db, true);
    const TParametrizacaoPeriferico serial =
        CarregarParametrizacaoPeriferico(1, QStringLiteral("ESTACAO-DEMO"), 0);
    QVERIFY(serial.Parametrizado);
    QCOMPARE(serial.balancaComunicacao, QStringLiteral("S"));
    QCOMPARE(serial.PortaComunicacao, QStringLiteral("COM3"));
    QCOMPARE(serial.PortaComunicacaoLeitor, QStringLiteral("COM2"));
    QCOMPARE(serial.StringFimLeitor, QStringLiteral("#"));
    QCOMPARE(serial.CaracterInicio, 2);
    QCOMPARE(serial.CaracterFim, 13);
    QCOMPARE(serial.detectar_porta_serial, qint16(1));
    const TParametrizacaoPeriferico rede =
        CarregarParametrizacaoPeriferico(1, QStringLiteral("ESTACAO-DEMO"), 2);
    QCOMPARE(rede.balancaComunicacao, QStringLiteral("I"));
    QCOMPARE(rede.balancaIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(rede.balancaIpPorta, quint16(4001));
    QCOMPARE(rede.TamanhoBuffer, 8);
    QCOMPARE(rede.PortaComunicacao, QString());
    QCOMPARE(rede.TipoRotinaBalanca, QStringLiteral("G"));

    // The demo scale's frame through the parser configured as the reading thread does it.
    TBalanca b;
    QVERIFY(ConfigurarBalancaGenerica(b, rede));
    const QString quadro = b.geraStringLeitura(QStringLiteral("\x02"
                                                              "E019825\r"));
    QCOMPARE(quadro, QStringLiteral("E019825\r"));
    b.processarString(quadro);
    QCOMPARE(b.Peso(), 19.825);
    QVERIFY(b.PesoEstavel());

    // Another reading routine is not the generic parser's business.
    TParametrizacaoPeriferico outra = rede;
    outra.TipoRotinaBalanca = QStringLiteral("T");
    TBalanca intocada;
    // A refusal must leave the parser as it was: its buffer size stays 0 although the record
    // carries 8.
    QVERIFY(!ConfigurarBalancaGenerica(intocada, outra));
    QCOMPARE(intocada.TamanhoBuffer(), qint16(0));
}

void TstRotinas::detectarPortaSerial_data() {
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("parametrizada");
    QTest::addColumn<QString>("gravada");
    QTest::newRow("sqlite grava COM7") << "sqlite"
                                       << "COM3"
                                       << "COM7";
    // The record in memory already says COM7 while the table still says COM3. Detection compares
    // with the record, so it sees no change and leaves the table alone.
    QTest::newRow("sqlite ja era COM7") << "sqlite"
                                        << "COM7"
                                        << "COM3";
    QTest::newRow("postgres grava COM7") << "postgres"
                                         << "COM3"
                                         << "COM7";
}

// Runs detection three times on one port object: searching, with the scale already on the current
// port, and switched off. The scale has to be sending during the first two, since detection goes
// by what it receives.
void TstRotinas::detectarPortaSerial() {
    QFETCH(QString, db);
    QFETCH(QString, parametrizada);
    QFETCH(QString, gravada);
    PA_OPEN_TEST_DB(base, db, true);

    // COM3 is there but silent; COM7 is the scale, sending all the time.
    PtyPar silenciosa, balanca;
    QVERIFY(silenciosa.ok() && balanca.ok());
    ligarCom(3, silenciosa);
    ligarCom(7, balanca);
    balanca.envioContinuo("\x02"
                          "E001234\r",
                          5);

    TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, QStringLiteral("ESTACAO-DEMO"), 0);
    QCOMPARE(p.detectar_porta_serial, qint16(1));
    QCOMPARE(portaNoBanco(1), QStringLiteral("COM3"));
    p.PortaComunicacao = parametrizada;
    QSerialPort porta;
    // The port starts on the silent terminal, so the search has to move on from a port that opens
    // but delivers nothing.
    DefinirNomePortaSerial(&porta, QStringLiteral("COM3"));
    DetectarPortaSerialBalanca(p, &porta);
    balanca.pararEnvioContinuo();
    QVERIFY(g_caixas.isEmpty());
    QCOMPARE(NomePortaSerial(&porta), QStringLiteral("COM7"));
    QVERIFY(porta.isOpen());
    QCOMPARE(portaNoBanco(1), gravada);
    // Keeps the name COM7, so the next call starts closed on the right port and has to open it by
    // itself.
    porta.close();

    // Once the scale answers on the current port nothing is probed or stored.
    exec(QStringLiteral(
        "UPDATE zelta_pcp.parametro_balanca_item SET porta = 'COM3' WHERE id_parametro_balanca_item = 1"));
    balanca.envioContinuo("\x02"
                          "E001234\r",
                          5);
    // Record and table now both say COM3 while the port is on COM7. If the second call stored its
    // finding, the table would change to COM7.
    p.PortaComunicacao = QStringLiteral("COM3");
    DetectarPortaSerialBalanca(p, &porta);
    balanca.pararEnvioContinuo();
    QCOMPARE(NomePortaSerial(&porta), QStringLiteral("COM7"));
    QCOMPARE(portaNoBanco(1), QStringLiteral("COM3"));

    // Detection off: the port is left alone.
    p.detectar_porta_serial = 0;
    // Closed on purpose: a port still closed after the call shows that the routine did not touch
    // it.
    porta.close();
    DetectarPortaSerialBalanca(p, &porta);
    QVERIFY(!porta.isOpen());
}

// COM1 opens but stays silent and the other COM names have no link, so the search runs to its end
// and must show a single notice.
void TstRotinas::detectarSemBalanca() {
    PtyPar silenciosa;
    QVERIFY(silenciosa.ok());
    ligarCom(1, silenciosa);
    TParametrizacaoPeriferico p;
    p.detectar_porta_serial = 1;
    p.PortaComunicacao = QStringLiteral("COM1");
    QSerialPort porta;
    DefinirNomePortaSerial(&porta, QStringLiteral("COM1"));
    DetectarPortaSerialBalanca(p, &porta); // no database needed: nothing is found, nothing stored
    QCOMPARE(g_caixas,
             QStringList{QStringLiteral("Aviso|Atenção! Balança não localizada! Verifique se a Balança "
                                        "está ligada e conectada na Estação de Trabalho!!")});
    // The search leaves the port on the last name it tried, not on the one it started from.
    QCOMPARE(NomePortaSerial(&porta), QStringLiteral("COM20"));
}

// Provides main with the application object and event loop that the sockets, ports and timers
// need. The moc include after it is required because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TstRotinas)
#include "tst_rotinas.moc"
