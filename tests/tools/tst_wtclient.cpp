// libWTClient.so loaded at run time, as the station loads it, talking to linesim's PLC over a
// loopback socket: connection, items, the station's handshake for scripted boxes, and the error
// codes when the PLC is absent, goes away or refuses.
#include "WTClient.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// With the variable unset the result is empty, and the paths built from it are then relative to
// the working directory.
QString pastaBuild() {
    return QString::fromLocal8Bit(qgetenv("PA_BINARY_DIR"));
}

// The eleven entries, resolved by their plain names.
struct Entradas {
    // The pointers stay null until initTestCase resolves them. When that function fails, Qt Test
    // runs none of the test functions, so no test calls a null entry.
    WTConnectOPC connect = nullptr;
    WTAddOPCGroup addGroup = nullptr;
    WTNumberOfOPCItems numberOfItems = nullptr;
    WTGetOPCItemName itemName = nullptr;
    WTAddOPCItem addItem = nullptr;
    WTReadOPCItem read = nullptr;
    WTConvertFileTimeToVBDate toVbDate = nullptr;
    WTWriteOPCItem write = nullptr;
    WTRemoveOPCItem removeItem = nullptr;
    WTRemoveOPCGroup removeGroup = nullptr;
    WTDisconnectOPC disconnect = nullptr;
};

// A variant holding a text, as the station writes its handshake values.
class Texto {
public:
    // Copies the text as UTF-16 with its terminator: "1" becomes two units, four bytes. The
    // variant type is set last, once the pointer and its contents are in place.
    explicit Texto(const QString& s) {
        WTVariantInit(&v);
        const size_t n = size_t(s.size()) + 1;
        v.u.bstrVal = static_cast<uint16_t*>(std::malloc(n * sizeof(uint16_t)));
        std::memcpy(v.u.bstrVal, s.utf16(), n * sizeof(uint16_t));
        v.vt = WT_VT_BSTR;
    }
    // The buffer is given back through the library's own clearing call, so an object must outlive
    // each call that gets a pointer to its variant.
    ~Texto() { WTVariantClear(&v); }
    WTVariant v;
};

// Brings integer, real and text variants to one form, so that a test can compare a value whatever
// type the PLC chose. Other types give an empty string, the same as an empty text. The variant
// stays the caller's to clear.
QString textoDe(const WTVariant& v) {
    switch (v.vt) {
    case WT_VT_I4:
        return QString::number(v.u.lVal);
    case WT_VT_R8:
        return QString::number(v.u.dblVal);
    case WT_VT_BSTR:
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(v.u.bstrVal));
    default:
        return QString();
    }
}

