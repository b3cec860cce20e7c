/*
 * Decides whether the PBX socket at a path may be used by this process. Check gathers lstat facts
 * for the socket and for each folder from its canonical parent up to "/", and Judge applies the
 * owner and write rules to those facts. CheckPeer asks the kernel which user runs the program at
 * the other end. ConnectTrusted runs the path check, connects and then runs the peer check, and
 * Describe turns a refusal into text.
 */
#include "platform/telephony/pbxsocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pbxsocket {

namespace {

// Root (UID 0) counts as the process's own user, so a root-owned /tmp or socket passes.
bool Ours(uint owner, uint me)
{
    return owner == me || owner == 0;
}

PathFacts Facts(const QString &path)
{
    PathFacts facts;
    facts.path = path;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is judged by its own owner; when lstat
    // fails, the facts say the path does not exist.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        facts.exists = true;
        facts.owner = st.st_uid;
        facts.mode = st.st_mode;
    }
    return facts;
}

} // namespace

Verdict Judge(const PathFacts &socket, const QList<PathFacts> &folders, uint me)
{
    if (socket.exists && !Ours(socket.owner, me))
        return {Fault::ForeignSocket, socket.path, socket.owner};
    for (const PathFacts &folder : folders) {
        if (!folder.exists)
            continue;
        if (!Ours(folder.owner, me))
            return {Fault::ForeignFolder, folder.path, folder.owner};
        // Write access for group or others is allowed only with the sticky bit: /tmp at mode 1777
        // passes, but a folder at 0777 or 0775 is refused.
        if ((folder.mode & (S_IWGRP | S_IWOTH)) && !(folder.mode & S_ISVTX))
            return {Fault::OpenFolder, folder.path, folder.owner};
    }
    return {};
}

Verdict Check(const QString &path)
{
    const QFileInfo info(path);
    // The folders as they really are: a link on the way is judged by where it leads.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    QList<PathFacts> folders;
    // Walks upward by parent path, for example /run/user/1000, /run/user, /run and then /. The
    // parent of "/" is "/" itself, so the test below is what ends the loop.
    for (QString at = folder;; at = QFileInfo(at).path()) {
        folders << Facts(at);
        if (at == QLatin1String("/") || at.isEmpty())
            break;
    }
    return Judge(Facts(QDir(folder).filePath(info.fileName())), folders, ::geteuid());
}

Verdict CheckPeer(const QString &path, qintptr descriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    // When the kernel cannot give the peer's credentials, the connection is refused and uint(-1)
    // is reported as the owner.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return {Fault::ForeignPeer, path, uint(-1)};
    if (!Ours(peer.uid, ::geteuid()))
        return {Fault::ForeignPeer, path, peer.uid};
    return {};
}

bool ConnectTrusted(QLocalSocket &socket, const QString &path, int timeoutMs, Verdict *why)
{
    *why = Check(path);
    if (!why->Trusted())
        return false;
    socket.connectToServer(path);
    // After a timeout, why still holds the trusted path verdict, so the caller can tell a server
    // that is absent from one that was refused.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    *why = CheckPeer(path, socket.socketDescriptor());
    if (!why->Trusted()) {
        socket.abort();
        return false;
    }
    return true;
}

QString Describe(const Verdict &verdict)
{
    switch (verdict.fault) {
    case Fault::None:
        return QString();
    case Fault::ForeignSocket:
        return QStringLiteral("PBX-Socket '%1' gehört einem anderen Benutzer (UID %2) und wird nicht benutzt")
            .arg(verdict.where)
            .arg(verdict.owner);
    case Fault::ForeignFolder:
        return QStringLiteral("Ordner '%1' gehört einem anderen Benutzer (UID %2); der PBX-Socket darin wird nicht benutzt")
            .arg(verdict.where)
            .arg(verdict.owner);
    case Fault::OpenFolder:
        return QStringLiteral("In den Ordner '%1' dürfen andere Benutzer schreiben; der PBX-Socket darin wird nicht benutzt")
            .arg(verdict.where);
    case Fault::ForeignPeer:
        return QStringLiteral("Am PBX-Socket '%1' wartet ein Programm eines anderen Benutzers (UID %2); es wird nicht benutzt")
            .arg(verdict.where)
            .arg(verdict.owner);
    }
    return QString();
}

} // namespace pbxsocket
