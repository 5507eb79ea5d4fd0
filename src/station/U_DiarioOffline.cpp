#include "U_DiarioOffline.h"

#include "P_Exception.h"
#include "P_Query.h"
#include "P_Settings.h"
#include "Rotinas.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcDiario, "pa.station.journal")

namespace {

// The data folder's setting (the journal lives there).
constexpr const char* kPastaDados = "Station/DataFolder";
// Entries written or no longer needed stay this long for whoever wants to see what happened.
constexpr int kDiasGuardados = 30;

const QString kFormatoData = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QVariant texto(const QDateTime& d) {
    return d.isValid() ? QVariant(d.toString(kFormatoData)) : QVariant();
}
QDateTime data(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), kFormatoData);
}
QVariant numero(const QVariant& v) {
    return v.isNull() || !v.isValid() ? QVariant() : QVariant(v.toDouble());
}
QVariant inteiro(const QVariant& v) {
    return v.isNull() || !v.isValid() ? QVariant() : QVariant(qint64(v.toDouble()));
}

bool existe(const QString& alias, double id) {
    pa::TQuery q;
    q.DatabaseName = alias;
    q.SQL.SetText(QStringLiteral("SELECT COUNT(*) AS n FROM zelta_pcp.producao_automatica\n"
                                 " WHERE id_producao_automatica = :id_producao_automatica"));
    q.ParamByName(QStringLiteral("id_producao_automatica")).setAsFloat(id);
    q.Open();
    return q.FieldByName(QStringLiteral("n")).AsInteger() > 0;
}

double proximoId(const QString& alias) {
    pa::TQuery q;
    q.DatabaseName = alias;
    q.SQL.SetText(QStringLiteral(
        "SELECT {NEXTVAL zelta_pcp.sq_producao_automatica} AS id_producao_automatica FROM dual"));
    q.Open();
    return q.FieldByName(QStringLiteral("id_producao_automatica")).AsFloat();
}

// The row as the station writes it, with the moment the box's outcome was decided as its
// creation time (the replay may come much later).
void inserir(const QString& alias, const TLinhaStatus& l, double id) {
    pa::TQuery q;
    q.DatabaseName = alias;
    q.SQL.SetText(SqlInsereProducaoAutomatica(true));
    const auto real = [&q](const char* nome, const QVariant& v) {
        q.ParamByName(QLatin1String(nome)).setDataType(pa::ftFloat).setValue(numero(v));
    };
    real("id_producao_automatica", id);
    real("id_linha_producao", l.idLinha);
    real("id_pre_etiqueta", l.idPreEtiqueta);
    real("id_lote_entrada", l.idLoteEntrada);
    q.ParamByName(QStringLiteral("data_producao"))
        .setDataType(pa::ftDateTime)
        .setValue(l.dataProducao.isNull() || !l.dataProducao.isValid()
                      ? QVariant()
                      : QVariant(l.dataProducao.toDateTime()));
    q.ParamByName(QStringLiteral("data_criacao"))
        .setDataType(pa::ftDateTime)
        .setValue(l.momento.isValid() ? l.momento : QDateTime::currentDateTime());
    q.ParamByName(QStringLiteral("string_plc"))
        .setDataType(pa::ftString)
        .setValue(l.stringPlc.isNull() ? QVariant() : QVariant(l.stringPlc.toString()));
    q.ParamByName(QStringLiteral("mensagem_erro")).setAsString(l.mensagem);
    real("id_tabela_pcp", l.idTabelaPcp);
    q.ExecSQL();
}

QString nomeConexao() {
    static QAtomicInteger<int> contador;
    return QStringLiteral("pa_diario_%1").arg(contador.fetchAndAddRelaxed(1));
}

} // namespace

QString SqlInsereProducaoAutomatica(bool dataCriacaoInformada) {
    return QStringLiteral(
               "INSERT INTO zelta_pcp.producao_automatica\n"
               "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada, "
               "data_producao,\n"
               "   data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp, "
               "origem_automatica)\n"
               "VALUES\n"
               "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, "
               ":data_producao,\n"
               "   %1, {USER}, :string_plc, :mensagem_erro, :id_tabela_pcp, 1)")
        .arg(dataCriacaoInformada ? QStringLiteral(":data_criacao") : QStringLiteral("{SYSDATE}"));
}

