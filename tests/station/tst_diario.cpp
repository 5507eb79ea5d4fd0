// The station without its database. First the local journal on its own, against a real database:
// its rows are written in order and exactly once, also when a replay was cut off at any point.
// Then the station on a PostgreSQL server of this test's own, with linesim as its Torfresma
// equipment, while that server is stopped twice in the middle of the run: every box sent gets
// exactly one status row and one answer, no production row lacks its status row, no pre-label is
// produced twice, and the station is still running at the end.
//
// The outages last about 5 s each; PA_DIARIO_QUEDA_S=30 (seconds) runs the long form.
#include "EstacaoTeste.h"
#include "LinesimProcesso.h"
#include "P_Database.h"
#include "P_Dialogs.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "PaTestDb.h"
#include "PrivatePostgres.h"
#include "U_DiarioOffline.h"
#include "U_ProducaoAutomatizada.h"
#include "U_ProducaoAutomatizada_Erros.h"
#include "U_ThreadLeitura.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

using pa::test::contar;
using pa::test::executar;
using pa::test::portaLivre;

double proximoId() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT {NEXTVAL zelta_pcp.sq_producao_automatica} AS id FROM dual"));
    q.Open();
    return q.FieldByName(QStringLiteral("id")).AsFloat();
}
// A status row as the station writes it.
void gravarLinha(double id, const QString& mensagem) {
    pa::TQuery q;
    q.SQL.SetText(
        QStringLiteral("INSERT INTO zelta_pcp.producao_automatica (id_producao_automatica, "
                       "id_linha_producao, data_criacao, mensagem_erro) VALUES (:id, 3, {SYSDATE}, :m)"));
    q.ParamByName(QStringLiteral("id")).setAsFloat(id);
    q.ParamByName(QStringLiteral("m")).setAsString(mensagem);
    q.ExecSQL();
}
TLinhaStatus linhaDiario(const QString& mensagem) {
    TLinhaStatus l;
    l.idLinha = 3;
    l.idPreEtiqueta = 2612149999.0;
    l.stringPlc = QStringLiteral("0000000002612149999R1008%19825g");
    l.mensagem = mensagem;
    l.momento = QDateTime(QDate::currentDate(), QTime(3, 4, 5));
    return l;
}
struct Linha {
    double id;
    QString mensagem;
    QDateTime criacao;
};
// The rows written from the journal entries of these tests, oldest id first.
QList<Linha> linhasDoDiario() {
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT id_producao_automatica, mensagem_erro, data_criacao\n"
                                 "  FROM zelta_pcp.producao_automatica\n"
                                 " WHERE mensagem_erro LIKE 'DIARIO-%'\n"
                                 " ORDER BY id_producao_automatica"));
    q.Open();
    QList<Linha> r;
    for (q.First(); !q.Eof(); q.Next())
        r << Linha{q.Fields(0).AsFloat(), q.Fields(1).AsString(), q.Fields(2).AsDateTime()};
    return r;
}
int quantas(const QList<Linha>& linhas, const QString& mensagem) {
    return int(
        std::count_if(linhas.begin(), linhas.end(), [&](const Linha& l) { return l.mensagem == mensagem; }));
}

// A TCP relay between the station and PostgreSQL, in a thread of its own (the station's window
// thread talks to the database through it too). Armed with a command tag, it drops the first
// connection whose server answers that tag, before the answer reaches the client: the work is
// done and committed on the server, and the client never hears so.
std::mutex g_ordemRele;
std::condition_variable g_condicaoRele;
bool g_feitoRele = false;

class Rele {
public:
    ~Rele() {
        if (!m_thread.isRunning()) return;
        naThread([this] { delete m_contexto; });
        m_thread.quit();
        m_thread.wait();
    }
    bool iniciar(int portaServidor) {
        m_contexto = new QObject;
        m_contexto->moveToThread(&m_thread);
        m_thread.start();
        bool ok = false;
        naThread([&] {
            auto* servidor = new QTcpServer(m_contexto);
            ok = servidor->listen(QHostAddress::LocalHost, 0);
            m_porta = servidor->serverPort();
            QObject::connect(servidor, &QTcpServer::newConnection, servidor, [this, servidor, portaServidor] {
                while (QTcpSocket* cliente = servidor->nextPendingConnection())
                    ligar(cliente, portaServidor);
            });
        });
        return ok;
    }
    int porta() const { return m_porta; }
    // The demo plant on the test server, its connections (the station's too) going through the relay.
    std::unique_ptr<pa::test::TestDb> criarBase() const {
        const QByteArray portaAnterior = qgetenv("PA_PG_PORT");
        qputenv("PA_PG_PORT", QByteArray::number(m_porta));
        auto base = pa::test::createPostgres(true);
        qputenv("PA_PG_PORT", portaAnterior);
        return base;
    }
    // The next answer carrying `tag` (a CommandComplete message) is never delivered.
    void armar(const QByteArray& tag) {
        QByteArray mensagem("C");
        const quint32 tamanho = quint32(4 + tag.size() + 1);
        for (int i = 3; i >= 0; --i)
            mensagem.append(char((tamanho >> (8 * i)) & 0xff));
        mensagem += tag + '\0';
        std::lock_guard trava(m_mutex);
        m_padrao = mensagem;
    }
    bool disparou() const {
        std::lock_guard trava(m_mutex);
        return m_disparou;
    }
    // The database out of reach: every connection dropped, new ones closed at once.
    void bloquear() {
        naThread([this] {
            m_bloqueado = true;
            for (QTcpSocket* s : m_contexto->findChildren<QTcpSocket*>())
                s->abort();
        });
    }
    void liberar() {
        naThread([this] { m_bloqueado = false; });
    }

private:
    void ligar(QTcpSocket* cliente, int portaServidor) {
        cliente->setParent(m_contexto);
        if (m_bloqueado) {
            cliente->abort();
            cliente->deleteLater();
            return;
        }
        auto* servidor = new QTcpSocket(m_contexto);
        auto cauda = std::make_shared<QByteArray>();
        QObject::connect(cliente, &QTcpSocket::readyRead, servidor,
                         [cliente, servidor] { servidor->write(cliente->readAll()); });
        QObject::connect(servidor, &QTcpSocket::readyRead, cliente, [this, cliente, servidor, cauda] {
            const QByteArray dados = servidor->readAll();
            {
                std::lock_guard trava(m_mutex);
                if (!m_padrao.isEmpty() && (*cauda + dados).contains(m_padrao)) {
                    m_padrao.clear();
                    m_disparou = true;
                    cliente->abort();
                    servidor->abort();
                    return;
                }
            }
            *cauda = (*cauda + dados).right(64);
            cliente->write(dados);
        });
        QObject::connect(cliente, &QTcpSocket::disconnected, servidor,
                         [servidor] { servidor->disconnectFromHost(); });
        QObject::connect(servidor, &QTcpSocket::disconnected, cliente,
                         [cliente] { cliente->disconnectFromHost(); });
        QObject::connect(servidor, &QTcpSocket::errorOccurred, cliente, [cliente, servidor] {
            if (servidor->state() == QAbstractSocket::UnconnectedState) cliente->abort();
        });
        servidor->connectToHost(QHostAddress::LocalHost, quint16(portaServidor));
    }

