#pragma once

#include <QString>

// The program's version resource: string tables per translation ("040704E4"
// is German, Windows-1252), each holding FileVersion, FileDescription and
// LegalCopyright. A program gets one through the CMake function
// quorvi_version_resource, whose generated source registers it at start.
namespace Mtools {

void RegisterVersionStringTable(const QString &translation, const QString &fileVersion,
                                const QString &fileDescription, const QString &legalCopyright);

bool HasVersionResource();

// Value under a sub-block path such as "StringFileInfo\040704E4\FileVersion";
// empty when the resource lacks it.
QString VersionQueryValue(const QString &subBlock);

} // namespace Mtools
