/*
 * Finds the running program's own file and folder through the Linux /proc link, and turns file
 * names written in settings into paths, accepting Windows backslashes and counting relative ones
 * from a given folder.
 */
#include "platform/core/programfolder.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString ProgramFilePath()
{
    // /proc/self/exe names the file even when argv[0] is relative or the
    // program was started through a link.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Empty when the link cannot be read as a link, e.g. where /proc is absent.
    return exe;
}

QString ProgramFolder()
{
    QString folder = QFileInfo(ProgramFilePath()).absolutePath();
    // The trailing '/' lets callers append a file name directly.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString JoinSettingPath(const QString &folder, const QString &relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base = folder;
    // An empty folder adds no '/', so the relative path comes back alone instead of becoming a
    // path from the root.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + rel;
}

QString SettingFilePath(const QString &folder, const QString &value)
{
    if (value.isEmpty())
        return value;
    const QString path = QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The relative check runs after the conversion, so 'conf\a.ini' becomes 'conf/a.ini' and is
    // joined to the folder.
    return QFileInfo(path).isRelative() ? JoinSettingPath(folder, path) : path;
}

} // namespace platform