    // Runs `f` on the relay's thread and waits for it. Qt's queue already orders the two sides;
    // a standard mutex and condition, taken before anything of the call is read on the relay's
    // side, show that order to the thread sanitizer, which cannot see inside Qt.
    void naThread(const std::function<void()>& f) {
        std::unique_lock ordem(g_ordemRele);
        g_feitoRele = false;
        QMetaObject::invokeMethod(
            m_contexto,
            [&f] {
                std::lock_guard ordem(g_ordemRele);
                f();
                g_feitoRele = true;
                g_condicaoRele.notify_all();
            },
            Qt::QueuedConnection);
        g_condicaoRele.wait(ordem, [] { return g_feitoRele; });
    }

    QThread m_thread;
    QObject* m_contexto = nullptr;
    int m_porta = 0;
    mutable std::mutex m_mutex;
    QByteArray m_padrao;
    bool m_disparou = false;
    bool m_bloqueado = false; // the relay's thread only
};

// Another connection holding the status table's write lock, so that inserts into it fail busy
// (after a short wait) while reads and sequence draws go on.
class TravaTabela {
public:
    explicit TravaTabela(const pa::test::TestDb& base) : m_base(base) {
        QSqlDatabase propria = base.db();
        if (base.isPostgres()) {
            QSqlDatabase db = pa::openConnection(m_nome, base.spec);
            pa::execOrThrow(db, QStringLiteral("BEGIN"));
            pa::execOrThrow(db, QStringLiteral("LOCK TABLE zelta_pcp.producao_automatica IN EXCLUSIVE MODE"));
            pa::execOrThrow(propria, QStringLiteral("SET lock_timeout = 300"));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nome);
            db.setDatabaseName(QDir(base.dir->path()).filePath(QStringLiteral("zelta_pcp.db")));
            if (db.open()) m_travada = QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
            pa::execOrThrow(propria, QStringLiteral("PRAGMA busy_timeout = 300"));
        }
    }
    bool travada() const { return m_base.isPostgres() || m_travada; }
    void soltar() {
        if (m_nome.isEmpty()) return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_nome, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase propria = m_base.db();
        if (m_base.isPostgres()) {
            pa::closeConnection(m_nome);
            pa::execOrThrow(propria, QStringLiteral("SET lock_timeout = 10000"));
        } else {
            QSqlDatabase::removeDatabase(m_nome);
            pa::execOrThrow(propria, QStringLiteral("PRAGMA busy_timeout = 15000"));
        }
        m_nome.clear();
    }
    ~TravaTabela() { soltar(); }

private:
    const pa::test::TestDb& m_base;
    QString m_nome = QStringLiteral("tst_diario_trava");
    bool m_travada = false;
};

} // namespace

