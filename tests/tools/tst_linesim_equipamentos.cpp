// The simulated line equipment against real sockets and pseudo-terminals: each mode must put on
// the wire exactly the bytes its supplier sends for the scripted events, and log every reply it
// gets. The script parser and the wire encodings are checked against tables of cases.
#include "LS_Roteiro.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Two kinds of test share this source. The table tests call the Ls functions in process, while the
// others start linesim as a child and play the station over TCP or a pseudo-terminal. Such a run
// writes a script, calls iniciar(), takes the port or device path from a ready line, exchanges
// bytes and then reads the outcome back from the child's log. The log is written by another
// process, so an entry may appear later than the bytes it reports, and a test that does not wait
// for the child to exit has to poll for it. LsCaixa is declared a metatype because
// codificacao_data() uses it as a column.
Q_DECLARE_METATYPE(LsCaixa)

namespace {

// The build folder comes from PA_BINARY_DIR in the environment; with the variable unset the path
// is relative to the working directory.
QString caminhoLinesim() {
    return QDir(QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR")))
        .filePath(QStringLiteral("tools/linesim/linesim"));
}

// linesim as a real process, its log in a file of a temporary folder.
class Simulador {
public:
    // The child must be gone before the members are destroyed, because m_dir deletes the folder
    // that holds its log and scripts. It is asked to end first and killed only after five seconds;
    // the last wait collects the killed process, and returns at once if it had already ended.
    ~Simulador() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    QString pasta() const { return m_dir.path(); }
    QString escreverRoteiro(const QString& texto) {
        // The counter goes up before use, so the first script is roteiro1.txt and a second one in
        // the same test does not overwrite it. The file is closed when f leaves scope, so the text
        // is on disk before linesim is started with this path.
        const QString caminho = m_dir.filePath(QStringLiteral("roteiro%1.txt").arg(++m_roteiros));
        QFile f(caminho);
        if (f.open(QIODevice::WriteOnly)) f.write(texto.toUtf8());
        return caminho;
    }
    // Starts linesim and reads its `linhas` ready lines.
    bool iniciar(const QStringList& argumentos, int linhas) {
        m_log = m_dir.filePath(QStringLiteral("linesim.log"));
        m_proc.setProgram(caminhoLinesim());
        // The log option is added here for every run, since eventos() and esperarEvento() have no
        // other source.
        m_proc.setArguments(argumentos + QStringList{QStringLiteral("--log"), m_log});
        // Errors from linesim go straight to the test's own error output, which leaves standard
        // output to the ready lines parsed below.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        // Each pass takes one line, or waits up to 200 ms for more. The process state is looked at
        // only when no whole line is buffered, so lines from a child that has just ended are still
        // read, and a child that died early fails at once instead of after 15 seconds.
        while (m_anuncios.size() < linhas && t.elapsed() < 15000) {
            if (m_proc.canReadLine())
                m_anuncios << QString::fromUtf8(m_proc.readLine()).trimmed();
            else if (m_proc.state() != QProcess::Running)
                return false;
            else
                m_proc.waitForReadyRead(200);
        }
        return m_anuncios.size() == linhas;
    }
    // The ready line of a mode, without the mode's name.
    QString anuncio(const QString& modo) const {
        // The blank after the name is part of the match, so a mode whose name merely begins
        // another's does not pick up the wrong line. For "reader /dev/pts/3" and mode "reader" the
        // result is "/dev/pts/3"; with no match it is a null string.
        for (const QString& a : m_anuncios)
            if (a.startsWith(modo + QLatin1Char(' '))) return a.mid(modo.size() + 1);
        return {};
    }
    quint16 porta(const QString& modo) const {
        return quint16(anuncio(modo).section(QLatin1Char(':'), -1).toUInt());
    }
    // Needs a child that ends by itself, which is why the tests that call it pass
    // --exit-when-done. Call it while QProcess still counts the child as running:
    // waitForFinished() returns false for one already seen to end.
    bool terminar(int ms = 30000) { return m_proc.waitForFinished(ms) && m_proc.exitCode() == 0; }
    // Reads the whole file again on every call, so that a poll sees what linesim has added since
    // the last one.
    QStringList log() const {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Log lines of one mode and event, without their time stamps.
    QStringList eventos(const QString& modo, const QString& evento) const {
        QStringList r;
        // A log line is read as stamp, mode, event and an optional detail. From "<stamp> torfresma
        // sent ERRO3" section() drops the stamp, and the key "torfresma sent" leaves "ERRO3".
        const QString chave = modo + QLatin1Char(' ') + evento;
        for (const QString& l : log()) {
            const QString semHora = l.section(QLatin1Char(' '), 1);
            // An event without detail still adds an entry, an empty one, because esperarEvento()
            // goes by the number of entries. The blank demanded in the other branch keeps "sent"
            // from also collecting "sent-malformed".
            if (semHora == chave)
                r << QString();
            else if (semHora.startsWith(chave + QLatin1Char(' ')))
                r << semHora.mid(chave.size() + 1);
        }
        return r;
    }
    // Polls until at least `quantos` entries exist, or gives up after 20 seconds. qWait() runs the
    // event loop between reads, so the test's own sockets keep working meanwhile.
    bool esperarEvento(const QString& modo, const QString& evento, int quantos = 1) const {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (eventos(modo, evento).size() >= quantos) return true;
            QTest::qWait(20);
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_log;
    QStringList m_anuncios;
    int m_roteiros = 0;
};

// Reads from a socket until `n` bytes came (or the wait ran out).
QByteArray receber(QTcpSocket& s, qsizetype n, int ms = 20000) {
    QByteArray r;
    QElapsedTimer t;
    t.start();
    while (r.size() < n && t.elapsed() < ms) {
        // Bytes already buffered are taken without waiting, since waitForReadyRead() waits for new
        // ones and could time out with the answer in hand.
        if (s.bytesAvailable() == 0) s.waitForReadyRead(100);
        // Never reads past `n`, so bytes of the next message stay in the socket for the next call.
        // On a timeout the shorter result is returned, and the caller's QCOMPARE then shows how
        // far it got.
        r += s.read(n - r.size());
    }
    return r;
}

// A pseudo-terminal's slave side, opened as the station opens its port.
class PortaSerial {
public:
    explicit PortaSerial(const QString& caminho) {
        // Without O_NONBLOCK a read on a silent port would block and lerAte() could not keep its
        // time limit. O_NOCTTY stops the terminal from becoming the test's controlling one, and
        // O_CLOEXEC keeps the descriptor out of programs started later.
        m_fd = ::open(QFile::encodeName(caminho).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~PortaSerial() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Reads until `fim` has been seen `vezes` times.
    QByteArray lerAte(const QByteArray& fim, int vezes = 1, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        // The count runs over everything gathered since the last esquecer(), not just this call,
        // so a mark that was already read counts again. The result is the whole buffer and may
        // hold bytes beyond the last mark.
        while (m_lido.count(fim) < vezes && t.elapsed() < ms) {
            char buf[512];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // Zero and -1 are treated alike, as nothing to read yet; a port that really failed
            // therefore ends in the timeout with whatever had come.
            if (n > 0)
                m_lido.append(buf, n);
            else
                QTest::qWait(10);
        }
        return m_lido;
    }
    // Drops only the copy held here. Bytes still queued in the terminal are read by the next
    // lerAte().
    void esquecer() { m_lido.clear(); }
    // A partial write counts as a failure; the rest is not retried.
    bool escrever(const QByteArray& d) { return ::write(m_fd, d.constData(), size_t(d.size())) == d.size(); }

private:
    int m_fd = -1;
    QByteArray m_lido;
};

// Weight is in whole grams here, while scripts may also give kilograms. The fields not set keep
// their defaults, which the strings expected below show as "R10" ahead of the two piece digits.
LsCaixa caixa(const QString& produto, const QString& pre, int pecas, qint64 gramas) {
    LsCaixa c;
    c.produto = produto;
    c.preEtiqueta = pre;
    c.pecas = pecas;
    c.gramas = gramas;
    return c;
}

} // namespace

// Every test that runs linesim builds its own Simulador, so folder, log, ports and script numbers
// are not carried from one slot to the next.
class TstLinesimEquipamentos : public QObject {
    Q_OBJECT

private slots:
    void analisarLinha_data();
    void analisarLinha();
    void roteiroNomeiaALinhaComErro();
    void codificacao_data();
    void codificacao();
    void caixasDaBaseDemo();

    void torfresmaEnviaOsBytesERegistraAsRespostas();
    void wrEmIntervaloFixo();
    void aplipackServidor();
    void aplipackDerrubaEEsperaAEstacao();
    void leitorEBalancaSeriais();
    void balancaDeRede();
};

// A row that yields no event fills the remaining columns with placeholders, because
// analisarLinha() returns before comparing them. To add a row, state first whether the line is
// accepted and then whether it gives an event: blank lines and comments are accepted without one.
void TstLinesimEquipamentos::analisarLinha_data() {
    QTest::addColumn<QString>("linha");
    QTest::addColumn<bool>("valida");
    QTest::addColumn<bool>("temEvento");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QByteArray>("texto");       // raw, malformed, marker
    QTest::addColumn<QByteArray>("stringLinha"); // box
    QTest::addColumn<int>("ms");

    using T = LsEvento::Tipo;
    // Null, not merely empty, marks a column that is not to be compared; analisarLinha() tests
    // isNull().
    const QByteArray n;
    QTest::newRow("blank") << "   " << true << false << 0 << n << n << 0;
    QTest::newRow("comment") << "  # a comment" << true << false << 0 << n << n << 0;
    // The line string is nine digits of product, ten of pre-label, then temperature, type,
    // position 22, two digits of pieces, "%" and the grams with "g". Here that is 000100101,
    // 2612140001, R, 1, 0, 10, and 18.41 kg as 18410g.
    QTest::newRow("box kg") << "box product=100101 prelabel=2612140001 pieces=10 weight=18.41" << true << true
                            << int(T::Caixa) << n << QByteArray("0001001012612140001R1010%18410g") << 0;
    // The fields come in another order than in the row above, and the optional ones replace the
    // defaults: C for the temperature, 2 for the type and X as the 22nd character, followed by
    // pieces 03.
    QTest::newRow("box grams and fields")
        << "box grams=5 pieces=3 temp=C type=2 pos22=X product=7 prelabel=1" << true << true << int(T::Caixa)
        << n << QByteArray("0000000070000000001C2X03%5g") << 0;
    QTest::newRow("box integer kg") << "box product=1 prelabel=1 pieces=0 weight=2" << true << true
                                    << int(T::Caixa) << n << QByteArray("0000000010000000001R1000%2000g")
                                    << 0;
    // A script saved with CRLF line ends leaves a CR on the line; it must not become part of the
    // last value, so 0.5 still gives 500g.
    QTest::newRow("box trailing CR") << "box product=1 prelabel=1 pieces=1 weight=0.5\r" << true << true
                                     << int(T::Caixa) << n << QByteArray("0000000010000000001R1001%500g")
                                     << 0;
    // The weight is held in whole grams. 1.2345 kg would be 1234.5 g, so the line is refused
    // rather than rounded.
    QTest::newRow("box 4 decimals") << "box product=1 prelabel=1 pieces=1 weight=1.2345" << false << false
                                    << 0 << n << n << 0;
    QTest::newRow("box decimal comma")
        << "box product=1 prelabel=1 pieces=1 weight=1,5" << false << false << 0 << n << n << 0;
    QTest::newRow("box no weight") << "box product=1 prelabel=1 pieces=1" << false << false << 0 << n << n
                                   << 0;
    // Together with the row before it this sets the rule that a box gives exactly one of weight
    // and grams.
    QTest::newRow("box both weights")
        << "box product=1 prelabel=1 pieces=1 weight=1 grams=1" << false << false << 0 << n << n << 0;
    QTest::newRow("box no product") << "box prelabel=1 pieces=1 weight=1" << false << false << 0 << n << n
                                    << 0;
    QTest::newRow("box letters in product")
        << "box product=12A prelabel=1 pieces=1 weight=1" << false << false << 0 << n << n << 0;
    // Ten digits cannot go into the nine of the product field; in the same way the next row's 100
    // pieces exceed the field's two digits.
    QTest::newRow("box 10-digit product")
        << "box product=1234567890 prelabel=1 pieces=1 weight=1" << false << false << 0 << n << n << 0;
    QTest::newRow("box 3-digit pieces")
        << "box product=1 prelabel=1 pieces=100 weight=1" << false << false << 0 << n << n << 0;
    QTest::newRow("box unknown field")
        << "box product=1 prelabel=1 pieces=1 weight=1 colour=red" << false << false << 0 << n << n << 0;
    // A repeated field is an error, so neither value silently wins.
    QTest::newRow("box field twice") << "box product=1 product=2 prelabel=1 pieces=1 weight=1" << false
                                     << false << 0 << n << n << 0;
    QTest::newRow("box short alfa") << "box product=1 prelabel=1 pieces=1 weight=1 alfa=ABC" << false << false
                                    << 0 << n << n << 0;
    // The doubled backslashes reach the parser as the escapes \r and \x7F, which it turns into
    // single bytes. Only the first blank after "raw" is a separator: the second belongs to the
    // text.
    QTest::newRow("raw keeps inner blanks")
        << "raw  A  B\\r\\x7F" << true << true << int(T::Bruto) << QByteArray(" A  B\r\x7F") << n << 0;
    // Raw text is sent one byte per character in Latin-1. The letter here is U+00E7 and becomes
    // E7, while the euro sign of the next row, U+20AC, has no such byte and is refused.
    QTest::newRow("raw latin-1") << "raw ç" << true << true << int(T::Bruto) << QByteArray("\xE7") << n << 0;
    QTest::newRow("raw beyond one byte") << "raw €" << false << false << 0 << n << n << 0;
    QTest::newRow("raw empty") << "raw" << false << false << 0 << n << n << 0;
    QTest::newRow("raw bad escape") << "raw A\\q" << false << false << 0 << n << n << 0;
    QTest::newRow("raw short hex") << "raw A\\x4" << false << false << 0 << n << n << 0;
    QTest::newRow("malformed") << "malformed 000100101261214000" << true << true << int(T::Malformado)
                               << QByteArray("000100101261214000") << n << 0;
    QTest::newRow("marker NO LEIDO") << "marker NO LEIDO" << true << true << int(T::Marcador)
                                     << QByteArray("NO LEIDO") << n << 0;
    QTest::newRow("marker ERRO4") << "marker ERRO4" << true << true << int(T::Marcador) << QByteArray("ERRO4")
                                  << n << 0;
    // Runs of blanks collapse to one before the marker is looked up, unlike in raw, where they are
    // kept.
    QTest::newRow("marker NO READ") << "marker  NO   READ" << true << true << int(T::Marcador)
                                    << QByteArray("NO READ") << n << 0;
    QTest::newRow("marker unknown") << "marker ERRO5" << false << false << 0 << n << n << 0;
    QTest::newRow("repeat") << "repeat" << true << true << int(T::Repetir) << n << n << 0;
    QTest::newRow("repeat with text") << "repeat 2" << false << false << 0 << n << n << 0;
    QTest::newRow("delay") << "delay 250" << true << true << int(T::Pausa) << n << n << 250;
    QTest::newRow("delay negative") << "delay -1" << false << false << 0 << n << n << 0;
    QTest::newRow("delay missing") << "delay" << false << false << 0 << n << n << 0;
    QTest::newRow("disconnect") << "disconnect" << true << true << int(T::Desconectar) << n << n << 0;
    QTest::newRow("unknown event") << "send 123" << false << false << 0 << n << n << 0;
}

void TstLinesimEquipamentos::analisarLinha() {
    QFETCH(QString, linha);
    QFETCH(bool, valida);
    QFETCH(bool, temEvento);
    QFETCH(int, tipo);
    QFETCH(QByteArray, texto);
    QFETCH(QByteArray, stringLinha);
    QFETCH(int, ms);
    std::optional<LsEvento> e;
    QString erro;
    QCOMPARE(LsAnalisarLinha(linha, &e, &erro), valida);
    // An error text must be given exactly when the line is refused, so callers may rely on either
    // sign.
    QCOMPARE(erro.isEmpty(), valida);
    QCOMPARE(e.has_value(), temEvento);
    if (!e) return;
    QCOMPARE(int(e->tipo), tipo);
    if (!texto.isNull()) QCOMPARE(e->texto, texto);
    // The box is compared through its encoded string, which covers its fields in one check but
    // also makes these rows depend on LsStringLinha().
    if (!stringLinha.isNull()) QCOMPARE(LsStringLinha(e->caixa), stringLinha);
    QCOMPARE(e->ms, ms);
}

void TstLinesimEquipamentos::roteiroNomeiaALinhaComErro() {
    QList<LsEvento> eventos;
    QString erro;
    QVERIFY(!LsAnalisarRoteiro(QStringLiteral("# header\nrepeat\nbox product=1\n"), &eventos, &erro));
    QVERIFY2(erro.startsWith(QLatin1String("line 3:")), qPrintable(erro));
    QVERIFY(LsAnalisarRoteiro(QStringLiteral("# header\r\n\r\nrepeat\r\ndelay 5\r\n"), &eventos, &erro));
    QCOMPARE(eventos.size(), 2);
    QCOMPARE(eventos.at(1).linhaFonte, 4);
}

void TstLinesimEquipamentos::codificacao_data() {
    QTest::addColumn<LsCaixa>("caixa");
    QTest::addColumn<QByteArray>("aplipack"); // empty: cannot be written for Aplipack
    QTest::addColumn<QByteArray>("leitor");

    // The Aplipack message is "01" with seven characters of pre-label, six digits of product with
    // three of pieces, and five characters of weight. The pre-label 2612140001 keeps its last
    // seven digits, 2140001; ten pieces become 010, and 18410 g become 18.41.
    QTest::newRow("18.41 kg") << caixa("100101", "2612140001", 10, 18410)
                              << QByteArray("012140001;100101010;18.41")
                              << QByteArray("0001001012612140001R1010%");
    QTest::newRow("under 10 kg keeps grams")
        << caixa("1234", "7", 3, 9875) << QByteArray("010000007;001234003;9.875")
        << QByteArray("0000012340000000007R1003%");
    // 18.415 has six characters and the field holds five, so a decimal is given up and the half is
    // rounded up to 18.42. The reader string carries no weight and is not affected.
    QTest::newRow("rounded to what fits")
        << caixa("1", "1", 1, 18415) << QByteArray("010000001;000001001;18.42")
        << QByteArray("0000000010000000001R1001%");
    QTest::newRow("over 100 kg") << caixa("1", "1", 1, 123400) << QByteArray("010000001;000001001;123.4")
                                 << QByteArray("0000000010000000001R1001%");
    // Four digits before the point leave no room for a decimal in five characters, and the message
    // is refused. The reader string, having no weight, can still be built.
    QTest::newRow("1000 kg does not fit")
        << caixa("1", "1", 1, 1000000) << QByteArray() << QByteArray("0000000010000000001R1001%");
    // Seven digits exceed the six that Aplipack has for the product but fit the nine of the reader
    // string.
    QTest::newRow("7-digit product does not fit")
        << caixa("1234567", "1", 1, 1000) << QByteArray() << QByteArray("0012345670000000001R1001%");
    LsCaixa alfa = caixa("1", "1", 1, 1000);
    // An alphanumeric id made of zeros is a value, not a missing one: it takes the place of the
    // pre-label digits, giving 010000000 where pre-label 1 would give 010000001.
    alfa.alfa = QStringLiteral("0000000");
    QTest::newRow("alfa of zeros") << alfa << QByteArray("010000000;000001001;1.000")
                                   << QByteArray("0000000010000000001R1001%");
}

void TstLinesimEquipamentos::codificacao() {
    QFETCH(LsCaixa, caixa);
    QFETCH(QByteArray, aplipack);
    QFETCH(QByteArray, leitor);
    QByteArray m;
    QString erro;
    QCOMPARE(LsMensagemAplipack(caixa, &m, &erro), !aplipack.isEmpty());
    if (!aplipack.isEmpty()) QCOMPARE(m, aplipack);
    QCOMPARE(LsStringLeitor(caixa), leitor);
    // The reader string is the first 25 characters of the line string, up to and including "%".
    // Checking that here keeps the two encodings from drifting apart, and the next check covers
    // the grams that follow.
    QCOMPARE(LsStringLinha(caixa).left(25), leitor);
    QVERIFY(LsStringLinha(caixa).endsWith(QByteArray::number(caixa.gramas) + 'g'));
}

void TstLinesimEquipamentos::caixasDaBaseDemo() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The connections and queries live in this inner block because removeDatabase() below must
        // not find any of them still in use.
        auto pcp = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pcp"));
        pcp.setDatabaseName(dir.filePath(QStringLiteral("zelta_pcp.db")));
        QVERIFY(pcp.open());
        QSqlQuery q(pcp);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE pre_etiqueta (id_pre_etiqueta NUMERIC, id_linha_producao NUMERIC,"
            " sequencial_produto NUMERIC, peso_liquido NUMERIC, pecas INTEGER, id_alfa VARCHAR(7))")));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT INTO pre_etiqueta VALUES (2612140003, 1, 2, 22.684, 1, NULL),"
            " (2612140001, 1, 1, 18.41, 10, 'ABC1234'), (2612140002, 3, 1, 19.825, 8, NULL)")));
        auto ven = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ven"));
        ven.setDatabaseName(dir.filePath(QStringLiteral("zelta_ven.db")));
        QVERIFY(ven.open());
        QSqlQuery v(ven);
        QVERIFY(v.exec(
            QStringLiteral("CREATE TABLE produto (sequencial_produto NUMERIC, codigo_produto VARCHAR(20),"
                           " tara_producao NUMERIC)")));
        QVERIFY(v.exec(QStringLiteral("INSERT INTO produto VALUES (1, '100101', 0.5), (2, '100102', NULL)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pcp"));
    QSqlDatabase::removeDatabase(QStringLiteral("ven"));

    QList<LsEvento> eventos;
    QString erro;
    QVERIFY2(LsLerFonte(QStringLiteral("db:") + dir.path() + QStringLiteral(":1"), &eventos, &erro),
             qPrintable(erro));
    QCOMPARE(eventos.size(), 2);
    // In pre-label order; gross weight is the net weight plus the product's tare.
    QCOMPARE(LsStringLinha(eventos.at(0).caixa), QByteArray("0001001012612140001R1010%18910g"));
    // This product's tare is NULL and counts as zero, so 22.684 kg stay 22684g. In the row before,
    // 18.41 kg plus 0.5 kg make 18910g.
    QCOMPARE(LsStringLinha(eventos.at(1).caixa), QByteArray("0001001022612140003R1001%22684g"));
    // Aplipack names the pre-label by the database's alphanumeric id, else by the id's last 7 digits.
    QByteArray m;
    QVERIFY(LsMensagemAplipack(eventos.at(0).caixa, &m, &erro));
    QCOMPARE(m, QByteArray("01ABC1234;100101010;18.91"));
    QVERIFY(LsMensagemAplipack(eventos.at(1).caixa, &m, &erro));
    QCOMPARE(m, QByteArray("012140003;100102001;22.68"));
    QVERIFY(LsLerFonte(QStringLiteral("db:") + dir.path(), &eventos, &erro));
    QCOMPARE(eventos.size(), 3);
    QVERIFY(!LsLerFonte(QStringLiteral("db:") + dir.filePath(QStringLiteral("nothing")), &eventos, &erro));
    QVERIFY(!erro.isEmpty());
}

