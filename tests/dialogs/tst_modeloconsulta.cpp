// The query grid model's row merge: new rows at their place in key order (on top, or in the middle
// when committed late), changed rows replaced in place and only when they differ, removed rows,
// duplicates in one merge, all without a model reset, so a view keeps its selection; and a view
// scrolled down keeps showing the same rows while one at the top shows the new ones.
#include "P_Query.h"
#include "PaTestDb.h"
#include "U_ModeloConsulta.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <limits>
#include <memory>

namespace {
using Linhas = QVector<QVector<QVariant>>;

// Rows "id=text", in the model's field order (id, texto).
Linhas linhas(const QStringList& entradas) {
    // Only the first '=' splits an entry, so "30=a=b" would give key 30 and text "a=b". The key is
    // made a 64-bit number, the type the tests also read keys back as.
    Linhas r;
    for (const QString& e : entradas)
        r << QVector<QVariant>{QVariant(e.section(QLatin1Char('='), 0, 0).toLongLong()),
                               QVariant(e.section(QLatin1Char('='), 1))};
    return r;
}

// Keys are read from the first row to the last, so comparing this list with an expected one checks
// the order of the rows as well as which rows are there.
QList<qlonglong> chaves(const TModeloConsulta& m) {
    QList<qlonglong> r;
    for (int i = 0; i < m.Linhas(); ++i)
        r << m.Valor(i, QStringLiteral("id")).toLongLong();
    return r;
}
} // namespace

// Every test works on a table created by init() and gone after cleanup(). Most of them come in
// pairs: the _data slot fills a table of cases, and the slot of the same name runs once per case,
// fetching its columns by name.
class TstModeloConsulta : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;

    // The model loaded with rows of these keys (text "t<key>"), newest first, as the grid loads.
    void carregar(TModeloConsulta& m, const QList<int>& ids) {
        QSqlQuery q(base->db());
        // The table is emptied first, so the rows the model gets are exactly the keys passed in.
        // The order in which they are inserted does not matter, since the SELECT below sorts them.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM zelta.teste_modelo")));
        for (int id : ids)
            QVERIFY2(
                q.exec(
                    QStringLiteral("INSERT INTO zelta.teste_modelo (id, texto) VALUES (%1, 't%1')").arg(id)),
                qPrintable(q.lastError().text()));
        // The query lives only in this helper, while the tests go on reading the model after it is
        // gone.
        pa::TQuery consulta;
        consulta.SQL.SetText(QStringLiteral("SELECT id, texto FROM zelta.teste_modelo ORDER BY id DESC"));
        consulta.Open();
        m.Carregar(consulta);
        // This order must agree with the ORDER BY above. The merge and the count by key range are
        // tested against rows that really stand in the declared order.
        m.DefinirChave(QStringLiteral("id"), Qt::DescendingOrder);
    }

