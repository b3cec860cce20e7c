#pragma once

#include <QString>

namespace platform {

// Folder of the running program's own file, with a trailing '/'.
// Settings files live there, whatever the working folder is.
QString ProgramFolder();

// Full path of the running program's own file.
QString ProgramFilePath();

// Joins a path read from a setting to a folder; '\' as written on Windows becomes '/'.
QString JoinSettingPath(const QString &folder, const QString &relative);

// A file named in a setting: '\' as written on Windows becomes '/', an absolute
// path stands as it is and a relative one counts from folder, never from the
// working folder. An empty value stays empty.
QString SettingFilePath(const QString &folder, const QString &value);

} // namespace platform
