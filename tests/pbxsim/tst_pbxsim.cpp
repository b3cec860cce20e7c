// The simulated PBX on the wire: configuration, bad input, clients going
// away, the journal and the control command.

#include "pbxsim/pbxconfig.h"
#include "pbxsim/pbxcontrol.h"
#include "pbxsim/pbxserver.h"
#include "platform/telephony/lineerror.h"
#include "platform/telephony/pbxprotocol.h"
#include "tests/pbxsim/pbxfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A program talking the wire protocol by hand to a PBX in this process.
class RawClient {
public:
    explicit RawClient(const QString &path)
    {
        // Data may come in any split. An unfinished line stays in m_buffer until its newline
        // arrives, and each complete line becomes one entry in m_messages. A line that is not a
        // JSON object is stored as an empty object.
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] {
            m_buffer += m_socket.readAll();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                m_messages << QJsonDocument::fromJson(m_buffer.left(end)).object();
                m_buffer.remove(0, end + 1);
            }
        });
        m_socket.connectToServer(path);
        // Waits up to two seconds; the outcome is not checked here, tests ask Connected().
        m_socket.waitForConnected(2000);
    }

    bool Connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void SendRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Flushing hands the bytes to the socket at once instead of waiting for the event loop.
        m_socket.flush();
    }
    // Sends a request and waits for its answer (the event loop runs meanwhile).
    QJsonObject Request(QJsonObject message)
    {
        // Ids start at 1 and are counted per client, so two clients may use the same id on their
        // own connections.
        const int id = m_nextId++;
        message.insert("id", id);
        SendRaw(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        // Only the answer whose "re" matches is taken; events and other answers stay queued for
        // later WaitFor calls.
        return WaitFor([id](const QJsonObject &m) { return m.value("re").toInt(-1) == id; });
    }
    QJsonObject WaitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        // Looks at what has come at least once, also with no time to wait.
        for (;;) {
            for (int i = 0; i < m_messages.size(); ++i) {
                // Messages are scanned in arrival order, and the first match is taken out of the
                // queue, so the same message cannot match twice.
                if (match(m_messages[i]))
                    return m_messages.takeAt(i);
            }
            if (clock.elapsed() >= timeoutMs)
                return {};
            // qWait runs the event loop, which both feeds the readyRead handler and lets a
            // PbxServer living in this process do its work.
            QTest::qWait(2);
        }
    }
    // The next event of a kind, {} when none comes.
    QJsonObject Event(const QString &kind, int timeoutMs = 3000)
    {
        return WaitFor([kind](const QJsonObject &m) { return m.value("ev").toString() == kind; }, timeoutMs);
    }
    QList<QJsonObject> &Messages() { return m_messages; }
    QLocalSocket &Socket() { return m_socket; }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_messages;
    int m_nextId = 1;
};

QString ErrorOf(const QJsonObject &answer)
{
    // An answer with neither "ok": true nor an "error" string gives an empty string, which fails
    // any comparison with an error name.
    return answer.value("ok").toBool() ? QStringLiteral("ok") : answer.value("error").toString();
}

// Lines with slow outgoing calls, so a call can be caught on its way.
const QByteArray kSlowConfig = R"({
  "outgoing": [{"state": "dialtone", "delay": 150}, {"state": "dialing", "delay": 150},
               {"state": "connected", "delay": 150}],
  "lines": [{"name": "Nebenstelle 21"}, {"name": "Fax 30", "voice": false, "makecall": false}]
})";

// A client on a plain socket, for what QLocalSocket cannot do: close only its
// sending side, or never read.
class PlainClient {
public:
    explicit PlainClient(const QString &path)
    {
        // If socket() fails, m_fd is -1 and the connect below fails, so Connected() reports false.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        // qstrncpy always writes a terminator, so a path longer than sun_path is cut short rather
        // than left unterminated.
        qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~PlainClient() { ::close(m_fd); }
    PlainClient(const PlainClient &) = delete;
    PlainClient &operator=(const PlainClient &) = delete;

    bool Connected() const { return m_connected; }
    // Writes everything, letting the event loop run while the socket is full
    // (the PBX may live in this process); false once the PBX has closed the
    // connection or took nothing for timeoutMs.
    bool Send(const QByteArray &bytes, int timeoutMs = 10000)
    {
        qsizetype done = 0;
        QElapsedTimer idle;
        idle.start();
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns writing to a closed peer into an error instead of a SIGPIPE that
            // would end the test. MSG_DONTWAIT makes a full buffer return EAGAIN instead of
            // blocking the thread that also runs an in-process PBX.
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                // The timer restarts on every byte taken, so timeoutMs limits time without
                // progress, not the whole send.
                idle.restart();
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idle.elapsed() < timeoutMs) {
                QTest::qWait(1);
            } else {
                return false;
            }
        }
        return true;
    }
    // Only the sending side is shut: the PBX sees end of input and can still write its answers
    // back.
    void CloseSending() { ::shutdown(m_fd, SHUT_WR); }
    // Reads until the PBX closes the connection, letting the event loop run
    // (the PBX may live in this process); the bytes, or what came in timeoutMs.
    QByteArray ReadToEnd(int timeoutMs = 5000)
    {
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            char chunk[65536];
            // recv returning 0 means the PBX closed the connection; a negative result means
            // nothing has arrived yet, so the loop waits and tries again.
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n == 0)
                break;
            if (n > 0)
                all.append(chunk, n);
            else
                QTest::qWait(2);
        }
        return all;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

QList<QJsonObject> Messages(const QByteArray &bytes)
{
    QList<QJsonObject> messages;
    // Empty pieces are skipped, including the one after the final newline, so each message line
    // gives one object.
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty())
            messages << QJsonDocument::fromJson(line).object();
    }
    return messages;
}

// A JSON line of exactly length bytes (without its newline): a calls command with padding.
QByteArray PaddedLine(qsizetype length)
{
    const QByteArray head = R"({"id":7,"ctl":"calls","pad":")";
    const QByteArray tail = R"("})";
    // The head is 29 bytes and the tail 2, so length must be at least 31. For example, length 100
    // gives 69 padding bytes.
    return head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
}

// pbxsim run as a person runs it; its exit code and output lines.
QList<QJsonObject> RunPbxsim(const QStringList &args, int *code, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QDir(testsupport::BinDir()).filePath("pbxsim"), args);
    // Waits up to 30 seconds; exitCode is then read whether or not the program finished.
    process.waitForFinished(30000);
    *code = process.exitCode();
    return Messages(process.readAllStandardOutput());
}

