#include "P_Query.h"

#include "P_Transaction.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcQuery, "pa.platform.query")

namespace pa {

QString dateTimeText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseDateTimeText(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm"}) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
    return {};
}

QString TField::AsString() const {
    if (m_value.isNull()) return {};
    switch (m_value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = m_value.toDouble();
        if (std::isfinite(v) && v == std::round(v) && std::abs(v) < 1e15) return QString::number(qint64(v));
        return QString::number(v, 'g', 15);
    }
    case QMetaType::QDateTime:
        return dateTimeText(m_value.toDateTime());
    case QMetaType::QDate:
        return m_value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return m_value.toString();
    }
}

double TField::AsFloat() const {
    if (m_value.isNull()) return 0;
    bool ok = false;
    double v = m_value.toDouble(&ok);
    if (!ok) throw Exception(QStringLiteral("'%1' não é um valor numérico válido").arg(m_value.toString()));
    return v;
}

qint64 TField::AsInteger() const {
    if (m_value.isNull()) return 0;
    switch (m_value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return qRound64(m_value.toDouble());
    default:
        break;
    }
    bool ok = false;
    qint64 v = m_value.toLongLong(&ok);
    if (ok) return v;
    double d = m_value.toDouble(&ok);
    if (!ok) throw Exception(QStringLiteral("'%1' não é um valor inteiro válido").arg(m_value.toString()));
    return qRound64(d);
}

QDateTime TField::AsDateTime() const {
    if (m_value.isNull()) return {};
    if (m_value.typeId() == QMetaType::QDateTime) return m_value.toDateTime();
    if (m_value.typeId() == QMetaType::QDate) return QDateTime(m_value.toDate(), QTime(0, 0));
    const QDateTime dt = parseDateTimeText(m_value.toString());
    if (!dt.isValid()) throw Exception(QStringLiteral("'%1' não é uma data válida").arg(m_value.toString()));
    return dt;
}

QByteArray TField::AsBytes() const {
    return m_value.isNull() ? QByteArray() : m_value.toByteArray();
}

// ---------------------------------------------------------------------------------------------

TQuery::TQuery(QString databaseName) : DatabaseName(std::move(databaseName)) {}
TQuery::~TQuery() = default;

TParam& TQuery::ParamByName(const QString& name) {
    const QString key = name.toUpper();
    auto it = m_params.find(key);
    if (it == m_params.end()) {
        TParam p;
        p.Name = name;
        it = m_params.insert(key, p);
    }
    return it.value();
}

bool TQuery::HasParam(const QString& name) const {
    return m_params.contains(name.toUpper());
}

void TQuery::Open() {
    execute(true);
}
void TQuery::ExecSQL() {
    execute(false);
}

void TQuery::Close() {
    m_active = false;
    std::vector<QVariant>().swap(m_values); // a closed query holds no memory for its rows
    m_rowCount = 0;
    m_fieldNames.clear();
    m_row = 0;
}

namespace {
QVariant bindValue(const TParam& p) {
    const QVariant& v = p.Value;
    switch (p.DataType) {
    case ftString:
        return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
    case ftInteger:
        return v.isNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(v.toLongLong());
    case ftFloat:
        return v.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(v.toDouble());
    case ftDate:
    case ftDateTime: {
        if (v.isNull()) return QVariant(QMetaType::fromType<QString>());
        QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (v.typeId() == QMetaType::QString) dt = parseDateTimeText(v.toString());
        if (p.DataType == ftDate) dt.setTime(QTime(0, 0));
        // Plant time is wall-clock time: both dialects take the plain text form.
        return QVariant(dateTimeText(dt));
    }
    case ftBlob:
        return v.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(v.toByteArray());
    case ftUnknown:
        break;
    }
    return v;
}
} // namespace

