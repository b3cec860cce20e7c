#pragma once

class QWidget;

namespace dialer {

// SIGTERM and SIGINT (log-out, shutdown, Ctrl+C in a terminal) close the form
// as the user's close does, so its place and line are stored and the line is
// shut down before the program ends.
void CloseOnTerminationSignals(QWidget *form);

} // namespace dialer
