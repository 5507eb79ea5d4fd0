#include "P_Database.h"
#include "P_Sql.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace pa {

namespace {

QString errorText(const QSqlError& e) {
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

void execOrThrow(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(db);
    bool ok = binds.isEmpty() ? q.exec(sql) : false;
    if (!binds.isEmpty()) {
        ok = q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok) throw EDatabaseError(errorText(q.lastError()));
}

} // namespace

void installSchema(QSqlDatabase db, const QStringList& folders) {
    const Dialect d = dialectOf(db);
    execOrThrow(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_files (file VARCHAR(200) PRIMARY KEY, "
                                   "applied_at VARCHAR(19))"));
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
    for (const Entry& e : entries) {
        QSqlQuery check(db);
        check.prepare(QStringLiteral("SELECT 1 FROM schema_files WHERE file = ?"));
        check.addBindValue(e.key);
        if (!check.exec()) throw EDatabaseError(errorText(check.lastError()));
        if (check.next()) continue;
        check.finish();
        QFile file(e.path);
        if (!file.open(QIODevice::ReadOnly))
            throw EDatabaseError(QStringLiteral("%1: não pode ser lido").arg(e.path));
        const QStringList statements = splitScript(QString::fromUtf8(file.readAll()));
        if (!db.transaction()) throw EDatabaseError(errorText(db.lastError()));
        try {
            for (const QString& s : statements) {
                QSqlQuery q(db);
                if (!q.exec(renderSql(s, d)))
                    throw EDatabaseError(
                        QStringLiteral("%1: %2\n%3").arg(e.key, errorText(q.lastError()), s.left(300)));
            }
            execOrThrow(
                db, QStringLiteral("INSERT INTO schema_files (file, applied_at) VALUES (?, ?)"),
                {e.key, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        } catch (const Exception& ex) {
            db.rollback();
            throw EDatabaseError(ex.Message());
        }
        if (!db.commit()) throw EDatabaseError(errorText(db.lastError()));
    }
}

void installHostSchema(QSqlDatabase db, const QString& schemaRoot) {
    const QDir root(schemaRoot);
    installSchema(db, {root.filePath(QStringLiteral("common")), root.filePath(dialectName(dialectOf(db)))});
}

} // namespace pa
