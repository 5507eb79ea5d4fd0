// The numeric edit box: text-to-value rule, keystroke filter, display and range check, with the
// plant's locale (decimal comma, full stop as thousands separator).
#include "NumEdit.h"

#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Drives the numeric edit box through its text, its value and simulated key presses, and compares
// the outcome with rows of expected results. Two tables feed the parsing and the key tests, a
// third the range test; the remaining tests are plain. The tests build their own boxes, so what
// they share is the default locale, set once before the first of them. The parsing and key tests
// work on a box that is not shown, while the range test needs an active window, because there the
// check is set off by moving the focus.
class TstNumEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots. The default locale has to be in place before a box is
    // built or a value formatted, since the expected texts use the decimal comma.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void textoParaValor_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<double>("valor");
        QTest::newRow("thousands and decimals") << "1.234,56" << 1234.56;
        QTest::newRow("negative zero reads zero") << "-0,00" << 0.0;
        QTest::newRow("negative integer") << "-12" << -12.0;
        // The first comma splits the number and the second is dropped, while the digits after it
        // stay decimals: 1,2,3 reads as 1,23.
        QTest::newRow("only the first separator counts") << "1,2,3" << 1.23;
        QTest::newRow("letters and signs ignored") << "R$ 7a,5+" << 7.5;
        QTest::newRow("hyphen only counts in front") << "5-" << 5.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("separator alone") << "," << 0.0;
    }
    // The same row goes through the static rule and through a box holding the text, so the two
    // ways to a value cannot drift apart.
    void textoParaValor() {
        QFETCH(QString, texto);
        QFETCH(double, valor);
        QCOMPARE(TNumEdit::TextoParaValor(texto, QChar(',')), valor);
        TNumEdit e;
        e.setText(texto);
        QCOMPARE(e.Value(), valor);
        // Negative zero compares equal to 0.0, so the comparisons above cannot see it. The sign
        // bit is tested as well, for the row "-0,00".
        QVERIFY(!std::signbit(e.Value()) || e.Value() != 0);
    }

    void teclas_data() {
        QTest::addColumn<QString>("inicial");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("tudoSelecionado");
        QTest::addColumn<int>("decimais");
        QTest::addColumn<int>("tecla");
        QTest::addColumn<QString>("caractere");
        QTest::addColumn<QString>("esperado");
        QTest::addColumn<int>("cursorEsperado");
        // Typed characters come with an unknown key code, so the box has to go by the text of the
        // event.
        const int k0 = Qt::Key_unknown;
        QTest::newRow("full stop becomes the decimal comma") << "1234" << 4 << false << 2 << k0 << "."
                                                             << "1234," << 5;
        QTest::newRow("comma typed") << "1234" << 4 << false << 2 << k0 << ","
                                     << "1234," << 5;
        // The comma lands after the 1 and leaves 234 as decimals; with two allowed, the 4 is cut
        // off, giving 1,23.
        QTest::newRow("separator cuts the text to the decimals") << "1234" << 1 << false << 2 << k0 << ","
                                                                 << "1,23" << 2;
        QTest::newRow("second separator jumps behind the first") << "12,34" << 1 << false << 2 << k0 << "."
                                                                 << "12,34" << 3;
        QTest::newRow("separator over a full selection") << "12,34" << 0 << true << 2 << k0 << ","
                                                         << "," << 1;
        QTest::newRow("no separator without decimals") << "12" << 2 << false << 0 << k0 << ","
                                                       << "12" << 2;
        QTest::newRow("letter refused") << "12" << 2 << false << 2 << k0 << "a"
                                        << "12" << 2;
        QTest::newRow("digit in a complete decimal part at the end refused")
            << "12,34" << 5 << false << 2 << k0 << "5"
            << "12,34" << 5;
        // The 9 goes in before the 3 and the last digit drops out: 12,34 becomes 12,93, not 12,94.
        QTest::newRow("digit inside a complete decimal part overwrites")
            << "12,34" << 3 << false << 2 << k0 << "9"
            << "12,93" << 4;
        QTest::newRow("digit before the separator") << "12,34" << 2 << false << 2 << k0 << "5"
                                                    << "125,34" << 3;
        // The sign goes in front wherever the cursor is, and the cursor moves by one to stay
        // between the same digits.
        QTest::newRow("minus makes negative") << "12" << 1 << false << 2 << k0 << "-"
                                              << "-12" << 2;
        QTest::newRow("minus makes positive") << "-12" << 2 << false << 2 << k0 << "-"
                                              << "12" << 1;
        QTest::newRow("minus on zero") << "0" << 1 << false << 2 << k0 << "-"
                                       << "0" << 1;
        QTest::newRow("minus over a full selection is typed") << "12" << 0 << true << 2 << k0 << "-"
                                                              << "-" << 1;
        QTest::newRow("digit before the sign refused") << "-12" << 0 << false << 2 << k0 << "5"
                                                       << "-12" << 0;
        QTest::newRow("backspace in a complete decimal part removes one digit")
            << "12,34" << 4 << false << 2 << int(Qt::Key_Backspace) << "\b"
            << "12,4" << 3;
        QTest::newRow("backspace at the end") << "12,34" << 5 << false << 2 << int(Qt::Key_Backspace) << "\b"
                                              << "12,3" << 4;
    }
    void teclas() {
        QFETCH(QString, inicial);
        QFETCH(int, cursor);
        QFETCH(bool, tudoSelecionado);
        QFETCH(int, decimais);
        QFETCH(int, tecla);
        QFETCH(QString, caractere);
        QFETCH(QString, esperado);
        QFETCH(int, cursorEsperado);
        TNumEdit e;
        // The decimals come first because setting them can rewrite the text. The cursor follows
        // the text, and the selection comes last, since placing the cursor would clear it.
        e.SetDecimals(decimais);
        e.setText(inicial);
        e.setCursorPosition(cursor);
        if (tudoSelecionado) e.selectAll();
        QKeyEvent ev(QEvent::KeyPress, tecla, Qt::NoModifier, caractere);
        QApplication::sendEvent(&e, &ev);
        QCOMPARE(e.text(), esperado);
        QCOMPARE(e.cursorPosition(), cursorEsperado);
    }

    void exibicao() {
        TNumEdit e;
        e.SetDecimals(2);
        e.SetValue(1234.5);
        QCOMPARE(e.text(), QStringLiteral("1234,50")); // the text itself never carries separators
        QCOMPARE(e.TextoExibicao(), QStringLiteral("1.234,50"));
        e.ShowSeparator = false;
        QCOMPARE(e.TextoExibicao(), QStringLiteral("1234,50"));
        e.SetDecimals(0);
        // The half is rounded up; rounding half to even would give 1234.
        QCOMPARE(e.text(), QStringLiteral("1235"));
    }

    void faixa_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("fora");
        QTest::newRow("above the maximum") << "11" << true;
        QTest::newRow("below the minimum") << "0,5" << true;
        QTest::newRow("at the minimum") << "1" << false;
        QTest::newRow("at the maximum") << "10" << false;
    }
    // Leaving the box sets off the check. Out of range, it warns once, takes the focus back and
    // selects its text; in range, the focus stays on the button.
    void faixa() {
        QFETCH(QString, texto);
        QFETCH(bool, fora);
        QWidget janela;
        auto* layout = new QVBoxLayout(&janela);
        auto* e = new TNumEdit(&janela);
        auto* outro = new QPushButton(QStringLiteral("x"), &janela);
        layout->addWidget(e);
        layout->addWidget(outro);
        e->MinValue = 1;
        e->MaxValue = 10;
        int avisos = 0;
        e->OnOutOfRange = [&](TNumEdit*) { ++avisos; };
        janela.show();
        QApplication::setActiveWindow(&janela);
        // Focus changes reach the widgets only in an active window, so the test stops here if it
        // does not get one.
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        e->setText(texto);
        outro->setFocus();
        // Gives queued events time to run before the count, so a repeated warning would show up as
        // 2.
        QTest::qWait(50);
        QCOMPARE(avisos, fora ? 1 : 0);
        QTRY_COMPARE(e->hasFocus(), fora);
        if (fora) QCOMPARE(e->selectedText(), e->text());
    }

    // With no limits set, any value counts as inside the range, even a large negative one.
    void semFaixa() {
        TNumEdit e;
        e.setText(QStringLiteral("-99999"));
        QVERIFY(e.DentroDaFaixa());
    }
};

QTEST_MAIN(TstNumEdit)
#include "tst_numedit.moc"