class Plc {
public:
    ~Plc() { parar(); }
    bool iniciar(const QStringList& extras, const QString& roteiro) {
        QFile f(m_dir.filePath(QStringLiteral("plc.txt")));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(roteiro.toUtf8());
        f.close();
        m_log = m_dir.filePath(QStringLiteral("plc.log"));
        m_proc.setProgram(QDir(pastaBuild()).filePath(QStringLiteral("tools/linesim/linesim")));
        // Port 0 leaves the choice of a free port to the system, which is why the address has to
        // be read back. The extras come last, and plcQueCaiEVolta relies on a second --plc there
        // replacing this one.
        m_proc.setArguments(QStringList{QStringLiteral("--plc"), QStringLiteral("0"),
                                        QStringLiteral("--plc-script"), f.fileName(), QStringLiteral("--log"),
                                        m_log} +
                            extras);
        // Messages on standard error go straight to the test's own, so they cannot be taken for
        // the address line on standard output.
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        // Waiting in short slices lets the loop end soon after linesim exits, instead of using up
        // the 15 seconds.
        while (!m_proc.canReadLine() && t.elapsed() < 15000 && m_proc.state() == QProcess::Running)
            m_proc.waitForReadyRead(200);
        const QString linha = QString::fromUtf8(m_proc.readLine()).trimmed();
        if (!linha.startsWith(QLatin1String("plc "))) return false;
        m_endereco = linha.mid(4);
        return true;
    }
    // May be called more than once: the destructor calls it again after a test did. It waits for
    // the process to end because the next linesim may need the same port.
    void parar() {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    QString endereco() const { return m_endereco; }
    // Returns what follows the event's name in each matching line, in file order. The first field
    // is dropped, so "08:00:00 plc write Linha2.DSR = 1" gives "Linha2.DSR = 1" for "write". The
    // file is read afresh on each call, so a test can poll it; an unreadable file gives an empty
    // list.
    QStringList log(const QString& evento) const {
        QFile f(m_log);
        QStringList r;
        if (!f.open(QIODevice::ReadOnly)) return r;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The closing space makes the whole event name match, not just the beginning of a
            // longer one.
            const QString chave = QStringLiteral("plc ") + evento + QLatin1Char(' ');
            const QString semHora = l.section(QLatin1Char(' '), 1);
            if (semHora.startsWith(chave)) r << semHora.mid(chave.size());
        }
        return r;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_log;
    QString m_endereco;
};

// The station's items: the write tag, the identifier tag and the 32 read tags.
struct Itens {
    // Zero is what AddOPCItem returns for a refused item, so an untouched field reads as "no
    // handle".
    int32_t escrita = 0;
    int32_t ident = 0;
    int32_t leitura[32] = {};
};

} // namespace

// The library is loaded once and its entries are shared by the tests, while a test that needs a
// PLC starts its own. The environment is shared too, so a test that changes a PA_WTCLIENT variable
// puts it back before its first check that could return early.
class TstWTClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void handshakeDeCaixasDoRoteiro();
    void plcAusente();
    void plcMudo();
    void chamadasDeVariasThreads();
    void plcQueCaiEVolta();
    void nomeDeServidorPeloAmbiente();
    void dataDoCarimbo();

private:
    int32_t conectarComItens(const Entradas& e, const QString& servidor, int32_t* grupo, Itens* itens);
    QString lerString(const Entradas& e, int32_t c, int32_t g, const Itens& itens);

    QLibrary m_lib;
    Entradas m_e;
};

void TstWTClient::initTestCase() {
    // From the host program's folder, where the station looks for it by default.
    m_lib.setFileName(QDir(pastaBuild()).filePath(QStringLiteral("tools/erp-host/libWTClient.so")));
    QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
    // The cast takes its type from the field passed in, so the compiler cannot notice a name
    // paired with the wrong field; the pairs below must be kept right by hand.
    const auto resolver = [this](auto& f, const char* nome) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(m_lib.resolve(nome));
        return f != nullptr;
    };
    QVERIFY(resolver(m_e.connect, "ConnectOPC"));
    QVERIFY(resolver(m_e.addGroup, "AddOPCGroup"));
    QVERIFY(resolver(m_e.numberOfItems, "NumberOfOPCItems"));
    QVERIFY(resolver(m_e.itemName, "GetOPCItemName"));
    QVERIFY(resolver(m_e.addItem, "AddOPCItem"));
    QVERIFY(resolver(m_e.read, "ReadOPCItem"));
    QVERIFY(resolver(m_e.toVbDate, "ConvertFileTimeToVBDate"));
    QVERIFY(resolver(m_e.write, "WriteOPCItem"));
    QVERIFY(resolver(m_e.removeItem, "RemoveOPCItem"));
    QVERIFY(resolver(m_e.removeGroup, "RemoveOPCGroup"));
    QVERIFY(resolver(m_e.disconnect, "DisconnectOPC"));
    // The library runs inside this process and so sees this environment. plcMudo shortens the
    // limit for one call and then returns to this value.
    qputenv("PA_WTCLIENT_TIMEOUT_MS", "2000");
    // A value inherited from the caller's shell would give plcAusente an address where it expects
    // none.
    qunsetenv("PA_WTCLIENT_PLC");
}