void TstLinesimEquipamentos::torfresmaEnviaOsBytesERegistraAsRespostas() {
    // The station is not listening yet when the equipment starts: it keeps trying.
    quint16 porta = 0;
    {
        // Listening on port 0 lets the system choose a free port. The server is closed at the end
        // of the block, so the number is known while nothing listens there and linesim's first
        // attempts find no station.
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost, 0));
        porta = livre.serverPort();
    }
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=100101 prelabel=2612140001 pieces=10 "
                                           "weight=18.41\n"
                                           "marker ERRO3\n"
                                           "repeat\n"
                                           "disconnect\n"
                                           "malformed 12A\n"));
    // iniciar() succeeds although no station is listening, since the ready line does not wait for
    // a connection. The server is opened only afterwards.
    QVERIFY(sim.iniciar({QStringLiteral("--torfresma"), QStringLiteral("127.0.0.1:%1").arg(porta),
                         QStringLiteral("--torfresma-script"), roteiro, QStringLiteral("--exit-when-done")},
                        1));
    QTcpServer estacao;
    QVERIFY(estacao.listen(QHostAddress::LocalHost, porta));
    QVERIFY(estacao.waitForNewConnection(20000));
    // The socket is a child of the server, but it is destroyed first because it is declared later,
    // and so removes itself from its parent; it is not deleted twice.
    std::unique_ptr<QTcpSocket> s(estacao.nextPendingConnection());

    const QByteArray caixa = "0001001012612140001R1010%18410g\r\n";
    QCOMPARE(receber(*s, caixa.size()), caixa);
    // Closed loop: nothing more until the station answers.
    QVERIFY(!s->waitForReadyRead(300));
    s->write("200: Transa\xE7\xE3o OK"); // the station's code page, no terminator
    QCOMPARE(receber(*s, 7), QByteArray("ERRO3\r\n"));
    s->flush(); // the test does not return to its event loop before reading
    // The literal is cut after \xE7 because a hex escape takes every hex digit that follows, and
    // the "a" of the word would be swallowed. The same reason splits the "\x02" and "E" strings in
    // the scale tests.
    s->write("400: ERROR_0026: Falha de comunica\xE7\xE3o da balan\xE7"
             "a (ERRO3) Torfresma");
    s->flush(); // the test does not return to its event loop before reading
    // The repeat is the previous message byte for byte, and the station does not answer it.
    QCOMPARE(receber(*s, 7), QByteArray("ERRO3\r\n"));
    QVERIFY(s->waitForDisconnected(20000));

    // The equipment comes back on a new connection for the rest of its script.
    QVERIFY(estacao.waitForNewConnection(20000));
    std::unique_ptr<QTcpSocket> s2(estacao.nextPendingConnection());
    QCOMPARE(receber(*s2, 5), QByteArray("12A\r\n"));
    s2->write("500: ERROR_9999: Erro geral-boom");
    s2->flush(); // the test does not return to its event loop before reading
    // The last answer has been flushed by now, so linesim can finish its closed loop and exit.
    // Waiting for that exit makes the log complete before it is compared.
    QVERIFY(sim.terminar());

    // The replies were sent as Latin-1 bytes and are expected back as proper text, accents
    // included, in the order they were given.
    QCOMPARE(
        sim.eventos(QStringLiteral("torfresma"), QStringLiteral("reply")),
        QStringList({QStringLiteral("200: Transação OK"),
                     QStringLiteral("400: ERROR_0026: Falha de comunicação da balança (ERRO3) Torfresma"),
                     QStringLiteral("500: ERROR_9999: Erro geral-boom")}));
    // The repeat is logged as an ordinary sent message, so ERRO3 appears twice. The malformed text
    // is logged under an event of its own, checked next.
    QCOMPARE(sim.eventos(QStringLiteral("torfresma"), QStringLiteral("sent")),
             QStringList({QStringLiteral("0001001012612140001R1010%18410g"), QStringLiteral("ERRO3"),
                          QStringLiteral("ERRO3")}));
    QCOMPARE(sim.eventos(QStringLiteral("torfresma"), QStringLiteral("sent-malformed")),
             QStringList{QStringLiteral("12A")});
    // The repeat was left unanswered on purpose; it must not be reported as a reply that failed to
    // come.
    QVERIFY(sim.eventos(QStringLiteral("torfresma"), QStringLiteral("no-reply")).isEmpty());
}