qint64 ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    // -1 when the status file cannot be read or has no VmRSS line, for example after the process
    // has gone.
    return -1;
}

// The slow lines and a marker line (device 2) whose calls reach their one
// state a second after they are placed: later than any step still due of a
// script running when the marker call is placed.
const QByteArray kMarkedConfig = R"({
  "outgoing": [{"state": "dialtone", "delay": 150}, {"state": "dialing", "delay": 150},
               {"state": "connected", "delay": 150}],
  "lines": [{"name": "Nebenstelle 21"}, {"name": "Fax 30", "voice": false, "makecall": false},
            {"name": "Marke", "outgoing": [{"state": "dialtone", "delay": 1000}]}]
})";

// Places a call on the marker line and waits for its state. The PBX sends in
// order on one connection, so once it is here every script step that was due
// before it has reached this client too. The marker line is closed again.
bool AwaitPastScripts(RawClient &client)
{
    // Device 2 is the marker line, opened as owner with voice media mode, as the makecall below
    // requires.
    const int line = client.Request({{"op", "open"}, {"device", 2}, {"privilege", int(cpOwner)},
                                     {"mediaModes", int(mmInteractiveVoice)}}).value("line").toInt(-1);
    const int call = client.Request({{"op", "makecall"}, {"line", line}, {"address", "1"}}).value("call").toInt(-1);
    // Allows 5000 ms, more than the marker line's 1000 ms step, for the marker call's first state.
    const QJsonObject marker = client.WaitFor(
        [call](const QJsonObject &m) { return m.value("ev").toString() == "callstate" && m.value("call").toInt() == call; },
        5000);
    if (marker.isEmpty())
        return false;
    // Closing the marker line leaves the client's open lines as they were before the call.
    client.Request({{"op", "close"}, {"line", line}});
    // What the marker call and its line sent is no business of the test.
    client.Messages().removeIf([call, line](const QJsonObject &m) {
        // Messages without a call or line field read -1 and so stay in the queue.
        return m.value("call").toInt(-1) == call || m.value("line").toInt(-1) == line;
    });
    return true;
}

} // namespace

class TestPbxSim : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultConfig();
    void configFiles_data();
    void configFiles();
    void socketPathRule();
    void secondServerRefused();
    void servesOnlyWhereNoOtherUserCanSwapTheSocket_data();
    void servesOnlyWhereNoOtherUserCanSwapTheSocket();
    void badInputKeepsServing();
    void outOfDescriptorsKeepsServing();
    void tooLongLineEndsThatClientOnly();
    void lineLimitHowEverItArrives_data();
    void lineLimitHowEverItArrives();
    void halfClosedClientGetsItsAnswers();
    void journalKeepsTheNewest();
    void neverReadingClientIsDropped();
    void hostileArguments_data();
    void hostileArguments();
    void controlSaysWhatHappened_data();
    void controlSaysWhatHappened();
    void translation_data();
    void translation();
    void journalRecordsEveryRequest();
    void clientGoneEndsItsCalls();
    void handDrivenCallLeavesItsScript();
    void dropBeforeFirstState();
    void controlRefusals_data();
    void controlRefusals();
    void commandLine();

private:
    // init gives each test a fresh folder and socket path, so the tests never share a socket.
    // m_server holds a PbxServer running in this process.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<pbxsim::PbxServer> m_server;
    QString m_path;
    bool StartServer(const QByteArray &config = kSlowConfig, QString *why = nullptr);
};

void TestPbxSim::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = QDir(m_dir->path()).filePath("pbx.sock");
}

void TestPbxSim::cleanup()
{
    // The server is destroyed before the folder, while its socket file still exists.
    m_server.reset();
    m_dir.reset();
}

bool TestPbxSim::StartServer(const QByteArray &config, QString *why)
{
    pbxsim::PbxConfig parsed;
    QString error;
    // A configuration that does not parse returns false before any server is made, so m_server
    // keeps its earlier value.
    if (!pbxsim::PbxConfig::FromJson(config, &parsed, &error))
        return false;
    m_server = std::make_unique<pbxsim::PbxServer>(parsed);
    // Without a why, the reason for a failed Listen goes to the local error and is lost.
    return m_server->Listen(m_path, why ? why : &error);
}

void TestPbxSim::defaultConfig()
{
    const pbxsim::PbxConfig config = pbxsim::PbxConfig::Default();
    QCOMPARE(config.lines.size(), 3);
    QCOMPARE(config.lines[0].name, QStringLiteral("Nebenstelle 21"));
    QCOMPARE(config.lines[1].name, QStringLiteral("Nebenstelle 22"));
    QCOMPARE(config.lines[2].name, QStringLiteral("Fax 30"));
    QVERIFY(config.lines[0].voice && config.lines[1].voice && !config.lines[2].voice);
    QStringList steps;
    for (const pbxsim::PbxStep &step : config.lines[0].outgoing)
        steps << (step.isReply ? QStringLiteral("reply") : pbxproto::CallStateName(step.state));
    // The built-in outgoing script begins with a reply step, followed by five call states.
    QCOMPARE(steps, (QStringList{"reply", "dialtone", "dialing", "proceeding", "ringback", "connected"}));
    // outgoing[1] is the dialtone step, the first state after the reply.
    QCOMPARE(config.lines[0].outgoing[1].mode, int(dtmNormal));
}

void TestPbxSim::configFiles_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // a part of the message; empty: valid
    QTest::newRow("lines only") << QByteArray(R"({"lines": [{"name": "A"}, {"name": "", "voice": false}]})") << "";
    QTest::newRow("no lines: the built-in ones") << QByteArray(R"({"outgoing": [{"state": "busy", "mode": "trunk"}]})") << "";
    QTest::newRow("reply error by name") << QByteArray(R"({"outgoing": [{"reply": "LINEERR_CALLUNAVAIL"}]})") << "";
    QTest::newRow("not JSON") << QByteArray("{lines: 1") << "not valid JSON";
    QTest::newRow("not an object") << QByteArray("[1]") << "JSON object";
    QTest::newRow("lines not a list") << QByteArray(R"({"lines": {}})") << "must be a list";
    QTest::newRow("line without name") << QByteArray(R"({"lines": [{"voice": true}]})") << "needs a \"name\"";
    QTest::newRow("voice not boolean") << QByteArray(R"({"lines": [{"name": "A", "voice": "yes"}]})") << "\"voice\" must be";
    QTest::newRow("unknown state") << QByteArray(R"({"outgoing": [{"state": "ringing"}]})") << "unknown state";
    QTest::newRow("unknown mode") << QByteArray(R"({"outgoing": [{"state": "dialtone", "mode": "loud"}]})") << "unknown mode";
    QTest::newRow("negative delay") << QByteArray(R"({"outgoing": [{"state": "dialing", "delay": -5}]})") << "\"delay\"";
    QTest::newRow("reply and state") << QByteArray(R"({"outgoing": [{"reply": 0, "state": "dialing"}]})") << "either";
    QTest::newRow("unknown reply error") << QByteArray(R"({"outgoing": [{"reply": "LINEERR_NOPE"}]})") << "unknown reply error";
}

