#pragma once

// A real pbxsim process on a private socket for one test, and its control
// command. Sets QUORVI_PBX_SOCKET for the test process, so the telephony
// components and programs started from the test reach this PBX.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// What a test asks of a simulated PBX, whether it runs as a process or on a
// thread of the test: control commands on its socket, and what follows from
// their answers.
class PbxControl {
public:
    virtual ~PbxControl() = default;
    virtual QString SocketPath() const = 0;

    // Sends a control command ({"offer", "0", "0511"}); the PBX's answer, which
    // holds "ok": true on success or "error".
    QJsonObject Control(const QStringList &args) const;
    // The journal's entries, oldest first.
    QJsonArray Journal() const;
    // The journal's entries of one request, in order.
    QList<QJsonObject> Requests(const QString &op) const;
    // The calls that one request was made on, in order.
    QList<int> RequestedCalls(const QString &op) const;
    // The calls that exist now.
    QJsonArray Calls() const;
    // The id of the newest call the PBX knows, -1 without one.
    int NewestCall() const;
    // The call id of an offered call; a refused offer throws std::runtime_error
    // with the PBX's answer, which fails the test.
    int Offer(int line, const QString &caller) const;
};

// A real pbxsim process on a private socket.
class PbxSim : public PbxControl {
public:
    // config: the JSON configuration, or empty for the built-in lines. Throws
    // std::runtime_error when it cannot make its private folder.
    explicit PbxSim(const QByteArray &config = QByteArray());
    ~PbxSim();

    // The configuration of the next Start(), in place of the one given before.
    void SetConfig(const QByteArray &config) { m_config = config; }
    // Starts "pbxsim serve" and waits until it listens; false on failure
    // (the reason in Error()), which the test must check.
    [[nodiscard]] bool Start();
    // The next Start gives the process these limits of file descriptors.
    void LimitDescriptors(int soft, int hard);
    // What the process wrote on stderr so far.
    QString StandardError();
    // Ends the process at once, as a crash would.
    void Kill();
    // Asks it to stop and waits.
    void Stop();
    // Freezes the process (SIGSTOP): its socket still takes connections and
    // requests, nothing is answered. Resume() lets it go on (SIGCONT).
    bool Pause();
    bool Resume();
    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }

    QString SocketPath() const override;
    QString Error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QByteArray m_config;
    QProcess m_process;
    QString m_error;
    QByteArray m_stderr;
};

} // namespace testsupport
