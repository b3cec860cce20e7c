/*
 * Resolves a configured database path to a file that exists, trying the path itself and then the
 * .db twin of an .mdb name.
 */
#include "platform/data/databasefile.h"

#include <QFileInfo>

namespace platform {

QString ExistingDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (QFileInfo(path).isFile())
        return path;
    if (path.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)) {
        // chopped(4) drops the four-character extension: 'kontakte.MDB' becomes 'kontakte.db'.
        const QString twin = path.chopped(4) + QStringLiteral(".db");
        if (QFileInfo(twin).isFile())
            return twin;
    }
    return QString();
}

} // namespace platform