// Returns -1 with the group and items untouched when the connection fails. A refused group or item
// is not reported here but shows as a zero handle, which the caller has to check.
int32_t TstWTClient::conectarComItens(const Entradas& e, const QString& servidor, int32_t* grupo,
                                      Itens* itens) {
    char maquina[101] = {};
    QByteArray nome = servidor.toLatin1();
    const int32_t c = e.connect(maquina, nome.constData(), -1);
    if (c == -1) return -1;
    int32_t taxa = 0;
    float banda = 0;
    *grupo = e.addGroup(c, "", &taxa, &banda);
    itens->escrita = e.addItem(c, *grupo, "Linha2.DSR");
    itens->ident = e.addItem(c, *grupo, "Linha2.DTR");
    // The names run from Linha2.Dados[0] to Linha2.Dados[31] and must agree with the read tag the
    // PLC was started with.
    for (int i = 0; i < 32; ++i)
        itens->leitura[i] =
            e.addItem(c, *grupo, QStringLiteral("Linha2.Dados[%1]").arg(i).toLatin1().constData());
    return c;
}

// The string of the 32 read tags, as the station builds it.
QString TstWTClient::lerString(const Entradas& e, int32_t c, int32_t g, const Itens& itens) {
    QString s;
    // Each tag holds one character as a decimal code, so "48" adds the character 0. A tag with
    // empty text adds nothing: the strings expected below have 31 characters, so the last of the
    // 32 tags has to read empty.
    for (int i = 0; i < 32; ++i) {
        WTVariant v;
        WTVariantInit(&v);
        WTFileTime carimbo = 0;
        int32_t qualidade = 0;
        // The marker matches no expected string, so a failed read shows up in the caller's
        // comparison.
        if (e.read(c, g, itens.leitura[i], &v, &carimbo, &qualidade) != WT_OK)
            return QStringLiteral("<read failed>");
        const QString t = textoDe(v);
        if (!t.isEmpty()) s += QChar(t.toInt());
        WTVariantClear(&v);
    }
    return s;
}

