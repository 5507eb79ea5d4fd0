// The generic scale-string parser with strings of real scale layouts, its socket framing and the
// reading thread's generic weighing step.
#include "P_Dialogs.h"
#include "U_RotinaBalanca.h"

#include <QLocale>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace {

// A parser layout written as "key=value" pairs separated by ";", e.g. "peso=2,6;dec=3;estab=1,E".
//   peso=pos,len  dec=n  estab=pos,char  util=0|1  verif=n  prt1  buffer=n  seq=pos  captura=n
void configurar(TBalanca& b, const QString& layout) {
    // Each layout starts with the stability check off; "estab" turns it on and "util" sets it
    // directly. Keys apply from left to right, so the later of the two wins. Settings without a
    // key in the layout keep what an earlier call gave them.
    b.setUtilizaEstabilizacaoBalanca(0);
    for (const QString& item : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString chave = item.section(QLatin1Char('='), 0, 0);
        // A key without values, such as "prt1", yields one empty text here, and value() returns an
        // empty text past the end, so a missing number becomes 0.
        const QStringList v = item.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        if (chave == QLatin1String("peso")) {
            b.setPosicaoInicioPeso(qint16(v.value(0).toInt()));
            b.setTamanhoPeso(qint16(v.value(1).toInt()));
        } else if (chave == QLatin1String("dec")) {
            b.setCasasDecimaisPeso(qint16(v.value(0).toInt()));
        } else if (chave == QLatin1String("estab")) {
            b.setPosicaoCaracterEstabilizacao(qint16(v.value(0).toInt()));
            b.setCaracterPesoEstavel(v.value(1));
            b.setUtilizaEstabilizacaoBalanca(1);
        } else if (chave == QLatin1String("util")) {
            b.setUtilizaEstabilizacaoBalanca(qint16(v.value(0).toInt()));
        } else if (chave == QLatin1String("verif")) {
            b.setQuantidadeVerificacoesPeso(qint16(v.value(0).toInt()));
        } else if (chave == QLatin1String("prt1")) {
            b.setUtilizaProtocoloPrt1(true);
        } else if (chave == QLatin1String("buffer")) {
            b.setTamanhoBuffer(qint16(v.value(0).toInt()));
        } else if (chave == QLatin1String("seq")) {
            // A sequence position has meaning only with this way of sending, so one key sets both.
            b.setFormaEnvioPeso(1);
            b.setPosicaoInicioIndicadorPesagem(qint16(v.value(0).toInt()));
        } else if (chave == QLatin1String("captura")) {
            b.setProtocoloCapturaPeso(qint16(v.value(0).toInt()));
        } else {
            // Aborts the run, so a misspelt key cannot leave a row testing a layout other than the
            // one it shows.
            qFatal("unknown layout key %s", qPrintable(chave));
        }
    }
}

// Puts character 2 in front, the start character the framing tests set with
// setCaracterInicioString(2).
QString stx(const QString& s) {
    return QChar(2) + s;
}

// Stands in for the weighing screen that LeituraGenerica talks to. Tests switch the phase with
// `ativa` and read the stored weight back from pesoGravar.
class Pesagem : public ILeituraPesagem {
public:
    bool ativa = true;
    // -1 means that no weight was stored, which a stored 0 could not show.
    double pesoGravar = -1;
    int espera = 0;
    bool falhar = false;
    bool PesagemAtiva() const override { return ativa; }
    void DefinirPesoGravar(double peso) override {
        // Only a weight other than zero fails; a zero is stored even with `falhar` set.
        if (falhar && peso != 0) throw std::runtime_error("falha ao gravar o peso");
        pesoGravar = peso;
    }
    int TempoEsperaPesagem() const override { return espera; }
};

