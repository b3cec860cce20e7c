/*
 * Finds the PBX socket path and converts enum values to and from wire names through constant name
 * arrays. An array index is the enum value, so each array must keep its enum's order.
 */
#include "platform/telephony/pbxprotocol.h"

#include <QDir>

#include <unistd.h>

QString PbxSocketPath()
{
    // An explicit variable wins, then the runtime directory, then a per-user /tmp name.
    const QString explicitPath = qEnvironmentVariable("QUORVI_PBX_SOCKET");
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty())
        return QDir(runtimeDir).filePath(QStringLiteral("quorvi-pbx.sock"));
    // The effective uid keeps each user's socket apart.
    return QStringLiteral("/tmp/quorvi-pbx-%1.sock").arg(geteuid());
}

namespace pbxproto {

namespace {

const char *const kStateNames[] = {
    "idle", "offering", "accepted", "dialtone", "dialing", "ringback", "busy",
    "specialinfo", "connected", "proceeding", "onhold", "conferenced",
    "onholdpendconf", "onholdpendtransfer", "disconnected", "unknown",
};

const char *const kDialToneNames[] = {"normal", "special", "internal", "external", "unknown", "unavail"};

const char *const kAsyncNames[] = {"makecall", "drop", "answer", "accept", "completecall"};

const char *const kComplModeNames[] = {"campon", "callback", "intrude", "message"};

template <std::size_t N>
int IndexOf(const char *const (&names)[N], const QString &name)
{
    // An exact, case-sensitive match; -1 when no name matches.
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return int(i);
    }
    return -1;
}

template <std::size_t N>
QString NameAt(const char *const (&names)[N], int index)
{
    // An out-of-range index gives its decimal form, e.g. 20 gives "20", which the FromName
    // functions reject.
    return index >= 0 && std::size_t(index) < N ? QString::fromLatin1(names[index]) : QString::number(index);
}

} // namespace

QString CallStateName(TLineCallState state)
{
    return NameAt(kStateNames, state);
}

bool CallStateFromName(const QString &name, TLineCallState *state)
{
    const int i = IndexOf(kStateNames, name);
    if (i < 0)
        return false;
    *state = TLineCallState(i);
    return true;
}

bool DialToneModeFromName(const QString &name, int *mode)
{
    const int i = IndexOf(kDialToneNames, name);
    if (i < 0)
        return false;
    *mode = i;
    return true;
}

QString AsyncFuncName(TAsyncFunc func)
{
    return NameAt(kAsyncNames, func);
}

bool AsyncFuncFromName(const QString &name, TAsyncFunc *func)
{
    const int i = IndexOf(kAsyncNames, name);
    if (i < 0)
        return false;
    *func = TAsyncFunc(i);
    return true;
}

QString ComplModeName(TLineCallComplMode mode)
{
    return NameAt(kComplModeNames, mode);
}

} // namespace pbxproto