void TstWTClient::handshakeDeCaixasDoRoteiro() {
    Plc plc;
    // The tag names must be those conectarComItens adds. The script makes three transmissions: a
    // composed box, the same string again, and a string sent exactly as written.
    QVERIFY(plc.iniciar({QStringLiteral("--plc-tag-write"), QStringLiteral("Linha2.DSR"),
                         QStringLiteral("--plc-tag-ident"), QStringLiteral("Linha2.DTR"),
                         QStringLiteral("--plc-tag-read"), QStringLiteral("Linha2.Dados"),
                         QStringLiteral("--plc-server"), QStringLiteral("Asuan.OPC.1"),
                         QStringLiteral("--reply-timeout"), QStringLiteral("30000")},
                        QStringLiteral("box product=100101 prelabel=2612140001 pieces=10 weight=18.41\n"
                                       "repeat\n"
                                       "raw 0001001022612140002R1008%19825g\n")));
    int32_t g = 0;
    Itens itens;
    const int32_t c = conectarComItens(m_e, plc.endereco(), &g, &itens);
    QVERIFY(c > 0);
    QVERIFY(g > 0);
    QVERIFY(itens.escrita > 0 && itens.ident > 0 && itens.leitura[31] > 0);

    // The items the PLC offers, in its order.
    QCOMPARE(m_e.numberOfItems(c), 34);
    char nome[101];
    QCOMPARE(m_e.itemName(c, 0, nome, 100), WT_OK);
    QCOMPARE(QByteArray(nome), QByteArray("Linha2.DSR"));
    QCOMPARE(m_e.itemName(c, 33, nome, 100), WT_OK);
    QCOMPARE(QByteArray(nome), QByteArray("Linha2.Dados[31]"));
    // The length counts the terminator: six bytes hold "Linha" and a zero. A shortened name is
    // still a success.
    char curto[6];
    QCOMPARE(m_e.itemName(c, 33, curto, 6), WT_OK);
    QCOMPARE(QByteArray(curto), QByteArray("Linha"));
    // The index just past the end is refused, and the buffer, which held a name from the earlier
    // call, must come back empty.
    QCOMPARE(m_e.itemName(c, 34, nome, 100), WT_E_ARGUMENT);
    QCOMPARE(QByteArray(nome), QByteArray());
    // An item the PLC does not have gets no handle.
    QCOMPARE(m_e.addItem(c, g, "Linha2.Dados[32]"), 0);
    // The tag exists, so the refusal can only come from the unknown group.
    QCOMPARE(m_e.addItem(c, g + 1, "Linha2.DSR"), 0);

    // A read of handle 0 leaves the value alone.
    WTVariant v;
    WTVariantInit(&v);
    // 77 is put in beforehand so that any write to the variant by the failing read would show.
    v.vt = WT_VT_I4;
    v.u.lVal = 77;
    WTFileTime carimbo = 0;
    int32_t qualidade = -1;
    QCOMPARE(m_e.read(c, g, 0, &v, &carimbo, &qualidade), WT_E_ITEM);
    QCOMPARE(int(v.vt), WT_VT_I4);
    QCOMPARE(v.u.lVal, 77);
    Texto zero(QStringLiteral("0"));
    QCOMPARE(m_e.write(c, g, 0, &zero.v, 0), WT_E_ITEM);

    // No box is presented before the station says it is ready.
    QCOMPARE(m_e.read(c, g, itens.ident, &v, &carimbo, &qualidade), WT_OK);
    QCOMPARE(textoDe(v), QStringLiteral("0"));
    QCOMPARE(qualidade, WT_QUALITY_GOOD);
    // The bound is the Unix epoch in file-time units, the same number dataDoCarimbo adds to a Unix
    // time, so a stamp left at zero fails.
    QVERIFY(carimbo > 116444736000000000ULL);

    // Polls the identifier tag for up to 20 seconds. A failed read counts as "not yet", and the
    // outer variant, stamp and quality are overwritten on each round.
    const auto esperarDtr = [&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (m_e.read(c, g, itens.ident, &v, &carimbo, &qualidade) == WT_OK &&
                textoDe(v) == QLatin1String("1"))
                return true;
            QTest::qWait(10);
        }
        return false;
    };
    Texto um(QStringLiteral("1"));
    // Box 1: ready, data, taken.
    QCOMPARE(m_e.write(c, g, itens.escrita, &um.v, 0), WT_OK);
    QVERIFY(esperarDtr());
    QCOMPARE(lerString(m_e, c, g, itens), QStringLiteral("0001001012612140001R1010%18410g"));
    // Taking a box is three writes: lower the write tag, lower the identifier tag, raise the write
    // tag for the next box. The log comparison below fixes this order.
    QCOMPARE(m_e.write(c, g, itens.escrita, &zero.v, 0), WT_OK);
    QCOMPARE(m_e.write(c, g, itens.ident, &zero.v, 0), WT_OK);
    QCOMPARE(m_e.write(c, g, itens.escrita, &um.v, 0), WT_OK);
    // The repeat: the same string again; the station does not take it, so the PLC drops the
    // identifier tag by itself and goes on.
    QVERIFY(esperarDtr());
    QCOMPARE(lerString(m_e, c, g, itens), QStringLiteral("0001001012612140001R1010%18410g"));
    {
        QElapsedTimer t;
        t.start();
        // Without waiting for the third transmission, esperarDtr could still see the 1 raised for
        // the repeat, and the old string would be read again.
        while (plc.log(QStringLiteral("sent")).size() < 3 && t.elapsed() < 20000)
            QTest::qWait(20);
    }
    QVERIFY(esperarDtr());
    QCOMPARE(lerString(m_e, c, g, itens), QStringLiteral("0001001022612140002R1008%19825g"));
    QCOMPARE(m_e.write(c, g, itens.escrita, &zero.v, 0), WT_OK);
    QCOMPARE(m_e.write(c, g, itens.ident, &zero.v, 0), WT_OK);
    QCOMPARE(m_e.write(c, g, itens.escrita, &um.v, 0), WT_OK);
    WTVariantClear(&v);

    // Every write of the station is in the PLC's log, in order.
    QCOMPARE(plc.log(QStringLiteral("write")),
             QStringList({QStringLiteral("Linha2.DSR = 1"), QStringLiteral("Linha2.DSR = 0"),
                          QStringLiteral("Linha2.DTR = 0"), QStringLiteral("Linha2.DSR = 1"),
                          QStringLiteral("Linha2.DSR = 0"), QStringLiteral("Linha2.DTR = 0"),
                          QStringLiteral("Linha2.DSR = 1")}));
    // The single drop belongs to the repeat; the two boxes that were taken had their tag lowered
    // by the station.
    QCOMPARE(plc.log(QStringLiteral("drop")), QStringList{QStringLiteral("Linha2.DTR = 0")});

    // Removing and disconnecting.
    QCOMPARE(m_e.removeItem(c, g, itens.leitura[0]), WT_OK);
    // From here each handle is used again after its removal. The code names the outermost level
    // that is gone: item, then group, then connection.
    QCOMPARE(m_e.removeItem(c, g, itens.leitura[0]), WT_E_ITEM);
    QCOMPARE(m_e.read(c, g, itens.leitura[0], &v, &carimbo, &qualidade), WT_E_ITEM);
    QCOMPARE(m_e.removeGroup(c, g), WT_OK);
    QCOMPARE(m_e.read(c, g, itens.escrita, &v, &carimbo, &qualidade), WT_E_GROUP);
    QCOMPARE(m_e.removeGroup(c, g), WT_E_GROUP);
    QCOMPARE(m_e.disconnect(c), WT_OK);
    QCOMPARE(m_e.disconnect(c), WT_E_CONNECTION);
    QCOMPARE(m_e.numberOfItems(c), WT_E_CONNECTION);
    // AddOPCGroup reports failure as handle 0, not as an error code.
    QCOMPARE(m_e.addGroup(c, "", nullptr, nullptr), 0);
}