void TstLinesimEquipamentos::wrEmIntervaloFixo() {
    QTcpServer estacao;
    QVERIFY(estacao.listen(QHostAddress::LocalHost, 0));
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=100103 prelabel=2612140007 pieces=4 "
                                           "grams=7050 temp=C type=2\n"
                                           "marker NO READ\n"
                                           "raw 0001001032612140007C2004%7050g\n"));
    // The frame stx-etx puts byte 02 before each message and 03 after it, in place of the CR LF
    // seen in the other tests. The third message equals the first because the raw line spells out
    // the string that the box encodes to.
    QVERIFY(sim.iniciar({QStringLiteral("--wr"), QStringLiteral("127.0.0.1:%1").arg(estacao.serverPort()),
                         QStringLiteral("--wr-script"), roteiro, QStringLiteral("--wr-interval"),
                         QStringLiteral("50"), QStringLiteral("--wr-frame"), QStringLiteral("stx-etx")},
                        1));
    QVERIFY(estacao.waitForNewConnection(20000));
    std::unique_ptr<QTcpSocket> s(estacao.nextPendingConnection());
    // No answer is awaited: the three messages come one after the other.
    const QByteArray esperado = "\x02"
                                "0001001032612140007C2004%7050g\x03\x02NO READ\x03\x02"
                                "0001001032612140007C2004%7050g\x03";
    QCOMPARE(receber(*s, esperado.size()), esperado);
    // Two replies in one read are two replies.
    s->write("500: ERROR_9999: a500: ERROR_9999: b");
    s->flush(); // the test does not return to its event loop before reading
    // The replies carry no separator, so linesim has to cut where the next code begins. The log is
    // polled because it is written by another process some time after the flush.
    QVERIFY(sim.esperarEvento(QStringLiteral("wr"), QStringLiteral("reply"), 2));
    QCOMPARE(sim.eventos(QStringLiteral("wr"), QStringLiteral("reply")),
             QStringList({QStringLiteral("500: ERROR_9999: a"), QStringLiteral("500: ERROR_9999: b")}));
    // Without --exit-when-done the process stays up after its script, so the end is seen in the
    // log and the destructor stops the child.
    QVERIFY(sim.esperarEvento(QStringLiteral("wr"), QStringLiteral("done")));
}

