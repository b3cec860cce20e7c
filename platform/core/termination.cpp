/*
 * Turns SIGTERM and SIGINT into a call from the event loop: the handler writes one byte to a
 * socket pair, a QSocketNotifier on the other end wakes the loop, and its slot drains the byte and
 * runs the action. The pair is created on the first call and used by later ones.
 */
#include "platform/core/termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // write may be called from a signal handler; its result is ignored because the handler could
    // do nothing about a failure.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void OnTerminationSignals(QObject *context, std::function<void()> action)
{
    // If the pair cannot be made, no handler is installed and both signals keep their default
    // action.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [action = std::move(action)](QSocketDescriptor socket) {
                         char byte;
                         [[maybe_unused]] const auto got = ::read(int(socket), &byte, 1);
                         action();
                     });
    struct sigaction handler = {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    handler.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &handler, nullptr);
    sigaction(SIGINT, &handler, nullptr);
}

} // namespace platform
