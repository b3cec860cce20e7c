#pragma once

class QSqlDatabase;
struct sqlite3;

namespace platform {

// The SQLite connection under an open QSQLITE connection; null for any other.
sqlite3 *SqliteHandle(const QSqlDatabase &db);

} // namespace platform
