#include "tools/mtools.h"

#include "platform/core/messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <cstring>

namespace Mtools {

namespace {

UrlOpener &Opener()
{
    static UrlOpener opener;
    return opener;
}

QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);
}

QString LinkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer))
        return QString();
    return QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
}

QString BaseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsProcessFolder(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Whether the process folder procPidDir is a process of user uid that has not
// ended; a folder without a status file counts.
bool IsRunningProcessOf(const QString &procPidDir, unsigned uid)
{
    const QByteArray status = ReadSmallFile(procPidDir + QStringLiteral("/status"));
    // Without a status there is nothing to tell it by: it counts.
    if (status.isEmpty())
        return true;
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("State:")) {
            // An ended process that its parent has not reaped yet still has
            // its name, but no longer runs.
            const QByteArray state = line.mid(6).trimmed();
            if (state.startsWith('Z') || state.startsWith('X'))
                return false;
        } else if (line.startsWith("Uid:")) {
            // Real, effective, saved and file-system user; the effective one
            // is the user the process acts as.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            if (ids.size() < 2 || ids[1].toUInt(&ok) != uid || !ok)
                return false;
        }
    }
    return true;
}

QUrl MailtoUrl(const QString &address)
{
    // Control characters can never be part of an address, and a line break
    // must not reach a mail program that might take it into a header.
    QString clean;
    clean.reserve(address.size());
    for (const QChar c : address) {
        if (c.category() != QChar::Other_Control)
            clean += c;
    }
    clean = clean.trimmed();
    // Only the characters of addresses and recipient lists stay as they are;
    // '?', '&', '#' and '%' among the rest become literal parts of the address.
    const QByteArray encoded = QUrl::toPercentEncoding(clean, QByteArrayLiteral("@!$'()*+,;=:"));
    return QUrl::fromEncoded(QByteArrayLiteral("mailto:") + encoded, QUrl::StrictMode);
}

} // namespace

namespace detail {

// The exe link names the program file itself, as the Windows process list
// does; the kernel marks a file replaced since the start with " (deleted)",
// which is no part of its name. The link is readable only for our own
// processes; for others (and kernel threads) fall back to comm, which the
// kernel sets from the executed file's name but cuts at 15 characters. The
// first word of cmdline gives the full name when it agrees with comm; a
// process can rewrite cmdline at will, so it is not trusted alone.
QString ProcessFileName(const QString &procPidDir)
{
    QString exe = LinkTarget(procPidDir + QStringLiteral("/exe"));
    const QLatin1String deleted(" (deleted)");
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    if (!exe.isEmpty())
        return BaseName(exe);

    QByteArray comm = ReadSmallFile(procPidDir + QStringLiteral("/comm"));
    if (comm.endsWith('\n'))
        comm.chop(1);
    const QString commName = QFile::decodeName(comm);

    const QByteArray cmdline = ReadSmallFile(procPidDir + QStringLiteral("/cmdline"));
    const QString argv0 = BaseName(QFile::decodeName(QByteArray(cmdline.constData())));
    if (!commName.isEmpty() && argv0.startsWith(commName))
        return argv0;
    return commName;
}

void ListProcessNamesIn(const QString &procRoot, QStringList &List, unsigned uid)
{
    List.clear();
    // Unsorted keeps the order the system delivers.
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (!IsProcessFolder(entry))
            continue;
        // Several people may work on one machine at once: only what runs for
        // this user counts, as each user's desktop session is its own.
        const QString folder = procRoot + QLatin1Char('/') + entry;
        if (!IsRunningProcessOf(folder, uid))
            continue;
        // A process that ended meanwhile leaves nothing to read; skip it.
        const QString name = ProcessFileName(folder);
        if (!name.isEmpty())
            List << name;
    }
    if (List.isEmpty())
        platform::ShowMessage(QStringLiteral("Fehler!"));
}

QString UserNameOrUid(const char *passwdName, unsigned uid)
{
    // The name buffer holds 127 characters and the NUL.
    const size_t length = passwdName ? std::strlen(passwdName) : 0;
    if (length == 0 || length > 127)
        return QString::number(uid);
    return QString::fromLocal8Bit(passwdName);
}

} // namespace detail

bool IsAlreadyRunning()
{
    // Named the way the process list names every process, so we find ourselves.
    const QString ownName = detail::ProcessFileName(QStringLiteral("/proc/self"));
    return ProcessCountExceeds(ownName, 1);
}

bool ProcessCountExceeds(const QString &Name, int MaxCount)
{
    QThread::msleep(500);
    QStringList names;
    ListProcessNames(names);
    return names.count(Name) > MaxCount;
}

void ListProcessNames(QStringList &List)
{
    detail::ListProcessNamesIn(QStringLiteral("/proc"), List, ::geteuid());
}

QUrl CommandUrl(const QString &Command)
{
    const QLatin1String mailto("mailto:");
    if (Command.startsWith(mailto, Qt::CaseInsensitive))
        return MailtoUrl(Command.mid(mailto.size()));
    const QUrl url(Command, QUrl::TolerantMode);
    // A one-letter scheme is a Windows drive, not a URL.
    if (url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(QDir::fromNativeSeparators(Command));
}

void SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

void RunProgram(const QString &Command)
{
    if (Command.isEmpty())
        return;
    const QUrl url = CommandUrl(Command);
    // As the shell's "open": no message when nothing handles the command.
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

QString GetWindowsUserName()
{
    const uid_t uid = ::geteuid();
    const passwd *entry = ::getpwuid(uid);
    return detail::UserNameOrUid(entry ? entry->pw_name : nullptr, uid);
}

} // namespace Mtools