void TstLinesimEquipamentos::aplipackServidor() {
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=100101 prelabel=2612140001 pieces=10 "
                                           "weight=18.41\n"
                                           "box product=1234 prelabel=5 pieces=2 weight=12.34 "
                                           "alfa=0000000\n"
                                           "marker NO LEIDO\n"
                                           "box product=1234567 prelabel=5 pieces=2 weight=1\n"
                                           "delay 10\n"
                                           "repeat\n"));
    // Port 0 leaves the choice to the system, and the real number is read from the ready line, so
    // runs side by side do not collide.
    QVERIFY(sim.iniciar({QStringLiteral("--aplipack"), QStringLiteral("0"),
                         QStringLiteral("--aplipack-script"), roteiro, QStringLiteral("--interval"),
                         QStringLiteral("20"), QStringLiteral("--exit-when-done")},
                        1));
    QVERIFY(sim.porta(QStringLiteral("aplipack")) > 0);
    // Nothing is sent before the station connects.
    QTest::qWait(100);
    // The 100 ms are five of the 20 ms intervals; a server that ran its script without a client
    // would have logged something by then.
    QVERIFY(sim.eventos(QStringLiteral("aplipack"), QStringLiteral("sent")).isEmpty());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, sim.porta(QStringLiteral("aplipack")));
    QVERIFY(s.waitForConnected(10000));
    const QByteArray esperado = "012140001;100101010;18.41\r\n"
                                "010000000;001234002;12.34\r\n"
                                "NO LEIDO\r\n"
                                "NO LEIDO\r\n";
    QCOMPARE(receber(s, esperado.size()), esperado);
    QVERIFY(sim.terminar());
    // The box whose product does not fit is left out, and said so.
    const QStringList saltos = sim.eventos(QStringLiteral("aplipack"), QStringLiteral("skip"));
    QCOMPARE(saltos.size(), 1);
    QVERIFY2(saltos.at(0).startsWith(QLatin1String("line 4:")), qPrintable(saltos.at(0)));
}