// The message hook is a plain function and carries no state of its own, so it records into
// globals. A test must clear them before it counts.
QStringList g_caixas;
QList<bool> g_naThreadPrincipal;
void capturar(const QString& titulo, const QString& texto) {
    g_caixas << titulo + QLatin1Char('|') + texto;
    // Filled in step with g_caixas: entry n tells whether box n was shown on the application's own
    // thread.
    g_naThreadPrincipal << (QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

// The slots follow a string's way through the code: digits, parsing, weighing sequence, framing of
// the incoming text, and last LeituraGenerica, which joins the parser to the weighing.
class TstRotinaBalanca : public QObject {
    Q_OBJECT
private slots:
    // The results of LeituraGenerica are compared with a decimal comma, so the locale must not
    // depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void somenteDigitos_data();
    void somenteDigitos();
    void processarString_data();
    void processarString();
    void processarStringLocaleSemVirgula();
    void sequenciaDePesagem();
    void geraStringLeitura_data();
    void geraStringLeitura();
    void geraStringLeituraLimitaBuffer();
    void leituraGenerica();
    void leituraGenericaErro();
    void leituraGenericaErroNaThreadDeLeitura();
};

void TstRotinaBalanca::somenteDigitos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("vazio") << ""
                           << "";
    QTest::newRow("misturado") << " 1,2.3-4a5\r"
                               << "12345";
    QTest::newRow("sem digitos") << "kg"
                                 << "";
    // Only ASCII digits: other scripts' digits are no weight characters.
    QTest::newRow("digito arabe") << QString::fromUtf8("1\u0663") << "1";
}

void TstRotinaBalanca::somenteDigitos() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(SomenteDigitos(texto), esperado);
}

