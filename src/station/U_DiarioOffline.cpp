/*
 * Keeps a production line's status rows in a local SQLite journal until they are inserted into the
 * plant database. The data folder is chosen first, a file per line is named in it, and the
 * constructor opens that file, putting a damaged one aside and starting another. New entries are
 * stored as pending; a replay then takes them oldest first and closes each as written, already
 * present or refused. The plant id is saved in the entry before the insert, which is what lets an
 * interrupted replay be repeated without doubling a row. The methods share one named SQLite
 * connection, registered at opening and removed by the destructor.
 */
#include "U_DiarioOffline.h"

#include "P_Exception.h"
#include "P_PastaPrivada.h"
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
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDiario, "pa.station.journal")

namespace {

// The data folder's setting (the journal lives there).
constexpr const char* kPastaDados = "Station/DataFolder";
// Widths of the status row's text columns: an entry is written, its beginning kept.
constexpr int kLarguraStringPlc = 400;
constexpr int kLarguraMensagemErro = 4000;
// Entries written or no longer needed stay this long for whoever wants to see what happened.
constexpr int kDiasGuardados = 30;

// Fixed width with the largest unit first, so comparing two of these texts also compares their
// moments; the purge in abrir relies on that. No time zone is stored, so a text is read back as
// local time.
const QString kFormatoData = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// An invalid moment becomes a null value, and data() turns null back into an invalid moment, so
// "no date" survives the round trip.
QVariant texto(const QDateTime& d) {
    return d.isValid() ? QVariant(d.toString(kFormatoData)) : QVariant();
}
QDateTime data(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), kFormatoData);
}
// Null stays null instead of becoming 0, which would pass for a real id. Ids travel as double,
// exact for whole numbers up to 2^53.
QVariant numero(const QVariant& v) {
    return v.isNull() || !v.isValid() ? QVariant() : QVariant(v.toDouble());
}
// Goes through double and drops any fraction, so 5012.0 is stored as the integer 5012.
QVariant inteiro(const QVariant& v) {
    return v.isNull() || !v.isValid() ? QVariant() : QVariant(qint64(v.toDouble()));
}

// COUNT(*) gives one row even when nothing matches, so the field can be read without checking for
// an empty result. A failing query must not be taken for "not there": that answer leads Reproduzir
// to insert.
bool existe(const QString& alias, double id) {
    pa::TQuery q;
    q.DatabaseName = alias;
    q.SQL.SetText(QStringLiteral("SELECT COUNT(*) AS n FROM zelta_pcp.producao_automatica\n"
                                 " WHERE id_producao_automatica = :id_producao_automatica"));
    q.ParamByName(QStringLiteral("id_producao_automatica")).setAsFloat(id);
    q.Open();
    return q.FieldByName(QStringLiteral("n")).AsInteger() > 0;
}

// Each call uses up a sequence number, even if no row is written with it afterwards.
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
    // The type is set along with the value, so a null parameter still has one.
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
    // The cut to 400 characters happens only here, on the way to the plant database; the journal
    // entry keeps the whole text. A text of 450 characters loses its last 50.
    q.ParamByName(QStringLiteral("string_plc"))
        .setDataType(pa::ftString)
        .setValue(l.stringPlc.isNull() ? QVariant()
                                       : QVariant(l.stringPlc.toString().left(kLarguraStringPlc)));
    q.ParamByName(QStringLiteral("mensagem_erro")).setAsString(l.mensagem.left(kLarguraMensagemErro));
    real("id_tabela_pcp", l.idTabelaPcp);
    q.ExecSQL();
}

// Qt keeps connections in one list for the whole program, and adding a name that is in use
// replaces the earlier connection. The atomic counter gives each journal its own name
// (pa_diario_0, pa_diario_1), also when they are created from different threads.
QString nomeConexao() {
    static QAtomicInteger<int> contador;
    return QStringLiteral("pa_diario_%1").arg(contador.fetchAndAddRelaxed(1));
}

} // namespace

// With true the creation time is the parameter :data_criacao, which the caller must then bind, as
// inserir does. With false the statement has no such parameter and the database's clock fills the
// column.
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

