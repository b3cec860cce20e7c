#pragma once

// Whose PBX a program talks to. Every program of a user reaches the PBX by a
// path that other users may know (/tmp/quorvi-pbx-<uid>.sock): another user
// could listen there first and hear every dialled number. A program talks
// only to a socket of its own user (or root), in folders that no one else can
// change, served by a program of its own user (or root).

#include <QList>
#include <QString>

class QLocalSocket;

namespace pbxsocket {

// What lstat says of one path on the way to the socket.
struct PathFacts {
    QString path;
    bool exists = false;
    uint owner = 0;
    uint mode = 0; // st_mode
};

enum class Fault {
    None,
    ForeignSocket, // the socket file belongs to another user
    ForeignFolder, // a folder on the way belongs to another user
    OpenFolder,    // others may write in a folder on the way, which is not sticky
    ForeignPeer,   // the program listening on the socket runs as another user
};

struct Verdict {
    Fault fault = Fault::None;
    QString where; // the socket or folder at fault
    uint owner = 0; // its owner, or the listening program's user
    bool Trusted() const { return fault == Fault::None; }
};

// The rule on facts alone: the socket (where it exists) and every folder above
// it belong to user me or to root, and no folder may be written by others
// unless it is sticky (in /tmp only a file's owner may remove or rename it).
// folders: the socket's own first, up to "/".
Verdict Judge(const PathFacts &socket, const QList<PathFacts> &folders, uint me);

// The rule for the socket at path as the file system stands now, for this
// process's user. A missing folder is no fault: nothing can be reached there.
Verdict Check(const QString &path);

// After connecting on descriptor: the program that listens must run as this
// process's user or as root.
Verdict CheckPeer(const QString &path, qintptr descriptor);

// Checks the socket at path, connects within timeoutMs and checks the program
// that listens; aborts a connection it refuses. False when refused (why says
// the fault) or when no one answered in time (why is trusted).
bool ConnectTrusted(QLocalSocket &socket, const QString &path, int timeoutMs, Verdict *why);

// Why the socket is refused, in the programs' words.
QString Describe(const Verdict &verdict);

} // namespace pbxsocket
