// The serial packet splitter: rules on byte tables, then packets crossing a real pseudo-terminal.
#include "C_ComDataPacket.h"
#include "PtyPar.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

using Bytes = QList<QByteArray>;

// The first three slots drive TSeparadorPacotes directly with bytes in memory. The last two attach
// a TComDataPacket to a QSerialPort on a pseudo-terminal and count its OnPacket signals.
class TstComDataPacket : public QObject {
    Q_OBJECT
private slots:
    void separar_data();
    void separar();
    void limiteSemFim();
    void ptyLeitor();
    void trocaDePorta();
};

// Each row gives the rules, the pieces fed one after another, all packets expected from them
// together, and the number of bytes still held at the end.
void TstComDataPacket::separar_data() {
    QTest::addColumn<QByteArray>("inicio");
    QTest::addColumn<QByteArray>("fim");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("incluir");
    QTest::addColumn<Bytes>("pedacos");
    QTest::addColumn<Bytes>("pacotes");
    QTest::addColumn<int>("pendente");

    QTest::newRow("so fim") << QByteArray() << QByteArray("\r") << 0 << false
                            << Bytes{"7891234567895\r7891\r"} << Bytes{"7891234567895", "7891"} << 0;
    // The stop string is split over two pieces: "\r" alone ends nothing, the "\n" completes
    // 7891234, and "99" stays as 2 pending bytes.
    QTest::newRow("fim em pedacos") << QByteArray() << QByteArray("\r\n") << 0 << false
                                    << Bytes{"78912", "34\r", "\n99"} << Bytes{"7891234"} << 2;
    // Text outside a frame ("lixo", "x") is dropped, and "DE" waits for the "F" of the next piece.
    // The literals are split after \x02 because C++ would read the letters A to F as more hex
    // digits of the escape.
    QTest::newRow("inicio e fim") << QByteArray("\x02") << QByteArray("\x03") << 0 << false
                                  << Bytes{"lixo\x02"
                                           "ABC\x03"
                                           "x\x02"
                                           "DE",
                                           "F\x03"}
                                  << Bytes{"ABC", "DEF"} << 0;
    QTest::newRow("incluir delimitadores") << QByteArray("\x02") << QByteArray("\x03") << 0 << true
                                           << Bytes{"\x02"
                                                    "ABC\x03"}
                                           << Bytes{"\x02"
                                                    "ABC\x03"}
                                           << 0;
    // The first piece ends in half a start string, so that "<" must be kept: with the next piece
    // it forms "<<". The stop string is split in the same way.
    QTest::newRow("inicio de varios bytes partido") << QByteArray("<<") << QByteArray(">>") << 0 << false
                                                    << Bytes{"xx<", "<123>", ">"} << Bytes{"123"} << 0;
    // A frame whose stop byte was lost must not swallow the next one.
    QTest::newRow("reinicia no ultimo inicio") << QByteArray("\x02") << QByteArray("\r") << 0 << false
                                               << Bytes{"\x02"
                                                        "E0012\x02"
                                                        "E001234\r"}
                                               << Bytes{"E001234"} << 0;
    // With equal delimiters they alternate: the second "#" closes 12 and the third opens 34.
    QTest::newRow("inicio igual ao fim")
        << QByteArray("#") << QByteArray("#") << 0 << false << Bytes{"#12##34#"} << Bytes{"12", "34"} << 0;
    // With a size and no stop string, four bytes after the start make the packet: "12" and "34"
    // join across the pieces. The "56" has no start before it and is dropped.
    QTest::newRow("tamanho") << QByteArray("\x02") << QByteArray() << 4 << false
                             << Bytes{"\x02"
                                      "12",
                                      "3456"}
                             << Bytes{"1234"} << 0;
    // Without any rule each piece is a packet as it came.
    QTest::newRow("sem nada") << QByteArray() << QByteArray() << 0 << false << Bytes{"ab", "cd"}
                              << Bytes{"ab", "cd"} << 0;
    // With a start string alone, a packet runs to the end of its piece; "cd" comes before the next
    // "@" and is lost.
    QTest::newRow("so inicio") << QByteArray("@") << QByteArray() << 0 << false << Bytes{"x@ab", "cd@ef"}
                               << Bytes{"ab", "ef"} << 0;
    // The explicit length is needed because a zero byte would end the literal early.
    QTest::newRow("bytes altos e nulos")
        << QByteArray() << QByteArray("\n") << 0 << false << Bytes{QByteArray("\xff\x00\xe9\n", 4)}
        << Bytes{QByteArray("\xff\x00\xe9", 3)} << 0;
}