class TstDiario : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        qputenv("ClientName", "ESTACAO-DEMO");
    }

    // Three entries replayed, the middle one left in one of the states a replay or a box can be
    // cut off in: each box's row is written once, the journal's order kept by the ids drawn,
    // the box's own time kept as the row's creation; a second replay, and a new journal object
    // on the same file (a restarted station), write nothing more.
    void reproducaoUmaVez_data() {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("comId");        // the entry's id was drawn and kept
        QTest::addColumn<bool>("linhaGravada"); // ... and its row inserted, the entry not marked
        QTest::addColumn<int>("incerto");       // 0 none; the box's own row 1 committed, 2 not
        QTest::addColumn<int>("gravadasCaso");  // rows of the middle entry afterwards
        QTest::addColumn<QString>("situacao");
        const struct {
            const char* nome;
            bool comId, linhaGravada;
            int incerto, gravadas;
            const char* situacao;
        } casos[] = {
            {"new", false, false, 0, 1, "G"},
            {"id kept, row not inserted", true, false, 0, 1, "G"},
            {"row inserted, entry not marked", true, true, 0, 1, "G"},
            {"box's own row committed after all", false, false, 1, 0, "S"},
            {"box's own row not committed", false, false, 2, 1, "G"},
        };
        for (const char* db : {"sqlite", "postgres"})
            for (const auto& c : casos)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(db), QLatin1String(c.nome))))
                    << QString::fromLatin1(db) << c.comId << c.linhaGravada << c.incerto << c.gravadas
                    << QString::fromLatin1(c.situacao);
    }
    void reproducaoUmaVez() {
        QFETCH(QString, db);
        QFETCH(bool, comId);
        QFETCH(bool, linhaGravada);
        QFETCH(int, incerto);
        QFETCH(int, gravadasCaso);
        QFETCH(QString, situacao);
        PA_OPEN_TEST_DB(base, db, false);
        QTemporaryDir pasta;
        const QString arquivo = pasta.filePath(QStringLiteral("diario.sqlite"));

        TLinhaStatus caso = linhaDiario(QStringLiteral("DIARIO-caso"));
        if (comId) caso.id = proximoId();
        if (linhaGravada) gravarLinha(caso.id.toDouble(), QStringLiteral("DIARIO-caso"));
        if (incerto) {
            caso.idIncerto = proximoId();
            if (incerto == 1) gravarLinha(caso.idIncerto.toDouble(), QStringLiteral("DIARIO-propria"));
        }
        {
            TDiarioOffline diario(arquivo);
            diario.Acrescentar(linhaDiario(QStringLiteral("DIARIO-1")));
            diario.Acrescentar(caso);
            diario.Acrescentar(linhaDiario(QStringLiteral("DIARIO-2")));
            QCOMPARE(diario.Pendentes(), 3);
            const int novas = 2 + (gravadasCaso == 1 && !linhaGravada ? 1 : 0);
            QCOMPARE(diario.Reproduzir(), novas);
            QCOMPARE(diario.Pendentes(), 0);
            QCOMPARE(diario.Reproduzir(), 0);
            const QList<TEntradaDiario> entradas = diario.Entradas();
            QCOMPARE(entradas.size(), 3);
            QCOMPARE(entradas.at(0).situacao, QStringLiteral("G"));
            QCOMPARE(entradas.at(1).situacao, situacao);
            QCOMPARE(entradas.at(2).situacao, QStringLiteral("G"));
        }
        TDiarioOffline reaberto(arquivo);
        QCOMPARE(reaberto.Pendentes(), 0);
        QCOMPARE(reaberto.Reproduzir(), 0);

        const QList<Linha> linhas = linhasDoDiario();
        QCOMPARE(quantas(linhas, QStringLiteral("DIARIO-1")), 1);
        QCOMPARE(quantas(linhas, QStringLiteral("DIARIO-2")), 1);
        QCOMPARE(quantas(linhas, QStringLiteral("DIARIO-caso")), gravadasCaso);
        QCOMPARE(quantas(linhas, QStringLiteral("DIARIO-propria")), incerto == 1 ? 1 : 0);
        if (comId) {
            for (const Linha& l : linhas)
                if (l.mensagem == QLatin1String("DIARIO-caso")) QCOMPARE(l.id, caso.id.toDouble());
        } else if (gravadasCaso == 1) {
            // Ids drawn in the journal's order.
            QStringList ordem;
            for (const Linha& l : linhas)
                if (l.mensagem != QLatin1String("DIARIO-propria")) ordem << l.mensagem;
            QCOMPARE(ordem, (QStringList{QStringLiteral("DIARIO-1"), QStringLiteral("DIARIO-caso"),
                                         QStringLiteral("DIARIO-2")}));
        }
        for (const Linha& l : linhas)
            if (l.mensagem == QLatin1String("DIARIO-1")) QCOMPARE(l.criacao, linhaDiario({}).momento);
    }

    // A replay cut off by the database for real (the status table locked by another connection):
    // the first entry keeps the id it drew, nothing is written, and the entries stay waiting;
    // once the lock is gone the replay writes each row once, the first under the id it kept.
    void reproducaoInterrompida_data() { pa::test::addDialectRows(); }
    void reproducaoInterrompida() {
        QFETCH(QString, db);
        PA_OPEN_TEST_DB(base, db, false);
        QTemporaryDir pasta;
        TDiarioOffline diario(pasta.filePath(QStringLiteral("diario.sqlite")));
        for (const char* m : {"DIARIO-1", "DIARIO-2", "DIARIO-3"})
            diario.Acrescentar(linhaDiario(QLatin1String(m)));
        {
            TravaTabela trava(*base);
            QVERIFY(trava.travada());
            bool transitoria = false;
            try {
                diario.Reproduzir();
            } catch (const pa::EDatabaseError& e) {
                transitoria = e.Transient();
            }
            QVERIFY(transitoria);
            trava.soltar();
        }
        QList<TEntradaDiario> entradas = diario.Entradas();
        QCOMPARE(diario.Pendentes(), 3);
        QVERIFY(!entradas.at(0).linha.id.isNull());
        QVERIFY(entradas.at(1).linha.id.isNull());
        QCOMPARE(linhasDoDiario().size(), 0);

        QCOMPARE(diario.Reproduzir(), 3);
        const QList<Linha> linhas = linhasDoDiario();
        QCOMPARE(linhas.size(), 3);
        QCOMPARE(linhas.at(0).mensagem, QStringLiteral("DIARIO-1"));
        QCOMPARE(linhas.at(0).id, entradas.at(0).linha.id.toDouble());
        QCOMPARE(linhas.at(1).mensagem, QStringLiteral("DIARIO-2"));
        QCOMPARE(linhas.at(2).mensagem, QStringLiteral("DIARIO-3"));
    }

    // A row the database refuses for good (a constraint it breaks) is set aside with the reason
    // instead of holding every later row back; a text longer than its column is written cut to
    // the column's width.
    void linhaRecusada() {
        PA_OPEN_TEST_DB(base, QStringLiteral("postgres"), false);
        QTemporaryDir pasta;
        TDiarioOffline diario(pasta.filePath(QStringLiteral("diario.sqlite")));
        TLinhaStatus longa = linhaDiario(QStringLiteral("DIARIO-longa"));
        longa.stringPlc = QString(500, QLatin1Char('9'));
        diario.Acrescentar(longa);
        // The plant's database turns this row down whatever happens.
        executar(QStringLiteral("ALTER TABLE zelta_pcp.producao_automatica ADD CONSTRAINT tst_recusa "
                                "CHECK (mensagem_erro <> 'DIARIO-ruim')"));
        diario.Acrescentar(linhaDiario(QStringLiteral("DIARIO-ruim")));
        diario.Acrescentar(linhaDiario(QStringLiteral("DIARIO-2")));
        QCOMPARE(diario.Reproduzir(), 2);
        const QList<TEntradaDiario> entradas = diario.Entradas();
        QCOMPARE(entradas.at(0).situacao, QStringLiteral("G"));
        QCOMPARE(entradas.at(1).situacao, QStringLiteral("F"));
        QVERIFY(!entradas.at(1).motivo.isEmpty());
        QCOMPARE(entradas.at(2).situacao, QStringLiteral("G"));
        QCOMPARE(diario.Pendentes(), 0);
        QCOMPARE(contar(QStringLiteral(
                            "SELECT COUNT(*) FROM zelta_pcp.producao_automatica WHERE string_plc = '%1'")
                            .arg(QString(400, QLatin1Char('9')))),
                 1);
    }

    void cortadaAntesDoFim_data();
    void cortadaAntesDoFim();
    void paradaSemBanco();
    void leituraSemBanco();
    void estacaoComServidorParado();
    void servidorPromovido();
    void diarioAlheioOuDanificado_data();
    void diarioAlheioOuDanificado();
    void partidaComDiarioDanificado();
    void partidaSemPastaDeDados();
};