QString TDiarioOffline::PastaDados() {
    const QString configurada = pa::setting(QLatin1String(kPastaDados)).toString().trimmed();
    if (!configurada.isEmpty()) return QDir::cleanPath(configurada);
    const QFileInfo pastaConfiguracao(QFileInfo(pa::settingsFilePath()).absolutePath());
    if (pastaConfiguracao.isDir() && pastaConfiguracao.isWritable())
        return pastaConfiguracao.absoluteFilePath();
    return QDir::cleanPath(PastaTemporaria());
}

QString TDiarioOffline::ArquivoDaLinha(int idLinha) {
    return QDir(PastaDados()).filePath(QStringLiteral("diario_linha_%1.sqlite").arg(idLinha));
}

TDiarioOffline::TDiarioOffline(const QString& arquivo) : m_arquivo(arquivo), m_conexao(nomeConexao()) {
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conexao);
        db.setDatabaseName(arquivo);
        if (!db.open()) {
            const QString erro = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_conexao);
            throw pa::Exception(QStringLiteral("Diário local %1 não abriu: %2").arg(arquivo, erro));
        }
    }
    try {
        // Each entry is on disk before the line hears about its box.
        executar(QStringLiteral("PRAGMA journal_mode=WAL"));
        executar(QStringLiteral("PRAGMA synchronous=FULL"));
        executar(QStringLiteral("PRAGMA busy_timeout=5000"));
        executar(QStringLiteral("CREATE TABLE IF NOT EXISTS diario (\n"
                                "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                "  momento TEXT NOT NULL,\n"
                                "  id_producao_automatica INTEGER,\n"
                                "  id_incerto INTEGER,\n"
                                "  id_linha_producao REAL,\n"
                                "  id_pre_etiqueta REAL,\n"
                                "  id_lote_entrada REAL,\n"
                                "  data_producao TEXT,\n"
                                "  string_plc TEXT,\n"
                                "  mensagem_erro TEXT NOT NULL,\n"
                                "  id_tabela_pcp REAL,\n"
                                "  situacao TEXT NOT NULL DEFAULT 'P',\n"
                                "  concluido_em TEXT,\n"
                                "  motivo TEXT)"));
        executar(QStringLiteral("DELETE FROM diario WHERE situacao IN ('G', 'S') AND concluido_em < ?"),
                 {texto(QDateTime::currentDateTime().addDays(-kDiasGuardados))});
    } catch (...) {
        QSqlDatabase::removeDatabase(m_conexao);
        throw;
    }
}

TDiarioOffline::~TDiarioOffline() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_conexao, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(m_conexao);
}

void TDiarioOffline::executar(const QString& sql, const QVariantList& valores) {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    bool ok = q.prepare(sql);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (ok) ok = q.exec();
    if (!ok) throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
}

void TDiarioOffline::Acrescentar(const TLinhaStatus& l) {
    executar(
        QStringLiteral("INSERT INTO diario (momento, id_producao_automatica, id_incerto, id_linha_producao,\n"
                       "  id_pre_etiqueta, id_lote_entrada, data_producao, string_plc, mensagem_erro,\n"
                       "  id_tabela_pcp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {texto(l.momento.isValid() ? l.momento : QDateTime::currentDateTime()), inteiro(l.id),
         inteiro(l.idIncerto), numero(l.idLinha), numero(l.idPreEtiqueta), numero(l.idLoteEntrada),
         l.dataProducao.isNull() || !l.dataProducao.isValid() ? QVariant()
                                                              : texto(l.dataProducao.toDateTime()),
         l.stringPlc.isNull() ? QVariant() : QVariant(l.stringPlc.toString()), l.mensagem,
         numero(l.idTabelaPcp)});
}

int TDiarioOffline::Pendentes() {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM diario WHERE situacao = 'P'")) || !q.next())
        throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
    return q.value(0).toInt();
}

