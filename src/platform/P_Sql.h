#pragma once
// Portable SQL with a few escapes that each dialect renders:
//   {SYSDATE}                 the database clock, to the second
//   {USER}                    the session's database user (upper case)
//   {NEXTVAL schema.seq}      next value of a sequence
//   {FN schema.pkg.func}      a host package function ("()" is added where the dialect needs it)
//   {CALL schema.pkg.proc(a)} a host procedure, as a whole statement
//   {BLOB}                    the binary column type (schema files)
//   {SEQUENCE schema.seq}     a sequence declaration, as a whole statement (schema files)
// Escapes inside quoted literals and comments are left alone.
#include <QString>
#include <QStringList>

namespace pa {

enum class Dialect { SQLite, PostgreSQL, Oracle };

QString dialectName(Dialect d);

// Renders the escapes of `sql` for `d`. Throws pa::Exception on an unknown or malformed escape.
QString renderSql(const QString& sql, Dialect d);

// How a host routine is named in a dialect that has no packages: "zelta.pkg_x.f" becomes
// "zelta.pkg_x__f" on PostgreSQL and "zelta__pkg_x__f" on SQLite (lower case).
QString routineName(const QString& qualified, Dialect d);

// True when `name` is a plain (optionally schema-qualified) SQL identifier, safe to splice.
bool isSqlIdentifier(const QString& name, int maxParts = 2);

// Named parameters of a statement (":name"), in order of appearance, skipping literals, comments
// and PostgreSQL "::" casts. `positional` receives the text with each parameter replaced by "?".
QStringList parseParameters(const QString& sql, QString* positional = nullptr);

// Splits a script into statements at ";" ending a line, keeping $$-quoted bodies whole.
QStringList splitScript(const QString& script);

} // namespace pa
