#pragma once

#include <QObject>
#include <functional>

namespace platform {

// Runs action on the main thread when the process gets SIGTERM or SIGINT
// (log-out, shutdown, Ctrl+C), instead of dying on the spot. The signal only
// writes a byte into a pipe; the action runs from the event loop. One action
// per process; context owns the watcher.
void OnTerminationSignals(QObject *context, std::function<void()> action);

} // namespace platform