void TestPbxSim::configFiles()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const QString file = QDir(m_dir->path()).filePath("config.json");
    testsupport::WriteFile(file, json);
    pbxsim::PbxConfig config;
    QString message;
    const bool ok = pbxsim::PbxConfig::FromFile(file, &config, &message);
    // A row with an empty error must parse; any other row must fail with a message containing that
    // text.
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QVERIFY(!config.lines.isEmpty());
        for (const pbxsim::PbxLineConfig &line : config.lines)
            QVERIFY(line.outgoing.first().isReply); // the reply always leads
    } else {
        QVERIFY2(message.contains(error), qPrintable(message));
        // A failure message starts with the file's path, so the user sees which file was wrong.
        QVERIFY(message.startsWith(file));
    }
    // Independent of the row, a file that does not exist fails with "cannot read".
    QVERIFY(!pbxsim::PbxConfig::FromFile(QDir(m_dir->path()).filePath("missing.json"), &config, &message));
    QVERIFY(message.contains("cannot read"));
}

void TestPbxSim::socketPathRule()
{
    const QByteArray savedSocket = qgetenv("QUORVI_PBX_SOCKET");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("QUORVI_PBX_SOCKET", "/somewhere/pbx.sock");
    qputenv("XDG_RUNTIME_DIR", "/run/user/77");
    // The three checks show the order: QUORVI_PBX_SOCKET wins, then XDG_RUNTIME_DIR, then a path
    // in /tmp with the effective uid.
    QCOMPARE(PbxSocketPath(), QStringLiteral("/somewhere/pbx.sock"));
    qunsetenv("QUORVI_PBX_SOCKET");
    QCOMPARE(PbxSocketPath(), QStringLiteral("/run/user/77/quorvi-pbx.sock"));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(PbxSocketPath(), QStringLiteral("/tmp/quorvi-pbx-%1.sock").arg(geteuid()));
    // Both variables are put back so later tests in this process see what they saw before.
    qputenv("QUORVI_PBX_SOCKET", savedSocket);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

void TestPbxSim::secondServerRefused()
{
    // A stale socket file from a crashed PBX does not stand in the way.
    testsupport::WriteFile(m_path, "stale");
    QVERIFY(StartServer());
    // A second server on a path where a live server listens must refuse, and the first must keep
    // serving.
    pbxsim::PbxServer second(pbxsim::PbxConfig::Default());
    QString error;
    QVERIFY(!second.Listen(m_path, &error));
    QVERIFY(error.contains("another PBX"));
    RawClient client(m_path);
    QVERIFY(client.Connected());
    QCOMPARE(ErrorOf(client.Request({{"op", "initialize"}, {"app", "A"}})), QStringLiteral("ok"));
}

void TestPbxSim::servesOnlyWhereNoOtherUserCanSwapTheSocket_data()
{
    QTest::addColumn<QString>("folderOwner"); // "me" or "other"
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("foreignSocket"); // a socket file of another user is there
    QTest::addColumn<QString>("error");      // empty: it serves
    // 0700 is private to the user; 01777 lets anyone write but has the sticky bit; 0777 lets
    // anyone write without it.
    QTest::newRow("private folder") << "me" << 0700 << false << "";
    QTest::newRow("sticky folder") << "me" << 01777 << false << "";
    QTest::newRow("folder anyone may write") << "me" << 0777 << false
                                             << "other users may write in the folder %1, which is not sticky";
    QTest::newRow("folder of another user") << "other" << 0755 << false
                                            << "the folder %1 belongs to another user (uid 65534)";
    QTest::newRow("another user's socket in a sticky folder") << "me" << 01777 << true
                                                              << "the socket belongs to another user (uid 65534)";
}

void TestPbxSim::servesOnlyWhereNoOtherUserCanSwapTheSocket()
{
    QFETCH(QString, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(bool, foreignSocket);
    QFETCH(QString, error);
    // chown to another uid needs root, so rows that hand a file or the folder to another user are
    // skipped otherwise.
    if ((folderOwner == "other" || foreignSocket) && geteuid() != 0)
        QSKIP("needs root to hand files to another user");
    const QString folder = QDir(m_dir->path()).filePath("pbx");
    QVERIFY(QDir().mkdir(folder));
    m_path = QDir(folder).filePath("pbx.sock");
    if (foreignSocket) {
        testsupport::WriteFile(m_path, "left by another user");
        // The file is given to uid 65534, the uid that the expected messages name.
        QVERIFY(::chown(QFile::encodeName(m_path).constData(), 65534, 65534) == 0);
    }
    if (folderOwner == "other")
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    // The mode is set last, after any chown, so the folder has exactly the mode of the row.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    QString refused;
    const bool served = StartServer(kSlowConfig, &refused);
    if (error.isEmpty()) {
        QVERIFY2(served, qPrintable(refused));
        QVERIFY(RawClient(m_path).Connected());
        return;
    }
    QVERIFY(!served);
    // The %1 in the row's error is filled with the folder's canonical path. The whole message then
    // reads "will not serve on <socket path>: <reason>".
    QCOMPARE(refused, QStringLiteral("will not serve on %1: %2").arg(m_path, error.arg(QFileInfo(folder).canonicalFilePath())));
    if (foreignSocket)
        QCOMPARE(testsupport::ReadFile(m_path), QByteArray("left by another user"));
}

void TestPbxSim::badInputKeepsServing()
{
    QVERIFY(StartServer());
    RawClient client(m_path);
    // Three lines: two that are not request objects and one empty line.
    client.SendRaw("this is not JSON\n[1, 2]\n\n");
    const QJsonObject first = client.WaitFor([](const QJsonObject &m) { return m.contains("error"); });
    QCOMPARE(first.value("error").toString(), QStringLiteral("LINEERR_INVALPARAM"));
    // A line that is not an object has no id to answer, so its error has no "re".
    QVERIFY(first.value("re").isNull());
    // The first answer was taken out by WaitFor, so the one left is the answer to "[1, 2]".
    QTRY_COMPARE(client.Messages().size(), 1); // one answer for each bad line, none for the empty one
    client.Messages().clear();

    // These requests run in order on one connection. Opening before initialize is refused, and an
    // initialize with too high an apiHi fails without initializing, since the next initialize
    // succeeds.
    QCOMPARE(ErrorOf(client.Request({{"nothing", 1}})), QStringLiteral("LINEERR_INVALPARAM"));
    QCOMPARE(ErrorOf(client.Request({{"op", "open"}, {"device", 0}})), QStringLiteral("LINEERR_UNINITIALIZED"));
    QCOMPARE(ErrorOf(client.Request({{"op", "initialize"}, {"app", "A"}, {"apiHi", 0x00010000}})),
             QStringLiteral("LINEERR_INCOMPATIBLEAPIVERSION"));
    const QJsonObject init = client.Request({{"op", "initialize"}, {"app", "A"}});
    // kSlowConfig has two lines, so there are two devices.
    QCOMPARE(init.value("numDevices").toInt(), 2);
    // A second successful initialize on the same connection is refused.
    QCOMPARE(ErrorOf(client.Request({{"op", "initialize"}, {"app", "A"}})), QStringLiteral("LINEERR_INVALAPPHANDLE"));
    QCOMPARE(ErrorOf(client.Request({{"op", "fly"}})), QStringLiteral("LINEERR_OPERATIONUNAVAIL"));
    // Device 9 lies beyond the two devices, and a device given as a string is refused the same
    // way.
    QCOMPARE(ErrorOf(client.Request({{"op", "caps"}, {"device", 9}})), QStringLiteral("LINEERR_BADDEVICEID"));
    QCOMPARE(ErrorOf(client.Request({{"op", "caps"}, {"device", "zero"}})), QStringLiteral("LINEERR_BADDEVICEID"));
    QCOMPARE(ErrorOf(client.Request({{"op", "caps"}, {"device", 0}, {"apiLo", 0x00030000}, {"apiHi", 0x00030001}})),
             QStringLiteral("LINEERR_INCOMPATIBLEAPIVERSION"));
    // Privilege 8 is refused outright. Owner privilege without mediaModes passes the privilege
    // check but fails on the media mode.
    QCOMPARE(ErrorOf(client.Request({{"op", "open"}, {"device", 0}, {"privilege", 8}})), QStringLiteral("LINEERR_INVALCALLPRIVILEGE"));
    QCOMPARE(ErrorOf(client.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpOwner)}})),
             QStringLiteral("LINEERR_INVALMEDIAMODE"));
    QCOMPARE(ErrorOf(client.Request({{"op", "drop"}, {"call", 42}})), QStringLiteral("LINEERR_INVALCALLHANDLE"));
    QCOMPARE(ErrorOf(client.Request({{"op", "close"}, {"line", 42}})), QStringLiteral("LINEERR_INVALLINEHANDLE"));

    // Another program's line is not this one's.
    RawClient other(m_path);
    other.Request({{"op", "initialize"}, {"app", "B"}});
    const int line = other.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpMonitor)}}).value("line").toInt();
    // client uses the line handle that other opened, and the PBX refuses it as if it did not
    // exist.
    QCOMPARE(ErrorOf(client.Request({{"op", "makecall"}, {"line", line}, {"address", "1"}})),
             QStringLiteral("LINEERR_INVALLINEHANDLE"));
    QCOMPARE(ErrorOf(other.Request({{"op", "devstatus"}, {"line", line}})), QStringLiteral("ok"));
}

