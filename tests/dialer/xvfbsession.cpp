/*
 * Restarts the test process under xvfb-run with the xcb platform when all needed tools are found;
 * an environment marker tells the restarted process it is already inside, so it never restarts
 * again.
 */
#include "tests/dialer/xvfbsession.h"

#include <QStandardPaths>

#include <unistd.h>
#include <vector>

namespace xvfbsession {

namespace {
const char *kMarker = "QUORVI_UNDER_XVFB";
}

bool Active()
{
    return qEnvironmentVariableIsSet(kMarker);
}

bool ToolsPresent(const QStringList &extra)
{
    for (const QString &tool : QStringList{"xvfb-run", "Xvfb", "xdotool"} + extra)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

void Reexec(int argc, char **argv, const QStringList &extraTools)
{
    if (Active() || !ToolsPresent(extraTools))
        return;
    qputenv(kMarker, "1");
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>("-screen 0 1280x1024x24")};
    // Passing argv[0] too makes xvfb-run start this same program with its own arguments.
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    // execvp needs a null-terminated argument array.
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    // execvp returns only on failure, so the marker is cleared and the offscreen platform is used.
    qunsetenv(kMarker);
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace xvfbsession
