/*
 * Hands out sequence numbers from in-memory blocks, each backed by a reservation in SQLite. A draw
 * normalises folder and name, takes the allocator's mutex and normally just increments a counter;
 * only when the block is used up does it open the sequence file and reserve another range. A
 * sequence the file does not know yet starts from the schema's declaration in main.db. At release,
 * the unused end of a block is written back if the stored value still equals that block's end.
 */
#include "P_Sequences.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSequences, "pa.platform.sequences")

namespace pa {

namespace {

constexpr int kBusyTimeoutMs = 15000;

// Half-open range: a fresh block has next equal to end and so counts as empty, which makes the
// first draw reserve.
struct Block {
    qint64 next = 0; // next number to hand out
    qint64 end = 0;  // first number not reserved by this process
};

// A short-lived raw connection: opened for one reservation and closed again, so no descriptor
// stays open on folders that come and go.
class File {
public:
    File(const QString& path, int flags) {
        const QByteArray p = QFile::encodeName(path);
        m_rc = sqlite3_open_v2(p.constData(), &m_db, flags, nullptr);
        if (m_rc == SQLITE_OK) {
            sqlite3_extended_result_codes(m_db, 1);
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        }
    }
    // SQLite may supply a handle even when opening fails, so this closes in both cases; closing
    // null does nothing.
    ~File() { sqlite3_close_v2(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* db() const { return m_db; }
    int rc() const { return m_rc; }

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Runs `sql` with one text and up to two integer arguments; *value gets column 0 of row 1.
    int step(const char* sql, const QByteArray& name, qint64 a = 0, qint64 b = 0, qint64* value = nullptr,
             bool* found = nullptr) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_bind_parameter_count(st) >= 2) sqlite3_bind_int64(st, 2, a);
        if (sqlite3_bind_parameter_count(st) >= 3) sqlite3_bind_int64(st, 3, b);
        rc = sqlite3_step(st);
        if (found) *found = rc == SQLITE_ROW;
        if (rc == SQLITE_ROW && value) *value = sqlite3_column_int64(st, 0);
        // Row and done both become OK, so an UPDATE that matches nothing also succeeds; `found` is
        // what tells whether a row came back.
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_finalize(st);
        return rc;
    }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_OK;
};

[[noreturn]] void fail(const QString& text, int rc) {
    // Extended result codes keep the primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xff is 5, SQLITE_BUSY.
    const DbErrorKind kind = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED
                                 ? DbErrorKind::Busy
                                 : DbErrorKind::Statement;
    throw EDatabaseError(text, kind, QString::number(rc));
}

class Allocator {
public:
    ~Allocator() { release(); }

    qint64 next(const QString& folder, const QString& name) {
        QMutexLocker lock(&m_mutex);
        const QString key = folder + QLatin1Char('\n') + name;
        Block& b = m_blocks[key];
        // The mutex stays held while reserving, so concurrent draws wait instead of reserving
        // twice. If reserve throws, the block is still empty and the next draw tries again.
        if (b.next >= b.end) reserve(folder, name, b);
        return b.next++;
    }

    void setBlockSize(int n) {
        QMutexLocker lock(&m_mutex);
        m_blockSize = std::max(1, n);
    }

    // With a block of 1 to 100 and five numbers drawn, next is 6 and end is 101: the row goes back
    // to 6 only if it still holds 101. A failure here is not reported; those numbers are simply
    // skipped.
    void release() {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            Block& b = it.value();
            if (b.next >= b.end) continue;
            const QString folder = it.key().section(QLatin1Char('\n'), 0, 0);
            const QByteArray name = it.key().section(QLatin1Char('\n'), 1).toUtf8();
            File f(QDir(folder).filePath(QStringLiteral("sequences.db")), SQLITE_OPEN_READWRITE);
            // Only when nobody reserved after us: the numbers above ours belong to others.
            if (f.ok() && f.step("UPDATE seq SET next = ?2 WHERE name = ?1 AND next = ?3", name, b.next,
                                 b.end) == SQLITE_OK)
                b.end = b.next;
        }
        m_blocks.clear();
    }

private:
    void reserve(const QString& folder, const QString& name, Block& b) {
        const QByteArray n = name.toUtf8();
        File f(QDir(folder).filePath(QStringLiteral("sequences.db")),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!f.ok()) fail(QStringLiteral("Arquivo de sequências inacessível em %1").arg(folder), f.rc());
        // The synchronous setting belongs to the connection, so it must be set on each open; in
        // WAL mode FULL syncs the log at every commit.
        int rc = f.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                        "CREATE TABLE IF NOT EXISTS seq (name TEXT PRIMARY KEY, next INTEGER NOT NULL)");
        if (rc != SQLITE_OK) fail(f.error(), rc);

        qint64 start = 0;
        bool known = false;
        // Read outside the transaction, this only decides whether the declaration is needed; start
        // is read again under the write lock.
        rc = f.step("SELECT next FROM seq WHERE name = ?1", n, 0, 0, &start, &known);
        if (rc != SQLITE_OK) fail(f.error(), rc);
        qint64 seed = 0;
        if (!known) {
            // Taken over from the schema's declaration, which carries the last number drawn.
            File decl(QDir(folder).filePath(QStringLiteral("main.db")), SQLITE_OPEN_READONLY);
            bool declared = false;
            if (decl.ok())
                rc =
                    decl.step("SELECT value FROM zelta_sequences WHERE name = ?1", n, 0, 0, &seed, &declared);
            if (!decl.ok()) fail(QStringLiteral("Banco de dados inacessível em %1").arg(folder), decl.rc());
            if (rc != SQLITE_OK) fail(decl.error(), rc);
            if (!declared) fail(QStringLiteral("sequence \"%1\" does not exist").arg(name), SQLITE_ERROR);
        }

        // Takes the write lock before reading, so two processes cannot read the same next value.
        rc = f.exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) fail(f.error(), rc);
        // If another process has added the row meanwhile, its value stays. With a seed of 41 and a
        // block size of 100, the row starts at 42, becomes 142, and this block covers 42 to 141.
        rc = f.step("INSERT OR IGNORE INTO seq (name, next) VALUES (?1, ?2)", n, seed + 1);
        if (rc == SQLITE_OK) rc = f.step("SELECT next FROM seq WHERE name = ?1", n, 0, 0, &start);
        if (rc == SQLITE_OK) rc = f.step("UPDATE seq SET next = ?2 WHERE name = ?1", n, start + m_blockSize);
        if (rc == SQLITE_OK) rc = f.exec("COMMIT");
        if (rc != SQLITE_OK) {
            // The text is copied first because ROLLBACK replaces the connection's error message.
            const QString text = f.error();
            f.exec("ROLLBACK");
            fail(text, rc);
        }
        // Set only after the commit, so a failed reservation never leaves numbers to hand out.
        b.next = start;
        b.end = start + m_blockSize;
        qCDebug(lcSequences) << "reserved" << name << b.next << "to" << b.end - 1;
    }

    QMutex m_mutex;
    QHash<QString, Block> m_blocks;
    int m_blockSize = 100;
};

Allocator& allocator() {
    static Allocator a;
    return a;
}

} // namespace

qint64 nextSequenceValue(const QString& folder, const QString& name) {
    // One absolute folder and one lower-case name give one key, so different spellings share a
    // block.
    return allocator().next(QDir(folder).absolutePath(), name.trimmed().toLower());
}

void setSequenceBlockSize(int size) {
    allocator().setBlockSize(size);
}

void releaseSequenceBlocks() {
    allocator().release();
}

} // namespace pa