void TstWTClient::plcAusente() {
    quint16 porta = 0;
    {
        // Listening on port 0 finds a free port. The inner scope closes the listener before the
        // connection attempt, which would otherwise be accepted.
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost, 0));
        porta = livre.serverPort();
    }
    const QByteArray endereco = "127.0.0.1:" + QByteArray::number(porta);
    QCOMPARE(m_e.connect("", endereco.constData(), -1), -1);
    // A server name that is no address, and no address in the environment.
    QCOMPARE(m_e.connect("", "Asuan.OPC.1", -1), -1);
    QCOMPARE(m_e.connect("", nullptr, -1), -1);
    // 99999 is above 65535, the highest TCP port.
    QCOMPARE(m_e.connect("", "127.0.0.1:99999", -1), -1);
    // Calls on a connection that never was.
    WTVariant v;
    WTVariantInit(&v);
    // -1 is what a failed ConnectOPC returns, so these are the answers a caller gets when it goes
    // on with that value.
    QCOMPARE(m_e.read(-1, 1, 1, &v, nullptr, nullptr), WT_E_CONNECTION);
    QCOMPARE(m_e.write(-1, 1, 1, &v, 0), WT_E_CONNECTION);
    QCOMPARE(m_e.numberOfItems(-1), WT_E_CONNECTION);
    QCOMPARE(m_e.addItem(-1, 1, "x"), 0);
    QCOMPARE(m_e.disconnect(-1), WT_E_CONNECTION);
}

