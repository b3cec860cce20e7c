/*
 * Turns a pbxsocket verdict into the sentence pbxsim gives for refusing a socket, one case per
 * fault, filling in the owner's uid and the folder where the fault carries them.
 */
#include "pbxsim/socketrefusal.h"

namespace pbxsim {

QString SocketRefusal(const pbxsocket::Verdict &verdict)
{
    using pbxsocket::Fault;
    switch (verdict.fault) {
    case Fault::None:
        return QString();
    case Fault::ForeignSocket:
        return QStringLiteral("the socket belongs to another user (uid %1)").arg(verdict.owner);
    case Fault::ForeignFolder:
        return QStringLiteral("the folder %1 belongs to another user (uid %2)").arg(verdict.where).arg(verdict.owner);
    case Fault::OpenFolder:
        return QStringLiteral("other users may write in the folder %1, which is not sticky").arg(verdict.where);
    case Fault::ForeignPeer:
        return QStringLiteral("the program listening there runs as another user (uid %1)").arg(verdict.owner);
    }
    // Reached only for a fault value none of the cases names; it then reads as no refusal.
    return QString();
}

} // namespace pbxsim
