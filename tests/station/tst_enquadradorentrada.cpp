// Framing of what devices send over TCP, on byte-string fixtures: split writes, several messages
// in one write, noise, overlong frames, equipment with and without message ends, and the network
// scale's start and stop characters.
#include "C_ComDataPacket.h"
#include "U_EnquadradorEntrada.h"

#include <QTest>

using Bytes = QList<QByteArray>;

namespace {
// Line strings: product, pre-label, temperature, line type, unread, pieces, "%", grams, "g".
const QByteArray kLinha1("0000012340000000567R1005%12345g");
// Its weight has four digits where kLinha1 has five, so the two strings are 30 and 31 characters
// long. A framer that counted on one fixed length would cut one of them wrongly.
const QByteArray kLinha2("0000043210000000568C1012%8750g");
// Aplipack messages: id at 3-9, product at 11-16, pieces at 17-19, weight at 21-25.
const QByteArray kAplipack1("01ABC1234 001234105 12.34");
const QByteArray kAplipack2("01XYZ9876 004321202 08.50");

// Turns each frame's flags into a text prefix, so that one list comparison checks content, order
// and marking together. The long flag is tested first, so a frame with both flags would show as
// LONGO.
Bytes descrever(const QList<TQuadro>& quadros) {
    Bytes r;
    for (const TQuadro& q : quadros)
        r << (q.longo     ? QByteArray("LONGO:") + q.dados
              : q.cortado ? QByteArray("CORTADO:") + q.dados
                          : q.dados);
    return r;
}
} // namespace

