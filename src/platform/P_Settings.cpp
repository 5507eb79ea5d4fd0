#include "P_Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QSettings>
#include <atomic>
#include <memory>

namespace pa {

namespace {
QMutex g_mutex;
std::unique_ptr<QSettings> g_settings;
std::atomic<int> g_headless{-1};

QSettings& ini() {
    if (!g_settings) g_settings = std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);
    return *g_settings;
}
} // namespace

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
    ini().sync();
}

void reloadSettings() {
    QMutexLocker lock(&g_mutex);
    g_settings.reset();
}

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
    if (!env.isEmpty()) return env != "0";
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

void setHeadless(bool on) {
    g_headless = on ? 1 : 0;
}

} // namespace pa