namespace {

QString caixaBoa(int i) {
    return QStringLiteral("box product=100102 prelabel=%1 pieces=4 weight=18.91\n").arg(2612770000LL + i);
}

// The station window on line 3 (Torfresma, closed loop: the equipment waits for each answer)
// against the current test database, headless, its data folder in a folder of its own, with
// linesim as the equipment and its printer.
class Estacao {
public:
    Estacao() {
        qputenv("PRODUCAO_AUTOMATIZADA_CONFIG",
                QFile::encodeName(m_pasta.filePath(QStringLiteral("producao_automatizada.ini"))));
        pa::reloadSettings();
        pa::setSetting(QStringLiteral("Station/DataFolder"), m_pasta.filePath(QStringLiteral("dados")));
        pa::setHeadless(true);
    }
    ~Estacao() {
        parar();
        form.reset();
        pa::setHeadless(false);
    }
    // The station's user on every line, no status rows, line 3's equipment on a free port, the
    // printer at linesim, line 1's order item that never closes, and `caixas` fresh pre-labels
    // of product 100102 (tare 0.5) for caixaBoa().
    void prepararBanco(int caixas) {
        executar(QStringLiteral("INSERT INTO zelta_pcp.usuario_linha_producao (usuario, id_linha_producao) "
                                "SELECT {USER}, id_linha_producao FROM zelta_pcp.linha_producao"));
        executar(QStringLiteral("DELETE FROM zelta_pcp.producao_automatica"));
        executar(
            QStringLiteral(
                "UPDATE zelta_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 3")
                .arg(m_porta));
        executar(
            QStringLiteral("UPDATE zelta_pcp.parametro_balanca SET porta_impressora_1 = 'tcp://127.0.0.1:%1'")
                .arg(m_impressora));
        executar(QStringLiteral("UPDATE zelta_pcp.item_tabela_pcp SET quantidade_produzir = 1000000 "
                                "WHERE id_item_tabela_pcp = 55012"));
        for (int i = 1; i <= caixas; ++i)
            executar(QStringLiteral(
                         "INSERT INTO zelta_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, "
                         "sequencial_produto, peso_liquido, pecas, id_tabela_pcp, amostra, data_criacao) "
                         "SELECT %1, id_linha_producao, sequencial_produto, peso_liquido, pecas, "
                         "id_tabela_pcp, amostra, data_criacao FROM zelta_pcp.pre_etiqueta "
                         "WHERE id_pre_etiqueta = 2612300001")
                         .arg(2612770000LL + i));
    }
    bool iniciar(const QString& roteiro) {
        return abrir(QStringLiteral("Linha 03 - Cortes Especiais")) && (roteiro.isEmpty() || tocar(roteiro));
    }
    // The window on the line of `descricao`, started.
    bool abrir(const QString& descricao) {
        form = std::make_unique<TF_ProducaoAutomatizada>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return false;
        const int i = form->DBLookupComboBox1->findText(descricao);
        if (i < 0) return false;
        form->SelecionarLinha(i);
        return pa::test::iniciar(*form);
    }
    // linesim plays `roteiro` as line 3's equipment.
    bool tocar(const QString& roteiro) {
        return sim.iniciar({QStringLiteral("--torfresma"), QStringLiteral("127.0.0.1:%1").arg(m_porta),
                            QStringLiteral("--torfresma-script"),
                            sim.roteiro(QStringLiteral("roteiro.txt"), roteiro),
                            QStringLiteral("--reply-timeout"), QStringLiteral("600000"),
                            QStringLiteral("--printer"), QString::number(m_impressora),
                            QStringLiteral("--printer-out"), sim.arquivo(QStringLiteral("impressora.txt"))},
                           0);
    }
    bool parar() { return !form || pa::test::parar(*form); }
    QStringList respostas() const { return sim.respostas(QStringLiteral("torfresma")); }
    // What linesim logged as sent, in order.
    QStringList enviadas() const {
        QStringList r;
        const QString marca = QStringLiteral(" torfresma sent ");
        for (const QString& linha : sim.log().split(QLatin1Char('\n'))) {
            const qsizetype i = linha.indexOf(marca);
            if (i >= 0) r << linha.mid(i + marca.size()).trimmed();
        }
        return r;
    }
    // Each box sent has exactly one status row (by its string); empty when so, else the first
    // box that has not.
    QString caixaSemUmaLinha() const {
        pa::TQuery q;
        q.SQL.SetText(QStringLiteral("SELECT string_plc, COUNT(*) AS n FROM zelta_pcp.producao_automatica "
                                     "GROUP BY string_plc"));
        q.Open();
        QHash<QString, int> porString;
        for (q.First(); !q.Eof(); q.Next())
            porString.insert(q.Fields(0).AsString(), int(q.Fields(1).AsInteger()));
        for (const QString& c : enviadas())
            if (porString.value(c) != 1) return QStringLiteral("%1: %2 rows").arg(c).arg(porString.value(c));
        return {};
    }