// Out of file descriptors, the PBX goes on: programs that come meanwhile
// wait and are served once others have gone, a program starting afterwards
// is served, and stderr says what happened.
void TestPbxSim::outOfDescriptorsKeepsServing()
{
#ifdef QUORVI_SANITIZED
    // The sanitizers' runtime needs descriptors of its own: it checks a
    // pointer's memory through a pipe, so a process that has none left is
    // reported for a fault it does not have. The plain build runs this.
    QSKIP("a process out of file descriptors cannot run under the sanitizers");
#endif
    {
        // It takes every descriptor the system allows it.
        testsupport::PbxSim roomy;
        // Soft 40 under a hard 1000: the limits file must then show 1000 for both, so pbxsim
        // raised its soft limit as far as the hard one.
        roomy.LimitDescriptors(40, 1000);
        QVERIFY2(roomy.Start(), qPrintable(roomy.Error()));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(roomy.Pid()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        // simplified() collapses the column padding of /proc/<pid>/limits, so the row can be
        // matched as one spaced string.
        QVERIFY2(limits.readAll().simplified().contains("Max open files 1000 1000 files"), "soft limit not raised");
    }
    testsupport::PbxSim sim;
    // Soft and hard limits are both 40, so the process cannot raise its limit and runs out of
    // descriptors.
    sim.LimitDescriptors(40, 40);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    // 60 connections, each sending one calls command, are more than the 40 descriptors allow the
    // PBX to accept.
    for (int i = 0; i < 60; ++i) {
        clients.push_back(std::make_unique<QLocalSocket>());
        clients.back()->connectToServer(sim.SocketPath());
        QVERIFY(clients.back()->waitForConnected(5000));
        clients.back()->write(R"({"id": 1, "ctl": "calls"})" "\n");
        clients.back()->flush();
    }
    const auto answered = [&](size_t from) {
        // True only when every client from index from on holds a complete answer line.
        for (size_t i = from; i < clients.size(); ++i)
            if (!clients[i]->canReadLine())
                return false;
        return true;
    };
    QTRY_VERIFY2(sim.StandardError().contains("pbxsim: cannot accept programs (Too many open files)"),
                 qPrintable(sim.StandardError()));
    // With descriptors exhausted, not every client has been answered yet.
    QVERIFY(!answered(0));

    // Half of them leave. Each of the others is answered in its turn, and
    // leaves once answered: how many wait at once depends on how many
    // descriptors the process itself takes (more under the sanitizers).
    for (size_t i = 0; i < 30; ++i)
        clients[i]->disconnectFromServer();
    // served records which of the remaining clients already got their answer, so each is checked
    // and disconnected only once.
    std::vector<bool> served(clients.size(), false);
    const auto allServed = [&] {
        bool all = true;
        for (size_t i = 30; i < clients.size(); ++i) {
            if (!served[i] && clients[i]->canReadLine()) {
                served[i] = true;
                // A client leaves as soon as it is answered, freeing a descriptor for one still
                // waiting.
                clients[i]->disconnectFromServer();
            }
            all = all && served[i];
        }
        return all;
    };
    // Waits up to 20 seconds until all 30 remaining clients were answered.
    QTRY_VERIFY_WITH_TIMEOUT(allServed(), 20000);
    QTRY_VERIFY(sim.StandardError().contains("pbxsim: accepting programs again"));
    // Closing the rest before the control command leaves the PBX descriptors for a new connection.
    clients.clear();
    QVERIFY(sim.Control({"calls"}).value("ok").toBool());
    QVERIFY(sim.Running());
}

void TestPbxSim::tooLongLineEndsThatClientOnly()
{
    QVERIFY(StartServer());
    RawClient greedy(m_path);
    RawClient polite(m_path);
    // No newline is sent: the PBX refuses the line once it is longer than MaxLineBytes.
    greedy.SendRaw(QByteArray(pbxproto::MaxLineBytes + 10, 'x'));
    const QJsonObject answer = greedy.WaitFor([](const QJsonObject &m) { return m.contains("error"); });
    QCOMPARE(answer.value("message").toString(), QStringLiteral("message too long"));
    // The PBX ends this connection after its error answer.
    QTRY_VERIFY(!greedy.Connected());
    // The other client on the same PBX is served as before.
    QCOMPARE(ErrorOf(polite.Request({{"op", "initialize"}, {"app", "B"}})), QStringLiteral("ok"));
}

void TestPbxSim::lineLimitHowEverItArrives_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the limit, one write") << qsizetype(pbxproto::MaxLineBytes) << 1 << true;
    QTest::newRow("the limit, many writes") << qsizetype(pbxproto::MaxLineBytes) << 16 << true;
    QTest::newRow("one byte over, one write") << qsizetype(pbxproto::MaxLineBytes + 1) << 1 << false;
    QTest::newRow("one byte over, many writes") << qsizetype(pbxproto::MaxLineBytes + 1) << 16 << false;
    // 10 << 20 is 10,485,760 bytes, far over the limit.
    QTest::newRow("10 MiB, one write") << qsizetype(10 << 20) << 1 << false;
}