void TstComDataPacket::separar() {
    QFETCH(QByteArray, inicio);
    QFETCH(QByteArray, fim);
    QFETCH(int, tamanho);
    QFETCH(bool, incluir);
    QFETCH(Bytes, pedacos);
    QFETCH(Bytes, pacotes);
    QFETCH(int, pendente);
    TSeparadorPacotes s;
    s.Inicio = inicio;
    s.Fim = fim;
    s.Tamanho = tamanho;
    s.IncluirDelimitadores = incluir;
    Bytes obtidos;
    // One separator takes all the pieces, so what is left of one carries into the next.
    for (const QByteArray& p : pedacos)
        obtidos += s.alimentar(p);
    QCOMPARE(obtidos, pacotes);
    QCOMPARE(int(s.pendente()), pendente);
}

void TstComDataPacket::limiteSemFim() {
    TSeparadorPacotes s;
    s.Inicio = "\x02";
    s.Fim = "\r";
    s.LimiteBuffer = 1000;
    QVERIFY(s.alimentar("\x02").isEmpty());
    // 100 pieces of 100 bytes are ten times the limit. The bound of 1100 is the limit plus one
    // piece.
    for (int i = 0; i < 100; ++i) {
        QVERIFY(s.alimentar(QByteArray(100, 'x')).isEmpty());
        QVERIFY(s.pendente() <= 1100);
    }
    // After an overlong packet is dropped the next one comes through whole.
    QCOMPARE(s.alimentar("\x02"
                         "ok\r"),
             Bytes{"ok"});
    // Noise without any start string never accumulates.
    for (int i = 0; i < 100; ++i)
        s.alimentar(QByteArray(100, 'y'));
    QCOMPARE(int(s.pendente()), 0);
}

void TstComDataPacket::ptyLeitor() {
    PtyPar pty;
    QVERIFY(pty.ok());
    QSerialPort porta;
    porta.setPortName(pty.caminho());
    QVERIFY2(porta.open(QIODevice::ReadWrite), qPrintable(porta.errorString()));
    TComDataPacket pacote;
    pacote.setComPort(&porta);
    pacote.setStartString(QStringLiteral("\x02"));
    pacote.setStopString(QStringLiteral("\r\n"));
    QSignalSpy spy(&pacote, &TComDataPacket::OnPacket);

    // The reader's packet arrives in two writes with noise before it.
    QVERIFY(pty.enviar("ruido\x02"
                       "78912345"));
    // The pause gives the half packet time to arrive by itself, so the packet really spans two
    // reads.
    QTest::qWait(30);
    // This write ends the first packet and begins the second, whose rest follows only after the
    // first was checked.
    QVERIFY(pty.enviar("67895\r\n\x02"
                       "E001"));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("7891234567895"));
    QVERIFY(pty.enviar("234\r\n"));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("E001234"));
}

void TstComDataPacket::trocaDePorta() {
    PtyPar a, b;
    QVERIFY(a.ok() && b.ok());
    QSerialPort pa, pb;
    pa.setPortName(a.caminho());
    pb.setPortName(b.caminho());
    QVERIFY(pa.open(QIODevice::ReadWrite));
    QVERIFY(pb.open(QIODevice::ReadWrite));
    TComDataPacket pacote;
    pacote.setStopString(QStringLiteral("\r"));
    pacote.setComPort(&pa);
    QSignalSpy spy(&pacote, &TComDataPacket::OnPacket);
    QVERIFY(a.enviar("meio pacote"));
    // The half packet has to be read from port A before the switch, or there would be nothing old
    // to discard.
    QTest::qWait(50);
    pacote.setComPort(&pb);
    // Half a packet of the old port never prefixes the new port's data, and the old port is
    // no longer listened to.
    QVERIFY(a.enviar(" de A\r"));
    QVERIFY(b.enviar("de B\r"));
    QTRY_COMPARE(spy.count(), 1);
    // Waits once more so that a late packet from port A would show up in the count.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("de B"));
}

// Needs only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(TstComDataPacket)
#include "tst_comdatapacket.moc"
