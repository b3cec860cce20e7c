#include "tests/support/xvfbsession.h"

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfbsession {

namespace {

const char *kMarker = "QUORVI_UNDER_XVFB";

// Children of the runner die with it, so a killed test leaves no server behind.
void DieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

int Wait(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

[[noreturn]] void Fail(const char *what, pid_t server)
{
    std::fprintf(stderr, "xvfbsession: %s\n", what);
    if (server > 0) {
        ::kill(server, SIGTERM);
        Wait(server);
    }
    std::exit(1);
}

// Every tool the display tests need is installed (Xvfb, xdotool and extra).
bool ToolsPresent(const QStringList &extra)
{
    for (const QString &tool : QStringList{"Xvfb", "xdotool"} + extra)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

} // namespace

bool Active()
{
    return qEnvironmentVariableIsSet(kMarker);
}

void Reexec(int, char **argv, const QStringList &extraTools)
{
    if (Active() || !ToolsPresent(extraTools))
        return;

    // A display number drawn from a wide range, not the lowest free one: a
    // server that another test is just shutting down still holds its number's
    // sockets for a moment, and a new server on that number would lose them.
    std::string display;
    pid_t server = -1;
    std::srand(unsigned(::getpid()) ^ unsigned(::time(nullptr)));
    for (int attempt = 0; attempt < 20 && display.empty(); ++attempt) {
        const std::string number = std::to_string(100 + std::rand() % 30000);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            Fail("cannot make a pipe", -1);
        server = ::fork();
        if (server < 0)
            Fail("cannot start Xvfb", -1);
        if (server == 0) {
            DieWithParent();
            ::close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            // -noreset: the server would otherwise reset each time its last
            // client leaves, and drop a program that connects meanwhile.
            ::execlp("Xvfb", "Xvfb", (":" + number).c_str(), "-displayfd", fd.c_str(), "-noreset", "-screen", "0",
                     "1280x1024x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The server writes its display number once it accepts clients; one
        // that cannot take the number ends without a word.
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(pipeFds[0]);
        if (display.empty())
            Wait(server);
    }
    if (display.empty())
        Fail("Xvfb did not name a display", -1);

    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv(kMarker, "1", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const pid_t test = ::fork();
    if (test < 0)
        Fail("cannot run the test again", server);
    if (test == 0) {
        DieWithParent();
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    const int code = Wait(test);
    ::kill(server, SIGTERM);
    Wait(server);
    std::exit(code);
}

} // namespace xvfbsession
