/*
 * Runs a real pbxsim process for one test and talks to it over its control socket. PbxSim's
 * constructor makes a private temporary folder and points QUORVI_PBX_SOCKET at a socket inside it.
 * Start then writes the optional configuration there, launches "pbxsim serve" and waits until the
 * first JSON line on standard output contains "listening". PbxControl needs only SocketPath from a
 * subclass. Control turns an argument list into a message with pbxsim::BuildControlMessage and
 * sends it with pbxsim::SendControl, and the query helpers read fields from Control's answers.
 * Stop resumes a paused process, sends "stop" and kills the process if it has not ended within
 * five seconds; the destructor does the same for a running process.
 */
#include "tests/pbxsim/pbxfixture.h"

#include "pbxsim/pbxcontrol.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QJsonDocument>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <stdexcept>

namespace testsupport {

PbxSim::PbxSim(const QByteArray &config) : m_config(config)
{
    // A constructor cannot return failure, so a folder that could not be made throws, and the
    // message carries QTemporaryDir's reason.
    if (!m_dir.isValid())
        throw std::runtime_error("pbxsim fixture: no private folder: " + m_dir.errorString().toStdString());
    // The variable is set in this test process, so the child started by Start and any pbxsim
    // program the test launches later inherit it.
    qputenv("QUORVI_PBX_SOCKET", SocketPath().toUtf8());
    // Standard output is kept apart from stderr, so the first output line can be parsed as JSON
    // while StandardError collects the rest.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

PbxSim::~PbxSim()
{
    if (Running())
        Stop();
}

QString PbxSim::SocketPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("pbx.sock"));
}

bool PbxSim::Start()
{
    QStringList args{QStringLiteral("serve")};
    // An empty configuration passes no --config, and the program falls back on its built-in lines.
    if (!m_config.isEmpty()) {
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("pbx.json"));
        WriteFile(file, m_config); // throws when it cannot
        args << QStringLiteral("--config") << file;
    }
    const QString program = QDir(BinDir()).filePath(QStringLiteral("pbxsim"));
    m_process.start(program, args);
    // Waits up to five seconds for the program to start; on failure the reason comes from
    // QProcess's errorString.
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    // The first line on standard output says it listens.
    while (!m_process.canReadLine()) {
        // A partial first line keeps the loop going. Each wait allows five seconds for more
        // output, and a timeout gives up with whatever the program wrote on stderr as the reason.
        if (!m_process.waitForReadyRead(5000)) {
            m_error = QStringLiteral("pbxsim did not come up: %1").arg(QString::fromUtf8(m_process.readAllStandardError()));
            return false;
        }
    }
    // A line that is not a JSON object parses to an empty object, so it fails the "listening"
    // check below.
    const QJsonObject hello = QJsonDocument::fromJson(m_process.readLine()).object();
    if (!hello.contains(QStringLiteral("listening"))) {
        m_error = QStringLiteral("unexpected first line from pbxsim");
        return false;
    }
    return true;
}

void PbxSim::LimitDescriptors(int soft, int hard)
{
    // The modifier runs in the child between fork and exec, so only pbxsim gets these limits. If
    // setrlimit fails, the child exits with 126 instead of running with the wrong limits.
    m_process.setChildProcessModifier([soft, hard] {
        const rlimit limit{rlim_t(soft), rlim_t(hard)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(126);
    });
}

QString PbxSim::StandardError()
{
    // Reading drains the stderr channel, so the text is kept in m_stderr, and each call returns
    // everything written since Start.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

void PbxSim::Kill()
{
    m_process.kill();
    // Waits up to five seconds for the killed process to be reaped, so Running() reflects its end.
    m_process.waitForFinished(5000);
}

bool PbxSim::Pause()
{
    // A pid is signalled only while the process runs; the result is true only if kill() sent the
    // signal.
    return Running() && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
}

bool PbxSim::Resume()
{
    return Running() && ::kill(pid_t(m_process.processId()), SIGCONT) == 0;
}

void PbxSim::Stop()
{
    Resume(); // a frozen PBX could not hear the stop
    // The answer to "stop" is ignored: success is judged by the process ending below.
    Control({QStringLiteral("stop")});
    if (!m_process.waitForFinished(5000))
        Kill();
}

QJsonObject PbxControl::Control(const QStringList &args) const
{
    QJsonObject message;
    QString error;
    // A local failure comes back in the same shape as a PBX refusal, an object with "error", so
    // callers check one field either way.
    if (!pbxsim::BuildControlMessage(args, &message, &error))
        return {{QStringLiteral("error"), error}};
    QJsonObject answer;
    if (!pbxsim::SendControl(SocketPath(), message, &answer, &error))
        return {{QStringLiteral("error"), error}};
    return answer;
}

QJsonArray PbxControl::Journal() const
{
    // A failed Control has no "journal" field, so the result is then an empty array.
    return Control({QStringLiteral("journal")}).value(QStringLiteral("journal")).toArray();
}

QJsonArray PbxControl::Calls() const
{
    return Control({QStringLiteral("calls")}).value(QStringLiteral("calls")).toArray();
}

QList<QJsonObject> PbxControl::Requests(const QString &op) const
{
    QList<QJsonObject> found;
    for (const QJsonValue &entry : Journal())
        if (entry.toObject().value(QStringLiteral("op")).toString() == op)
            found << entry.toObject();
    return found;
}

QList<int> PbxControl::RequestedCalls(const QString &op) const
{
    QList<int> calls;
    for (const QJsonObject &entry : Requests(op))
        calls << entry.value(QStringLiteral("args")).toObject().value(QStringLiteral("call")).toInt();
    return calls;
}

int PbxControl::NewestCall() const
{
    int newest = -1;
    for (const QJsonValue &call : Calls())
        newest = qMax(newest, call.toObject().value(QStringLiteral("call")).toInt());
    return newest;
}

int PbxControl::Offer(int line, const QString &caller) const
{
    const QJsonObject answer = Control({QStringLiteral("offer"), QString::number(line), caller});
    // A missing "call" field, as in an error answer, reads as -1 and so counts as refused.
    const int call = answer.value(QStringLiteral("call")).toInt(-1);
    if (call < 0)
        throw std::runtime_error("pbxsim refused the offer: " + QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
    return call;
}

} // namespace testsupport