namespace {
// A folder of the station's user that is not a link, and that no one else may write to.
bool pastaSoNossa(const QString& pasta) {
    // lstat looks at the link itself, so a link to a folder fails S_ISDIR. Mode 0755 passes; 0775
    // does not, because the group could write.
    struct stat st {};
    return ::lstat(QFile::encodeName(pasta).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
// Checks owner and kind only: a folder with mode 0775 passes here although pastaSoNossa refuses
// it.
bool pastaDoUsuario(const QString& pasta) {
    struct stat st {};
    return ::lstat(QFile::encodeName(pasta).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}
// Whether a file can be created in the folder (root passes any access check, a read-only file
// system none).
QString problemaDeEscrita(const QString& pasta) {
    // Returns the system's error text, or an empty string when the folder can be written. The
    // random suffix keeps two checks running at once from colliding on one name.
    const QString prova =
        QDir(pasta).filePath(QStringLiteral(".prova_escrita_%1").arg(pa::TextoAleatorio(8)));
    const QByteArray p = QFile::encodeName(prova);
    // O_EXCL makes the call fail if the name already exists, so the unlink below removes only a
    // file created here.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return qt_error_string(errno);
    ::close(fd);
    ::unlink(p.constData());
    return {};
}
} // namespace

// Failures derived from std::exception do not leave this method: the caller gets an empty path,
// with the reason in problema if it passed one.
QString TDiarioOffline::PastaDados(QString* problema) {
    if (problema) problema->clear();
    try {
        const QString configurada = pa::setting(QLatin1String(kPastaDados)).toString().trimmed();
        QString pasta;
        if (!configurada.isEmpty()) {
            // The deployment's folder is never renamed: one that is not the station's own is refused.
            const QString limpa = QDir::cleanPath(QDir(configurada).absolutePath());
            // A folder that does not exist yet passes and is left to PastaPrivada. cleanPath has
            // removed any trailing slash, with which lstat would follow a link instead of
            // reporting it.
            if (QFileInfo::exists(limpa) && !pastaDoUsuario(limpa))
                throw pa::Exception(
                    QStringLiteral("A pasta de dados %1 não é uma pasta do usuário da estação").arg(limpa));
            pasta = pa::PastaPrivada(limpa, QStringLiteral("pasta de dados"));
        } else {
            // A service's state folder; else the settings file's folder when it is the station's
            // own and no one else writes there (where earlier versions kept their journals); else
            // the user's own data folder. Never a folder shared with other users.
            const QString estado = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
            const QString pastaConfiguracao = QFileInfo(pa::settingsFilePath()).absolutePath();
            if (!estado.trimmed().isEmpty())
                pasta = pa::PastaPrivada(estado.trimmed(), QStringLiteral("pasta de dados"));
            else if (pastaSoNossa(pastaConfiguracao))
                pasta = pastaConfiguracao;
            else
                pasta = pa::PastaPrivada(
                    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .filePath(QStringLiteral("producao-automatizada")),
                    QStringLiteral("pasta de dados"));
        }
        // Tested now so that an unwritable folder is reported with its cause here, not when the
        // first entry has to be kept.
        const QString erro = problemaDeEscrita(pasta);
        if (!erro.isEmpty())
            throw pa::Exception(
                QStringLiteral("A pasta de dados %1 não pode ser escrita: %2").arg(pasta, erro));
        return pasta;
    } catch (const std::exception& e) {
        if (problema) *problema = QString::fromUtf8(e.what());
        qCWarning(lcDiario).noquote() << "no data folder:" << e.what();
        return {};
    }
}

QString TDiarioOffline::ArquivoDaLinha(int idLinha) {
    const QString pasta = PastaDados();
    if (pasta.isEmpty()) return {};
    return QDir(pasta).filePath(QStringLiteral("diario_linha_%1.sqlite").arg(idLinha));
}

// Once this returns, the connection is open and the table exists. If it throws, the destructor
// does not run, which is why abrir removes its own connection on failure. Qt ties a connection to
// the thread that created it, so the journal is to be used in the thread that built it.
TDiarioOffline::TDiarioOffline(const QString& arquivo) : m_arquivo(arquivo), m_conexao(nomeConexao()) {
    // The journal's rows go into the plant database: only a file of the station's own is read
    // (a link or someone else's file at its name is set aside, never followed).
    for (const QString& sufixo : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        pa::AfastarArquivoEstranho(arquivo + sufixo, QStringLiteral("diário local"));
    try {
        abrir();
    } catch (const pa::Exception& e) {
        // A damaged journal must not stop its line at every start: it is set aside for a person
        // (its rows may still be read from it) and a new one begins.
        const QFileInfo info(arquivo);
        // With no file, or an empty one, there are no rows to preserve and the cause lies
        // elsewhere, so the error goes on to the caller.
        if (!info.exists() || info.size() == 0) throw;
        qCWarning(lcDiario).noquote() << "journal" << arquivo << "unreadable:" << e.what();
        // Counted before the rename, while the file and its -wal still carry matching names; -1
        // means the count could not be read.
        m_entradasAfastadas = contarPendentesDanificado(arquivo);
        const QString aParte = arquivo + QStringLiteral(".danificado.") +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
        if (!QFile::rename(arquivo, aParte)) throw;
        // The -wal file may hold committed rows not yet moved into the main file, and SQLite finds
        // it by the database's name plus the suffix. It therefore follows the renamed journal, and
        // a leftover must not be paired with the new one.
        for (const QString& sufixo : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFile::exists(arquivo + sufixo)) QFile::rename(arquivo + sufixo, aParte + sufixo);
        m_afastado = aParte;
        m_motivoAfastado = QString::fromUtf8(e.what());
        qCWarning(lcDiario).noquote() << "damaged journal set aside as" << aParte << "; a new one begins";
        // The first attempt removed its connection when it failed, so the same name can be
        // registered again. A second failure reaches the caller.
        abrir();
    }
}

// Returns -1 when the file cannot be opened or queried, which keeps "unknown" apart from 0
// pending. The inner block destroys the query and the database handle before removeDatabase, which
// requires that nothing still uses the connection.
int TDiarioOffline::contarPendentesDanificado(const QString& arquivo) {
    const QString conexao = nomeConexao();
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conexao);
        db.setDatabaseName(arquivo);
        // Read-only, so that counting does not alter a file kept for a person to examine.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM diario WHERE situacao = 'P'")) && q.next())
                n = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conexao);
    return n;
}

void TDiarioOffline::abrir() {
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(m_arquivo).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conexao);
        db.setDatabaseName(m_arquivo);
        if (!db.open()) {
            const QString erro = db.lastError().text();
            // The handle has to let go of the connection before it can be removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_conexao);
            throw pa::Exception(QStringLiteral("Diário local %1 não abriu: %2").arg(m_arquivo, erro));
        }
    }
    try {
        // A file that is no database, or a truncated one, tells here rather than at the first
        // entry it should have kept.
        {
            QSqlQuery q(QSqlDatabase::database(m_conexao, false));
            if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
                throw pa::Exception(
                    QStringLiteral("Diário local %1 ilegível: %2").arg(m_arquivo, q.lastError().text()));
            // A sound file yields the single row "ok"; otherwise the rows describe problems, and
            // the first one goes into the message.
            if (q.value(0).toString() != QLatin1String("ok"))
                throw pa::Exception(
                    QStringLiteral("Diário local %1 danificado: %2").arg(m_arquivo, q.value(0).toString()));
        }
        // Each entry is on disk before the line hears about its box.
        executar(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode FULL syncs the log at each commit; with NORMAL a power cut could lose the
        // latest entries.
        executar(QStringLiteral("PRAGMA synchronous=FULL"));
        // Waits up to 5 seconds for another connection's lock before a statement fails.
        executar(QStringLiteral("PRAGMA busy_timeout=5000"));
        // situacao is P while pending, G once the row is in the plant database, S when the row was
        // found under id_incerto, and F when the database refused it, with the reason in motivo.
        // AUTOINCREMENT does not reuse the numbers of deleted rows, so seq keeps the order of
        // arrival.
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
        // Runs at each opening. Pending and refused entries are not deleted, however old: the
        // first still have to be written, and the second exist nowhere else as rows.
        executar(QStringLiteral("DELETE FROM diario WHERE situacao IN ('G', 'S') AND concluido_em < ?"),
                 {texto(QDateTime::currentDateTime().addDays(-kDiasGuardados))});
    } catch (...) {
        {
            // The block ends the handle's life before removeDatabase below, as in the destructor.
            QSqlDatabase db = QSqlDatabase::database(m_conexao, false);
            if (db.isValid()) db.close();
        }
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

// Values are bound to the question marks by position. A failure to prepare or to run becomes an
// exception, so returning means the statement took effect.
void TDiarioOffline::executar(const QString& sql, const QVariantList& valores) {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    bool ok = q.prepare(sql);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (ok) ok = q.exec();
    if (!ok) throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
}

// The entry starts as pending through the column's default. Returning means it is committed; on an
// exception the row is not in the journal and the caller still has to deal with it. The values
// must stay in the order of the column list.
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

// Counts only what a replay would still take; refused entries are not included.
int TDiarioOffline::Pendentes() {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM diario WHERE situacao = 'P'")) || !q.next())
        throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
    return q.value(0).toInt();
}

// Reads by position: the indexes 0 to 12 follow the column order in kColunas, so both have to
// change together.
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

// Returns entries in every state, closed ones included, oldest first.
QList<TEntradaDiario> TDiarioOffline::Entradas() {
    QSqlQuery q(QSqlDatabase::database(m_conexao, false));
    if (!q.exec(QLatin1String(kColunas) + QStringLiteral(" ORDER BY seq")))
        throw pa::Exception(QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
    QList<TEntradaDiario> r;
    while (q.next())
        r << lerEntrada(q);
    return r;
}

// Returns how many rows this call inserted; entries found already present are closed but not
// counted. An exception leaves the current entry pending, and the next call resumes with it, while
// those closed before stay closed.
int TDiarioOffline::Reproduzir(const QString& alias) {
    // Closes an entry: once situacao is no longer P the loop does not select it again, and
    // concluido_em starts the 30 days of the purge.
    const auto concluir = [this](qint64 seq, const char* situacao, const QString& motivo = {}) {
        executar(QStringLiteral("UPDATE diario SET situacao = ?, concluido_em = ?, motivo = ? WHERE seq = ?"),
                 {QLatin1String(situacao), texto(QDateTime::currentDateTime()),
                  motivo.isEmpty() ? QVariant() : QVariant(motivo), seq});
    };
    int gravadas = 0;
    for (;;) {
        TEntradaDiario e;
        {
            // The block ends the query before the entry is updated, so no open read remains on the
            // journal during the work on the plant database.
            QSqlQuery q(QSqlDatabase::database(m_conexao, false));
            if (!q.exec(QLatin1String(kColunas) +
                        QStringLiteral(" WHERE situacao = 'P' ORDER BY seq LIMIT 1")))
                throw pa::Exception(
                    QStringLiteral("Diário local %1: %2").arg(m_arquivo, q.lastError().text()));
            if (!q.next()) return gravadas;
            e = lerEntrada(q);
        }
        // id_incerto is an id whose row may already have reached the plant database. If it is
        // there, inserting again would record the box twice; if not, the entry goes on like any
        // other.
        if (!e.linha.idIncerto.isNull() && existe(alias, e.linha.idIncerto.toDouble())) {
            concluir(e.seq, "S");
            continue;
        }
        double id = 0;
        // Suppose the sequence gives 5012 and the program stops right after the insert. The next
        // replay reads 5012 from the entry, finds the row and only marks it G.
        if (e.linha.id.isNull()) {
            id = proximoId(alias);
            // Kept before the row is inserted: from here on the entry is looked up by its id, so
            // a replay cut off after the insert never writes the row again.
            QSqlQuery u(QSqlDatabase::database(m_conexao, false));
            // The IS NULL condition lets just one of two replays give the entry its id. The loser
            // changes 0 rows, leaves its sequence number unused and reads the entry again with the
            // winner's id.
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
                // A passing fault says nothing about the row itself, so the entry stays pending
                // and the replay ends here.
                if (erro.Transient()) throw;
                // The key refused it: another replay of this entry wrote it a moment ago.
                if (erro.Kind() != pa::DbErrorKind::Constraint || !existe(alias, id)) {
                    qCWarning(lcDiario)
                        << "journal entry" << e.seq << "refused by the database:" << erro.what();
                    // Marked F so that one refused row does not hold up the entries behind it.
                    concluir(e.seq, "F", erro.Message());
                    continue;
                }
            }
        }
        // Reached after an insert, and also when the row was already there under this id.
        concluir(e.seq, "G");
    }
}
