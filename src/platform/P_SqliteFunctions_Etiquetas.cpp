#include "P_SqliteFunctions.h"

#include <sqlite3.h>

namespace pa {

void registerSqliteFunctionsEtiquetas(sqlite3* /*db*/) {}

} // namespace pa
