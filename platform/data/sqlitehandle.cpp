/*
 * Gets the raw sqlite3 pointer Qt's driver exposes as a QVariant, only for an open connection
 * whose handle has that type.
 */
#include "platform/data/sqlitehandle.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace platform {

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

} // namespace platform