class TstEnquadradorEntrada : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In each row, quadros holds the frames the writes alone must yield, aposSilencio what the
    // silence after them adds, and descartados the bytes dropped without being handed out in any
    // frame.
    void esteira_data() {
        QTest::addColumn<int>("protocolo");
        QTest::addColumn<Bytes>("pedacos");
        QTest::addColumn<Bytes>("quadros");
        QTest::addColumn<Bytes>("aposSilencio");
        QTest::addColumn<qint64>("descartados");

        const int A = int(TProtocoloEsteira::Aplipack);
        const int T = int(TProtocoloEsteira::Torfresma);
        const int W = int(TProtocoloEsteira::WRAutomacao);
        const QByteArray longo1500(1500, 'x');

        QTest::newRow("CR LF: two messages in one write") << T << Bytes{kLinha1 + "\r\n" + kLinha2 + "\r\n"}
                                                          << Bytes{kLinha1, kLinha2} << Bytes{} << qint64(0);
        QTest::newRow("CR alone, LF alone")
            << A << Bytes{"NO LEIDO\rNO LEIDO\n"} << Bytes{"NO LEIDO", "NO LEIDO"} << Bytes{} << qint64(0);
        // The pieces hold 5, 10 and 16 characters of the 31, the last one with the CR. The LF
        // comes in a write of its own and must not produce an empty message.
        QTest::newRow("one message split over several writes")
            << T << Bytes{kLinha1.left(5), kLinha1.mid(5, 10), kLinha1.mid(15) + "\r", "\n"} << Bytes{kLinha1}
            << Bytes{} << qint64(0);
        // The first write ends with a bare STX whose text only comes in the second, so the open
        // frame has to survive between calls.
        QTest::newRow("STX and ETX, control noise between frames")
            << A
            << Bytes{"\x02" + kAplipack1 + "\x03\r\n" + QByteArray(2, '\0') + "\x02", kAplipack2 + "\x03"}
            << Bytes{kAplipack1, kAplipack2} << Bytes{} << qint64(0);
        QTest::newRow("text before a start is a message of its own")
            << A << Bytes{"lixo\x02" + kAplipack1 + "\x03"} << Bytes{"lixo", kAplipack1} << Bytes{}
            << qint64(0);
        // The literal is split after \x02 because a hex escape takes in every hex digit that
        // follows, and 01ABC is made of them. The unfinished 01ABC comes out unmarked, as no
        // message end was seen before it.
        QTest::newRow("a lost end does not swallow the next message")
            << A
            << Bytes{"\x02"
                     "01ABC",
                     "\x02" + kAplipack1 + "\x03"}
            << Bytes{"01ABC", kAplipack1} << Bytes{} << qint64(0);
        QTest::newRow("frames of blanks and control characters are no messages")
            << W << Bytes{"\r\n \r\n\t\r\n", "NO READ\r\n"} << Bytes{"NO READ"} << Bytes{} << qint64(0);
        // The framer does not trim: the blanks on both sides are expected back.
        QTest::newRow("Latin-1 bytes and blanks inside a message stay as sent")
            << T << Bytes{" 100101\xe7\xe3o%12345g \r\n"} << Bytes{" 100101\xe7\xe3o%12345g "} << Bytes{}
            << qint64(0);
        // Of the 1500 bytes the first 1024 go out marked and the other 476 are counted as dropped.
        // The CR ends the dropping, so "ok" arrives as a normal message.
        QTest::newRow("overlong: its beginning goes out marked, the rest up to the end is dropped")
            << A << Bytes{longo1500 + "\rok\r"} << Bytes{"LONGO:" + longo1500.left(1024), "ok"} << Bytes{}
            << qint64(476);
        QTest::newRow("overlong without any end: silence ends the dropping")
            << A << Bytes{longo1500} << Bytes{"LONGO:" + longo1500.left(1024)} << Bytes{} << qint64(476);

        // Equipment that sends no message end.
        QTest::newRow("no ends: two line strings in one write")
            << T << Bytes{kLinha1 + kLinha2} << Bytes{kLinha1, kLinha2} << Bytes{} << qint64(0);
        // The fixed part is the 25 characters up to "%", so the first write also carries the first
        // weight digit. Cutting there would give a weight of 1 instead of 12345; the frame has to
        // wait for the "g".
        QTest::newRow("no ends: a line string split after its fixed part")
            << W << Bytes{kLinha1.left(26), kLinha1.mid(26)} << Bytes{kLinha1} << Bytes{} << qint64(0);
        // The two blanks move "%" from the 25th to the 27th character, yet they stay in the frame
        // as sent.
        QTest::newRow("no ends: leading blanks are not part of the fixed part")
            << T << Bytes{"  " + kLinha1 + kLinha2} << Bytes{"  " + kLinha1, kLinha2} << Bytes{} << qint64(0);
        QTest::newRow("no ends: an error marker waits for silence")
            << T << Bytes{"ERRO3"} << Bytes{} << Bytes{"ERRO3"} << qint64(0);
        QTest::newRow("no ends: an Aplipack message waits for silence")
            << A << Bytes{kAplipack1} << Bytes{} << Bytes{kAplipack1} << qint64(0);
        // One "g" is the last character of the id and another follows the weight. Neither may end
        // the message; the CR does.
        QTest::newRow("Aplipack messages are not cut at a g")
            << A << Bytes{"01ABCDEFg 001234105 12.34 g\r"} << Bytes{"01ABCDEFg 001234105 12.34 g"} << Bytes{}
            << qint64(0);
        // The "X" after the "g" shows which rule is in force: cutting at the "g" would give
        // kLinha1 and leave the "X" behind.
        QTest::newRow("once ends were seen, a g no longer cuts")
            << T << Bytes{"ERRO1\r\n", kLinha1 + "X\r\n"} << Bytes{"ERRO1", kLinha1 + "X"} << Bytes{}
            << qint64(0);
        // Equipment that ends its messages and then leaves one unfinished lost its end: the
        // beginning is never a message (a box cut short would carry a wrong weight).
        QTest::newRow("once ends were seen, silence cuts a dangling message")
            << W << Bytes{"NO READ\r\n", "NO RE"} << Bytes{"NO READ"} << Bytes{"CORTADO:NO RE"} << qint64(0);
        // The 22 characters stop just before the piece count. The next STX closes them, so the
        // marked frame comes out of alimentar() itself and not out of the silence.
        QTest::newRow("once ends were seen, half a box then a whole one: the half is cut")
            << T << Bytes{kLinha1 + "\r\n", kLinha2.left(22), "\x02" + kLinha1 + "\r\n"}
            << Bytes{kLinha1, "CORTADO:" + kLinha2.left(22), kLinha1} << Bytes{} << qint64(0);
        QTest::newRow("without ends seen, text before a start is still a message")
            << T << Bytes{"ERRO3\x02" + kLinha1} << Bytes{"ERRO3", kLinha1} << Bytes{} << qint64(0);
    }
    void esteira() {
        QFETCH(int, protocolo);
        QFETCH(Bytes, pedacos);
        QFETCH(Bytes, quadros);
        QFETCH(Bytes, aposSilencio);
        QFETCH(qint64, descartados);
        TEnquadradorLinha e = EnquadradorEsteira(TProtocoloEsteira(protocolo));
        Bytes vistos;
        for (const QByteArray& p : pedacos)
            vistos << descrever(e.alimentar(p));
        // Compared before the silence is played, since that step hands out what is still pending
        // and would hide a frame that came too late.
        QCOMPARE(vistos, quadros);
        // Silence, as the connection's intake takes it.
        QCOMPARE(descrever(e.terminaMensagens() ? e.descartarPendente() : e.concluir()), aposSilencio);
        QVERIFY(!e.temPendente());
        // Text handed out as CORTADO is not counted here: the rows with a cut message expect 0.
        QCOMPARE(e.descartados(), descartados);
    }

    // A new connection starts clean: nothing pending and nothing learnt from the previous one.
    void limparEsqueceAConexao() {
        TEnquadradorLinha e = EnquadradorEsteira(TProtocoloEsteira::Torfresma);
        // Sets both states that limpar() must undo: the CR LF teaches that messages have ends, and
        // "meia" stays pending.
        e.alimentar("ERRO1\r\nmeia");
        QVERIFY(e.terminaMensagens() && e.temPendente());
        e.limpar();
        QVERIFY(!e.terminaMensagens() && !e.temPendente());
        // Two strings without ends are only told apart by the cut at "g", which stops once ends
        // are known. A remembered end or a leftover "meia" would therefore change this result.
        QCOMPARE(descrever(e.alimentar(kLinha1 + kLinha2)), (Bytes{kLinha1, kLinha2}));
    }

    // A network scale's reading is the fixed number of characters after its start character,
    // whatever comes after them: a stop character is never looked for.
    void balancaRede_data() {
        QTest::addColumn<int>("inicio");
        QTest::addColumn<int>("tamanhoBuffer");
        QTest::addColumn<Bytes>("pedacos");
        QTest::addColumn<Bytes>("leituras");

        // The 10 characters after the start are " 12,345 kg", so a reading has 11 bytes with its
        // start. The CR falls outside and is skipped as noise before the next start.
        QTest::newRow("noise, a reading split over two writes, stops left out")
            << 2 << 10 << Bytes{"lixo\x02 12,345 kg\r\x02 12,3", "46 kg\r"}
            << Bytes{"\x02 12,345 kg", "\x02 12,346 kg"};
        // The length of 8 covers the seven characters of E001234 and the ETX, which is therefore
        // part of the reading.
        QTest::newRow("two readings in one write") << 2 << 8
                                                   << Bytes{"\x02"
                                                            "E001234\x03\x02"
                                                            "E001235\x03"}
                                                   << Bytes{"\x02"
                                                            "E001234\x03",
                                                            "\x02"
                                                            "E001235\x03"};
        QTest::newRow("no stop at all, blanks in its place") << 2 << 8
                                                             << Bytes{"\x02"
                                                                      "E001234 \x02"
                                                                      "E0012",
                                                                      "35 "}
                                                             << Bytes{"\x02"
                                                                      "E001234 ",
                                                                      "\x02"
                                                                      "E001235 "};
        // The second start is followed by only 10 of the 25 characters, so it gives no reading.
        QTest::newRow("the parser's 25 characters after the start when no length is set")
            << 2 << 0 << Bytes{"x\x02" + QByteArray(25, '1') + "\x02" + QByteArray(10, '2')}
            << Bytes{"\x02" + QByteArray(25, '1')};
        // With start code 0 nothing is split or joined: the CR inside the first write stays, and
        // the second write is a reading of its own.
        QTest::newRow("no start: each read as it came")
            << 0 << 0 << Bytes{"E 001234\rE 0012", "35\r"} << Bytes{"E 001234\rE 0012", "35\r"};
        // 300 does not fit in a byte, so it must act like 0 and not be cut down to some other
        // character.
        QTest::newRow("a code beyond one byte is no character")
            << 300 << 0 << Bytes{"a\rb\r"} << Bytes{"a\rb\r"};
    }
    void balancaRede() {
        QFETCH(int, inicio);
        QFETCH(int, tamanhoBuffer);
        QFETCH(Bytes, pedacos);
        QFETCH(Bytes, leituras);
        TSeparadorPacotes s;
        s.Fim = "\n";
        // Leaves an end string and unfinished text, with a start character in it, from an earlier
        // setup. ConfigurarSeparadorBalanca() must clear both, or they could spoil the first
        // reading of a row.
        s.alimentar("resto de outra configuracao\x02");
        ConfigurarSeparadorBalanca(s, inicio, tamanhoBuffer);
        Bytes vistas;
        for (const QByteArray& p : pedacos)
            vistas << s.alimentar(p);
        QCOMPARE(vistas, leituras);
    }
};

QTEST_GUILESS_MAIN(TstEnquadradorEntrada)
#include "tst_enquadradorentrada.moc"