void TestPbxSim::lineLimitHowEverItArrives()
{
    QFETCH(qsizetype, length);
    QFETCH(int, pieces);
    QFETCH(bool, accepted);
    QVERIFY(StartServer());
    PlainClient client(m_path);
    QVERIFY(client.Connected());
    // length counts the JSON only; the newline comes on top.
    const QByteArray line = PaddedLine(length) + '\n';
    // Adding 1 makes pieces chunks cover the whole line. For example, a 101-byte line in 16 pieces
    // gives 7-byte chunks, and 15 of them.
    const qsizetype piece = line.size() / pieces + 1;
    bool sent = true;
    for (qsizetype at = 0; sent && at < line.size(); at += piece) {
        // A refused line may end the connection before it is all sent.
        sent = client.Send(line.mid(at, piece));
        QTest::qWait(1); // the PBX reads each piece on its own
    }
    // A line within the limit must have been sent whole; a refused one may have been cut short.
    QVERIFY(sent || !accepted);
    if (accepted) {
        // After an accepted line a second request follows. Shutting the sending side then lets the
        // PBX end the connection, so ReadToEnd returns.
        QVERIFY(client.Send(R"({"id":8,"op":"initialize","app":"A"})" "\n"));
        client.CloseSending();
    }
    const QList<QJsonObject> answers = Messages(client.ReadToEnd());
    QVERIFY(!answers.isEmpty());
    if (accepted) {
        // Two answers: the padded calls command with id 7, then the initialize.
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].value("re").toInt(), 7);
        QVERIFY(answers[0].value("ok").toBool());
    } else {
        // Refused and disconnected (the read ended).
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].value("message").toString(), QStringLiteral("message too long"));
    }
}

void TestPbxSim::halfClosedClientGetsItsAnswers()
{
    QVERIFY(StartServer());
    PlainClient client(m_path);
    QVERIFY(client.Connected());
    // Both requests go in one write before the sending side closes. Device 1 is the "Fax 30" line
    // of kSlowConfig.
    QVERIFY(client.Send(R"({"id":1,"op":"initialize","app":"A"})" "\n" R"({"id":2,"op":"caps","device":1})" "\n"));
    client.CloseSending();
    const QList<QJsonObject> answers = Messages(client.ReadToEnd());
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers[0].value("re").toInt(), 1);
    QCOMPARE(answers[1].value("re").toInt(), 2);
    QCOMPARE(answers[1].value("name").toString(), QStringLiteral("Fax 30"));
    // Its end still ends what it held.
    QTRY_COMPARE(m_server->Journal().size(), 2);
}

void TestPbxSim::journalKeepsTheNewest()
{
    QVERIFY(StartServer());
    RawClient client(m_path);
    client.Request({{"op", "initialize"}, {"app", "A"}});
    // Many small requests: the newest JournalMaxEntries stay, numbered on.
    const int count = int(pbxsim::PbxServer::JournalMaxEntries) + 5;
    QByteArray batch;
    for (int i = 0; i < count; ++i)
        batch += R"({"op":"translate","address":"0511"})" "\n";
    client.SendRaw(batch);
    QTRY_COMPARE(m_server->Journal().last().toObject().value("seq").toInt(), count + 1);
    QJsonArray journal = m_server->Journal();
    QCOMPARE(journal.size(), qsizetype(pbxsim::PbxServer::JournalMaxEntries));
    // For a limit of 100, count is 105 and the numbers run from 1 to 106. The newest 100 are 7 to
    // 106, and 105 + 2 - 100 is 7.
    QCOMPARE(journal.first().toObject().value("seq").toInt(), count + 2 - int(pbxsim::PbxServer::JournalMaxEntries));

    // Large requests: the newest that fit in JournalMaxBytes stay.
    const QByteArray digits(1000000, '5');
    // Twenty requests of 1,000,000 digits each continue the numbering up to count + 21.
    for (int i = 0; i < 20; ++i)
        client.SendRaw(R"({"op":"translate","address":")" + digits + "\"}\n");
    QTRY_COMPARE(m_server->Journal().last().toObject().value("seq").toInt(), count + 21);
    journal = m_server->Journal();
    qsizetype bytes = 0;
    for (const QJsonValue &entry : journal)
        bytes += QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact).size();
    QVERIFY(bytes <= pbxsim::PbxServer::JournalMaxBytes);
    QCOMPARE(journal.size(), qsizetype(pbxsim::PbxServer::JournalMaxBytes / 1000100)); // entries of just over 1,000,000 bytes
    // The newest kept entry holds its whole 1,000,000-digit address, not a shortened copy.
    QCOMPARE(journal.last().toObject().value("args").toObject().value("address").toString().size(), 1000000);
}