// The strings of a row go in order through one TBalanca; weight, stability and processed flag are
// those left after the last string. Most rejection rows send a good weight first, to show that it
// is kept.
void TstRotinaBalanca::processarString_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<double>("peso");
    QTest::addColumn<bool>("estavel");
    QTest::addColumn<bool>("processada");

    const QString seis = QStringLiteral("peso=1,6;dec=3");
    // Positions count from 1. Six digits with three decimals: 001234 is 1234, divided by 1000
    // gives 1.234.
    QTest::newRow("zeros a esquerda") << seis << QStringList{"001234"} << 1.234 << false << true;
    QTest::newRow("brancos a esquerda") << seis << QStringList{"  1234"} << 1.234 << false << true;
    // The point does not set the scale; it is skipped, and the three decimals come from "dec".
    QTest::newRow("ponto ignorado") << seis << QStringList{"1.234 "} << 1.234 << false << true;
    QTest::newRow("virgula ignorada") << seis << QStringList{"1,234 "} << 1.234 << false << true;
    QTest::newRow("quebras removidas") << seis << QStringList{"\r\n001234"} << 1.234 << false << true;
    // The refused string still counts as processed; only the weight stays at the 1.0 of the first
    // string.
    QTest::newRow("negativo mantem anterior")
        << seis << QStringList{"001000", "-01234"} << 1.0 << false << true;
    QTest::newRow("letra mantem anterior") << seis << QStringList{"001000", "12a456"} << 1.0 << false << true;
    QTest::newRow("dois pontos e virgula") << seis << QStringList{"001000", "1.2,3."} << 1.0 << false << true;
    QTest::newRow("vazia mantem anterior") << seis << QStringList{"002000", ""} << 2.0 << false << true;
    QTest::newRow("brancos no meio") << seis << QStringList{"001000", "12 345"} << 1.0 << false << true;
    // The field would begin at character 20 of a 6-character string: no weight is found, so it
    // stays 0.
    QTest::newRow("campo alem do fim")
        << QStringLiteral("peso=20,6;dec=3") << QStringList{"001234"} << 0.0 << false << true;
    QTest::newRow("sem decimais") << QStringLiteral("peso=1,5;dec=0") << QStringList{"00250"} << 250.0
                                  << false << true;

    // Fixed length: longer strings are cut, shorter ones keep the previous weight.
    QTest::newRow("buffer corta") << QStringLiteral("buffer=10;peso=5,8;dec=3") << QStringList{"E   12345678"}
                                  << 123.456 << false << true;
    // The first string has exactly 10 characters and gives 1.0. The second has 9, so it is not
    // processed at all and 1.234 never appears.
    QTest::newRow("buffer curto") << QStringLiteral("buffer=10;peso=2,6;dec=3")
                                  << QStringList{"E001000   ", "E001234  "} << 1.0 << false << false;

    // Stability from repeated readings.
    const QString verif3 = QStringLiteral("peso=1,6;dec=3;verif=3");
    // Three equal readings are only two repeats of the first, one short of the three that verif=3
    // asks for. The fourth reading in the next row supplies it.
    QTest::newRow("3 iguais instavel")
        << verif3 << QStringList{"001234", "001234", "001234"} << 1.234 << false << true;
    QTest::newRow("4 iguais estavel")
        << verif3 << QStringList{"001234", "001234", "001234", "001234"} << 1.234 << true << true;
    // The new weight counts at once, but its stability has to be earned again.
    QTest::newRow("mudanca zera contagem")
        << verif3 << QStringList{"001234", "001234", "001234", "001234", "001235"} << 1.235 << false << true;
    // The layout has no "verif", "estab" or "prt1", so five equal readings prove nothing.
    QTest::newRow("sem criterio nunca estavel")
        << seis << QStringList{"001234", "001234", "001234", "001234", "001234"} << 1.234 << false << true;
    QTest::newRow("prt1 sempre estavel")
        << seis + QStringLiteral(";prt1") << QStringList{"001234"} << 1.234 << true << true;

    // Stability character.
    const QString estab = QStringLiteral("peso=2,6;dec=3;estab=1,E;verif=3");
    // The E in position 1 is enough after a single string, although verif=3 is set.
    QTest::newRow("caractere estavel") << estab << QStringList{"E001234"} << 1.234 << true << true;
    // Five equal readings would satisfy verif=3, but with a stability character in use the count
    // does not replace it.
    QTest::newRow("caractere oscilando")
        << estab << QStringList{"O001234", "O001234", "O001234", "O001234", "O001234"} << 1.234 << false
        << true;
    // Position 9 lies outside the 6 characters, which reads as unstable; the weight is still
    // taken.
    QTest::newRow("estabilidade alem do fim")
        << QStringLiteral("peso=1,6;dec=3;estab=9,E") << QStringList{"001234"} << 1.234 << false << true;

    // A&D style "ST,GS,+0001.234kg": ST stable, US unstable; weight at 8, eight characters.
    const QString ad = QStringLiteral("peso=8,8;dec=3;estab=1,S");
    // Characters 8 to 15 are "0001.234", so the sign at 7 and the unit after the field are left
    // out.
    QTest::newRow("A&D estavel") << ad << QStringList{"ST,GS,+0001.234kg\r\n"} << 1.234 << true << true;
    QTest::newRow("A&D instavel") << ad << QStringList{"US,GS,+0012.500kg\r\n"} << 12.5 << false << true;
    // Here the field starts at 7 and takes in the sign. The second string is negative, so the
    // weight stays at 1.0, and its S keeps it stable.
    QTest::newRow("A&D negativo") << QStringLiteral("peso=7,9;dec=3;estab=1,S")
                                  << QStringList{"ST,GS, 0001.000kg", "ST,GS,-0000.200kg"} << 1.0 << true
                                  << true;

    // Bracketed capture protocol: each weight must come three times in a row.
    const QString colchete = QStringLiteral("captura=2;util=1");
    // The U marks the weight as unstable without holding it back. There is no "dec" key: in this
    // protocol the point in the text sets the decimals.
    QTest::newRow("colchete U instavel")
        << colchete << QStringList{"[U1.250]", "[U1.250]", "[U1.250]"} << 1.25 << false << true;
    QTest::newRow("colchete estavel")
        << colchete << QStringList{"[1.250]", "[1.250]", "[1.250]"} << 1.25 << true << true;
    // The second reading is not enough: the weight is still 0 and the string is not processed,
    // though the stable flag is already set.
    QTest::newRow("colchete duas vezes")
        << colchete << QStringList{"[1.250]", "[1.250]"} << 0.0 << true << false;
    // Unlike the field read by position, this protocol accepts negative weights.
    QTest::newRow("colchete negativo")
        << colchete << QStringList{"[-0.500]", "[-0.500]", "[-0.500]"} << -0.5 << true << true;
    // Four readings settle 1 kg as the stable weight, so the rows below can show that one bad
    // string does not disturb it.
    const QStringList base{"[1.000]", "[1.000]", "[1.000]", "[1.000]"};
    QTest::newRow("colchete dois pontos")
        << colchete << base + QStringList{"[1.2.50]"} << 1.0 << true << false;
    QTest::newRow("colchete duplo") << colchete << base + QStringList{"[[1.250]"} << 1.0 << true << false;
    QTest::newRow("colchete U no meio") << colchete << base + QStringList{"[1U.250]"} << 1.0 << true << false;
    // Not a repetition of the previous weight: rejected, the stable 1 kg stays.
    QTest::newRow("colchete nao numerico") << colchete << base + QStringList{"[abc]"} << 1.0 << true << false;
    // A new weight needs three readings of its own before it replaces the old one.
    QTest::newRow("colchete troca de peso")
        << colchete << base + QStringList{"[2.000]", "[2.000]", "[2.000]"} << 2.0 << true << true;
}