TEntradaDiario TDiarioOffline::lerEntrada(const QSqlQuery& q) const {
    TEntradaDiario e;
    e.seq = q.value(0).toLongLong();
    e.situacao = q.value(1).toString();
    e.linha.momento = data(q.value(2));
    e.linha.id = numero(q.value(3));
    e.linha.idIncerto = numero(q.value(4));
    e.linha.idLinha = numero(q.value(5));
    e.linha.idPreEtiqueta = numero(q.value(6));
    e.linha.idLoteEntrada = numero(q.value(7));
    e.linha.dataProducao = q.value(8).isNull() ? QVariant() : QVariant(data(q.value(8)));
    e.linha.stringPlc = q.value(9).isNull() ? QVariant() : QVariant(q.value(9).toString());
    e.linha.mensagem = q.value(10).toString();
    e.linha.idTabelaPcp = numero(q.value(11));
    e.motivo = q.value(12).toString();
    return e;
}

static const char* const kColunas =
    "SELECT seq, situacao, momento, id_producao_automatica, id_incerto, id_linha_producao, id_pre_etiqueta,\n"
    "       id_lote_entrada, data_producao, string_plc, mensagem_erro, id_tabela_pcp, motivo\n"
    "  FROM diario";

QList<TEntradaDiario> TDiarioOffline::Entradas() {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    if (!q.exec(QLatin1String(kColunas) + QStringLiteral(" ORDER BY seq")))
        throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
    QList<TEntradaDiario> r;
    while (q.next())
        r << lerEntrada(q);
    return r;
}

int TDiarioOffline::Reproduzir(const QString& alias) {
    const auto concluir = [this](qint64 seq, const char* situacao, const QString& motivo = {}) {
        executar(QStringLiteral("UPDATE diario SET situacao = ?, concluido_em = ?, motivo = ? WHERE seq = ?"),
                 {QLatin1String(situacao), texto(QDateTime::currentDateTime()),
                  motivo.isEmpty() ? QVariant() : QVariant(motivo), seq});
    };
    int gravadas = 0;
    for (;;) {
        TEntradaDiario e;
        {
            QSqlQuery q(QSqlDatabase::database(m_conexao, false));
            if (!q.exec(QLatin1String(kColunas) +
                        QStringLiteral(" WHERE situacao = 'P' ORDER BY seq LIMIT 1")))
                throw pa::Exception(
                    QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
            if (!q.next()) return gravadas;
            e = lerEntrada(q);
        }
        if (!e.linha.idIncerto.isNull() && existe(alias, e.linha.idIncerto.toDouble())) {
            concluir(e.seq, "S");
            continue;
        }
        double id = 0;
        if (e.linha.id.isNull()) {
            id = proximoId(alias);
            // Kept before the row is inserted: from here on the entry is looked up by its id, so
            // a replay cut off after the insert never writes the row again.
            QSqlQuery u(QSqlDatabase::database(m_conexao, false));
            u.prepare(QStringLiteral("UPDATE diario SET id_producao_automatica = ? WHERE seq = ? AND "
                                     "id_producao_automatica IS NULL"));
            u.addBindValue(qint64(id));
            u.addBindValue(e.seq);
            if (!u.exec())
                throw pa::Exception(
                    QStringLiteral("Diário local %1: %2").arg(m_arquivo, u.lastError().text()));
            // Another replay of the same file took the entry first: read it again.
            if (u.numRowsAffected() == 0) continue;
        } else {
            id = e.linha.id.toDouble();
        }
        if (!existe(alias, id)) {
            try {
                inserir(alias, e.linha, id);
                ++gravadas;
            } catch (const pa::EDatabaseError& erro) {
                if (erro.Transient()) throw;
                // The key refused it: another replay of this entry wrote it a moment ago.
                if (erro.Kind() != pa::DbErrorKind::Constraint || !existe(alias, id)) {
                    qCWarning(lcDiario)
                        << "journal entry" << e.seq << "refused by the database:" << erro.what();
                    concluir(e.seq, "F", erro.Message());
                    continue;
                }
            }
        }
        concluir(e.seq, "G");
    }
}
