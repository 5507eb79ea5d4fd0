#include "P_Query.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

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
    m_rows.clear();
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

void TQuery::execute(bool wantRows) {
    Close();
    TDatabase* database = findDatabase(DatabaseName);
    if (!database)
        throw EDatabaseError(QStringLiteral("Banco de dados '%1' não encontrado").arg(DatabaseName));
    QSqlDatabase db = database->connection();
    const Dialect d = dialectOf(db);
    m_lastRendered = renderSql(SQL.Text(), d);
    QString positional;
    const QStringList names = parseParameters(m_lastRendered, &positional);

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // Statements without parameters run unprepared: PostgreSQL cannot prepare DDL.
    bool ok = false;
    if (names.isEmpty()) {
        ok = q.exec(positional);
    } else {
        if (!q.prepare(positional)) {
            const QSqlError e = q.lastError();
            throw EDatabaseError(e.databaseText().trimmed().isEmpty() ? e.text()
                                                                      : e.databaseText().trimmed());
        }
        for (const QString& n : names) {
            auto it = m_params.constFind(n.toUpper());
            if (it == m_params.constEnd())
                throw EDatabaseError(QStringLiteral("Parâmetro '%1' sem valor").arg(n));
            q.addBindValue(bindValue(it.value()));
        }
        ok = q.exec();
    }
    if (!ok) {
        const QSqlError e = q.lastError();
        const QString msg = e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed();
        qCDebug(lcQuery) << "failed:" << msg;
        throw EDatabaseError(msg);
    }
    m_rowsAffected = q.numRowsAffected();
    if (wantRows && q.isSelect()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            m_fieldNames << rec.fieldName(i);
        while (q.next()) {
            QVector<QVariant> row(rec.count());
            for (int i = 0; i < rec.count(); ++i)
                row[i] = q.value(i);
            m_rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) throw EDatabaseError(q.lastError().text());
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
    if (m_row < 0 || m_row >= int(m_rows.size())) return TField(m_fieldNames[i], QVariant());
    return TField(m_fieldNames[i], m_rows[m_row][i]);
}

TField TQuery::Fields(int index) const {
    if (index < 0 || index >= m_fieldNames.size())
        throw Exception(QStringLiteral("Campo %1 inexistente").arg(index));
    if (m_row < 0 || m_row >= int(m_rows.size())) return TField(m_fieldNames[index], QVariant());
    return TField(m_fieldNames[index], m_rows[m_row][index]);
}

QVariant TQuery::Value(int row, const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0 || row < 0 || row >= int(m_rows.size())) return {};
    return m_rows[row][i];
}

} // namespace pa
