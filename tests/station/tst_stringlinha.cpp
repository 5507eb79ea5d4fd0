// The line string's weight and an Aplipack message's weight as the checks read them: texts that
// convert to no finite weight ("nan", "inf", exponents beyond any box) are weight errors, never a
// box recorded without a weight or a figure past whole grams. And the kind of line a supplier
// text names.
#include "U_StringLinha.h"

#include <QTest>
#include <cmath>

class TstStringLinha : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A line's supplier text names its kind exactly as lines hold it; anything else is the serial
    // reader and scale, and each kind's text reads back the same.
    void fornecedor_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("fornecedor");
        QTest::newRow("Aplipack") << "Aplipack" << int(TFornecedor::Aplipack);
        QTest::newRow("Asuan") << "Asuan" << int(TFornecedor::Asuan);
        QTest::newRow("Torfresma") << "Torfresma" << int(TFornecedor::Torfresma);
        QTest::newRow("WR Automação") << QStringLiteral("WR Automação") << int(TFornecedor::WRAutomacao);
        QTest::newRow("WR without its accent") << "WR Automacao" << int(TFornecedor::Serial);
        QTest::newRow("another case") << "torfresma" << int(TFornecedor::Serial);
        QTest::newRow("Serial") << "Serial" << int(TFornecedor::Serial);
        QTest::newRow("empty") << "" << int(TFornecedor::Serial);
    }
    void fornecedor() {
        QFETCH(QString, texto);
        QFETCH(int, fornecedor);
        QCOMPARE(int(FornecedorDoTexto(texto)), fornecedor);
        const TFornecedor f = TFornecedor(fornecedor);
        QCOMPARE(FornecedorDoTexto(TextoFornecedor(f)), f);
        QCOMPARE(Perfil(f).fornecedor, f);
    }

    void pesoBruto_data() {
        QTest::addColumn<QString>("gramas");
        QTest::addColumn<bool>("valido");
        QTest::addColumn<double>("kg");
        QTest::newRow("grams") << "12345g" << true << 12.345;
        QTest::newRow("zero") << "00000g" << false << 0.0;
        QTest::newRow("negative") << "-5000g" << false << -5.0;
        QTest::newRow("no number") << "12a45g" << false << 0.0;
        // These convert, and a NaN passes every comparison with the order's weight limits.
        QTest::newRow("nan") << "nang" << false << 0.0;
        QTest::newRow("inf") << "infg" << false << 0.0;
        QTest::newRow("overflow") << "1e999g" << false << 0.0;
    }
    void pesoBruto() {
        QFETCH(QString, gramas);
        QFETCH(bool, valido);
        QFETCH(double, kg);
        const linha::TPesoBruto p = linha::PesoBruto(QStringLiteral("0001001012612140001R1010%") + gramas);
        QCOMPARE(p.valido, valido);
        QVERIFY(std::isfinite(p.kg));
        QCOMPARE(p.kg, kg);
    }

    void aplipack_data() {
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<bool>("pesoNumero");
        QTest::addColumn<QString>("erro");
        QTest::addColumn<QString>("string");
        QTest::newRow("box") << "012140001;001234010;12.34" << true << QString()
                             << "0000012342612140001R1010%12340g";
        // Refused for its weight, never a failure of the run.
        QTest::newRow("weight not a number")
            << "012140001;001234010;ab.cd" << false << "ERROR_0002" << QString();
        QTest::newRow("nothing after the header") << "01" << false << "ERROR_0001" << QString();
        QTest::newRow("weight nan") << "012140001;001234010;nan  " << true << "ERROR_0002" << QString();
        QTest::newRow("weight beyond grams")
            << "012140001;001234010;1e300" << true << "ERROR_0002" << QString();
        QTest::newRow("not read") << "01NO LEIDO" << false << "ERROR_0023" << QString();
    }
    void aplipack() {
        QFETCH(QString, mensagem);
        QFETCH(bool, pesoNumero);
        QFETCH(QString, erro);
        QFETCH(QString, string);
        const linha::TMensagemAplipack m = linha::LerMensagemAplipack(mensagem);
        QCOMPARE(m.pesoNumero, pesoNumero);
        QCOMPARE(m.erro, erro);
        if (!string.isEmpty())
            QCOMPARE(linha::StringAplipack(m, QStringLiteral("2612140001")).value_or(QString()), string);
    }

    // What the fields of a received text say before any database look-up: a product field that
    // is no number, a readable pre-label, and whether the text is anything the equipment sends.
    void campos_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("produto");
        QTest::addColumn<bool>("preEtiqueta");
        QTest::addColumn<bool>("malformada");
        QTest::newRow("line string") << "0001001012612140001R1010%12345g" << true << true << false;
        QTest::newRow("letters in the product") << "ABCDEFGHI2612140001R1010%12345g" << false << true << true;
        QTest::newRow("signed product") << "+00100101"
                                           "2612140001R1010%12345g"
                                        << false << true << true;
        QTest::newRow("pre-label with a letter")
            << "0001001012612x40001R1010%12345g" << true << false << true;
        QTest::newRow("weight no number") << "0001001012612140001R1010%12a45g" << true << true << true;
        QTest::newRow("stray word") << "hello" << false << false << true;
        QTest::newRow("Torfresma marker") << "ERRO3" << false << false << false;
        QTest::newRow("WR marker") << "NO READ" << false << false << false;
        QTest::newRow("overlong digits") << QString(401, QLatin1Char('1')) << true << true << true;
    }
    void campos() {
        QFETCH(QString, texto);
        QFETCH(bool, produto);
        QFETCH(bool, preEtiqueta);
        QFETCH(bool, malformada);
        QCOMPARE(linha::CodigoProduto(texto).has_value(), produto);
        QCOMPARE(linha::PreEtiquetaLegivel(texto), preEtiqueta);
        QCOMPARE(linha::MensagemMalformada(texto), malformada);
    }
};

QTEST_GUILESS_MAIN(TstStringLinha)
#include "tst_stringlinha.moc"