void TestPbxSim::neverReadingClientIsDropped()
{
    // The real program: its memory is what a PBX left running for days keeps.
    testsupport::PbxSim pbx;
    QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
    PlainClient reader(pbx.SocketPath());
    QVERIFY(reader.Connected());
    QVERIFY(reader.Send(R"({"id":1,"op":"initialize","app":"A"})" "\n"));
    // Each answer carries two megabytes back (dialable and displayable form);
    // the client reads none of them.
    const QByteArray request = R"({"op":"translate","address":")" + QByteArray(1000000, '7') + "\"}\n";
    int sent = 0;
    // Stops at 200 requests, or as soon as Send fails because the PBX closed the connection or
    // took nothing for ten seconds.
    while (sent < 200 && reader.Send(request))
        ++sent;
    QVERIFY2(sent < 200, "the PBX never dropped the client that does not read");
    // More requests than MaxUnreadOutputBytes / 2,000,000 got through, so the PBX did not drop the
    // client before its unread answers could reach that many bytes.
    QVERIFY2(sent > pbxsim::PbxServer::MaxUnreadOutputBytes / 2000000, qPrintable(QString::number(sent)));

    // The PBX serves on, with its memory back within its bounds.
    QTRY_VERIFY(pbx.Control({"calls"}).value("ok").toBool());
    const QJsonArray journal = pbx.Journal();
    QVERIFY(!journal.isEmpty());
    // VmRSS of the running program, in KiB.
    const qint64 kib = ResidentKiB(pbx.Pid());
#ifdef QUORVI_SANITIZED
    // AddressSanitizer holds freed memory back in its quarantine (256 MiB).
    const qint64 boundKiB = 512 * 1024;
#else
    const qint64 boundKiB = 256 * 1024;
#endif
    QVERIFY2(kib > 0 && kib < boundKiB, qPrintable(QString::number(kib)));
}

void TestPbxSim::hostileArguments_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("offer on the lowest integer") << QStringList{"offer", "-2147483648"} << 1 << "unknown line -2147483648";
    QTest::newRow("offer on the highest integer") << QStringList{"offer", "2147483647", "1"} << 1 << "unknown line 2147483647";
    QTest::newRow("remove the lowest integer") << QStringList{"remove-line", "-2147483648"} << 1 << "unknown line -2147483648";
    QTest::newRow("remove -1") << QStringList{"remove-line", "-1"} << 1 << "unknown line -1";
    // 2147483648 does not fit an int; the row expects exit code 2, and its message is not checked.
    QTest::newRow("offer beyond the integers") << QStringList{"offer", "2147483648"} << 2 << "";
    QTest::newRow("state of the lowest call") << QStringList{"state", "-2147483648", "idle"} << 1 << "unknown call -2147483648";
    // Though the mode is too large, the row expects the call lookup's refusal and exit code 1.
    QTest::newRow("state with a huge mode") << QStringList{"state", "1", "busy", "99999999999999999999"} << 1 << "unknown call 1";
    QTest::newRow("burst of the lowest count") << QStringList{"burst", "1", "-2147483648"} << 1 << "unknown call 1";
}

void TestPbxSim::hostileArguments()
{
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QString, error);
    testsupport::PbxSim pbx;
    QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
    int exitCode = -1;
    // RunPbxsim inherits QUORVI_PBX_SOCKET from the PbxSim constructor, so it reaches this PBX.
    const QList<QJsonObject> out = RunPbxsim(command, &exitCode);
    QCOMPARE(exitCode, code);
    if (!error.isEmpty()) {
        QCOMPARE(out.size(), 1);
        // The reason comes either in "error" or in "message", so whichever one is not empty is
        // compared.
        QCOMPARE(out[0].value("error").toString().isEmpty() ? out[0].value("message").toString() : out[0].value("error").toString(),
                 error);
    }
    // The service lives on and still knows its lines.
    QVERIFY(pbx.Running());
    // The first offer gets call id 1, so none of the hostile commands made a call.
    QCOMPARE(pbx.Control({"offer", "0", "1"}).value("call").toInt(), 1);
}

void TestPbxSim::controlSaysWhatHappened_data()
{
    QTest::addColumn<QString>("pbx");
    QTest::addColumn<QString>("error");
    QTest::newRow("stopped") << "stopped" << "accepted the command but sent nothing for 0.5 s: it is busy or stopped";
    QTest::newRow("hangs up") << "hangs up" << "closed the connection without answering";
    QTest::newRow("none") << "none" << "no PBX answers at";
}

void TestPbxSim::controlSaysWhatHappened()
{
    QFETCH(QString, pbx);
    QFETCH(QString, error);
    testsupport::PbxSim sim;
    QLocalServer rude;
    if (pbx == "stopped") {
        QVERIFY2(sim.Start(), qPrintable(sim.Error()));
        // A paused PBX still accepts the connection but sends nothing, which gives the "stopped"
        // message.
        QVERIFY(sim.Pause());
    } else if (pbx == "hangs up") {
        // The sim was never started, so its socket path is free for a server that closes each
        // connection at once. In the "none" row nothing listens there at all.
        QVERIFY(rude.listen(sim.SocketPath()));
        QObject::connect(&rude, &QLocalServer::newConnection, [&] { delete rude.nextPendingConnection(); });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // 500 ms is the "0.5 s" that the expected stopped message names.
    env.insert("QUORVI_PBX_CONTROL_TIMEOUT_MS", "500");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QDir(testsupport::BinDir()).filePath("pbxsim"), {"journal"});
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10000);
    // All three cases end pbxsim with exit code 2.
    QCOMPARE(process.exitCode(), 2);
    const QList<QJsonObject> out = Messages(process.readAllStandardOutput());
    QCOMPARE(out.size(), 1);
    QVERIFY2(out[0].value("error").toString().contains(error), qPrintable(out[0].value("error").toString()));
}

