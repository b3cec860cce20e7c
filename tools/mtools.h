#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// Small operations the dialing programs share. No state of their own; each
// call stands alone.
namespace Mtools {

// True when another process runs from a program file of the same name as this
// one (any folder). Blocks 500 ms.
bool IsAlreadyRunning();

// True when more than MaxCount running processes have the executable file name
// Name (exact, case-sensitive). Blocks 500 ms first.
bool ProcessCountExceeds(const QString &Name, int MaxCount);

// Clears List and adds the executable file name of every running process of
// this user (not the ended ones that wait to be reaped), in /proc order,
// duplicates included. Shows "Fehler!" and leaves List empty when the process
// list cannot be read.
void ListProcessNames(QStringList &List);

// Opens Command (a file, URL or "mailto:" address) with the desktop's handler.
// Nothing for an empty command; a failure is ignored.
void RunProgram(const QString &Command);

// Login name of the effective user; see UserNameOrUid for what a failure gives.
QString GetWindowsUserName();

// The URL RunProgram hands to the opener. An address after "mailto:" is
// outside input (contact data), so it can only ever name recipients: '?', '&',
// '#', '%' and everything else outside the address alphabet are
// percent-encoded, control characters are dropped.
QUrl CommandUrl(const QString &Command);

// Seam for tests: replaces the desktop's URL opener; an empty function
// restores it.
using UrlOpener = std::function<bool(const QUrl &)>;
void SetUrlOpener(UrlOpener opener);

namespace detail {

// ListProcessNames over another /proc (tests use a fixture folder), for the
// processes that run as user uid (effective user).
void ListProcessNamesIn(const QString &procRoot, QStringList &List, unsigned uid);

// The executable file name of the process folder procPidDir, or empty.
QString ProcessFileName(const QString &procPidDir);

// What GetWindowsUserName makes of the passwd entry: the name when it has 1 to
// 127 characters, else the decimal user id (a stable stand-in, so the per-user
// settings file never becomes a shared ".ini").
QString UserNameOrUid(const char *passwdName, unsigned uid);

} // namespace detail

} // namespace Mtools