    std::unique_ptr<TF_ProducaoAutomatizada> form;
    pa::test::LinesimProcesso sim;

private:
    QTemporaryDir m_pasta;
    int m_porta = portaLivre();
    int m_impressora = portaLivre();
};

// Production rows without their status row, and pre-labels produced more than once.
int producaoSemStatus() {
    return contar(
        QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_entrada le WHERE le.id_lote_entrada < 9000000 "
                       "AND NOT EXISTS (SELECT 1 FROM zelta_pcp.producao_automatica pa "
                       "WHERE pa.id_lote_entrada = le.id_lote_entrada)"));
}
int preEtiquetasRepetidas() {
    return contar(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT id_pre_etiqueta FROM zelta_pcp.producao_automatica "
                       "WHERE id_lote_entrada IS NOT NULL GROUP BY id_pre_etiqueta "
                       "HAVING COUNT(*) > 1) d"));
}

} // namespace

// The station's connection lost while a box's rows are committed (for a recorded box: its
// production row, order item and success row in one transaction; for a refused box: its error
// row): either the session is cut inside the commit (a trigger that ends its own session the first
// time it runs: nothing is committed) or the commit is done and only its answer is lost (a relay
// that drops the connection instead of delivering it). The station cannot tell which: it finds out
// by the row's id, and the box ends with exactly one status row, at most one production row and
// its one answer; the station runs on.
void TstDiario::cortadaAntesDoFim_data() {
    QTest::addColumn<QString>("caixa");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<int>("producao");
    QTest::addColumn<QByteArray>("respostaPerdida"); // the tag whose answer the relay drops; empty: cut
    const QString boa = caixaBoa(1);
    const QString recusada =
        QStringLiteral("box product=100101 prelabel=2612148888 pieces=8 weight=19.825\n");
    const QString ok = QStringLiteral("200: Transação OK");
    const QString erro = QStringLiteral("400: ") + TextoErro(QStringLiteral("ERROR_0004"));
    QTest::newRow("recorded box, cut in the commit") << boa << ok << 1 << QByteArray();
    QTest::newRow("refused box, cut in the commit") << recusada << erro << 0 << QByteArray();
    QTest::newRow("recorded box, commit's answer lost") << boa << ok << 1 << QByteArray("COMMIT");
    QTest::newRow("refused box, insert's answer lost") << recusada << erro << 0 << QByteArray("INSERT 0 1");
}
void TstDiario::cortadaAntesDoFim() {
    QFETCH(QString, caixa);
    QFETCH(QString, resposta);
    QFETCH(int, producao);
    QFETCH(QByteArray, respostaPerdida);
    if (!pa::test::postgresAvailable()) {
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    Rele rele;
    QVERIFY(rele.iniciar(qEnvironmentVariableIntValue("PA_PG_PORT")));
    auto base = rele.criarBase();
    QVERIFY(base);
    Estacao estacao;
    estacao.prepararBanco(1);
    if (respostaPerdida.isEmpty()) {
        // The sequence is the trigger's memory: it is not rolled back with the session's work.
        executar(QStringLiteral("CREATE SEQUENCE zelta_pcp.tst_corte"));
        executar(
            QStringLiteral("CREATE FUNCTION zelta_pcp.tst_corte() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                           "BEGIN\n"
                           "  IF nextval('zelta_pcp.tst_corte') = 1 THEN\n"
                           "    PERFORM pg_terminate_backend(pg_backend_pid());\n"
                           "  END IF;\n"
                           "  RETURN NULL;\n"
                           "END $$"));
        executar(QStringLiteral(
            "CREATE CONSTRAINT TRIGGER tst_corte AFTER INSERT ON zelta_pcp.producao_automatica "
            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION zelta_pcp.tst_corte()"));
    }
    QVERIFY(estacao.iniciar(QString()));
    if (!respostaPerdida.isEmpty()) rele.armar(respostaPerdida);
    QVERIFY(estacao.tocar(caixa));
    QTRY_COMPARE_WITH_TIMEOUT(estacao.respostas().size(), 1, 30000);
    QCOMPARE(estacao.respostas(), QStringList{resposta});
    QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica")), 1);
    QCOMPARE(estacao.caixaSemUmaLinha(), QString());
    QCOMPARE(
        contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
        producao);
    QCOMPARE(producaoSemStatus(), 0);
    // The trap went off.
    if (respostaPerdida.isEmpty())
        QVERIFY(contar(QStringLiteral("SELECT last_value FROM zelta_pcp.tst_corte")) >= 2);
    else
        QVERIFY(rele.disparou());
    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(!estacao.form->Linha.vErroThread);
    QVERIFY(estacao.parar());
}

// Stopped while its box waits for the database: the operator saw why on the status line, the box
// gets no answer but a general failure's, and its one row (a general failure) waits in the local
// journal; the next start writes it before taking any box.
void TstDiario::paradaSemBanco() {
    if (!pa::test::postgresAvailable()) {
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    Rele rele;
    QVERIFY(rele.iniciar(qEnvironmentVariableIntValue("PA_PG_PORT")));
    auto base = rele.criarBase();
    QVERIFY(base);
    Estacao estacao;
    estacao.prepararBanco(1);
    QVERIFY(estacao.iniciar(QString()));
    rele.bloquear();
    QVERIFY(estacao.tocar(caixaBoa(1)));
    QTRY_VERIFY_WITH_TIMEOUT(estacao.form->edtprogresso->text().startsWith(
                                 QStringLiteral("Banco de dados indisponível - caixa aguardando")),
                             30000);
    QVERIFY(estacao.respostas().isEmpty());
    QVERIFY(estacao.parar());
    // The stop has closed the equipment's connection: whatever reached the line said the box failed.
    for (const QString& r : estacao.respostas())
        QVERIFY2(r.startsWith(QStringLiteral("500: ") + TextoErro(QStringLiteral("ERROR_9999"))),
                 qPrintable(r));
    TDiarioOffline diario(TDiarioOffline::ArquivoDaLinha(3));
    QCOMPARE(diario.Pendentes(), 1);

    rele.liberar();
    QVERIFY(estacao.iniciar(QString()));
    QTRY_COMPARE_WITH_TIMEOUT(diario.Pendentes(), 0, 30000);
    QCOMPARE(estacao.caixaSemUmaLinha(), QString());
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT mensagem_erro, id_lote_entrada FROM zelta_pcp.producao_automatica"));
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QVERIFY(q.FieldByName(QStringLiteral("mensagem_erro"))
                .AsString()
                .startsWith(TextoErro(QStringLiteral("ERROR_9999"))));
    QVERIFY(q.FieldByName(QStringLiteral("id_lote_entrada")).IsNull());
    QCOMPARE(producaoSemStatus(), 0);
    QVERIFY(estacao.parar());
}

// An Aplipack line's message whose pre-label look-up meets the database away: the message is not
// lost with the look-up, it is read again once the database answers, and the box is recorded once.
void TstDiario::leituraSemBanco() {
    if (!pa::test::postgresAvailable()) {
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    Rele rele;
    QVERIFY(rele.iniciar(qEnvironmentVariableIntValue("PA_PG_PORT")));
    auto base = rele.criarBase();
    QVERIFY(base);
    Estacao estacao;
    estacao.prepararBanco(0);
    executar(QStringLiteral("UPDATE zelta_pcp.pre_etiqueta SET id_alfa = "
                            "SUBSTR(CAST(id_pre_etiqueta AS VARCHAR(20)), 4, 7) WHERE id_alfa IS NULL"));
    // The box comes a while after linesim starts, once the station is connected and the
    // database is out of reach.
    QVERIFY(estacao.sim.iniciar({QStringLiteral("--aplipack"), QStringLiteral("0"),
                                 QStringLiteral("--aplipack-script"),
                                 estacao.sim.roteiro(QStringLiteral("aplipack.txt"),
                                                     QStringLiteral("delay 5000\n"
                                                                    "box product=100102 prelabel=2612300001 "
                                                                    "pieces=4 grams=18910\n")),
                                 QStringLiteral("--aplipack-interval"), QStringLiteral("1000")},
                                1));
    executar(QStringLiteral("UPDATE zelta_pcp.linha_producao SET host_automatizacao = '127.0.0.1', "
                            "port_automatizacao = %1 WHERE id_linha_producao = 1")
                 .arg(estacao.sim.porta(QStringLiteral("aplipack"))));
    QVERIFY(estacao.abrir(QStringLiteral("Linha 01 - Desossa Dianteiro")));
    rele.bloquear();
    QTRY_VERIFY_WITH_TIMEOUT(estacao.form->edtprogresso->text().startsWith(
                                 QStringLiteral("Banco de dados indisponível - caixa aguardando")),
                             30000);
    rele.liberar();
    QTRY_COMPARE_WITH_TIMEOUT(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica")), 1,
                              30000);
    pa::TQuery q;
    q.SQL.SetText(QStringLiteral("SELECT mensagem_erro, id_pre_etiqueta FROM zelta_pcp.producao_automatica"));
    q.Open();
    QCOMPARE(q.FieldByName(QStringLiteral("mensagem_erro")).AsString(),
             QStringLiteral("Gerado Lote Entrada"));
    QCOMPARE(q.FieldByName(QStringLiteral("id_pre_etiqueta")).AsFloat(), 2612300001.0);
    QCOMPARE(
        contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000")),
        1);
    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(estacao.parar());
}

// The station on its own PostgreSQL server, with the server stopped twice: once between boxes,
// while boxes whose outcome needs no database arrive (they are answered at once and their rows
// go to the local journal), and once with a box in flight. Afterwards, with the server back:
// every box sent has exactly one status row and one answer, the journal is fully written, no
// production row lacks its status row, no pre-label was produced twice, the station runs on.
void TstDiario::estacaoComServidorParado() {
    if (!pa::test::postgresAvailable()) {
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    QVERIFY2(QFile::exists(pa::test::binario("tools/linesim/linesim")), "linesim not built");
    const int queda = qEnvironmentVariableIsSet("PA_DIARIO_QUEDA_S")
                          ? qEnvironmentVariableIntValue("PA_DIARIO_QUEDA_S")
                          : 5;
    pa::test::PrivatePostgres servidor;
    QString motivo;
    if (!servidor.start(&motivo)) QFAIL(qPrintable(QStringLiteral("own PostgreSQL cluster: ") + motivo));
    const QByteArray portaAnterior = qgetenv("PA_PG_PORT");
    qputenv("PA_PG_PORT", QByteArray::number(servidor.port()));
    auto base = pa::test::createPostgres(true);
    qputenv("PA_PG_PORT", portaAnterior);
    QVERIFY(base);

    Estacao estacao;
    const int caixasBoas = 24;
    estacao.prepararBanco(caixasBoas);
    QString roteiro;
    for (int i = 1; i <= 6; ++i)
        roteiro += caixaBoa(i);
    // The first outage starts here, between boxes: these need no database.
    roteiro += QStringLiteral("delay 3000\n"
                              "raw 0000000002612770101R1008%19825g\n"
                              "marker ERRO1\n"
                              "raw 0000000002612770102R1008%19825g\n"
                              "box product=100102 prelabel=0 pieces=4 weight=18.91\n"
                              "marker ERRO2\n");
    const int semBanco = 5;
    for (int i = 7; i <= 12; ++i)
        roteiro += caixaBoa(i);
    roteiro += QStringLiteral("box product=100102 prelabel=2612770001 pieces=4 weight=18.92\n"); // used
    for (int i = 13; i <= caixasBoas; ++i)
        roteiro += caixaBoa(i);
    const int total = caixasBoas + semBanco + 1;
    QVERIFY(estacao.iniciar(roteiro));

    // First outage: the boxes that need no database are answered while the server is down.
    QTRY_VERIFY_WITH_TIMEOUT(estacao.respostas().size() >= 6, 60000);
    QElapsedTimer parado;
    QVERIFY(servidor.stop());
    parado.start();
    const bool antesDoAtraso = estacao.respostas().size() == 6;
    QTRY_VERIFY_WITH_TIMEOUT(estacao.respostas().size() >= 6 + semBanco, 60000);
    QTest::qWait(int(qMax<qint64>(0, queda * 1000 - parado.elapsed())));
    // The next box waits for the database.
    if (antesDoAtraso) QCOMPARE(estacao.respostas().size(), 6 + semBanco);
    QVERIFY(servidor.resume());

    // Second outage, with a box in flight.
    QTRY_VERIFY_WITH_TIMEOUT(estacao.respostas().size() >= 6 + semBanco + 8, 120000);
    QVERIFY(servidor.stop());
    QTest::qWait(queda * 1000);
    QVERIFY(servidor.resume());
    QTRY_COMPARE_WITH_TIMEOUT(estacao.respostas().size(), total, 180000);

    // The station runs on, and its journal is written out.
    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(!estacao.form->Linha.vErroThread);
    TDiarioOffline diario(TDiarioOffline::ArquivoDaLinha(3));
    QTRY_COMPARE_WITH_TIMEOUT(diario.Pendentes(), 0, 30000);
    int doDiario = 0;
    for (const TEntradaDiario& e : diario.Entradas()) {
        QCOMPARE(e.situacao, QStringLiteral("G"));
        ++doDiario;
    }
    if (antesDoAtraso)
        QCOMPARE(doDiario, semBanco);
    else
        qWarning("the server took longer to stop than linesim's pause: the journal was not needed");

    // Every box sent: one status row, one answer, none of them a general failure.
    const QStringList caixas = estacao.enviadas();
    QCOMPARE(caixas.size(), total);
    QCOMPARE(estacao.caixaSemUmaLinha(), QString());
    const int linhas = contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica"));
    QCOMPARE(linhas, total);
    for (const QString& r : estacao.respostas())
        QVERIFY2(r.startsWith(QLatin1String("200: ")) || r.startsWith(QLatin1String("400: ")), qPrintable(r));
    // Production rows: each with its status row, no pre-label twice.
    QCOMPARE(producaoSemStatus(), 0);
    QCOMPARE(preEtiquetasRepetidas(), 0);
    const int producao =
        contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.lote_entrada WHERE id_lote_entrada < 9000000"));
    const int sucesso = contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                                              "WHERE id_lote_entrada IS NOT NULL"));
    QCOMPARE(producao, sucesso);
    QCOMPARE(sucesso, caixasBoas);
    qInfo().noquote() << QStringLiteral(
                             "outages of %1 s: %2 boxes sent, %3 answers, %4 status rows (%5 from the "
                             "local journal), %6 production rows, %7 reconnections")
                             .arg(queda)
                             .arg(caixas.size())
                             .arg(estacao.respostas().size())
                             .arg(linhas)
                             .arg(doDiario)
                             .arg(producao)
                             .arg(pa::findDatabase(QStringLiteral("Data_Base"))->Reconnections());
    QVERIFY(estacao.parar());
}

// A plant that cannot stop runs its server with a streaming standby, and the station names both.
// With boxes flowing the primary stops and the standby is promoted: the station waits as for an
// outage, reaches the new primary by itself, and every box sent has one status row there.
void TstDiario::servidorPromovido() {
    if (!pa::test::postgresAvailable()) {
        if (pa::test::underCi()) QFAIL("PostgreSQL test server not running (PA_PG_HOST unset)");
        QSKIP("PostgreSQL test server not running: start the tests with scripts/test");
    }
    QVERIFY2(QFile::exists(pa::test::binario("tools/linesim/linesim")), "linesim not built");
    pa::test::PrivatePostgres primario, reserva;
    QString motivo;
    if (!primario.start(&motivo)) QFAIL(qPrintable(QStringLiteral("own PostgreSQL cluster: ") + motivo));
    const QByteArray portaAnterior = qgetenv("PA_PG_PORT");
    qputenv("PA_PG_PORT", QByteArray::number(primario.port()));
    auto base = pa::test::createPostgres(true);
    qputenv("PA_PG_PORT", portaAnterior);
    QVERIFY(base);

    Estacao estacao;
    const int caixas = 16;
    estacao.prepararBanco(caixas);
    if (!reserva.startStandbyOf(primario, &motivo)) QFAIL(qPrintable(QStringLiteral("standby: ") + motivo));
    // The station's connections name both servers, as Database/Host and Database/Port do.
    pa::ConnectionSpec dois = base->spec;
    dois.host = QStringLiteral("127.0.0.1,127.0.0.1");
    dois.port = -1;
    dois.ports = QStringLiteral("%1,%2").arg(primario.port()).arg(reserva.port());
    pa::openConnection(QStringLiteral("pa_test_dois_servidores"), dois);
    pa::findDatabase(QStringLiteral("Data_Base"))->SetHandle(QStringLiteral("pa_test_dois_servidores"));

    // After the fifth box the line sends one box every half second, so boxes are still coming
    // while the primary is away and after the standby took over.
    QString roteiro;
    for (int i = 1; i <= caixas; ++i)
        roteiro += (i > 5 ? QStringLiteral("delay 500\n") : QString()) + caixaBoa(i);
    QVERIFY(estacao.iniciar(roteiro));
    QTRY_VERIFY_WITH_TIMEOUT(estacao.respostas().size() >= 5, 60000);
    QVERIFY(primario.stop());
    // The standby refuses writes until it is promoted: the station waits for a primary.
    QTest::qWait(2000);
    const int antesDaPromocao = estacao.respostas().size();
    QVERIFY(reserva.promote());
    QTRY_COMPARE_WITH_TIMEOUT(estacao.respostas().size(), caixas, 180000);
    QVERIFY2(antesDaPromocao < caixas, "every box was answered before the standby took over");

    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(!estacao.form->Linha.vErroThread);
    TDiarioOffline diario(TDiarioOffline::ArquivoDaLinha(3));
    QTRY_COMPARE_WITH_TIMEOUT(diario.Pendentes(), 0, 30000);
    // Counted on the new primary: one status row per box sent, each box recorded once.
    QCOMPARE(contar(QStringLiteral("SELECT inet_server_port()")), reserva.port());
    QCOMPARE(estacao.enviadas().size(), caixas);
    QCOMPARE(estacao.caixaSemUmaLinha(), QString());
    QCOMPARE(contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica")), caixas);
    for (const QString& r : estacao.respostas())
        QVERIFY2(r.startsWith(QLatin1String("200: ")), qPrintable(r));
    QCOMPARE(producaoSemStatus(), 0);
    QCOMPARE(preEtiquetasRepetidas(), 0);
    // The running station's sessions on the server: the window's, the reading thread's and its
    // labels' (one batch at a time, so one label worker).
    QCOMPARE(
        contar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()")),
        3);
    QVERIFY(estacao.parar());
}

QTEST_MAIN(TstDiario)
#include "tst_diario.moc"

// What stands at the journal's name: a link or another user's file is set aside, never followed
// nor read into the plant database; a damaged journal is set aside for a person (with how many
// entries waited, when that can be read) and a new one begins.
void TstDiario::diarioAlheioOuDanificado_data() {
    QTest::addColumn<QString>("oQueHa");
    QTest::addColumn<bool>("danificado");
    QTest::addColumn<int>("entradas");
    QTest::newRow("link to another journal") << "link" << false << -1;
    QTest::newRow("another user's journal") << "foreign" << false << -1;
    QTest::newRow("garbage") << "garbage" << true << -1;
    QTest::newRow("truncated") << "truncated" << true << -2;
}
void TstDiario::diarioAlheioOuDanificado() {
    QFETCH(QString, oQueHa);
    QFETCH(bool, danificado);
    QFETCH(int, entradas);
    if (oQueHa == QLatin1String("foreign") && ::geteuid() != 0) QSKIP("giving a file away needs root");
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("diario.sqlite"));
    const QString plantado = pasta.filePath(QStringLiteral("plantado.sqlite"));
    const auto comEntradas = [](const QString& caminho, int n) {
        TDiarioOffline d(caminho);
        for (int i = 0; i < n; ++i)
            d.Acrescentar(linhaDiario(QStringLiteral("PLANTADO-%1").arg(i)));
    };
    if (oQueHa == QLatin1String("link")) {
        comEntradas(plantado, 2);
        QVERIFY(QFile::link(plantado, arquivo));
    } else if (oQueHa == QLatin1String("foreign")) {
        comEntradas(arquivo, 2);
        QVERIFY(::chown(QFile::encodeName(arquivo).constData(), 65534, 65534) == 0);
    } else if (oQueHa == QLatin1String("garbage")) {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'z'));
    } else {
        comEntradas(arquivo, 40);
        QFile f(arquivo);
        QVERIFY(f.size() > 8192);
        QVERIFY(f.resize(f.size() / 2));
    }
    const QByteArray antes = [&plantado] {
        QFile f(plantado);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString erroTrunc = QStringLiteral("journal .* unreadable|set aside");
    if (danificado) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("journal .* unreadable")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged journal set aside")));
    } else {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("not a file of the station's own")));
    }
    TDiarioOffline diario(arquivo);
    // A journal of its own, empty, at the name.
    QCOMPARE(diario.Pendentes(), 0);
    QVERIFY(!QFileInfo(arquivo).isSymLink());
    diario.Acrescentar(linhaDiario(QStringLiteral("NOVO")));
    QCOMPARE(diario.Pendentes(), 1);
    const QStringList deLado =
        QDir(pasta.path()).entryList({QStringLiteral("diario.sqlite.*")}, QDir::AllEntries | QDir::System);
    QVERIFY2(deLado.size() >= 1, qPrintable(deLado.join(QLatin1Char(' '))));
    QCOMPARE(diario.Afastado().isEmpty(), !danificado);
    if (danificado) {
        QVERIFY(QFile::exists(diario.Afastado()));
        if (entradas >= -1)
            QCOMPARE(diario.EntradasAfastadas(), entradas);
        else
            QVERIFY(diario.EntradasAfastadas() <= 40);
    }
    // The planted journal is untouched.
    if (oQueHa == QLatin1String("link")) {
        QFile f(plantado);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), antes);
    }
}

