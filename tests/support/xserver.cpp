/*
 * Runs a private Xvfb server for tests. Start launches it with -displayfd, so it reports the
 * display number it took. On success Start stores ":N"; on failure it stores the reason in
 * m_error. Stop, which the destructor also calls, terminates the server and kills it if it
 * lingers.
 */
#include "tests/support/xserver.h"

#include <QStandardPaths>

namespace testsupport {

XServer::~XServer()
{
    Stop();
}

bool XServer::Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool XServer::Start(const QString &screen)
{
    // Xvfb writes the display number it took to standard output once it accepts clients.
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_process.errorString();
        return false;
    }
    // Waiting for a whole line waits for the display number. Each wait may last up to 10 seconds,
    // and a server that stays silent for that long is stopped.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000)) {
            m_error = QStringLiteral("Xvfb did not come up: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            Stop();
            return false;
        }
    }
    bool ok = false;
    // A line of "99" gives the display ":99". Anything that is not a number leaves ok false.
    const int number = m_process.readLine().trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb named no display");
        Stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

void XServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate sends SIGTERM. kill follows if the server has not ended within 5 seconds.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

} // namespace testsupport