void TstWTClient::plcQueCaiEVolta() {
    // Held by pointer so that a second PLC can take the first one's place while the library's
    // connection stays open.
    auto plc = std::make_unique<Plc>();
    QVERIFY(plc->iniciar({}, QString()));
    const QString endereco = plc->endereco();
    int32_t g = 0;
    char maquina[1] = {};
    const int32_t c = m_e.connect(maquina, endereco.toLatin1().constData(), -1);
    QVERIFY(c > 0);
    g = m_e.addGroup(c, "", nullptr, nullptr);
    // No tag options were given, so the PLC serves its default names, which begin with Esteira.
    const int32_t dtr = m_e.addItem(c, g, "Esteira.DTR");
    QVERIFY(dtr > 0);
    WTVariant v;
    WTVariantInit(&v);
    WTFileTime carimbo = 0;
    int32_t qualidade = 0;
    QCOMPARE(m_e.read(c, g, dtr, &v, &carimbo, &qualidade), WT_OK);
    QCOMPARE(textoDe(v), QStringLiteral("0"));

    // The PLC goes away: reads fail with a communication failure and leave the value alone.
    plc->parar();
    // A known value goes in first, so that a failing read that touched the variant would be
    // noticed.
    v.vt = WT_VT_I4;
    v.u.lVal = 5;
    QCOMPARE(m_e.read(c, g, dtr, &v, &carimbo, &qualidade), WT_E_PLC);
    QCOMPARE(qualidade, WT_QUALITY_COMM_FAILURE);
    QCOMPARE(v.u.lVal, 5);
    Texto um(QStringLiteral("1"));
    QCOMPARE(m_e.write(c, g, dtr, &um.v, 0), WT_E_PLC);
    QCOMPARE(m_e.numberOfItems(c), WT_E_PLC);
    // During the outage known handles answer with WT_E_PLC, but no new one is handed out.
    QCOMPARE(m_e.addItem(c, g, "Esteira.DSR"), 0);

    // A PLC at the same address again: the same handles work.
    const QString porta = endereco.section(QLatin1Char(':'), -1);
    plc = std::make_unique<Plc>();
    // The port is the text after the address's last colon. The comparison that follows makes sure
    // the new process really took it, without which the calls below would prove nothing.
    QVERIFY(plc->iniciar({QStringLiteral("--plc"), porta}, QString()));
    QCOMPARE(plc->endereco(), endereco);
    // Neither the connection nor the group nor the item is made again, so all three handles have
    // to outlive the loss of the PLC.
    QCOMPARE(m_e.write(c, g, dtr, &um.v, 0), WT_OK);
    QCOMPARE(m_e.read(c, g, dtr, &v, &carimbo, &qualidade), WT_OK);
    QCOMPARE(textoDe(v), QStringLiteral("1"));
    QCOMPARE(qualidade, WT_QUALITY_GOOD);
    WTVariantClear(&v);
    QCOMPARE(m_e.disconnect(c), WT_OK);
}

void TstWTClient::nomeDeServidorPeloAmbiente() {
    Plc plc;
    QVERIFY(plc.iniciar({QStringLiteral("--plc-server"), QStringLiteral("Asuan.OPC.1")}, QString()));
    // ConnectOPC gets just a server name here, so the address has to come from this variable. Both
    // calls reach the same PLC and differ only in the name.
    qputenv("PA_WTCLIENT_PLC", plc.endereco().toLatin1());
    const int32_t c = m_e.connect("", "Asuan.OPC.1", -1);
    // A PLC refuses a server it does not serve.
    const int32_t recusada = m_e.connect("", "Outro.OPC", -1);
    // Cleared before the checks, because a failing check returns at once and would leave the
    // address set for later tests.
    qunsetenv("PA_WTCLIENT_PLC");
    QVERIFY(c > 0);
    QCOMPARE(recusada, -1);
    QCOMPARE(m_e.numberOfItems(c), 34);
    QCOMPARE(m_e.disconnect(c), WT_OK);
}

void TstWTClient::plcMudo() {
    // A peer that takes the connection and never answers: the call gives up within its limit.
    QTcpServer mudo;
    // The system completes the TCP connection for a listening socket even though the test does not
    // accept it, so what is missing is the answer, not the connection.
    QVERIFY(mudo.listen(QHostAddress::LocalHost, 0));
    qputenv("PA_WTCLIENT_TIMEOUT_MS", "300");
    const QByteArray endereco = "127.0.0.1:" + QByteArray::number(mudo.serverPort());
    const int32_t c = m_e.connect("", endereco.constData(), -1);
    // Restored before the comparison, which would leave the short limit in force if it failed.
    qputenv("PA_WTCLIENT_TIMEOUT_MS", "2000");
    QCOMPARE(c, -1);
}