// A damaged journal at the start of its line: set aside, said on the status line and in one
// error row, and the line runs on with a new journal.
void TstDiario::partidaComDiarioDanificado() {
    PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
    Estacao estacao;
    estacao.prepararBanco(1);
    {
        QVERIFY(QDir().mkpath(QFileInfo(TDiarioOffline::ArquivoDaLinha(3)).absolutePath()));
        QFile f(TDiarioOffline::ArquivoDaLinha(3));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("isto nao e um diario\n");
    }
    QVERIFY(estacao.iniciar(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(estacao.form->edtprogresso->text().startsWith(
                                 QStringLiteral("Diário local danificado posto de lado")),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        contar(QStringLiteral("SELECT COUNT(*) FROM zelta_pcp.producao_automatica "
                              "WHERE mensagem_erro LIKE 'ERROR_9999%Diário local danificado%'")),
        1, 10000);
    QVERIFY(estacao.tocar(caixaBoa(1)));
    QTRY_COMPARE_WITH_TIMEOUT(estacao.respostas().size(), 1, 20000);
    QCOMPARE(estacao.respostas().at(0), QStringLiteral("200: Transação OK"));
    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(estacao.parar());
}

// A data folder the station cannot have is told when the line starts, not at the first outage.
void TstDiario::partidaSemPastaDeDados() {
    PA_OPEN_TEST_DB(base, QStringLiteral("sqlite"), true);
    Estacao estacao;
    estacao.prepararBanco(0);
    QTemporaryDir outra;
    const QString arquivo = outra.filePath(QStringLiteral("um_arquivo"));
    {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    pa::setSetting(QStringLiteral("Station/DataFolder"), arquivo + QStringLiteral("/dados"));
    QVERIFY(estacao.iniciar(QString()));
    QTRY_COMPARE_WITH_TIMEOUT(estacao.form->edtprogresso->text(),
                              QStringLiteral("Pasta de dados indisponível - sem diário local"), 10000);
    QVERIFY(ThreadLeitura && ThreadLeitura->isRunning());
    QVERIFY(estacao.parar());
}
