#pragma once

#include <QStringList>

// Tests of real windows run on an X server of their own: the test binary
// starts Xvfb on a display number drawn from a wide range (another number when
// it is taken), waits until the server names it (-displayfd), and runs itself
// again on it, so that it and the programs it starts share that display
// and no two tests ever meet on one.
namespace xvfbsession {

// True inside the private display.
bool Active();
// Runs this test binary again on a private X display with QT_QPA_PLATFORM=xcb
// and ends with its exit code; returns only when a tool is missing, and the
// display tests then fail, naming what they need. A server that does not come
// up ends the binary with a failure.
void Reexec(int argc, char **argv, const QStringList &extraTools = {});

} // namespace xvfbsession

// main() of a test binary without widgets of its own whose programs run on
// the private display, as QTEST_GUILESS_MAIN is for others.
#define XVFBSESSION_GUILESS_MAIN(TestObject)                                                                       \
    int main(int argc, char **argv)                                                                                \
    {                                                                                                              \
        xvfbsession::Reexec(argc, argv);                                                                           \
        QCoreApplication app(argc, argv);                                                                          \
        TestObject test;                                                                                           \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