void TstLinesimEquipamentos::aplipackDerrubaEEsperaAEstacao() {
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=1 prelabel=1 pieces=1 weight=1\n"
                                           "disconnect\n"
                                           "box product=2 prelabel=2 pieces=2 weight=2\n"));
    QVERIFY(sim.iniciar({QStringLiteral("--aplipack"), QStringLiteral("0"),
                         QStringLiteral("--aplipack-script"), roteiro, QStringLiteral("--aplipack-interval"),
                         QStringLiteral("20"), QStringLiteral("--aplipack-frame"), QStringLiteral("cr"),
                         QStringLiteral("--exit-when-done")},
                        1));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, sim.porta(QStringLiteral("aplipack")));
    QVERIFY(s.waitForConnected(10000));
    // The message is 25 characters, 9 + 1 + 9 + 1 + 5, and the frame chosen here adds a single CR,
    // which makes 26. A CR LF ending would leave a byte over.
    QCOMPARE(receber(s, 26), QByteArray("010000001;000001001;1.000\r"));
    // The server drops the station and keeps the rest of its script until the station is back.
    QVERIFY(s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(20000));
    // The station returns to the same port, so the server has to keep listening after it drops a
    // client. The box after the disconnect must arrive here and not be lost with the old
    // connection.
    QTcpSocket s2;
    s2.connectToHost(QHostAddress::LocalHost, sim.porta(QStringLiteral("aplipack")));
    QVERIFY(s2.waitForConnected(10000));
    QCOMPARE(receber(s2, 26), QByteArray("010000002;000002002;2.000\r"));
    QVERIFY(sim.terminar());
}