void TstRotinaBalanca::processarString() {
    QFETCH(QString, layout);
    QFETCH(QStringList, strings);
    QFETCH(double, peso);
    QFETCH(bool, estavel);
    QFETCH(bool, processada);
    // A new parser for each row, so that no weight or count passes from one row to the next.
    TBalanca b;
    configurar(b, layout);
    for (const QString& s : strings)
        b.processarString(s);
    QCOMPARE(b.Peso(), peso);
    QCOMPARE(b.PesoEstavel(), estavel);
    QCOMPARE(b.StringProcessada(), processada);
}

void TstRotinaBalanca::processarStringLocaleSemVirgula() {
    // The weight does not depend on the locale's decimal separator.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TBalanca b;
    configurar(b, QStringLiteral("peso=1,6;dec=3"));
    // In this locale the comma separates thousands, so a conversion by locale would read 1234
    // here.
    b.processarString(QStringLiteral("1,234 "));
    QCOMPARE(b.Peso(), 1.234);
    TBalanca c;
    configurar(c, QStringLiteral("captura=2;util=1"));
    for (int i = 0; i < 3; ++i)
        c.processarString(QStringLiteral("[1.250]"));
    QCOMPARE(c.Peso(), 1.25);
    // Later tests expect the decimal comma, so the Brazilian default has to return.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TstRotinaBalanca::sequenciaDePesagem() {
    // "12 001234": the sequence number runs to the first blank and the weight follows it.
    TBalanca b;
    // With a sequence indicator every weight of the sequence is stable, whatever the counter says.
    configurar(b, QStringLiteral("seq=1;peso=1,6;dec=3;verif=5"));
    // A sequence number not seen before only opens the weighing; the weight in the same string is
    // not taken yet.
    b.processarString(QStringLiteral("12 001234"));
    QVERIFY(b.StringProcessada());
    QCOMPARE(b.Peso(), 0.0); // a new weighing starts from zero
    QCOMPARE(b.vSeqPesagemAnterior, 12.0);
    // "12" and the blank after it are 3 characters, so the start of the weight moves from 1 to 4.
    QCOMPARE(b.TamanhoIndicadorPesagem(), qint16(3));
    QCOMPARE(b.PosicaoInicioPeso(), qint16(4));

    // The number is now the known one, so the six digits from position 4 are read: 001234 gives
    // 1.234.
    b.processarString(QStringLiteral("12 001234"));
    QCOMPARE(b.Peso(), 1.234);
    QVERIFY(b.PesoEstavel());

    // The change from 12 to 13 puts the weight back to 0, while stability holds throughout.
    b.processarString(QStringLiteral("13 002000"));
    QCOMPARE(b.Peso(), 0.0);
    QVERIFY(b.PesoEstavel());
    QCOMPARE(b.vSeqPesagemAnterior, 13.0);
    b.processarString(QStringLiteral("13 002000"));
    QCOMPARE(b.Peso(), 2.0);

    // A sequence field that is no number keeps the current sequence: the string is a weight.
    b.processarString(QStringLiteral("1x 002500"));
    QCOMPARE(b.vSeqPesagemAnterior, 13.0);
    // The weight is still read from position 4: 002500 gives 2.5.
    QCOMPARE(b.Peso(), 2.5);
}