namespace {

// What a statement text becomes for a dialect: rendered, with its named parameters turned into
// positional ones. Kept per thread, so repeated statements skip the parsing.
struct Rendered {
    QString rendered;
    QString positional;
    QStringList names;
    bool cacheable = false; // a statement the server can prepare (not DDL or a session command)
};

Rendered render(const QString& sql, Dialect d) {
    Rendered r;
    r.rendered = renderSql(sql, d);
    r.names = parseParameters(r.rendered, &r.positional);
    static const QRegularExpression dml(QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|WITH)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    r.cacheable = dml.match(r.rendered).hasMatch();
    return r;
}

const Rendered& renderCached(const QString& sql, Dialect d) {
    thread_local QHash<QString, Rendered> cache[3];
    QHash<QString, Rendered>& c = cache[int(d) % 3];
    auto it = c.constFind(sql);
    if (it != c.constEnd()) return it.value();
    if (c.size() >= 512) c.clear();
    return c.insert(sql, render(sql, d)).value();
}

std::atomic_bool g_cacheEnabled{true};

// A kept statement that the database no longer accepts as prepared (its table changed, or the
// server forgot it) is prepared again; any other failure is the statement's own.
bool staleStatement(const EDatabaseError& e, Dialect d) {
    if (d == Dialect::SQLite) return (e.NativeCode().toInt() & 0xff) == 17; // SQLITE_SCHEMA
    return e.NativeCode() == QLatin1String("0A000") || e.NativeCode() == QLatin1String("26000");
}

// Prepared statements of one connection, keyed by their positional text. A connection is used by
// one thread at a time, so only the map of caches needs the lock.
struct StatementCache {
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
};

QMutex g_cacheMutex;
QHash<QString, std::shared_ptr<StatementCache>>& caches() {
    static QHash<QString, std::shared_ptr<StatementCache>> c;
    return c;
}

std::shared_ptr<StatementCache> cacheOf(const QString& connection) {
    QMutexLocker lock(&g_cacheMutex);
    auto& c = caches()[connection];
    if (!c) c = std::make_shared<StatementCache>();
    return c;
}

constexpr int kMaxCachedStatements = 256;

QAtomicInteger<quint64> g_prepares;
QAtomicInteger<quint64> g_executions;
QAtomicInteger<quint64> g_commits;
QAtomicInteger<quint64> g_databaseNs;

} // namespace

void dropStatementCache(const QString& connectionName) {
    std::shared_ptr<StatementCache> c;
    {
        QMutexLocker lock(&g_cacheMutex);
        c = caches().take(connectionName);
    }
    // The statements die here, before the connection they belong to is closed.
}

void setStatementCacheEnabled(bool enabled) {
    g_cacheEnabled = enabled;
}

StatementCounters statementCounters() {
    return {g_prepares.loadRelaxed(), g_executions.loadRelaxed(), g_commits.loadRelaxed(),
            g_databaseNs.loadRelaxed()};
}

void detail::countTransactionStatement(qint64 nanoseconds, bool commit) {
    g_databaseNs.fetchAndAddRelaxed(quint64(qMax<qint64>(0, nanoseconds)));
    if (commit) g_commits.ref();
}

void TQuery::execute(bool wantRows) {
    TDatabase* database = findDatabase(DatabaseName);
    if (!database)
        throw EDatabaseError(QStringLiteral("Banco de dados '%1' não encontrado").arg(DatabaseName));
    // A statement of a unit whose connection was lost fails with it: sent now it would run on a
    // new connection, in autocommit, outside the unit and its locks.
    const auto unidadePerdida = [] {
        return EDatabaseError(QStringLiteral("A conexão foi perdida durante a transação"),
                              DbErrorKind::ConnectionLost);
    };
    if (transactionLost(DatabaseName)) throw unidadePerdida();
    // A read outside a transaction is safe to send again once a lost connection is reopened.
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = database->connection();
        if (transactionLost(DatabaseName)) throw unidadePerdida();
        try {
            executeOn(db, wantRows);
            return;
        } catch (const EDatabaseError& e) {
            if (e.Kind() != DbErrorKind::ConnectionLost) throw;
            markConnectionLost(db.connectionName());
            if (inTransaction(DatabaseName)) {
                detail::unitLost(db.connectionName());
                throw;
            }
            const bool read =
                m_lastRendered.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
            if (attempt > 0 || !read) throw;
            qCWarning(lcQuery) << "connection lost; reading again on a new connection";
        }
    }
}