void TestPbxSim::translation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("dialable"); // empty: refused
    QTest::newRow("separators") << "0511 / 12-34" << "05111234";
    QTest::newRow("star and hash") << "*31#0815" << "*31#0815";
    QTest::newRow("pause kept") << "0,1234" << "0,1234";
    // Unlike PbxDialNumber, the country code stays: only "+" and the separators go.
    QTest::newRow("international") << "+49 (511) 1234" << "495111234";
    QTest::newRow("non-ASCII digits") << "\u0661\u0662" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letters") << "Anna" << "";
    // Commas alone are refused, though "0,1234" shows they are kept among digits.
    QTest::newRow("pauses only") << ",,," << "";
}

void TestPbxSim::translation()
{
    QFETCH(QString, address);
    QFETCH(QString, dialable);
    QVERIFY(StartServer());
    RawClient client(m_path);
    client.Request({{"op", "initialize"}, {"app", "A"}});
    const QJsonObject answer = client.Request({{"op", "translate"}, {"address", address}});
    if (dialable.isEmpty())
        QCOMPARE(ErrorOf(answer), QStringLiteral("LINEERR_INVALADDRESS"));
    else
        QCOMPARE(answer.value("dialable").toString(), dialable);
}

void TestPbxSim::journalRecordsEveryRequest()
{
    QVERIFY(StartServer());
    RawClient client(m_path);
    client.Request({{"op", "initialize"}, {"app", "Vero Vevo Re"}});
    const int line = client.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpOwner)},
                                     {"mediaModes", int(mmInteractiveVoice)}}).value("line").toInt();
    client.Request({{"op", "makecall"}, {"line", line}, {"address", "46"}, {"countryCode", 0}});
    client.Request({{"op", "caps"}, {"device", 7}});
    const QJsonArray journal = m_server->Journal();
    // Four entries: initialize, open, makecall and caps, numbered from 1, so makecall at index 2
    // has seq 3.
    QCOMPARE(journal.size(), 4);
    const QJsonObject makeCall = journal[2].toObject();
    QCOMPARE(makeCall.value("seq").toInt(), 3);
    QCOMPARE(makeCall.value("app").toString(), QStringLiteral("Vero Vevo Re"));
    QCOMPARE(makeCall.value("device").toInt(), 0);
    QCOMPARE(makeCall.value("op").toString(), QStringLiteral("makecall"));
    QCOMPARE(makeCall.value("args").toObject().value("address").toString(), QStringLiteral("46"));
    QCOMPARE(makeCall.value("result").toString(), QStringLiteral("ok"));
    // Refused requests are recorded with their error.
    QCOMPARE(journal[3].toObject().value("result").toString(), QStringLiteral("LINEERR_BADDEVICEID"));
    // The device of a refused request is recorded even though no such device exists.
    QCOMPARE(journal[3].toObject().value("device").toInt(), 7);
}

void TestPbxSim::clientGoneEndsItsCalls()
{
    // kMarkedConfig provides the marker line that AwaitPastScripts needs.
    QVERIFY(StartServer(kMarkedConfig));
    // The owner lives in a unique_ptr so the test can destroy it, and close its connection, in the
    // middle of the call.
    auto owner = std::make_unique<RawClient>(m_path);
    RawClient watcher(m_path);
    owner->Request({{"op", "initialize"}, {"app", "A"}});
    watcher.Request({{"op", "initialize"}, {"app", "B"}});
    const int ownerLine = owner->Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpOwner)},
                                          {"mediaModes", int(mmInteractiveVoice)}}).value("line").toInt();
    watcher.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpMonitor)}});
    const QJsonObject made = owner->Request({{"op", "makecall"}, {"line", ownerLine}, {"address", "0511"}});
    const int call = made.value("call").toInt();
    // makecall answers at once with a req number; a "reply" event with the same req follows later.
    const QJsonObject reply = owner->Event("reply");
    QCOMPARE(reply.value("req").toInteger(), made.value("req").toInteger());
    QCOMPARE(reply.value("func").toString(), QStringLiteral("makecall"));
    const QJsonObject seen = watcher.Event("newcall");
    QCOMPARE(seen.value("call").toInt(), call);
    QCOMPARE(seen.value("rights").toInt(), int(cpMonitor));
    // The slow script's first state, dialtone, is due 150 ms after the call is placed.
    QCOMPARE(watcher.Event("callstate").value("state").toString(), QStringLiteral("dialtone"));

    // The owner vanishes mid-call: the call ends for everyone still watching.
    owner.reset();
    const QJsonObject idle = watcher.Event("callstate");
    QCOMPARE(idle.value("state").toString(), QStringLiteral("idle"));
    QCOMPARE(idle.value("call").toInt(), call);
    // Once the marker's state is here, any step of the ended call's script that was still due
    // would have arrived too.
    QVERIFY(AwaitPastScripts(watcher));
    QVERIFY(watcher.Event("callstate", 0).isEmpty()); // its script does not go on
    // The watcher still holds a handle on the ended call and may deallocate it.
    QCOMPARE(ErrorOf(watcher.Request({{"op", "deallocate"}, {"call", call}})), QStringLiteral("ok"));
    QVERIFY(m_server->Journal().size() > 0);
    RawClient control(m_path);
    // After the owner left, the PBX lists no calls.
    QCOMPARE(control.Request({{"ctl", "calls"}}).value("calls").toArray().size(), 0);
}

void TestPbxSim::handDrivenCallLeavesItsScript()
{
    QVERIFY(StartServer(kMarkedConfig));
    RawClient client(m_path);
    RawClient control(m_path);
    client.Request({{"op", "initialize"}, {"app", "A"}});
    const int line = client.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpOwner)},
                                     {"mediaModes", int(mmInteractiveVoice)}}).value("line").toInt();
    const int call = client.Request({{"op", "makecall"}, {"line", line}, {"address", "1"}}).value("call").toInt();
    // Control commands go with "ctl" on their own connection. The call is set to busy in trunk
    // mode by hand, before its script's first step.
    QCOMPARE(ErrorOf(control.Request({{"ctl", "state"}, {"call", call}, {"state", "busy"}, {"mode", "trunk"}})),
             QStringLiteral("ok"));
    const QJsonObject busy = client.Event("callstate");
    QCOMPARE(busy.value("state").toString(), QStringLiteral("busy"));
    QCOMPARE(busy.value("mode").toInt(), int(lbmTrunk));
    QVERIFY(AwaitPastScripts(client));
    // A state set by hand ends the script, so no later scripted state arrives.
    QVERIFY(client.Event("callstate", 0).isEmpty());
    const QJsonObject status = client.Request({{"op", "callstatus"}, {"call", call}});
    QCOMPARE(status.value("state").toString(), QStringLiteral("busy"));
    QVERIFY(status.value("features").toInt() & lcfCompleteCall);
    // The only call listed is the one placed above.
    const QJsonObject listed = control.Request({{"ctl", "calls"}}).value("calls").toArray().first().toObject();
    QCOMPARE(listed.value("state").toString(), QStringLiteral("busy"));
    QCOMPARE(listed.value("direction").toString(), QStringLiteral("out"));
    QCOMPARE(listed.value("lineName").toString(), QStringLiteral("Nebenstelle 21"));
}

