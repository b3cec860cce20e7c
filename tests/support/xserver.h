#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// A private X server (Xvfb) for one test, on a display number that the server
// picks itself (-displayfd), so tests running at once never share or race for one.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb with one screen of the given size; false on failure (the
    // reason in Error()).
    bool Start(const QString &screen = QStringLiteral("1280x1024x24"));
    void Stop();

    // ":N" once started.
    QString Display() const { return m_display; }
    QString Error() const { return m_error; }

    // Xvfb is installed.
    static bool Available();

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};

} // namespace testsupport
