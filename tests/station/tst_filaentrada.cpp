// The intake queue: order and refusals on scripted tables, waiting and waking across threads,
// and a producer and a consumer thread racing through a small queue.
#include "U_FilaEntrada.h"

#include <QStringList>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(TQuandoCheia)

namespace {
// An entry as the tables write it: the text of a message, "[n:a|b]" for n refusals with their
// texts, "<text>" for an overlong frame, "-" for nothing to take.
QString descrever(const std::optional<TMensagemEntrada>& m) {
    if (!m) return QStringLiteral("-");
    switch (m->tipo) {
    case TMensagemEntrada::Mensagem:
        return m->texto;
    case TMensagemEntrada::Transbordo:
        return QStringLiteral("[%1:%2]").arg(m->perdidas).arg(m->recusadas.join(QLatin1Char('|')));
    case TMensagemEntrada::QuadroLongo:
        return QLatin1Char('<') + m->texto + QLatin1Char('>');
    }
    return {};
}

std::unique_ptr<QThread> iniciar(std::function<void()> f) {
    std::unique_ptr<QThread> t(QThread::create(std::move(f)));
    t->start();
    return t;
}
} // namespace

class TstFilaEntrada : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Script: "+x" puts the message x, "#x" an overlong frame beginning with x, "-" takes one.
    void roteiro_data() {
        QTest::addColumn<int>("capacidade");
        QTest::addColumn<TQuandoCheia>("quandoCheia");
        QTest::addColumn<QStringList>("passos");
        QTest::addColumn<QStringList>("tirados");
        QTest::addColumn<qint64>("recusadas");

        const auto R = TQuandoCheia::Recusar;
        const auto D = TQuandoCheia::DescartarAntigas;
        QTest::newRow("first in, first out") << 10 << R << QStringList{"+a", "+b", "-", "+c", "-", "-", "-"}
                                             << QStringList{"a", "b", "c", "-"} << qint64(0);
        QTest::newRow("full: a run of refusals is one entry, after what was waiting")
            << 3 << R << QStringList{"+a", "+b", "+c", "+d", "+e", "-", "-", "-", "-", "-"}
            << QStringList{"a", "b", "c", "[2:d|e]", "-"} << qint64(2);
        QTest::newRow("still full after one take: the refusal grows")
            << 3 << R << QStringList{"+a", "+b", "+c", "+d", "-", "+e", "-", "-", "-"}
            << QStringList{"a", "b", "c", "[2:d|e]"} << qint64(2);
        QTest::newRow("room again: later messages come after the refusal")
            << 3 << R << QStringList{"+a", "+b", "+c", "+d", "-", "-", "-", "+e", "+f", "-", "-", "-", "-"}
            << QStringList{"a", "b", "c", "[1:d]", "e", "f", "-"} << qint64(1);
        QTest::newRow("two separate overflows are two entries")
            << 2 << R << QStringList{"+a", "+b", "+c", "-", "-", "-", "+d", "+e", "+f", "-", "-", "-"}
            << QStringList{"a", "b", "[1:c]", "d", "e", "[1:f]"} << qint64(2);
        QTest::newRow("an overlong frame waits in line like a message")
            << 2 << R << QStringList{"+a", "#xyz", "#k", "-", "-", "-"} << QStringList{"a", "<xyz>", "[1:k]"}
            << qint64(1);
        QTest::newRow("capacity below one counts as one") << 0 << R << QStringList{"+a", "+b", "-", "-", "-"}
                                                          << QStringList{"a", "[1:b]", "-"} << qint64(1);
        QTest::newRow("readings: the oldest gives way")
            << 3 << D << QStringList{"+a", "+b", "+c", "+d", "+e", "-", "-", "-", "-"}
            << QStringList{"c", "d", "e", "-"} << qint64(0);
    }
    void roteiro() {
        QFETCH(int, capacidade);
        QFETCH(TQuandoCheia, quandoCheia);
        QFETCH(QStringList, passos);
        QFETCH(QStringList, tirados);
        QFETCH(qint64, recusadas);
        TFilaEntrada fila("teste", capacidade, quandoCheia);
        QStringList vistos;
        for (const QString& p : passos) {
            if (p.startsWith(QLatin1Char('+')))
                fila.Gravar(p.mid(1));
            else if (p.startsWith(QLatin1Char('#')))
                fila.GravarQuadroLongo(p.mid(1));
            else
                vistos << descrever(fila.Retirar());
        }
        QCOMPARE(vistos, tirados);
        QCOMPARE(fila.Recusadas(), recusadas);
    }

    void gravarDizSeFoiAceita() {
        TFilaEntrada fila("teste", 1);
        QVERIFY(fila.Gravar(QStringLiteral("a"), 7));
        QVERIFY(!fila.Gravar(QStringLiteral("b"), 7));
        QCOMPARE(fila.Ler(), QStringLiteral("a"));
        QCOMPARE(fila.Retirar()->conexao, 7);
        const auto t = fila.Retirar();
        QVERIFY(t && t->tipo == TMensagemEntrada::Transbordo);
        QCOMPARE(t->conexao, 7);

        TFilaEntrada leituras("teste", 2, TQuandoCheia::DescartarAntigas);
        for (const char* s : {"1", "2", "3", "4"})
            QVERIFY(leituras.Gravar(QString::fromLatin1(s)));
        QCOMPARE(leituras.Descartadas(), qint64(2));
    }

    // The texts of the refused messages are kept, each to get its own row, even by a small queue;
    // beyond a bound only their count is.
    void recusasGuardamTextosLimitados() {
        TFilaEntrada fila("teste", 2);
        const int alem = TFilaEntrada::kRecusadasGuardadas + 5;
        for (int i = 0; i < 2 + alem; ++i)
            fila.Gravar(QString::number(i));
        fila.Retirar();
        fila.Retirar();
        const auto t = fila.Retirar();
        QVERIFY(t && t->tipo == TMensagemEntrada::Transbordo);
        QCOMPARE(t->perdidas, qint64(alem));
        QCOMPARE(t->recusadas.size(), qsizetype(TFilaEntrada::kRecusadasGuardadas));
        QCOMPARE(t->recusadas.first(), QStringLiteral("2"));
    }

    void limparDevolveOQueEsperava() {
        TFilaEntrada fila("teste", 2);
        fila.Gravar(QStringLiteral("a"));
        fila.Gravar(QStringLiteral("b"));
        fila.Gravar(QStringLiteral("c"));
        const QList<TMensagemEntrada> tirados = fila.Limpar();
        QCOMPARE(tirados.size(), 3);
        QCOMPARE(tirados.at(1).texto, QStringLiteral("b"));
        QCOMPARE(tirados.at(2).perdidas, qint64(1));
        QVERIFY(fila.Vazia());
        QVERIFY(!fila.Retirar(0));
        // Capacity changes apply to what comes next.
        fila.DefinirCapacidade(1);
        QVERIFY(fila.Gravar(QStringLiteral("d")));
        QVERIFY(!fila.Gravar(QStringLiteral("e")));
    }

    // A reader blocked on an empty queue gets a message put from another thread.
    void esperaAteChegar() {
        TFilaEntrada fila("teste");
        QVERIFY(!fila.Retirar(20)); // nothing comes: the wait ends empty-handed
        std::optional<TMensagemEntrada> recebida;
        std::atomic_bool esperando{false};
        auto leitor = iniciar([&] {
            esperando = true;
            recebida = fila.Retirar(60000);
        });
        QTRY_VERIFY(esperando.load());
        QTest::qWait(20);
        fila.Gravar(QStringLiteral("caixa"));
        QVERIFY(leitor->wait(10000));
        QVERIFY(recebida);
        QCOMPARE(recebida->texto, QStringLiteral("caixa"));
    }

    // A stop request does not have to wait for the reader's time-out.
    void acordarLiberaOLeitor() {
        TFilaEntrada fila("teste");
        std::atomic_bool esperando{false};
        std::atomic_bool devolveuNada{false};
        auto leitor = iniciar([&] {
            esperando = true;
            devolveuNada = !fila.Retirar(600000);
        });
        QTRY_VERIFY(esperando.load());
        QTest::qWait(20);
        fila.Acordar();
        QVERIFY(leitor->wait(10000));
        QVERIFY(devolveuNada.load());
    }

    // A producer thread and a consumer thread race through the queue. Every message reaches the
    // consumer, in order, or is accounted for by a refusal standing in its place.
    void produtorEConsumidor_data() {
        QTest::addColumn<int>("capacidade");
        QTest::newRow("room for everything") << 20000;
        QTest::newRow("small queue, refusals") << 8;
    }
    void produtorEConsumidor() {
        QFETCH(int, capacidade);
        constexpr int kTotal = 20000;
        TFilaEntrada fila("teste", capacidade);
        std::atomic_bool fim{false};
        QList<int> ordem;
        qint64 mensagens = 0, perdidas = 0;
        auto consumidor = iniciar([&] {
            for (;;) {
                const auto m = fila.Retirar(50);
                if (!m) {
                    if (fim && fila.Vazia()) return;
                    continue;
                }
                if (m->tipo == TMensagemEntrada::Transbordo) {
                    perdidas += m->perdidas;
                    for (const QString& t : m->recusadas)
                        ordem << t.toInt();
                } else {
                    ++mensagens;
                    ordem << m->texto.toInt();
                }
            }
        });
        auto produtor = iniciar([&] {
            for (int i = 0; i < kTotal; ++i)
                fila.Gravar(QString::number(i));
            fim = true;
        });
        QVERIFY(produtor->wait(60000));
        QVERIFY(consumidor->wait(60000));
        QCOMPARE(mensagens + perdidas, qint64(kTotal));
        QCOMPARE(perdidas, fila.Recusadas());
        for (int i = 1; i < ordem.size(); ++i)
            QVERIFY2(ordem.at(i) > ordem.at(i - 1), qPrintable(QString::number(i)));
        if (capacidade >= kTotal) QCOMPARE(ordem.size(), kTotal);
    }
};

QTEST_GUILESS_MAIN(TstFilaEntrada)
#include "tst_filaentrada.moc"
