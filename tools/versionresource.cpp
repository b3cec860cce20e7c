/*
 * Keeps the version strings in one process-wide table keyed by full sub-block paths, so lookups
 * use the same path strings the version box builds. Registering any table marks the resource
 * present, and reading an absent path gives an empty string.
 */
#include "tools/versionresource.h"

#include <QHash>

namespace Mtools {

namespace {

// Filled before main runs by the generated registration, read afterwards.
QHash<QString, QString> &Strings()
{
    static QHash<QString, QString> strings;
    return strings;
}

bool &Present()
{
    static bool present = false;
    return present;
}

// "040704E4" and "FileVersion" give "StringFileInfo\040704E4\FileVersion".
QString SubBlock(const QString &translation, const QString &key)
{
    return QStringLiteral("StringFileInfo\\") + translation + QLatin1Char('\\') + key;
}

} // namespace

void RegisterVersionStringTable(const QString &translation, const QString &fileVersion,
                                const QString &fileDescription, const QString &legalCopyright)
{
    // A second call for the same translation replaces its three values.
    Present() = true;
    Strings().insert(SubBlock(translation, QStringLiteral("FileVersion")), fileVersion);
    Strings().insert(SubBlock(translation, QStringLiteral("FileDescription")), fileDescription);
    Strings().insert(SubBlock(translation, QStringLiteral("LegalCopyright")), legalCopyright);
}

bool HasVersionResource()
{
    return Present();
}

QString VersionQueryValue(const QString &subBlock)
{
    return Strings().value(subBlock);
}

} // namespace Mtools
