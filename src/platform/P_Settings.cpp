/*
 * Reads, writes and checks the station's INI settings, and decides whether the process runs
 * without a display. Settings access goes through one QSettings object, created on first use and
 * guarded by a mutex; a new path in the environment takes effect only after reloadSettings drops
 * that object. settingsProblem checks the file on disk first, then the parsed values, and returns
 * the first problem as text. The headless state is kept apart from the INI file: an explicit
 * choice wins over the environment variable, which wins over the Qt platform name.
 */
#include "P_Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTimeZone>
#include <atomic>
#include <memory>

namespace pa {

namespace {
// Guards both the pointer below and the object it owns. It is not recursive, so code that holds it
// must use ini() directly and never call setting() or setSetting().
QMutex g_mutex;
std::unique_ptr<QSettings> g_settings;
// -1 means nobody has chosen yet; 0 and 1 are an explicit choice made through setHeadless. Being
// atomic, it needs no lock.
std::atomic<int> g_headless{-1};
// A settings file holds a few dozen lines.
constexpr qint64 kTamanhoMaximoConfiguracao = 1024 * 1024;

// The caller must hold g_mutex, and must not keep the reference after releasing it, because
// reloadSettings destroys the object.
QSettings& ini() {
    if (!g_settings) g_settings = std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);
    return *g_settings;
}
} // namespace

// An empty variable counts as unset. The application folder is known only once an application
// object exists, so before that the current folder is used.
QString settingsFilePath() {
    const QByteArray env = qgetenv("PRODUCAO_AUTOMATIZADA_CONFIG");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(dir).filePath(QStringLiteral("producao_automatizada.ini"));
}

QVariant setting(const QString& key, const QVariant& defaultValue) {
    QMutexLocker lock(&g_mutex);
    return ini().value(key, defaultValue);
}

void setSetting(const QString& key, const QVariant& value) {
    QMutexLocker lock(&g_mutex);
    ini().setValue(key, value);
    // Writes the change to disk at once; otherwise QSettings would leave it for the event loop or
    // its destructor.
    ini().sync();
}

void reloadSettings() {
    QMutexLocker lock(&g_mutex);
    // The next ini() call asks settingsFilePath() again, which is how a changed environment
    // variable comes into force.
    g_settings.reset();
}

bool isValidPortSetting(const QString& value) {
    if (value.trimmed().isEmpty()) return true;
    // split keeps empty items and toInt fails on them, so "5432,,5433" and a trailing comma are
    // refused, while "5432, 5433" passes because each item is trimmed.
    for (const QString& item : value.split(QLatin1Char(','))) {
        bool ok = false;
        const int port = item.trimmed().toInt(&ok);
        if (!ok || port < 1 || port > 65535) return false;
    }
    return true;
}

bool isValidTimeZoneSetting(const QString& value) {
    const QString zone = value.trimmed();
    if (zone.isEmpty()) return true;
    // Six digits at most, so the toInt below cannot overflow.
    static const QRegularExpression offset(QStringLiteral("^[+-]?\\d{1,6}$"));
    if (offset.match(zone).hasMatch()) {
        const int seconds = zone.toInt();
        // PostgreSQL takes a session zone in whole minutes only (it refuses the connection's set-up
        // otherwise), and SQLite's clock must agree with it.
        return seconds >= QTimeZone::MinUtcOffsetSecs && seconds <= QTimeZone::MaxUtcOffsetSecs &&
               seconds % 60 == 0;
    }
    // Only names of the zone database: Qt also takes names such as "UTC+03:00" that PostgreSQL
    // reads as POSIX zones, three hours the other way.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$"));
    // The pattern admits neither a dot nor a leading slash, so the path built below stays under
    // the zone folder.
    if (!name.match(zone).hasMatch()) return false;
    QStringList folders{QStringLiteral("/usr/share/zoneinfo"), QStringLiteral("/usr/lib/zoneinfo"),
                        QStringLiteral("/usr/share/lib/zoneinfo")};
    if (!qEnvironmentVariableIsEmpty("TZDIR")) folders.prepend(qEnvironmentVariable("TZDIR"));
    for (const QString& folder : std::as_const(folders)) {
        QFile file(QDir(folder).filePath(zone));
        // Compiled zone files begin with "TZif"; this turns away directories and text tables kept
        // in the same folders. Qt must then know the zone as well.
        if (file.open(QIODevice::ReadOnly) && file.read(4) == "TZif")
            return QTimeZone(zone.toUtf8()).isValid();
    }
    return false;
}