void TstRotinaBalanca::geraStringLeitura_data() {
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<QStringList>("pedacos");
    QTest::addColumn<QStringList>("quadros"); // one result per piece
    QTest::addColumn<QString>("resto");

    const QString q25 = QStringLiteral("E001234 000000 0000000001"); // 25 characters
    // With size 0 a frame is the 25 characters after the start character; "XY" waits for the next
    // call.
    QTest::newRow("quadro inteiro") << 2 << 0 << QStringList{stx(q25) + "XY"} << QStringList{q25} << "XY";
    // The first piece holds 10 of the 25 characters and yields nothing. The second brings the
    // other 15, and the start of a new frame stays in the buffer.
    QTest::newRow("quadro em pedacos") << 2 << 0 << QStringList{stx(q25.left(10)), q25.mid(10) + stx("abc")}
                                       << QStringList{"", q25} << stx("abc");
    QTest::newRow("ruido antes") << 2 << 0 << QStringList{"lixo" + stx(q25)} << QStringList{q25} << "";
    // Without a start character the text is kept, not dropped, and yields no frame.
    QTest::newRow("sem inicio") << 2 << 0 << QStringList{QString(30, 'x')} << QStringList{""}
                                << QString(30, 'x');
    // 22 of 25 characters have come, so the frame stays with its start character and only "abc"
    // before it goes.
    QTest::newRow("incompleto descarta antes do inicio")
        << 2 << 0 << QStringList{"abc" + stx(q25.left(22))} << QStringList{""} << stx(q25.left(22));
    QTest::newRow("curto espera") << 2 << 0 << QStringList{stx("E0012")} << QStringList{""} << stx("E0012");
    // The size leaves out the start character but counts the "\r". "E0" and "01300\r" make up the
    // 8 characters of the second frame.
    QTest::newRow("tamanho fixo 8") << 2 << 8 << QStringList{stx("E001234\r") + stx("E0"), "01300\r"}
                                    << QStringList{"E001234\r", "E001300\r"} << "";
    // A call returns one frame at most; the empty second piece fetches the one left in the buffer.
    QTest::newRow("dois quadros num pedaco") << 2 << 8 << QStringList{stx("E001234\r") + stx("E001300\r"), ""}
                                             << QStringList{"E001234\r", "E001300\r"} << "";
}

void TstRotinaBalanca::geraStringLeitura() {
    QFETCH(int, inicio);
    QFETCH(int, tamanho);
    QFETCH(QStringList, pedacos);
    QFETCH(QStringList, quadros);
    QFETCH(QString, resto);
    TBalanca b;
    b.setCaracterInicioString(inicio);
    b.setTamanhoBuffer(qint16(tamanho));
    QStringList obtidos;
    // Adds an entry even when no frame came out, so the list also shows at which piece each frame
    // was complete.
    for (const QString& p : pedacos)
        obtidos << b.geraStringLeitura(p);
    QCOMPARE(obtidos, quadros);
    QCOMPARE(b.StringSerial(), resto);
}