void TstLinesimEquipamentos::leitorEBalancaSeriais() {
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=100101 prelabel=2612140001 pieces=10 "
                                           "weight=18.41\n"
                                           "malformed 000100101261214000\n"
                                           "box product=100102 prelabel=2612140002 pieces=8 "
                                           "weight=1.5\n"));
    // One script drives both devices. The start delay leaves time to open the two ports and see
    // zero readings before the first box, and the 20 ms period puts many readings between two
    // strings that are 300 ms apart.
    QVERIFY(sim.iniciar({QStringLiteral("--reader"), QStringLiteral("--scale"), QStringLiteral("--script"),
                         roteiro, QStringLiteral("--reader-suffix"), QStringLiteral("#"),
                         QStringLiteral("--reader-interval"), QStringLiteral("300"),
                         QStringLiteral("--scale-period"), QStringLiteral("20"),
                         QStringLiteral("--start-delay"), QStringLiteral("300")},
                        2));
    QVERIFY(sim.anuncio(QStringLiteral("reader")).startsWith(QLatin1String("/dev/pts/")));
    PortaSerial leitor(sim.anuncio(QStringLiteral("reader")));
    PortaSerial balanca(sim.anuncio(QStringLiteral("scale")));
    QVERIFY(leitor.ok());
    QVERIFY(balanca.ok());

    // Before any box the scale shows zero, over and over.
    QVERIFY(balanca
                .lerAte("\x02"
                        "E000000\r",
                        2)
                .startsWith("\x02"
                            "E000000\r"));
    // The malformed text goes out with the same suffix as a valid string, with nothing added or
    // corrected.
    QCOMPARE(leitor.lerAte("#", 3),
             QByteArray("0001001012612140001R1010%#000100101261214000#0001001022612140002R1008%#"));
    // Each box's weight was on the scale when its string went out, and stays there.
    balanca.esquecer();
    // The buffer was emptied first, so these two readings are new ones and show that the weight is
    // still being repeated after the last string. 1.5 kg is 1500 g, shown as six digits.
    const QByteArray lido = balanca.lerAte("\x02"
                                           "E001500\r",
                                           2);
    QVERIFY(lido.contains("\x02"
                          "E001500\r"));
    // Three lines were sent but only two weights are logged, as the malformed one has no box.
    // Control bytes are written to the log as visible escapes, hence the doubled backslashes.
    QCOMPARE(
        sim.eventos(QStringLiteral("scale"), QStringLiteral("weight")),
        QStringList({QStringLiteral("18410 g \\x02E018410\\r"), QStringLiteral("1500 g \\x02E001500\\r")}));
    // Whatever the station writes to a port is logged.
    QVERIFY(leitor.escrever("ACK"));
    QVERIFY(sim.esperarEvento(QStringLiteral("reader"), QStringLiteral("reply")));
    // The three bytes may be read, and logged, in more than one part; joining the entries makes
    // the check independent of that.
    QCOMPARE(sim.eventos(QStringLiteral("reader"), QStringLiteral("reply")).join(QString()),
             QStringLiteral("ACK"));
}