QString settingsProblem() {
    const QString path = QFileInfo(settingsFilePath()).absoluteFilePath();
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("arquivo de configuração não encontrado: %1").arg(path);
    if (info.isDir()) return QStringLiteral("%1: é uma pasta, não um arquivo de configuração").arg(path);
    // A pipe would hang the read and a device would never end it: only a regular file (a link to
    // one is fine) of a settings file's size is read.
    if (!info.isFile())
        return QStringLiteral("%1: não é um arquivo comum (pipe, dispositivo ou soquete)").arg(path);
    // Bounds the readAll below, which loads the whole file into memory.
    if (info.size() > kTamanhoMaximoConfiguracao)
        return QStringLiteral("%1: grande demais para um arquivo de configuração (%2 bytes; no máximo %3)")
            .arg(path)
            .arg(info.size())
            .arg(kTamanhoMaximoConfiguracao);
    {
        // The block closes this handle before QSettings opens the same file.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("%1: o arquivo de configuração não pode ser lido (%2)")
                .arg(path, file.errorString());
        if (file.readAll().contains('\0'))
            return QStringLiteral("%1: não é um arquivo de configuração (conteúdo binário)").arg(path);
    }
    // Taken only now, since the disk checks above touch no shared state. From here on values are
    // read through `s`, as setting() would lock again.
    QMutexLocker lock(&g_mutex);
    QSettings& s = ini();
    const QStringList keys = s.allKeys(); // reads the file: status() tells how that went
    if (s.status() != QSettings::NoError)
        return QStringLiteral("%1: não é um arquivo de configuração no formato INI").arg(path);
    for (const QString& key : keys) {
        const QVariant v = s.value(key);
        // An unquoted 5432,5433 arrives as a list, whose toString() is empty; in quotes it stays
        // one text that isValidPortSetting can split.
        if (v.typeId() == QMetaType::QStringList)
            return QStringLiteral(
                       "%1 em %2: o valor tem vírgula e foi lido como lista; escreva-o entre aspas")
                .arg(key, path);
        if (v.toString().contains(QLatin1Char('\n')) || v.toString().contains(QLatin1Char('\r')))
            return QStringLiteral("%1 em %2: o valor continua nas linhas seguintes (aspas sem fechar?)")
                .arg(key, path);
    }
    // A missing key means QSQLITE. The comparison is case-sensitive, so "qsqlite" is refused.
    const QString driver = s.value(QLatin1String(settings::kDbDriver), QStringLiteral("QSQLITE")).toString();
    if (driver != QLatin1String("QSQLITE") && driver != QLatin1String("QPSQL"))
        return QStringLiteral("Database/Driver deve ser QSQLITE ou QPSQL (lido: \"%1\" em %2)")
            .arg(driver, path);
    if (s.value(QLatin1String(settings::kDbName)).toString().trimmed().isEmpty())
        return QStringLiteral("Database/Name não configurado em %1").arg(path);
    const QString port = s.value(QLatin1String(settings::kDbPort)).toString();
    if (!isValidPortSetting(port))
        return QStringLiteral("Database/Port inválido em %1: \"%2\" (um número de 1 a 65535, ou um por "
                              "servidor separados por vírgula)")
            .arg(path, port);
    const QString zone = s.value(QLatin1String(settings::kDbTimeZone)).toString();
    bool emSegundos = false;
    const int segundos = zone.trimmed().toInt(&emSegundos);
    // Tested before the general check to give a more precise message: -10830 leaves a remainder of
    // -30 and is reported here, while an offset beyond the range falls through to the next check.
    if (emSegundos && segundos % 60 != 0 && qAbs(segundos) <= QTimeZone::MaxUtcOffsetSecs)
        return QStringLiteral("Database/TimeZone inválido em %1: \"%2\" segundos não são minutos inteiros "
                              "(use um múltiplo de 60, como -10800)")
            .arg(path, zone);
    if (!isValidTimeZoneSetting(zone))
        return QStringLiteral("Database/TimeZone inválido em %1: \"%2\" (um fuso como America/Sao_Paulo, ou "
                              "segundos a leste de UTC, como -10800)")
            .arg(path, zone);
    return {};
}

// Goes through setting(), so it must not be called with g_mutex held.
QString hostProgramDir() {
    const QString configured = setting(settings::kHostProgramDir).toString();
    if (!configured.isEmpty()) return configured;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

bool isHeadless() {
    const int h = g_headless.load();
    if (h >= 0) return h == 1;
    // The host's --headless sets this; "0" forces real boxes even on the offscreen platform.
    const QByteArray env = qgetenv("PRODUCAO_AUTOMATIZADA_HEADLESS");
    // Any non-empty text other than exactly "0" means headless.
    if (!env.isEmpty()) return env != "0";
    // Asked afresh on each call rather than stored, because the platform name is known only after
    // the GUI application has been created.
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

void setHeadless(bool on) {
    g_headless = on ? 1 : 0;
}

} // namespace pa
