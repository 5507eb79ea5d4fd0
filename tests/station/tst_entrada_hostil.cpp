// What a peer on the line's network may send to the station's conveyor port, end to end: the
// station started on the demo plant's Torfresma line, the equipment (and a hostile peer) played
// by raw sockets, a label printer listening, and the real database. Whatever arrives, the run goes
// on, each box sent leaves exactly one status row, and a box that is recorded carries the weight
// the equipment sent.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QFile>
#include <QHostAddress>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <memory>

namespace {

using pa::test::contar;
using pa::test::executar;
using pa::test::portaLivre;

constexpr int kLinha = 3;

// Boxes of the demo plant's long run of line 01 (pre-labels 2612300000 + i, its order 5501, whose
// destination draws no samples), sent by line 03's equipment.
struct Caixa {
    int indice;
    const char* produto;
    int pecas;
    int gramas;
    double tara;
};
const Caixa kCaixa1{1, "100102", 4, 18910, 0.5};
const Caixa kCaixa2{2, "100103", 0, 20500, 0.5};
const Caixa kCaixa5{5, "100106", 12, 23050, 0.5};

qint64 preEtiqueta(const Caixa& c) {
    return Q_INT64_C(2612300000) + c.indice;
}
QByteArray stringDaCaixa(const Caixa& c) {
    return QByteArray(c.produto).rightJustified(9, '0') +
           QByteArray::number(preEtiqueta(c)).rightJustified(10, '0') + "R10" +
           QByteArray::number(c.pecas).rightJustified(2, '0') + '%' + QByteArray::number(c.gramas) + 'g';
}

int linhasDaCaixa(const Caixa& c) {
    return contar(
        QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica WHERE id_pre_etiqueta = %1")
            .arg(preEtiqueta(c)));
}
int linhasDoTexto(const QByteArray& texto) {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica WHERE string_plc = :t"));
    q.ParamByName(QStringLiteral("t")).setAsString(QString::fromLatin1(texto));
    q.Open();
    return int(q.Fields(0).AsInteger());
}
int statusGravados() {
    return contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica"));
}
QString mensagemDaCaixa(const Caixa& c) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("SELECT mensagem_erro FROM zelta_pcp.producao_automatica WHERE id_pre_etiqueta = :p"));
    q.ParamByName(QStringLiteral("p")).setAsFloat(double(preEtiqueta(c)));
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}
// The net weight recorded for the box (-1 when it has no production row).
double pesoGravado(const Caixa& c) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("SELECT le.peso FROM zelta_pcp.lote_entrada le\n"
                       "  JOIN zelta_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada\n"
                       " WHERE pa.id_pre_etiqueta = :p"));
    q.ParamByName(QStringLiteral("p")).setAsFloat(double(preEtiqueta(c)));
    q.Open();
    return q.IsEmpty() ? -1.0 : q.Fields(0).AsFloat();
}