void TestPbxSim::dropBeforeFirstState()
{
    // Hanging up at once, before the PBX reported any state of the call.
    QVERIFY(StartServer(kMarkedConfig));
    RawClient client(m_path);
    client.Request({{"op", "initialize"}, {"app", "Orlisk"}});
    const int line = client.Request({{"op", "open"}, {"device", 0}, {"privilege", int(cpOwner)},
                                     {"mediaModes", int(mmInteractiveVoice)}}).value("line").toInt();
    const int call = client.Request({{"op", "makecall"}, {"line", line}, {"address", "0815"}}).value("call").toInt();
    // Asked at once, the call has no state yet, since the first step comes only after 150 ms, but
    // it can already be dropped.
    const QJsonObject status = client.Request({{"op", "callstatus"}, {"call", call}});
    QCOMPARE(status.value("state").toString(), QStringLiteral("unknown"));
    QVERIFY(status.value("features").toInt() & lcfDrop);
    QCOMPARE(ErrorOf(client.Request({{"op", "drop"}, {"call", call}})), QStringLiteral("ok"));
    client.Event("reply"); // the make-call reply
    // The drop reply comes after the make-call reply; error 0 means it succeeded.
    const QJsonObject dropReply = client.Event("reply");
    QCOMPARE(dropReply.value("func").toString(), QStringLiteral("drop"));
    QCOMPARE(dropReply.value("error").toInt(), 0);
    QCOMPARE(client.Event("callstate").value("state").toString(), QStringLiteral("idle"));
    QVERIFY(AwaitPastScripts(client));
    QVERIFY(client.Event("callstate", 0).isEmpty()); // the script ended with the call
}

void TestPbxSim::controlRefusals_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown command") << QStringList{"dance"} << "unknown command";
    QTest::newRow("offer on no line") << QStringList{"offer", "5", "1"} << "unknown line 5";
    QTest::newRow("offer line not a number") << QStringList{"offer", "x"} << "not a number";
    QTest::newRow("state of no call") << QStringList{"state", "99", "busy"} << "unknown call 99";
    QTest::newRow("fail unknown operation") << QStringList{"fail", "fly", "LINEERR_INUSE"} << "unknown operation";
    QTest::newRow("fail unknown error") << QStringList{"fail", "open", "LINEERR_NOPE"} << "unknown error";
    QTest::newRow("fail-reply of a synchronous request") << QStringList{"fail-reply", "open", "5"} << "has no reply";
    QTest::newRow("fail-reply with code 0") << QStringList{"fail-reply", "drop", "0"} << "no error code";
    QTest::newRow("remove no line") << QStringList{"remove-line", "3"} << "unknown line 3";
    QTest::newRow("add-line without name") << QStringList{"add-line", "--voice"} << "exactly one NAME";
    QTest::newRow("journal with arguments") << QStringList{"journal", "now"} << "wrong number";
    QTest::newRow("burst of nothing") << QStringList{"burst", "1", "5"} << "unknown call 1";
}

void TestPbxSim::controlRefusals()
{
    QFETCH(QStringList, command);
    QFETCH(QString, error);
    QVERIFY(StartServer());
    QJsonObject message;
    QString problem;
    // Some commands are refused while the message is built and others by the PBX; either way the
    // reason ends up in problem.
    if (pbxsim::BuildControlMessage(command, &message, &problem)) {
        RawClient control(m_path);
        problem = control.Request(message).value("error").toString();
    }
    QVERIFY2(problem.contains(error), qPrintable(problem));
}

void TestPbxSim::commandLine()
{
    // The program itself, as a person or an end-to-end test runs it.
    testsupport::PbxSim pbx;
    QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
    // Same as RunPbxsim with the inherited environment, but it waits at most ten seconds.
    auto run = [](const QStringList &args, int *code) {
        QProcess process;
        process.start(QDir(testsupport::BinDir()).filePath("pbxsim"), args);
        process.waitForFinished(10000);
        *code = process.exitCode();
        QList<QJsonObject> lines;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        }
        return lines;
    };
    int code = -1;
    QList<QJsonObject> out = run({"offer", "1", "0511 1234"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(out.size(), 1);
    const int call = out[0].value("call").toInt();
    QVERIFY(call > 0);
    out = run({"add-line", "Nebenstelle 40", "--voice"}, &code);
    // The new line gets index 3, after the three built-in lines.
    QCOMPARE(out[0].value("line").toInt(), 3);
    out = run({"calls"}, &code);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].value("callerId").toString(), QStringLiteral("0511 1234"));
    QCOMPARE(out[0].value("lineName").toString(), QStringLiteral("Nebenstelle 22"));
    QCOMPARE(out[0].value("state").toString(), QStringLiteral("offering"));
    // Setting the call idle removes it from the calls listing.
    out = run({"state", QString::number(call), "idle"}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(run({"calls"}, &code).size(), 0);
    out = run({"fail", "makecall", "LINEERR_INVALADDRESS"}, &code);
    QCOMPARE(out[0].value("code").toString(), QStringLiteral("LINEERR_INVALADDRESS"));
    QCOMPARE(run({"journal"}, &code).size(), 0); // control commands are not requests

    out = run({"state", "999", "busy"}, &code);
    // A command the PBX refuses ends with exit code 1.
    QCOMPARE(code, 1);
    QCOMPARE(out[0].value("error").toString(), QStringLiteral("unknown call 999"));
    run({"offer"}, &code);
    // Exit code 2 for too few arguments, as for a PBX that does not answer below.
    QCOMPARE(code, 2);
    run({"stop"}, &code);
    QCOMPARE(code, 0);
    out = run({"calls"}, &code);
    // After stop no PBX listens on the socket, so the command fails with code 2.
    QCOMPARE(code, 2);
    QVERIFY(out[0].value("error").toString().contains("no PBX answers"));
}

QTEST_GUILESS_MAIN(TestPbxSim)
#include "tst_pbxsim.moc"