void TstLinesimEquipamentos::balancaDeRede() {
    Simulador sim;
    const QString roteiro =
        sim.escreverRoteiro(QStringLiteral("box product=1 prelabel=1 pieces=1 grams=2500\n"
                                           "raw \\x02O002600\\r\n"
                                           "box product=1 prelabel=1 pieces=1 grams=2600\n"));
    // With two decimals and five digits 2500 g are 2.50 kg and read 00250, and 2600 g read 00260.
    // The raw line ignores both settings and keeps the six digits it was written with.
    QVERIFY(sim.iniciar({QStringLiteral("--netscale"), QStringLiteral("0"),
                         QStringLiteral("--netscale-script"), roteiro, QStringLiteral("--netscale-interval"),
                         QStringLiteral("300"), QStringLiteral("--scale-period"), QStringLiteral("20"),
                         QStringLiteral("--scale-decimals"), QStringLiteral("2"),
                         QStringLiteral("--scale-digits"), QStringLiteral("5"),
                         QStringLiteral("--start-delay"), QStringLiteral("500")},
                        1));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, sim.porta(QStringLiteral("netscale")));
    QVERIFY(s.waitForConnected(10000));
    QByteArray lido;
    QElapsedTimer t;
    t.start();
    // Reads on until the second box's weight appears, so the data holds the whole sequence, with
    // each reading repeated many times.
    while (!lido.contains("\x02"
                          "E00260\r") &&
           t.elapsed() < 20000) {
        s.waitForReadyRead(100);
        lido += s.readAll();
    }
    // The readings in order: zero, the first box, the unstable raw reading, the second box.
    const qsizetype zero = lido.indexOf("\x02"
                                        "E00000\r");
    const qsizetype primeira = lido.indexOf("\x02"
                                            "E00250\r");
    const qsizetype instavel = lido.indexOf("\x02O002600\r");
    const qsizetype segunda = lido.indexOf("\x02"
                                           "E00260\r");
    // indexOf() gives the first place of each reading, or -1 if it never came. A start at zero or
    // above followed by strictly rising places therefore proves both the order and that all four
    // are present.
    QVERIFY(zero >= 0);
    QVERIFY(primeira > zero);
    QVERIFY(instavel > primeira);
    QVERIFY(segunda > instavel);
    // Nothing but whole readings (the last one may still be arriving).
    QByteArray resto = lido.left(lido.lastIndexOf('\r') + 1);
    // Taking out every known reading must leave nothing. What remains would be a broken frame, a
    // mixture of two readings or a weight that is not in the script.
    for (const char* r : {"\x02"
                          "E00000\r",
                          "\x02"
                          "E00250\r",
                          "\x02O002600\r",
                          "\x02"
                          "E00260\r"})
        resto.replace(QByteArray(r), QByteArray());
    QVERIFY2(resto.isEmpty(), LsTextoRegistro(resto).toUtf8().constData());
}

// No display is needed, but a core application is: the waits in these tests run its event loop.
QTEST_GUILESS_MAIN(TstLinesimEquipamentos)
#include "tst_linesim_equipamentos.moc"