void TstWTClient::chamadasDeVariasThreads() {
    // The station calls the library from its user-interface thread and its reading thread; every
    // answer must reach the call that asked for it.
    Plc plc;
    QVERIFY(plc.iniciar({}, QString()));
    const QByteArray endereco = plc.endereco().toLatin1();
    const int32_t c = m_e.connect("", endereco.constData(), -1);
    QVERIFY(c > 0);
    const int32_t g = m_e.addGroup(c, "", nullptr, nullptr);
    constexpr int kThreads = 4;
    // One item per thread: no other thread writes it, so a value read back wrong means that an
    // answer went to the wrong call.
    int32_t itens[kThreads];
    for (int k = 0; k < kThreads; ++k) {
        itens[k] = m_e.addItem(c, g, QStringLiteral("Esteira.Dados[%1]").arg(k).toLatin1().constData());
        QVERIFY(itens[k] > 0);
    }
    std::atomic_int erros{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < kThreads; ++k) {
        // The thread number is captured by value because the loop changes it while the threads
        // run; the rest is shared by reference. Failures are counted, and the checks stay in the
        // main thread.
        threads.emplace_back(QThread::create([&, k] {
            for (int i = 0; i < 200; ++i) {
                WTVariant escrito;
                WTVariantInit(&escrito);
                escrito.vt = WT_VT_I4;
                // The ranges do not meet: thread 2 writes 200005 in its pass 5, and thread 3
                // starts at 300000. A foreign value is therefore recognised.
                escrito.u.lVal = k * 100000 + i;
                WTVariant lido;
                WTVariantInit(&lido);
                if (m_e.write(c, g, itens[k], &escrito, 0) != WT_OK ||
                    m_e.read(c, g, itens[k], &lido, nullptr, nullptr) != WT_OK || lido.vt != WT_VT_I4 ||
                    lido.u.lVal != escrito.u.lVal)
                    ++erros;
                WTVariantClear(&lido);
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        QVERIFY(t->wait(60000));
    QCOMPARE(erros.load(), 0);
    QCOMPARE(m_e.disconnect(c), WT_OK);
}

void TstWTClient::dataDoCarimbo() {
    const QDateTime instante(QDate(2026, 12, 15), QTime(6, 30, 0), Qt::UTC);
    // File times count units of 100 nanoseconds, so milliseconds are multiplied by 10000 and then
    // shifted from the Unix epoch to the file-time one.
    const WTFileTime ft = WTFileTime(instante.toMSecsSinceEpoch()) * 10000ULL + 116444736000000000ULL;
    double data = 0;
    QCOMPARE(m_e.toVbDate(&ft, &data), WT_OK);
    const QDateTime local = instante.toLocalTime();
    // The library answers in local time. Relabelling the local clock reading as UTC keeps its date
    // and hour while taking time zones out of the arithmetic.
    const QDateTime comoUtc(local.date(), local.time(), Qt::UTC);
    // Whole days since 30 December 1899 plus the fraction of the day: where local time is UTC,
    // 06:30 on 15 December 2026 is 46371.270833.
    const double esperado = double(QDate(1899, 12, 30).daysTo(comoUtc.date())) +
                            comoUtc.time().msecsSinceStartOfDay() / 86400000.0;
    // A millionth of a day is under a tenth of a second, enough room for rounding.
    QVERIFY(qAbs(data - esperado) < 1e-6);
    QCOMPARE(m_e.toVbDate(nullptr, &data), WT_E_ARGUMENT);
}

QTEST_GUILESS_MAIN(TstWTClient)
#include "tst_wtclient.moc"
