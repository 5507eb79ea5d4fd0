#include "P_Database.h"
#include "P_SenhaPapel.h"
#include "P_Sql.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcSchema, "pa.platform.schema")

namespace pa {

namespace {

// What one statement of a schema file does, as far as the installer needs to know.
struct Statement {
    QString text;
    QString creates; // the table, view or sequence it creates (lower case, as written)
    QString writes;  // the table whose rows or columns it changes (INSERT, UPDATE, DELETE, ALTER)
    bool inserts = false;
    QString addsColumn; // ALTER TABLE ... ADD COLUMN: the column
    bool sequence = false;
};

Statement describe(const QString& text) {
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?:OR\\s+REPLACE\\s+)?(TABLE|VIEW)"
                                                          "\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z0-9_.]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sequence(
        QStringLiteral("^\\s*\\{\\s*SEQUENCE\\s+([A-Za-z0-9_.]+)\\s*\\}"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression index(QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:INDEX|TRIGGER)\\s+"
                                                         "(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z0-9_.]+)\\b.*?"
                                                         "\\bON\\s+([A-Za-z0-9_.]+)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression addColumn(
        QStringLiteral("^\\s*ALTER\\s+TABLE\\s+[A-Za-z0-9_.]+\\s+ADD\\s+(?:COLUMN\\s+)?([A-Za-z0-9_]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression write(
        QStringLiteral("^\\s*(?:INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO|UPDATE|DELETE\\s+FROM|ALTER\\s+TABLE)\\s+(["
                       "A-Za-z0-9_.]+)"),
        QRegularExpression::CaseInsensitiveOption);
    Statement st;
    st.text = text;
    QString body = text;
    // Leading comments say nothing about what the statement does.
    static const QRegularExpression comments(QStringLiteral("^(\\s*(--[^\\n]*\\n|/\\*.*?\\*/))*"),
                                             QRegularExpression::DotMatchesEverythingOption);
    body.remove(comments);
    if (auto m = create.match(body); m.hasMatch()) {
        st.creates = m.captured(2).toLower();
    } else if (auto m2 = sequence.match(body); m2.hasMatch()) {
        st.creates = m2.captured(1).toLower();
        st.sequence = true;
    } else if (auto m3 = write.match(body); m3.hasMatch()) {
        st.writes = m3.captured(1).toLower();
        st.inserts = body.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive);
        if (auto m5 = addColumn.match(body); m5.hasMatch()) st.addsColumn = m5.captured(1).toLower();
    } else if (auto m4 = index.match(body); m4.hasMatch()) {
        // An index goes with its table; on SQLite the index name carries the table's schema.
        const QString name = m4.captured(1).toLower();
        QString table = m4.captured(2).toLower();
        if (!table.contains('.') && name.contains('.')) table = name.section('.', 0, 0) + '.' + table;
        st.writes = table;
    }
    return st;
}

// Whether a table, view or declared sequence exists.
bool objectExists(QSqlDatabase& db, Dialect d, const Statement& st) {
    QSqlQuery q(db);
    if (d == Dialect::SQLite) {
        if (st.sequence) {
            q.prepare(QStringLiteral("SELECT 1 FROM main.zelta_sequences WHERE name = ?"));
            q.addBindValue(st.creates);
            if (!q.exec()) return false; // no sequence table: nothing declared
            return q.next();
        }
        const int dot = int(st.creates.indexOf('.'));
        const QString schema = dot < 0 ? QStringLiteral("main") : st.creates.left(dot);
        const QString name = dot < 0 ? st.creates : st.creates.mid(dot + 1);
        if (schema != QLatin1String("main") && !hostSchemas().contains(schema)) return false;
        q.prepare(QStringLiteral(
                      "SELECT 1 FROM %1.sqlite_master WHERE type IN ('table', 'view') AND lower(name) = ?")
                      .arg(schema));
        q.addBindValue(name);
        if (!q.exec()) throw databaseError(q.lastError(), db);
        return q.next();
    }
    q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    q.addBindValue(st.creates);
    if (!q.exec()) throw databaseError(q.lastError(), db);
    return q.next() && q.value(0).toBool();
}

void run(QSqlDatabase& db, Dialect d, const QString& key, const QString& statement) {
    QSqlQuery q(db);
    if (!q.exec(renderSql(statement, d))) {
        const EDatabaseError e = databaseError(q.lastError(), db);
        throw EDatabaseError(QStringLiteral("%1: %2\n%3").arg(key, e.Message(), statement.left(300)),
                             e.Kind(), e.NativeCode());
    }
}

// Brings one file's objects into the database. A file not yet applied runs whole. A file applied
// before runs again only where its objects are gone (a schema file deleted, a table dropped): the
// missing objects are created again, with the statements that fill or change them, and nothing
// that still exists is touched. Returns whether anything ran.
// These look-ups run inside the install's transaction: on PostgreSQL a failed statement would
// abort it, so they ask the catalogue first and never name what may not exist.
bool tableExists(QSqlDatabase& db, Dialect d, const QString& table) {
    Statement st;
    st.creates = table;
    return objectExists(db, d, st);
}

bool hasRows(QSqlDatabase& db, Dialect d, const QString& table) {
    if (!tableExists(db, d, table)) return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)) && q.next();
}