void TQuery::executeOn(QSqlDatabase& db, bool wantRows) {
    // The time waiting on the database (prepare, execute, fetch), whatever way this ends.
    QElapsedTimer relogio;
    relogio.start();
    struct Cronometro {
        QElapsedTimer& r;
        ~Cronometro() { g_databaseNs.fetchAndAddRelaxed(quint64(r.nsecsElapsed())); }
    } cronometro{relogio};
    const Dialect d = dialectOf(db);
    const bool keep = g_cacheEnabled.load(std::memory_order_relaxed);
    Rendered uncached;
    if (!keep) uncached = render(SQL.Text(), d);
    const Rendered& r = keep ? renderCached(SQL.Text(), d) : uncached;
    const bool kept = keep && r.cacheable;
    m_lastRendered = r.rendered;

    QVariantList values;
    values.reserve(r.names.size());
    for (const QString& n : r.names) {
        auto it = m_params.constFind(n.toUpper());
        if (it == m_params.constEnd())
            throw EDatabaseError(QStringLiteral("Parâmetro '%1' sem valor").arg(n));
        values << bindValue(it.value());
    }

    // Statements are prepared once per connection and kept; DDL and session commands run as
    // they come (PostgreSQL cannot prepare them).
    std::shared_ptr<QSqlQuery> q;
    std::shared_ptr<StatementCache> cache;
    bool fresh = false;
    if (kept) {
        cache = cacheOf(db.connectionName());
        q = cache->statements.value(r.positional);
    }
    auto prepare = [&] {
        q = std::make_shared<QSqlQuery>(db);
        // PostgreSQL's driver reads a forward-only result row by row and leaves the connection
        // busy until the next statement, which hides whether a transaction is open; the rows are
        // fetched whole anyway.
        q->setForwardOnly(d != Dialect::PostgreSQL);
        q->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!kept && r.names.isEmpty()) return;
        g_prepares.ref();
        if (!q->prepare(r.positional)) throw databaseError(q->lastError(), db);
        fresh = true;
    };
    if (!q) prepare();

    auto run = [&]() -> bool {
        g_executions.ref();
        if (!kept && r.names.isEmpty()) return q->exec(r.positional);
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        return q->exec();
    };
    bool ok = run();
    if (!ok && !fresh && kept) {
        const EDatabaseError first = databaseError(q->lastError(), db);
        if (staleStatement(first, d)) {
            cache->statements.remove(r.positional);
            prepare();
            ok = run();
        }
    }
    if (!ok) {
        EDatabaseError e = databaseError(q->lastError(), db);
        q->finish();
        if (cache) cache->statements.remove(r.positional);
        qCDebug(lcQuery) << "failed:" << e.Message();
        throw e;
    }
    if (fresh && cache) {
        if (cache->statements.size() >= kMaxCachedStatements) cache->statements.clear();
        cache->statements.insert(r.positional, q);
    }

    // The rows are fetched into new storage and take the place of the old only once all arrived:
    // a failed statement leaves the previous result (fields and rows) as it was.
    QStringList fieldNames;
    std::vector<QVariant> rowValues;
    int rowCount = 0;
    const int affected = q->numRowsAffected();
    const bool select = q->isSelect();
    if (wantRows && select) {
        const QSqlRecord rec = q->record();
        fieldNames.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            fieldNames << rec.fieldName(i);
        const int columns = rec.count();
        while (q->next()) {
            for (int i = 0; i < columns; ++i)
                rowValues.push_back(q->value(i));
            ++rowCount;
        }
        if (q->lastError().isValid()) {
            EDatabaseError e = databaseError(q->lastError(), db);
            q->finish();
            throw e;
        }
    }
    // Reset at once: SQLite keeps no read snapshot open behind a finished statement.
    q->finish();
    Close();
    m_rowsAffected = affected;
    if (wantRows && select) {
        m_fieldNames = std::move(fieldNames);
        rowValues.shrink_to_fit();
        m_values = std::move(rowValues);
        m_rowCount = rowCount;
        m_active = true;
    }
    m_row = 0;
}

int TQuery::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TField TQuery::FieldByName(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw Exception(QStringLiteral("Campo '%1' não encontrado").arg(name));
    if (m_row < 0 || m_row >= m_rowCount) return TField(m_fieldNames[i], QVariant());
    return TField(m_fieldNames[i], m_values[size_t(m_row) * size_t(m_fieldNames.size()) + size_t(i)]);
}

TField TQuery::Fields(int index) const {
    if (index < 0 || index >= m_fieldNames.size())
        throw Exception(QStringLiteral("Campo %1 inexistente").arg(index));
    if (m_row < 0 || m_row >= m_rowCount) return TField(m_fieldNames[index], QVariant());
    return TField(m_fieldNames[index], m_values[size_t(m_row) * size_t(m_fieldNames.size()) + size_t(index)]);
}

QVariant TQuery::Value(int row, const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0 || row < 0 || row >= m_rowCount) return {};
    return m_values[size_t(row) * size_t(m_fieldNames.size()) + size_t(i)];
}

} // namespace pa
