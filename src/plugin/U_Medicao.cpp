#include "U_Medicao.h"

#include "P_Query.h"
#include "U_FilaEntrada.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QTextStream>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>

Q_LOGGING_CATEGORY(lcMedicao, "pa.plugin.medicao")

namespace {

using Relogio = std::chrono::steady_clock;

constexpr auto kPasso = std::chrono::milliseconds(50);
// Shorter delays are ordinary event handling, not worth a line each.
constexpr qint64 kAtrasoRegistradoMs = 20;
constexpr int kPassosPorAmostra = 20; // counters about once a second
constexpr int kMaxRegistros = 200000;

struct Atraso {
    qint64 fimEpocaMs;
    qint64 duracaoMs;
};

struct Amostra {
    qint64 epocaMs;
    pa::StatementCounters contadores;
    TRespostasContadas respostas;
    // Memory: the heap's bytes in use (all arenas) and the part of it SQLite holds (page caches,
    // prepared statements), so that a reader can tell live data from what the heap keeps free.
    quint64 heapEmUso;
    qint64 sqlite;
};

class Vigia {
public:
    explicit Vigia(QObject* receptor) : m_receptor(receptor) {
        m_thread = std::thread([this] { executar(); });
    }
    ~Vigia() {
        {
            std::lock_guard<std::mutex> l(m_espera);
            m_parar = true;
        }
        m_acordar.notify_all();
        m_thread.join();
    }
    qint64 maior() {
        QMutexLocker l(&m_dados);
        return m_maior;
    }
    QVector<Atraso> atrasos() {
        QMutexLocker l(&m_dados);
        return m_atrasos;
    }
    QVector<Amostra> serie() {
        QMutexLocker l(&m_dados);
        return m_serie;
    }

private:
    void executar() {
        quint64 ultimas = pa::statementCounters().executions;
        int passosSemMudanca = 1000;
        for (int passo = 0;; ++passo) {
            {
                std::unique_lock<std::mutex> l(m_espera);
                if (m_acordar.wait_for(l, kPasso, [this] { return m_parar; })) return;
            }
            const pa::StatementCounters c = pa::statementCounters();
            if (passo % kPassosPorAmostra == 0) {
                QMutexLocker l(&m_dados);
                const struct mallinfo2 m = mallinfo2();
                if (m_serie.size() < kMaxRegistros)
                    m_serie.append({QDateTime::currentMSecsSinceEpoch(), c, TFilaEntrada::RespostasContadas(),
                                    quint64(m.uordblks + m.hblkhd), qint64(sqlite3_memory_used())});
            }
            passosSemMudanca = c.executions != ultimas ? 0 : passosSemMudanca + 1;
            ultimas = c.executions;
            // The window is asked while the station works (and a second after), one call at a time:
            // a call still waiting keeps timing the same stall.
            if (passosSemMudanca > 20 || m_pendente.exchange(true)) continue;
            const Relogio::time_point enviado = Relogio::now();
            QMetaObject::invokeMethod(
                m_receptor,
                [this, enviado] {
                    const qint64 ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - enviado)
                            .count();
                    m_pendente = false;
                    if (ms < kAtrasoRegistradoMs) return;
                    QMutexLocker l(&m_dados);
                    m_maior = std::max(m_maior, ms);
                    if (m_atrasos.size() < kMaxRegistros)
                        m_atrasos.append({QDateTime::currentMSecsSinceEpoch(), ms});
                },
                Qt::QueuedConnection);
        }
    }

    QObject* m_receptor;
    std::thread m_thread;
    std::mutex m_espera;
    std::condition_variable m_acordar;
    bool m_parar = false;
    std::atomic_bool m_pendente{false};
    QMutex m_dados;
    qint64 m_maior = 0;
    QVector<Atraso> m_atrasos;
    QVector<Amostra> m_serie;
};

QPointer<QObject> g_receptor;
std::unique_ptr<Vigia> g_vigia;

QString arquivoMedicao() {
    return qEnvironmentVariable("PRODUCAO_AUTOMATIZADA_MEDICAO");
}

} // namespace

void IniciarMedicao() {
    if (g_vigia || arquivoMedicao().isEmpty() || !QCoreApplication::instance()) return;
    g_receptor = new QObject(QCoreApplication::instance());
    g_vigia = std::make_unique<Vigia>(g_receptor.data());
}

void GravarMedicao() {
    const QString caminho = arquivoMedicao();
    if (caminho.isEmpty()) return;
    std::unique_ptr<Vigia> vigia = std::move(g_vigia);
    const pa::StatementCounters c = pa::statementCounters();
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(lcMedicao) << "figures not written to" << caminho << ":" << arquivo.errorString();
        return;
    }
    QTextStream out(&arquivo);
    out << "statements=" << c.executions << '\n'
        << "prepares=" << c.prepares << '\n'
        << "commits=" << c.commits << '\n'
        << "database_ms=" << QString::number(double(c.databaseNanoseconds) / 1e6, 'f', 3) << '\n';
    if (!vigia) return;
    // The thread ends first; calls it left queued are dropped with their receiver.
    const qint64 maior = vigia->maior();
    const QVector<Atraso> atrasos = vigia->atrasos();
    const QVector<Amostra> serie = vigia->serie();
    vigia.reset();
    delete g_receptor.data();
    out << "ui_delay_max_ms=" << maior << '\n';
    // time the late call ran (ms since the epoch):how late, in ms
    out << "ui_delays=";
    const char* separador = "";
    for (const Atraso& a : atrasos) {
        out << separador << a.fimEpocaMs << ':' << a.duracaoMs;
        separador = ",";
    }
    // ms since the epoch:statements:commits:database ms:heap kB in use:SQLite kB:messages answered:
    // their ms in the station
    out << "\ncounters=";
    separador = "";
    for (const Amostra& a : serie) {
        out << separador << a.epocaMs << ':' << a.contadores.executions << ':' << a.contadores.commits << ':'
            << QString::number(double(a.contadores.databaseNanoseconds) / 1e6, 'f', 3) << ':'
            << a.heapEmUso / 1024 << ':' << a.sqlite / 1024 << ':' << a.respostas.respostas << ':'
            << QString::number(double(a.respostas.nanossegundos) / 1e6, 'f', 3);
        separador = ",";
    }
    out << '\n';
}