bool columnExists(QSqlDatabase& db, Dialect d, const QString& table, const QString& column) {
    if (!tableExists(db, d, table)) return false;
    QSqlQuery q(db);
    if (d == Dialect::SQLite)
        return q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(column, table));
    q.prepare(
        QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema || '.' || table_name = ? "
                       "AND column_name = ?"));
    q.addBindValue(table.contains('.') ? table : QStringLiteral("public.") + table);
    q.addBindValue(column);
    return q.exec() && q.next();
}

// `created`: what this install created so far; `recreated`: what it found missing and created again.
bool applyFile(QSqlDatabase& db, Dialect d, const QString& key, const QStringList& texts, bool recorded,
               QSet<QString>& created, QSet<QString>& recreated) {
    std::vector<Statement> statements;
    for (const QString& t : texts)
        statements.push_back(describe(t));
    QSet<QString> missing;
    int objects = 0, newHere = 0;
    for (const Statement& st : statements) {
        if (st.creates.isEmpty()) continue;
        ++objects;
        if (!objectExists(db, d, st))
            missing.insert(st.creates);
        else if (created.contains(st.creates))
            ++newHere; // an earlier file of this install made it (this file may replace it)
    }
    if (objects == 0 && !recorded) {
        // A file of rows only (a demo plant) without its record: the record may have been lost
        // with the file that kept it, so the rows are taken as there when every table the file
        // inserts into already holds rows.
        bool inserts = false, allThere = true;
        for (const Statement& st : statements) {
            if (!st.inserts || !isSqlIdentifier(st.writes, 2)) continue;
            inserts = true;
            allThere = allThere && hasRows(db, d, st.writes);
        }
        if (inserts && allThere) return false;
    }
    const bool fresh = !recorded && int(missing.size()) + newHere == objects;
    if (!fresh) recreated.unite(missing);
    bool ran = false;
    for (const Statement& st : statements) {
        const bool needed = fresh || (!st.creates.isEmpty() && missing.contains(st.creates)) ||
                            (!st.writes.isEmpty() && recreated.contains(st.writes));
        if (!needed) continue;
        // A column added by a later file is there already when only the record of it was lost.
        if (!st.addsColumn.isEmpty() && isSqlIdentifier(st.writes, 2) &&
            columnExists(db, d, st.writes, st.addsColumn))
            continue;
        run(db, d, key, st.text);
        if (!st.creates.isEmpty()) created.insert(st.creates);
        ran = true;
    }
    return ran;
}

} // namespace

