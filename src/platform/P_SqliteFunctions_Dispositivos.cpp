#include "P_SqliteFunctions.h"

#include <sqlite3.h>

namespace pa {

void registerSqliteFunctionsDispositivos(sqlite3* /*db*/) {}

} // namespace pa
