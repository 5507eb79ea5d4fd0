// Error codes: the recorded messages and the grid colour rule taken from a row's message.
#include "U_ProducaoAutomatizada_Erros.h"

#include <QTest>

// Pins how an error code turns into text, a number and a colour. Qt Test runs cor and mensagens
// once per row of their _data functions. The cor rows feed a message to NumeroErroDaMensagem and
// CorDaMensagem, and the mensagens rows feed a code to TextoErro. The last test checks the content
// and order of kTabelaErros itself. No state is shared between the tests.
class TstErros : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cor_data() {
        QTest::addColumn<QVariant>("mensagem");
        QTest::addColumn<int>("numero");
        QTest::addColumn<int>("cor");
        // Held as int to match the "cor" column, which cor() compares after a cast.
        const int nenhuma = int(TCorErro::Nenhuma), geral = int(TCorErro::Geral),
                  caixa = int(TCorErro::CaixaUtilizada);
        QTest::newRow("0005 light yellow") << QVariant(TextoErro("ERROR_0005")) << 5 << caixa;
        QTest::newRow("0001 light red") << QVariant(TextoErro("ERROR_0001")) << 1 << geral;
        QTest::newRow("9993 light red") << QVariant(TextoErro("ERROR_9993")) << 9993 << geral;
        // The literal text is not the table's wording: the colour must follow from the number
        // alone.
        QTest::newRow("0004 light red") << QVariant(QStringLiteral("ERROR_0004: x")) << 4 << geral;
        QTest::newRow("0006 light red") << QVariant(QStringLiteral("ERROR_0006: x")) << 6 << geral;
        QTest::newRow("general failure with its text")
            << QVariant(TextoErro("ERROR_9999") + "-falha") << 9999 << geral;
        // Untrimmed, positions 7-10 would hold "R_00" instead of "0005".
        QTest::newRow("leading blanks are trimmed")
            << QVariant(QStringLiteral("  ERROR_0005: x")) << 5 << caixa;
        QTest::newRow("Erro geral without code") << QVariant(QStringLiteral("Erro geral")) << 0 << nenhuma;
        QTest::newRow("success row") << QVariant(QStringLiteral("Gerado Lote Entrada")) << 0 << nenhuma;
        QTest::newRow("null message") << QVariant() << 0 << nenhuma;
        // Positions 7-10 do hold "0005" here, so digits alone are not enough: the upper-case
        // ERROR_ must be present.
        QTest::newRow("lower case is not a code") << QVariant(QStringLiteral("error_0005")) << 0 << nenhuma;
        // ERROR_ only has to occur somewhere; the number is still read from fixed positions. Here
        // those hold "0005", so the result is 5 and not 1.
        QTest::newRow("code further inside takes positions 7-10")
            << QVariant(QStringLiteral("Falha 0005 ERROR_0001")) << 5 << caixa;
        // Positions 7-10 are " ERR", which is no number and counts as 0.
        QTest::newRow("code further inside, letters there")
            << QVariant(QStringLiteral("Caixa: ERROR_0001")) << 0 << nenhuma;
        // Number 0 means no error, so a well-formed code 0000 gets no colour either.
        QTest::newRow("ERROR_0000") << QVariant(QStringLiteral("ERROR_0000: x")) << 0 << nenhuma;
        QTest::newRow("code cut short") << QVariant(QStringLiteral("ERROR_12")) << 12 << geral;
    }
    void cor() {
        QFETCH(QVariant, mensagem);
        QFETCH(int, numero);
        QFETCH(int, cor);
        QCOMPARE(NumeroErroDaMensagem(mensagem), numero);
        QCOMPARE(int(CorDaMensagem(mensagem)), cor);
    }

    void mensagens_data() {
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("table text") << "ERROR_0005"
                                    << "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)";
        QTest::newRow("0010 not doubled") << "ERROR_0010"
                                          << "ERROR_0010: Não leitura de quantidade de peças";
        QTest::newRow("0020 own wording") << "ERROR_0020"
                                          << "ERROR_0020: Caixa selecionada para amostra.";
        QTest::newRow("0021 own wording")
            << "ERROR_0021"
            << "ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!";
        QTest::newRow("0023 outside the table") << "ERROR_0023"
                                                << "ERROR_0023: Não leitura de pré-etiqueta na Aplipack";
        QTest::newRow("0026 as worded") << "ERROR_0026"
                                        << "ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma";
        QTest::newRow("0028") << "ERROR_0028"
                              << "ERROR_0028: Timeout do leitor (No Read) WR";
        QTest::newRow("9999") << "ERROR_9999"
                              << "ERROR_9999: Erro geral";
        // A code without a text yields an empty string, not an error.
        QTest::newRow("unknown") << "ERROR_0099"
                                 << "";
    }
    void mensagens() {
        QFETCH(QString, codigo);
        QFETCH(QString, mensagem);
        QCOMPARE(TextoErro(codigo), mensagem);
    }

    void tabelaTrintaCodigosEmOrdem() {
        QStringList codigos;
        for (const TCodigoErro& e : kTabelaErros)
            codigos << QString::fromLatin1(e.codigo);
        // Checked first because QCOMPARE leaves the test on failure, which keeps the fixed indexes
        // below in range.
        QCOMPARE(codigos.size(), 30);
        QStringList ordenados = codigos;
        // Text order equals numeric order because the codes have four digits each.
        ordenados.sort();
        QCOMPARE(codigos, ordenados);
        QCOMPARE(codigos.first(), QStringLiteral("ERROR_0001"));
        QCOMPARE(codigos.at(21), QStringLiteral("ERROR_0022"));
        // 9992 directly follows 0022, so ERROR_0023, which TextoErro does know, has no entry in
        // the table.
        QCOMPARE(codigos.at(22), QStringLiteral("ERROR_9992"));
        QCOMPARE(codigos.last(), QStringLiteral("ERROR_9999"));
    }
};

QTEST_MAIN(TstErros)
#include "tst_producaoautomatizada_erros.moc"