void installSchema(QSqlDatabase db, const QStringList& folders) {
    const Dialect d = dialectOf(db);
    struct Entry {
        QString base, key, path;
        int folder;
    };
    std::vector<Entry> entries;
    for (int f = 0; f < folders.size(); ++f) {
        const QDir dir(folders[f]);
        for (const QString& file : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
            entries.push_back({file, dir.dirName() + '/' + file, dir.filePath(file), f});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.base != b.base ? a.base < b.base : a.folder < b.folder;
    });

    // One installer at a time per database: the check of what exists and the applying of what is
    // missing must see each other's work. SQLite: the whole install is one write transaction;
    // PostgreSQL: a session lock, each file in its own transaction.
    const bool sqlite = d == Dialect::SQLite;
    auto begin = [&] {
        execOrThrow(db, sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    };
    auto rollback = [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    };
    if (sqlite) {
        begin();
    } else {
        execOrThrow(db, QStringLiteral("SELECT pg_advisory_lock(hashtext('pa_schema_install'))"));
    }
    const auto unlock = [&] {
        if (!sqlite) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT pg_advisory_unlock(hashtext('pa_schema_install'))"));
        }
    };
    try {
        execOrThrow(db,
                    QStringLiteral("CREATE TABLE IF NOT EXISTS schema_files (file VARCHAR(200) PRIMARY KEY, "
                                   "applied_at VARCHAR(19))"));
        QSet<QString> created, recreated;
        for (const Entry& e : entries) {
            QSqlQuery check(db);
            check.prepare(QStringLiteral("SELECT 1 FROM schema_files WHERE file = ?"));
            check.addBindValue(e.key);
            if (!check.exec()) throw databaseError(check.lastError(), db);
            const bool recorded = check.next();
            check.finish();
            QFile file(e.path);
            if (!file.open(QIODevice::ReadOnly))
                throw EDatabaseError(QStringLiteral("%1: não pode ser lido").arg(e.path));
            const QStringList statements = splitScript(QString::fromUtf8(file.readAll()));
            if (!sqlite) begin();
            try {
                const bool ran = applyFile(db, d, e.key, statements, recorded, created, recreated);
                if (!recorded)
                    execOrThrow(
                        db, QStringLiteral("INSERT INTO schema_files (file, applied_at) VALUES (?, ?)"),
                        {e.key,
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
                else if (ran)
                    qCWarning(lcSchema) << "objects of" << e.key << "were missing and were created again";
            } catch (...) {
                if (!sqlite) rollback();
                throw;
            }
            if (!sqlite) execOrThrow(db, QStringLiteral("COMMIT"));
        }
        if (sqlite) execOrThrow(db, QStringLiteral("COMMIT"));
    } catch (const EDatabaseError&) {
        if (sqlite) rollback();
        unlock();
        throw;
    }
    unlock();
}

bool installRolePassword(QSqlDatabase db, const QString& role, const QString& password) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM zelta.zelta_role WHERE role = ?"));
    q.addBindValue(role);
    if (!q.exec()) throw databaseError(q.lastError(), db);
    if (q.next()) return false;
    q.finish();
    // Only its digest is kept; an empty password would open the role to anyone.
    if (password.isEmpty())
        throw EDatabaseError(QStringLiteral("Database/RolePassword vazia: o papel %1 ainda não tem senha no "
                                            "banco; configure-a antes de --install-schema")
                                 .arg(role));
    q.prepare(QStringLiteral("INSERT INTO zelta.zelta_role (role, senha_hash) VALUES (?, ?)"));
    q.addBindValue(role);
    q.addBindValue(
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex()));
    if (!q.exec()) throw databaseError(q.lastError(), db);
    return true;
}

void installHostSchema(QSqlDatabase db, const QString& schemaRoot) {
    const QDir root(schemaRoot);
    installSchema(db, {root.filePath(QStringLiteral("common")), root.filePath(dialectName(dialectOf(db)))});
}

} // namespace pa
