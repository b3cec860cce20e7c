#pragma once

#include <QString>

namespace platform {

// The contact database file that a configured path names: the path itself,
// else, for an ".mdb" name, the SQLite file of the same name with ".db" that
// stands in for the Access file. Empty when neither exists.
QString ExistingDatabaseFile(const QString &path);

} // namespace platform
