#pragma once

#include "history/sqlite_connection.hpp"

namespace penwright {

// The schema version this program writes (PRAGMA user_version).
int history_schema_version();

enum class SchemaState { Current, Newer };

// Brings the database's schema up to this version's in one transaction, step by
// step from the version it has (0: a new file); Newer, with nothing written, when
// a later version of the program made it.
SqliteResult<SchemaState> bring_schema_up_to_date(SqliteConnection& connection);

}  // namespace penwright
