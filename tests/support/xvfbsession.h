#pragma once

#include <QStringList>

// Tests of real windows run on an X server of their own: the test binary
// starts Xvfb, which picks a free display and names it (-displayfd), and runs
// itself again on it, so that it and the programs it starts share that display
// and no two tests ever meet on one.
namespace xvfbsession {

// True inside the private display.
bool Active();
// Runs this test binary again on a private X display with QT_QPA_PLATFORM=xcb
// and ends with its exit code; returns only when a tool is missing (the tests
// then skip). A server that does not come up ends the binary with a failure.
void Reexec(int argc, char **argv, const QStringList &extraTools = {});

} // namespace xvfbsession