private Q_SLOTS:
    // A row keeps each value as it came: its type, its null-ness and its value, wherever it
    // stands in the row.
    void linhaCompacta_data() {
        QTest::addColumn<QVariant>("valor");
        const QDateTime momento(QDate(2026, 12, 15), QTime(7, 35, 39, 167));
        QTest::addRow("invalid") << QVariant();
        QTest::addRow("null number") << QVariant(QMetaType::fromType<double>());
        // This text and the two text cases below, held null and empty, are three different things:
        // a variant that is itself null, a variant holding a null QString, and a variant holding
        // an empty but non-null one. Each must come back as the same one.
        QTest::addRow("null text") << QVariant(QMetaType::fromType<QString>());
        QTest::addRow("null date and time") << QVariant(QMetaType::fromType<QDateTime>());
        QTest::addRow("text held null") << QVariant(QString());
        QTest::addRow("empty text") << QVariant(QStringLiteral(""));
        QTest::addRow("text") << QVariant(QStringLiteral("ERROR_0008: Peso abaixo do mínimo – açúcar ☃"));
        QTest::addRow("false") << QVariant(false);
        QTest::addRow("true") << QVariant(true);
        // Written as a subtraction because 2147483648 does not fit an int, so the plain negative
        // literal would have a wider type and test something else.
        QTest::addRow("int, negative") << QVariant(-2147483647 - 1);
        QTest::addRow("int") << QVariant(1234567);
        QTest::addRow("long, largest") << QVariant(std::numeric_limits<qlonglong>::max());
        QTest::addRow("long, smallest") << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::addRow("key as a real") << QVariant(2612200000123.0);
        QTest::addRow("weight") << QVariant(18.85);
        QTest::addRow("negative zero") << QVariant(-0.0);
        QTest::addRow("negative weight") << QVariant(-0.35);
        // The sum differs from 0.3 in its last binary digits, so keeping it as a whole number of
        // thousandths would change it.
        QTest::addRow("weight not in thousandths") << QVariant(0.1 + 0.2);
        QTest::addRow("largest exact whole real") << QVariant(9007199254740991.0);
        QTest::addRow("real beyond 2^53") << QVariant(1e300);
        QTest::addRow("digits") << QVariant(QStringLiteral("2612500041"));
        // Kept as a bare number this would read back as 29001; the count of leading zeros has to
        // survive too.
        QTest::addRow("digits with leading zeros") << QVariant(QStringLiteral("00000029001"));
        QTest::addRow("eighteen nines") << QVariant(QStringLiteral("999999999999999999"));
        QTest::addRow("nineteen digits") << QVariant(QStringLiteral("0000000000000000001"));
        QTest::addRow("digits and a sign") << QVariant(QStringLiteral("-12"));
        QTest::addRow("date and time") << QVariant(momento);
        // The same instant as the case before, but with another time spec, which comparing the two
        // values does not tell apart. linhaCompacta() therefore checks the spec by itself.
        QTest::addRow("UTC date and time") << QVariant(momento.toUTC());
        QTest::addRow("date") << QVariant(QDate(1899, 12, 30));
        QTest::addRow("time") << QVariant(QTime(23, 59, 59, 999));
        // The length is given because the first byte is zero: without it the array would end there
        // and be empty.
        QTest::addRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3));
        QTest::addRow("other type") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }
    void linhaCompacta() {
        QFETCH(QVariant, valor);
        // The value stands once in the middle and once at the end, with a text between. If the
        // first copy were read with the wrong length, the text or the second copy would come out
        // wrong.
        const QVector<QVariant> entrada{QVariant(7), valor, QVariant(QStringLiteral("depois")), valor};
        const TLinhaCompacta linha(entrada);
        QCOMPARE(linha.Tamanho(), 4);
        const QVector<QVariant> todas = linha.Valores();
        // Both ways of reading are held to the same result: one value asked for by its index, and
        // the whole row unpacked at once.
        for (int i : {1, 3}) {
            for (const QVariant& lido : {linha.Valor(i), todas.at(i)}) {
                QCOMPARE(lido.isValid(), valor.isValid());
                // The type is compared separately because variants of different numeric types can
                // be equal: an int 7 equals a 64-bit 7.
                QCOMPARE(lido.metaType(), valor.metaType());
                QCOMPARE(lido.isNull(), valor.isNull());
                QCOMPARE(lido, valor);
                // Qt treats a null string and an empty one as equal, so the comparison above
                // cannot tell them apart.
                if (valor.metaType().id() == QMetaType::QString)
                    QCOMPARE(lido.toString().isNull(), valor.toString().isNull());
                if (valor.metaType().id() == QMetaType::QDateTime)
                    QCOMPARE(lido.toDateTime().timeSpec(), valor.toDateTime().timeSpec());
            }
        }
        QCOMPARE(linha.Valor(2), QVariant(QStringLiteral("depois")));
        // Index 4 is one past the last value, and reading it must give an invalid variant.
        QCOMPARE(linha.Valor(4), QVariant());
        QVERIFY(linha == TLinhaCompacta(entrada));
        // Only the first value differs, 8 against 7, which is enough to make the rows unequal.
        QVERIFY(linha != TLinhaCompacta({QVariant(8), valor, QVariant(QStringLiteral("depois")), valor}));
    }

    // The store of a model's rows against a plain list through a day's kind of churn: rows put
    // on top and in the middle, rows replaced (longer and shorter) and removed, enough for the
    // blocks to be rewritten several times. Every row reads back as it went in, and the bytes
    // held stay near the live rows' bytes.
    void armazemDeLinhas() {
        // The store and the plain list get the same operation at the same position on every turn,
        // so the list says what each row must be at the end.
        TArmazemLinhas armazem;
        Linhas esperadas;
        // A text that repeats (kept once), one of every row's own (kept once until the list of
        // texts is full, then in the row), a short one, a number, a null.
        const auto linha = [](int n, int versao) {
            // The third value is between 10 and 99 letters after its prefix, so versions differ in
            // length. For n = 3 and versao = 4 it is "3/4 " and 35 times 'e', since 3 * 7 + 4 =
            // 25, and the number is 1.5. Versions divisible by 3 have an invalid variant in place
            // of the number.
            return QVector<QVariant>{QVariant(qlonglong(n)),
                                     QVariant(QStringLiteral("mensagem %1 é comum").arg(versao % 5)),
                                     QVariant(QStringLiteral("%1/%2 ").arg(n).arg(versao) +
                                              QString(10 + (n * 7 + versao) % 90, QChar(u'a' + versao % 26))),
                                     QVariant(QStringLiteral("ok")),
                                     versao % 3 == 0 ? QVariant() : QVariant(n * 0.5),
                                     QVariant(versao)};
        };
        bool reescrito = false;
        for (int n = 0; n < 12000; ++n) {
            const int pos = n % 5 == 0 ? int(esperadas.size()) / 2 : 0;
            esperadas.insert(pos, linha(n, 0));
            armazem.Inserir(pos, TLinhaCompacta(esperadas.at(pos)));
            // Taken after the insertion and before the replacement, so a lower figure at the end
            // of the turn means that the replacement or the removal had the blocks rewritten.
            const qsizetype mortos = armazem.BytesMortos();
            // The multiplier spreads the replacements over the list. A row has just been inserted,
            // so the size is at least 1 and the remainder is defined.
            const int r = (n * 37) % int(esperadas.size());
            // The version is 1 to 7, never the 0 of a fresh insertion. The new row carries key n
            // whatever row stood there, so keys can repeat: the store goes by position alone.
            esperadas[r] = linha(n, n % 7 + 1);
            armazem.Substituir(r, TLinhaCompacta(esperadas.at(r)));
            // One turn in three removes a row, so 12,000 insertions leave 8,000 rows.
            if (n % 3 == 2) {
                const int fora = (n * 13) % int(esperadas.size());
                esperadas.remove(fora);
                armazem.Remover(fora);
            }
            reescrito = reescrito || armazem.BytesMortos() < mortos;
        }
        // Without this check the test could pass with no rewrite at all, and the rows read below
        // would prove nothing about one.
        QVERIFY(reescrito);
        QCOMPARE(armazem.Linhas(), int(esperadas.size()));
        qsizetype vivos = 0;
        for (int r = 0; r < armazem.Linhas(); ++r) {
            QCOMPARE(armazem.Valores(r), esperadas.at(r));
            QCOMPARE(armazem.Valor(r, 1), esperadas.at(r).at(1));
            QVERIFY(armazem.Igual(r, TLinhaCompacta(esperadas.at(r))));
            // The live size is measured by packing each expected row on its own, independently of
            // what the store says it holds.
            vivos += TLinhaCompacta(esperadas.at(r)).Dados().size();
        }
        // Key -1 was never put in, so this row differs from whatever stands first.
        QVERIFY(!armazem.Igual(0, TLinhaCompacta(linha(-1, 0))));
        // Dead bytes up to the live ones, a block's unused end, the row table with room to grow,
        // and the list of texts kept once (at most 1,024 texts, here of up to about 110 bytes).
        QVERIFY2(armazem.Bytes() <= 2 * vivos + 64 * 1024 + armazem.Linhas() * 2 * 16 + 1024 * (3 * 110 + 80),
                 qPrintable(QStringLiteral("%1 bytes held for %2 of rows").arg(armazem.Bytes()).arg(vivos)));
        armazem.Limpar();
        QCOMPARE(armazem.Linhas(), 0);
        QCOMPARE(armazem.Bytes(), qsizetype(0));
    }

    // Rows counted by key range, in either order of the keys (keys 1, 3, 5, 7, 9).
    void linhasEntreChaves_data() {
        QTest::addColumn<int>("menor");
        QTest::addColumn<int>("maior");
        QTest::addColumn<int>("linhas");
        // Both ends belong to the range: 3 to 7 counts 3, 5 and 7. The ends need not be keys that
        // exist, as 4 to 6 shows by counting only 5.
        QTest::newRow("keys at both ends") << 3 << 7 << 3;
        QTest::newRow("between keys") << 4 << 6 << 1;
        QTest::newRow("all") << 0 << 10 << 5;
        QTest::newRow("one key") << 9 << 9 << 1;
        QTest::newRow("no key inside") << 8 << 8 << 0;
        QTest::newRow("above all") << 10 << 20 << 0;
        QTest::newRow("below all") << -5 << 0 << 0;
    }
    void linhasEntreChaves() {
        QFETCH(int, menor);
        QFETCH(int, maior);
        QFETCH(int, linhas);
        TModeloConsulta m;
        carregar(m, {1, 3, 5, 7, 9});
        QCOMPARE(m.LinhasEntreChaves(menor, maior), linhas);
        // The same range with its ends as a real and a 64-bit number must count the same rows, so
        // keys compare by value and not by type.
        QCOMPARE(m.LinhasEntreChaves(double(menor), qlonglong(maior)), linhas);
        // This model is loaded by hand because carregar() always sorts newest first. It reads the
        // rows that carregar() left in the table.
        TModeloConsulta crescente;
        pa::TQuery consulta;
        consulta.SQL.SetText(QStringLiteral("SELECT id, texto FROM zelta.teste_modelo ORDER BY id"));
        consulta.Open();
        crescente.Carregar(consulta);
        crescente.DefinirChave(QStringLiteral("id"), Qt::AscendingOrder);
        QCOMPARE(chaves(crescente), (QList<qlonglong>{1, 3, 5, 7, 9}));
        QCOMPARE(crescente.LinhasEntreChaves(menor, maior), linhas);
    }

    // Qt Test calls init() before each case and cleanup() after it, so no case sees rows left by
    // another.
    void init() {
        base = pa::test::createSqlite(false);
        QVERIFY(base);
        QSqlQuery q(base->db());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE zelta.teste_modelo (id INTEGER, texto VARCHAR(40))")));
    }
    void cleanup() { base.reset(); }

    void mesclar_data() {
        QTest::addColumn<QList<int>>("inicial");
        QTest::addColumn<QStringList>("entradas");
        QTest::addColumn<QList<qlonglong>>("remover");
        QTest::addColumn<QList<qlonglong>>("esperadas");
        // Lists only the rows whose text is worth checking, not the whole grid; "esperadas" covers
        // every key.
        QTest::addColumn<QStringList>("textos"); // "id=text" expected after the merge
        QTest::addColumn<int>("inseridas");
        QTest::addColumn<int>("alteradas");
        QTest::addColumn<int>("removidas");
        // carregar() gives each row the text "t<key>", so the entry "30=t30" below equals the
        // loaded row and must count as no change, while "30=cancelada" counts as one.
        const QList<int> cinco = {50, 40, 30, 20, 10};
        QTest::newRow("new rows on top")
            << cinco << QStringList{"70=t70", "60=t60"} << QList<qlonglong>{}
            << QList<qlonglong>{70, 60, 50, 40, 30, 20, 10} << QStringList{"60=t60"} << 2 << 0 << 0;
        QTest::newRow("row committed late takes its place")
            << cinco << QStringList{"35=t35"} << QList<qlonglong>{}
            << QList<qlonglong>{50, 40, 35, 30, 20, 10} << QStringList{"35=t35"} << 1 << 0 << 0;
        QTest::newRow("changed row replaced in place")
            << cinco << QStringList{"30=cancelada"} << QList<qlonglong>{}
            << QList<qlonglong>{50, 40, 30, 20, 10} << QStringList{"30=cancelada"} << 0 << 1 << 0;
        QTest::newRow("row read again unchanged")
            << cinco << QStringList{"30=t30"} << QList<qlonglong>{} << QList<qlonglong>{50, 40, 30, 20, 10}
            << QStringList{"30=t30"} << 0 << 0 << 0;
        QTest::newRow("row removed") << cinco << QStringList{} << QList<qlonglong>{20}
                                     << QList<qlonglong>{50, 40, 30, 10} << QStringList{} << 0 << 0 << 1;
        QTest::newRow("key not shown removed")
            << cinco << QStringList{} << QList<qlonglong>{99} << QList<qlonglong>{50, 40, 30, 20, 10}
            << QStringList{} << 0 << 0 << 0;
        // Key 70 comes twice but is one insertion, with text "c". With 45 and 5 that makes 3
        // inserted; 40 is the one changed and 10 the one removed.
        QTest::newRow("all at once, the later of two rows wins")
            << cinco << QStringList{"70=a", "5=b", "70=c", "40=x", "45=y"} << QList<qlonglong>{10}
            << QList<qlonglong>{70, 50, 45, 40, 30, 20, 5} << QStringList{"70=c", "40=x", "5=b"} << 3 << 1
            << 1;
        // The entries come in rising key order and must still end up newest first.
        QTest::newRow("into an empty grid")
            << QList<int>{} << QStringList{"10=a", "20=b"} << QList<qlonglong>{} << QList<qlonglong>{20, 10}
            << QStringList{"20=b"} << 2 << 0 << 0;
    }
    void mesclar() {
        QFETCH(QList<int>, inicial);
        QFETCH(QStringList, entradas);
        QFETCH(QList<qlonglong>, remover);
        QFETCH(QList<qlonglong>, esperadas);
        QFETCH(QStringList, textos);
        QFETCH(int, inseridas);
        QFETCH(int, alteradas);
        QFETCH(int, removidas);
        TModeloConsulta m;
        carregar(m, inicial);
        QTableView vista;
        vista.setModel(&m);
        vista.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Row 30 is in every case that starts with rows, and none removes it, so its selection
        // must survive each merge. The empty grid has nothing to select.
        const bool comSelecao = inicial.contains(30);
        if (comSelecao) vista.selectRow(m.LinhaDaChave(30));
        // Created after the load and after the view is attached, so it counts only resets made by
        // the merge.
        QSignalSpy resets(&m, &QAbstractItemModel::modelAboutToBeReset);

        QVector<QVariant> chavesRemovidas;
        for (qlonglong k : remover)
            chavesRemovidas << k;
        const TModeloConsulta::Mescla r = m.MesclarLinhas(linhas(entradas), chavesRemovidas, &vista);

        QCOMPARE(chaves(m), esperadas);
        QCOMPARE(m.rowCount(), int(esperadas.size()));
        // Rows are looked up by key, since the merge may have moved them.
        for (const QString& t : textos)
            QCOMPARE(m.Valor(m.LinhaDaChave(t.section('=', 0, 0).toLongLong()), QStringLiteral("texto"))
                         .toString(),
                     t.section('=', 1));
        QCOMPARE(r.inseridas, inseridas);
        QCOMPARE(r.alteradas, alteradas);
        QCOMPARE(r.removidas, removidas);
        QCOMPARE(resets.count(), 0);
        if (comSelecao) {
            const QModelIndexList s = vista.selectionModel()->selectedRows();
            QCOMPARE(s.size(), 1);
            // What must last is the selected key, not the row number: with 35 inserted, key 30
            // goes from row 2 to row 3 and the selection has to go with it.
            QCOMPARE(m.Valor(s.first().row(), QStringLiteral("id")).toLongLong(), 30);
        }
    }

    void vistaMantemPosicao_data() {
        QTest::addColumn<int>("modo");
        QTest::addColumn<bool>("noTopo");
        QTest::newRow("per row, scrolled down") << int(QAbstractItemView::ScrollPerItem) << false;
        QTest::newRow("per row, at the top") << int(QAbstractItemView::ScrollPerItem) << true;
        QTest::newRow("per pixel, scrolled down") << int(QAbstractItemView::ScrollPerPixel) << false;
        QTest::newRow("per pixel, at the top") << int(QAbstractItemView::ScrollPerPixel) << true;
    }
    void vistaMantemPosicao() {
        QFETCH(int, modo);
        QFETCH(bool, noTopo);
        TModeloConsulta m;
        QList<int> ids;
        // Keys run from 2000 down to 10 in tens, which leaves room for 1005 between two loaded
        // rows and for 2010 to 2030 above them all.
        for (int i = 200; i >= 1; --i)
            ids << i * 10;
        carregar(m, ids);
        QTableView vista;
        vista.setVerticalScrollMode(QAbstractItemView::ScrollMode(modo));
        vista.setModel(&m);
        vista.resize(320, 240);
        vista.show();
        // The scroll range and indexAt() depend on the laid-out viewport, so the window has to be
        // showing before either is used.
        QVERIFY(QTest::qWaitForWindowExposed(&vista));
        if (!noTopo) vista.verticalScrollBar()->setValue(vista.verticalScrollBar()->maximum() / 2);
        const QModelIndex topo = vista.indexAt(QPoint(0, 0));
        QVERIFY(topo.isValid());
        // Makes sure the case starts where it says: a scrolled view still at row 0 would make it
        // meaningless.
        QCOMPARE(topo.row() == 0, noTopo);
        // The key is remembered, not the row number, because three rows go in above and the same
        // row will then have a number 3 higher.
        const qlonglong chaveTopo = m.Valor(topo.row(), QStringLiteral("id")).toLongLong();

        // Three rows go on top, and the fourth lands among the old ones, between 1010 and 1000,
        // near the middle where the scrolled view stands.
        m.MesclarLinhas(linhas({"2030=a", "2020=b", "2010=c", "1005=d"}), {}, &vista);

        const qlonglong agora = m.Valor(vista.indexAt(QPoint(0, 0)).row(), QStringLiteral("id")).toLongLong();
        // At the top the newest row comes into view; further down the same rows stay in view.
        QCOMPARE(agora, noTopo ? 2030 : chaveTopo);
    }
};

// Supplies a main() that creates the QApplication the table views need. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TstModeloConsulta)
#include "tst_modeloconsulta.moc"
