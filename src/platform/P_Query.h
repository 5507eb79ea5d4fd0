#pragma once
// TQuery: a statement on a named database, with typed parameters that keep their values
// between executions and rows fetched whole. The connection is resolved from the alias and the
// calling thread at execution time. Values always travel as bound parameters.
#include "P_Database.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace pa {

enum TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime, ftBlob };

class TParam {
public:
    QString Name;
    TFieldType DataType = ftUnknown;
    QVariant Value;

    TParam& setDataType(TFieldType t) {
        DataType = t;
        return *this;
    }
    TParam& setValue(const QVariant& v) {
        Value = v;
        return *this;
    }
    // Typed setters: set the data type and the value together.
    TParam& setAsString(const QString& v) {
        DataType = ftString;
        Value = v;
        return *this;
    }
    TParam& setAsInteger(qint64 v) {
        DataType = ftInteger;
        Value = v;
        return *this;
    }
    TParam& setAsFloat(double v) {
        DataType = ftFloat;
        Value = v;
        return *this;
    }
    TParam& setAsDate(const QDate& v) {
        DataType = ftDate;
        Value = v;
        return *this;
    }
    TParam& setAsDateTime(const QDateTime& v) {
        DataType = ftDateTime;
        Value = v;
        return *this;
    }
    TParam& setAsBlob(const QByteArray& v) {
        DataType = ftBlob;
        Value = v;
        return *this;
    }
    TParam& Clear() {
        Value = QVariant();
        return *this;
    }
    bool IsNull() const { return Value.isNull(); }
};

// A read-only view of one column of the current row.
class TField {
public:
    TField(QString name, QVariant value) : m_name(std::move(name)), m_value(std::move(value)) {}
    const QString& FieldName() const { return m_name; }
    bool IsNull() const { return m_value.isNull(); }
    QVariant AsVariant() const { return m_value; }
    QString AsString() const;
    double AsFloat() const;       // 0 when null
    qint64 AsInteger() const;     // 0 when null; rounds numeric values
    QDateTime AsDateTime() const; // invalid when null
    QDate AsDate() const { return AsDateTime().date(); }
    QByteArray AsBytes() const;

private:
    QString m_name;
    QVariant m_value;
};

class TStrings {
public:
    void Add(const QString& line) { m_lines << line; }
    void Clear() { m_lines.clear(); }
    void SetText(const QString& text) { m_lines = text.split('\n'); }
    QString Text() const { return m_lines.join('\n'); }
    int Count() const { return int(m_lines.size()); }
    const QStringList& Lines() const { return m_lines; }

private:
    QStringList m_lines;
};

class TQuery {
public:
    explicit TQuery(QString databaseName = QStringLiteral("Data_Base"));
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    QString DatabaseName;
    TStrings SQL;

    // Creates the parameter on first use; parameters not in the SQL are ignored at execution.
    TParam& ParamByName(const QString& name);
    bool HasParam(const QString& name) const;
    void ClearParams() { m_params.clear(); }

    void Open();    // runs the statement and fetches all rows; throws EDatabaseError
    void ExecSQL(); // runs a statement without a result set; throws EDatabaseError
    void Close();
    bool Active() const { return m_active; }

    void First() { m_row = 0; }
    void Next() {
        if (m_row < m_rowCount) ++m_row;
    }
    void Prior() {
        if (m_row > 0) --m_row;
    }
    void Last() { m_row = m_rowCount == 0 ? 0 : m_rowCount - 1; }
    bool Eof() const { return m_row >= m_rowCount; }
    bool Bof() const { return m_row == 0; }
    bool IsEmpty() const { return m_rowCount == 0; }
    int RecordCount() const { return m_rowCount; }
    int RecNo() const { return m_row; }
    void MoveTo(int row) { m_row = row; }

    int FieldCount() const { return int(m_fieldNames.size()); }
    const QStringList& FieldNames() const { return m_fieldNames; }
    bool FindField(const QString& name) const { return fieldIndex(name) >= 0; }
    // Case-insensitive; throws pa::Exception when the column does not exist or no row is current.
    TField FieldByName(const QString& name) const;
    TField Fields(int index) const;
    QVariant Value(int row, const QString& name) const;

    int RowsAffected() const { return m_rowsAffected; }
    // The SQL as it went to the database (dialect rendered), for diagnostics.
    QString LastRendered() const { return m_lastRendered; }

private:
    void execute(bool wantRows);
    void executeOn(QSqlDatabase& db, bool wantRows);
    int fieldIndex(const QString& name) const;

    QHash<QString, TParam> m_params; // key: upper-case name
    QStringList m_fieldNames;
    // The rows one after the other, m_fieldNames.size() values each: one allocation for a result,
    // not one per row.
    std::vector<QVariant> m_values;
    int m_rowCount = 0;
    int m_row = 0;
    bool m_active = false;
    int m_rowsAffected = 0;
    QString m_lastRendered;
};

// Statements prepared and executed by TQuery in this process (for benchmarks and diagnostics),
// transactions committed, and the time spent waiting on the database in those statements, their
// rows and the transactions' own statements (BEGIN, COMMIT, savepoints), on every thread.
struct StatementCounters {
    quint64 prepares = 0;
    quint64 executions = 0;
    quint64 commits = 0;
    quint64 databaseNanoseconds = 0;
};
StatementCounters statementCounters();
namespace detail {
// A transaction's own statement took `nanoseconds`; `commit` when it committed a transaction.
void countTransactionStatement(qint64 nanoseconds, bool commit);
} // namespace detail
// Statements are kept prepared per connection unless this is switched off (to measure the
// difference; never needed in production).
void setStatementCacheEnabled(bool enabled);

// The text form in which a date-time is stored on SQLite and bound everywhere.
QString dateTimeText(const QDateTime& dt);
QDateTime parseDateTimeText(const QString& text);

} // namespace pa