// The equipment's end of a connection: what it sends and the replies it hears.
class Equipamento {
public:
    bool conectar(int porta, const QString& origem = QString()) {
        m_s = std::make_unique<QTcpSocket>();
        if (!origem.isEmpty() && !m_s->bind(QHostAddress(origem))) return false;
        QObject::connect(m_s.get(), &QTcpSocket::readyRead, m_s.get(),
                         [this] { m_ouvido += m_s->readAll(); });
        m_s->connectToHost(QStringLiteral("127.0.0.1"), quint16(porta));
        return m_s->waitForConnected(5000);
    }
    void enviar(const QByteArray& dados) {
        m_s->write(dados);
        m_s->flush();
    }
    bool fechar() {
        m_s->disconnectFromHost();
        return QTest::qWaitFor([this] { return m_s->state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    bool conectado() const { return m_s && m_s->state() == QAbstractSocket::ConnectedState; }
    int respostas(const char* inicio) const { return int(m_ouvido.count(inicio)); }
    QByteArray ouvido() const { return m_ouvido; }

private:
    std::unique_ptr<QTcpSocket> m_s;
    QByteArray m_ouvido;
};

} // namespace

class TstEntradaHostil : public QObject {
    Q_OBJECT
    std::unique_ptr<pa::test::TestDb> base;
    std::unique_ptr<TF_ProducaoAutomatizada> form;
    pa::test::LinesimProcesso* impressora = nullptr;
    int porta = 0;

    bool abrir(const QString& db, int portaImpressora) {
        base = pa::test::create(db, true);
        if (!base) return false;
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = "
                                "'tcp://127.0.0.1:%1'")
                     .arg(portaImpressora));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET id_layout_exp = 9001 "
                                "WHERE id_tabela_pcp BETWEEN 5501 AND 5505"));
        porta = portaLivre();
        executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1, "
                                "imprime_etiqueta_erro = 1, id_layout_pre_etq_erro = 9002 "
                                "WHERE id_linha_producao = %2")
                     .arg(porta)
                     .arg(kLinha));
        return true;
    }
    bool iniciar() {
        return pa::test::mostrar(form, QStringLiteral("Linha 03 - Cortes Especiais")) &&
               pa::test::iniciar(*form);
    }
    static bool esperarLinhas(int n) {
        return QTest::qWaitFor([n] { return statusGravados() >= n; }, 20000);
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
        QVERIFY2(QFile::exists(pa::test::binario("tools/linesim/linesim")), "linesim not built");
    }
    void cleanup() {
        if (form) pa::test::parar(*form);
        form.reset();
        base.reset();
        for (const char* chave :
             {"Station/MalformedErrorLabelsPerMinute", "Station/EquipmentPeers", "Station/ListenAddress"})
            pa::setSetting(QLatin1String(chave), QVariant());
    }

    // `caso` is what the equipment (and other peers) send; each case ends with the count of
    // status rows of each box sent.
    void entrada_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("caso");
        for (const char* db : {"sqlite", "postgres"})
            for (const char* caso : {"cut by a disconnection", "half a box then a box", "malformed messages",
                                     "flood of short messages", "overlong frames", "foreign peer"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(caso))))
                    << QString::fromLatin1(db) << QString::fromLatin1(caso);
    }
    void entrada() {
        QFETCH(QString, db);
        QFETCH(QString, caso);
        pa::test::LinesimProcesso sim;
        const int portaImpressora = portaLivre();
        if (!abrir(db, portaImpressora)) {
            if (pa::test::underCi() || db == QLatin1String("sqlite")) QFAIL("database not available");
            QSKIP("PostgreSQL test server not running");
        }
        const QString impressos = sim.arquivo(QStringLiteral("impressora.txt"));
        QVERIFY(sim.iniciar(
            QStringList{"--printer", QString::number(portaImpressora), "--printer-out", impressos}, 0));
        const auto etiquetas = [&impressos] {
            QFile f(impressos);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("^XA")) : 0;
        };
        const QByteArray fim("\r\n");
        const QByteArray s1 = stringDaCaixa(kCaixa1), s2 = stringDaCaixa(kCaixa2),
                         s5 = stringDaCaixa(kCaixa5);
        // Boxes sent whole (each must be recorded with its weight) and other texts sent (each with
        // one row of its own).
        QList<Caixa> caixas;
        QList<QByteArray> textos;
        Equipamento eq;

        if (caso == QLatin1String("cut by a disconnection")) {
            QVERIFY(iniciar());
            QVERIFY(eq.conectar(porta));
            eq.enviar(s1 + fim);
            QVERIFY(esperarLinhas(1));
            // "...%2050" of "...%20500g": the connection drops inside the weight.
            eq.enviar(s2.left(s2.size() - 2));
            QTest::qWait(50);
            QVERIFY(eq.fechar());
            QTest::qWait(500);
            Equipamento de_novo;
            QVERIFY(de_novo.conectar(porta));
            de_novo.enviar(s2 + fim);
            QVERIFY(esperarLinhas(2));
            QTRY_COMPARE(de_novo.respostas("200: "), 1);
            caixas << kCaixa1 << kCaixa2;
        } else if (caso == QLatin1String("half a box then a box")) {
            QVERIFY(iniciar());
            QVERIFY(eq.conectar(porta));
            eq.enviar(s1 + fim);
            QVERIFY(esperarLinhas(1));
            eq.enviar("0001001082612500351R10");
            QTest::qWait(1500);
            eq.enviar(s2 + fim);
            QVERIFY(esperarLinhas(2));
            QTRY_COMPARE(eq.respostas("200: "), 2);
            QCOMPARE(eq.respostas("400: "), 0);
            caixas << kCaixa1 << kCaixa2;
        } else if (caso == QLatin1String("malformed messages")) {
            QVERIFY(iniciar());
            QVERIFY(eq.conectar(porta));
            const QByteArray semProduto = "ABCDEFGHI" + s5.mid(9);
            textos << "hello" << QByteArray("\x01\x7f\xfe\xff binario") << semProduto;
            for (const QByteArray& t : std::as_const(textos))
                eq.enviar(t + fim);
            QVERIFY(esperarLinhas(3));
            eq.enviar(s1 + fim);
            QVERIFY(esperarLinhas(4));
            QTRY_COMPARE(eq.respostas("200: "), 1);
            QCOMPARE(eq.respostas("400: ERROR_0001"), 3);
            QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
            // The row keeps the pre-label its readable field gives.
            QCOMPARE(mensagemDaCaixa(kCaixa5), TextoErro(QStringLiteral("ERROR_0001")));
            caixas << kCaixa1;
        } else if (caso == QLatin1String("flood of short messages")) {
            // A small queue, so the flood also overflows it; two error labels a minute.
            form = std::make_unique<TF_ProducaoAutomatizada>();
            pa::setSetting(QStringLiteral("Station/MalformedErrorLabelsPerMinute"), 2);
            QVERIFY(pa::test::mostrar(form, QStringLiteral("Linha 03 - Cortes Especiais")));
            form->Linha.vRetornossServerAutomatizacao.DefinirCapacidade(5);
            QVERIFY(pa::test::iniciar(*form));
            QVERIFY(eq.conectar(porta));
            Equipamento peste;
            QVERIFY(peste.conectar(porta));
            QByteArray rajada;
            for (int i = 0; i < 40; ++i) {
                textos << "x" + QByteArray::number(i);
                rajada += textos.last() + fim;
            }
            peste.enviar(rajada);
            // Nearly all malformed at a high rate: the peer is closed.
            QTRY_VERIFY_WITH_TIMEOUT(!peste.conectado(), 10000);
            QVERIFY(QTest::qWaitFor(
                [] {
                    return contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                                 "WHERE string_plc LIKE 'x%'")) >= 20 &&
                           ThreadLeitura && ThreadLeitura->isRunning();
                },
                30000));
            QTest::qWait(1000);
            const int linhasRajada = statusGravados();
            eq.enviar(s1 + fim);
            QVERIFY(esperarLinhas(linhasRajada + 1));
            eq.enviar(s2 + fim);
            QVERIFY(esperarLinhas(linhasRajada + 2));
            QTRY_COMPARE(eq.respostas("200: "), 2);
            // The answers to the peer's messages never went to the equipment.
            QCOMPARE(eq.respostas("400: "), 0);
            // The texts that reached the station have a row each, overflow included; the ones
            // the peer sent after it was closed never reached it.
            for (const QByteArray& t : std::as_const(textos))
                QVERIFY2(linhasDoTexto(t) <= 1, t.constData());
            QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                           "WHERE string_plc LIKE 'x%'")),
                     linhasRajada);
            QVERIFY(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                          "WHERE mensagem_erro LIKE 'ERROR_9999%Fila de entrada cheia%'")) >
                    0);
            textos.clear();
            // Two good labels and two error labels: the other malformed messages have rows only.
            QTRY_COMPARE_WITH_TIMEOUT(etiquetas(), 4, 10000);
            QTest::qWait(500);
            QCOMPARE(etiquetas(), 4);
            caixas << kCaixa1 << kCaixa2;
        } else if (caso == QLatin1String("foreign peer")) {
            // Only 127.0.0.2 may feed this line, on a port that listens on loopback only.
            pa::setSetting(QStringLiteral("Station/EquipmentPeers"), QStringLiteral("127.0.0.2"));
            pa::setSetting(QStringLiteral("Station/ListenAddress"), QStringLiteral("127.0.0.1"));
            QVERIFY(iniciar());
            QCOMPARE(form->ssServerAutomatizacao->serverAddress(), QHostAddress(QHostAddress::LocalHost));
            QVERIFY(eq.conectar(porta));
            eq.enviar(s2 + fim);
            QTRY_VERIFY(!eq.conectado());
            QTest::qWait(1000);
            QCOMPARE(linhasDaCaixa(kCaixa2), 0);
            Equipamento daLinha;
            QVERIFY(daLinha.conectar(porta, QStringLiteral("127.0.0.2")));
            daLinha.enviar(s1 + fim);
            QVERIFY(esperarLinhas(1));
            QTRY_COMPARE(daLinha.respostas("200: "), 1);
            caixas << kCaixa1;
        } else {
            QVERIFY(caso == QLatin1String("overlong frames"));
            QVERIFY(iniciar());
            QVERIFY(eq.conectar(porta));
            textos << QByteArray(600, '7') << QByteArray(1500, '8');
            for (const QByteArray& t : std::as_const(textos))
                eq.enviar(t + fim);
            QVERIFY(esperarLinhas(2));
            eq.enviar(s1 + fim);
            QVERIFY(esperarLinhas(3));
            QTRY_COMPARE(eq.respostas("200: "), 1);
            QCOMPARE(eq.respostas("400: ERROR_0019"), 2);
            for (char c : {'7', '8'})
                QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                               "WHERE string_plc = '%1' AND mensagem_erro LIKE 'ERROR_0019%'")
                                    .arg(QString(400, QLatin1Char(c)))),
                         1);
            textos.clear();
            caixas << kCaixa1;
        }

        QTest::qWait(500);
        QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
        QVERIFY(pa::test::parar(*form));
        // Exactly one row per box and per other text sent; each box recorded with its weight.
        for (const Caixa& c : std::as_const(caixas)) {
            QCOMPARE(linhasDaCaixa(c), 1);
            QCOMPARE(mensagemDaCaixa(c), QStringLiteral("Gerado Lote Entrada"));
            QCOMPARE(pesoGravado(c), c.gramas / 1000.0 - c.tara);
        }
        for (const QByteArray& t : std::as_const(textos))
            QVERIFY2(linhasDoTexto(t) == 1, t.constData());
    }
};

QTEST_MAIN(TstEntradaHostil)
#include "tst_entrada_hostil.moc"
