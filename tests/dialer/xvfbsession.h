#pragma once

#include <QStringList>

// Tests of real windows start themselves again under xvfb-run, so that they and
// the programs they start share a private X display.
namespace xvfbsession {

// True inside the private display.
bool Active();
// Every tool the display tests need is installed (xvfb-run, Xvfb, xdotool and extra).
bool ToolsPresent(const QStringList &extra = {});
// Replaces the process by itself under xvfb-run with QT_QPA_PLATFORM=xcb;
// returns only when that cannot be done (the tests then skip).
void Reexec(int argc, char **argv, const QStringList &extraTools = {});

} // namespace xvfbsession
