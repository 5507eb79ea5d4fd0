#pragma once
// Deployment settings: one INI file, path from PRODUCAO_AUTOMATIZADA_CONFIG or
// "producao_automatizada.ini" beside the host program. Secrets in it (database password, role
// password) are read here and never logged, shown or written back.
#include <QString>
#include <QVariant>

namespace pa {

namespace settings {
// Keys used across the module.
inline constexpr const char* kDbDriver = "Database/Driver"; // QSQLITE | QPSQL
inline constexpr const char* kDbName = "Database/Name";     // SQLite folder, or PostgreSQL database
inline constexpr const char* kDbHost = "Database/Host";
inline constexpr const char* kDbPort = "Database/Port";
inline constexpr const char* kDbUser = "Database/User";
inline constexpr const char* kDbPassword = "Database/Password";
inline constexpr const char* kDbRolePassword = "Database/RolePassword";
inline constexpr const char* kDbTimeZone = "Database/TimeZone";            // IANA id or offset in seconds
inline constexpr const char* kLocale = "Station/Locale";                   // default pt_BR
inline constexpr const char* kMonitorMaxLines = "Station/MonitorMaxLines"; // default 10000
inline constexpr const char* kErrorSound = "Station/ErrorSoundFile";
inline constexpr const char* kComPortMap = "Devices/ComPortPattern"; // default "/dev/ttyS{n-1}"
inline constexpr const char* kOpcLibrary = "Opc/Library";
inline constexpr const char* kTempFolder = "Station/TempFolder";  // default: system temp + module folder
inline constexpr const char* kHostProgramDir = "Host/ProgramDir"; // where host-side files live
} // namespace settings

QString settingsFilePath();
QVariant setting(const QString& key, const QVariant& defaultValue = {});
void setSetting(const QString& key, const QVariant& value); // tests and tools only
// Re-read the file (tests switch files through the environment variable).
void reloadSettings();

// The first problem of the settings file and of the values a database connection is made of, as
// one line that names the file or the key (never a secret's value); empty when there is none.
// QSettings reads some values differently from how they look (README, "Settings"): a value it
// split at commas into a list, or one that an unclosed quote ran into the next lines, is refused
// here rather than used as an empty or a wrong text.
QString settingsProblem();
// Database/Port: empty (the driver's default), a number from 1 to 65535, or one such number per
// server of Database/Host, separated by commas.
bool isValidPortSetting(const QString& value);
// Database/TimeZone: empty (the machine's zone), seconds east of UTC within 14 hours, or a zone of
// the system's time-zone database, which both Qt (SQLite's clock) and PostgreSQL read.
bool isValidTimeZoneSetting(const QString& value);

// The folder of the host program (translation file, OPC library); overridable by a setting.
QString hostProgramDir();

// True when the process runs without a display (offscreen platform / --headless).
bool isHeadless();
void setHeadless(bool on);
// Every line shown or logged by the module in headless mode goes through here (stdout).
void headlessLog(const QString& line);

} // namespace pa
