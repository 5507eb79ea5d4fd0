#pragma once
// The role password a plant database keeps for the module's own connections.
#include <QSqlDatabase>
#include <QString>

namespace pa {

// A database whose role has no password yet gets `password` (kept as its SHA-256 digest), so that
// a plant installed afresh opens with its settings' role password. A password already kept is
// never replaced. Returns whether it was set; throws EDatabaseError when there is none to set.
bool installRolePassword(QSqlDatabase db, const QString& role, const QString& password);

} // namespace pa