void TstRotinaBalanca::geraStringLeituraLimitaBuffer() {
    TBalanca b;
    b.setCaracterInicioString(2);
    // 5000 characters of noise go in. That must be more than kLimiteBuffer, or the equality after
    // the loop could not hold.
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(b.geraStringLeitura(QStringLiteral("ruido")).isEmpty());
        QVERIFY(b.StringSerial().size() <= TBalanca::kLimiteBuffer);
    }
    QCOMPARE(b.StringSerial().size(), TBalanca::kLimiteBuffer);
    // The newest text is what stays: a frame arriving after the noise is still found.
    const QString q = QStringLiteral("E001234 000000 0000000001");
    QCOMPARE(b.geraStringLeitura(stx(q)), q);
}

void TstRotinaBalanca::leituraGenerica() {
    TBalanca b;
    configurar(b, QStringLiteral("peso=2,6;dec=3;estab=1,E"));
    Pesagem p;

    // Outside the weighing phase the string does not reach the parser either: Peso is still 0
    // afterwards.
    p.ativa = false;
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("E001234")), QString());
    QCOMPARE(p.pesoGravar, -1.0); // untouched outside the weighing phase
    QCOMPARE(b.Peso(), 0.0);

    p.ativa = true;
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("E001234")), QStringLiteral("1,234"));
    QCOMPARE(p.pesoGravar, 1.234);
    // No group separator, shortest form, and unstable weights are reported all the same.
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("O123450")), QStringLiteral("123,45"));
    // The O is not the E that marks a stable weight, yet 123450 was returned as 123,45.
    QVERIFY(!b.PesoEstavel());
    // Seven digits with one decimal: 0123450 is 12345.0, shown without the empty decimal. This
    // call also turns the stability check off.
    configurar(b, QStringLiteral("peso=2,7;dec=1"));
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("E0123450")), QStringLiteral("12345"));
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("E0000000")), QStringLiteral("0"));
}

void TstRotinaBalanca::leituraGenericaErro() {
    g_caixas.clear();
    pa::setMessageHook(capturar);
    TBalanca b;
    configurar(b, QStringLiteral("peso=1,6;dec=3"));
    Pesagem p;
    p.falhar = true;
    // 1.234 is not zero, so storing it throws. The error turns into one message box and an empty
    // result, and does not reach the caller.
    QCOMPARE(LeituraGenerica(p, b, QStringLiteral("001234")), QString());
    QCOMPARE(g_caixas.size(), 1);
    // Only the end is compared; the box title in front of the "|" is left open.
    QVERIFY2(g_caixas.first().endsWith(
                 QStringLiteral("|Erro na Rotina de Pesagem Genérica. Erro:falha ao gravar o peso")),
             qPrintable(g_caixas.first()));
    pa::setMessageHook(nullptr);
}

void TstRotinaBalanca::leituraGenericaErroNaThreadDeLeitura() {
    // The reading thread calls it; the error box belongs to the user-interface thread, which
    // shows it while the worker waits.
    g_caixas.clear();
    pa::setMessageHook(capturar);
    TBalanca b;
    configurar(b, QStringLiteral("peso=1,6;dec=3"));
    Pesagem p;
    p.falhar = true;
    g_naThreadPrincipal.clear();
    // This text would remain if the thread never ran; an empty start value would pass the check
    // below unnoticed.
    QString resultado = QStringLiteral("nao chamado");
    // The lambda works on the locals by reference, so the thread has to end before this function
    // does.
    std::unique_ptr<QThread> leitura(
        QThread::create([&] { resultado = LeituraGenerica(p, b, QStringLiteral("001234")); }));
    leitura->start();
    // QTRY_VERIFY handles events while it waits, which lets this thread show the box. A plain
    // wait() here would block both threads, each waiting for the other.
    QTRY_VERIFY(leitura->isFinished());
    QVERIFY(leitura->wait(1000));
    QCOMPARE(resultado, QString());
    QCOMPARE(g_caixas.size(), 1);
    // Exactly one box, shown on the main thread although the error arose in the worker.
    QCOMPARE(g_naThreadPrincipal, QList<bool>{true});
    pa::setMessageHook(nullptr);
}

// Creates the application object whose thread `capturar` compares with.
QTEST_MAIN(TstRotinaBalanca)
#include "tst_rotinabalanca.moc"
