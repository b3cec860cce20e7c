// Whose PBX a program talks to: the rule on the facts alone, and real PBX
// sockets in folders and in hands that the rule refuses.

#include "pbxsim/pbxcontrol.h"
#include "platform/telephony/pbxsocket.h"
#include "platform/telephony/tapi.h"
#include "tests/pbxsim/pbxfixture.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using pbxsocket::Fault;

namespace {

constexpr uint kOther = 65534; // nobody

// Warnings the components write on stderr, as the test sees them.
class Warnings {
public:
    Warnings()
    {
        Self() = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg && Self())
                Self()->m_texts << text;
        });
    }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        Self() = nullptr;
    }
    bool Contains(const QString &part) const
    {
        for (const QString &text : m_texts)
            if (text.contains(part))
                return true;
        return false;
    }
    QString All() const { return m_texts.join(QLatin1Char('|')); }

private:
    static Warnings *&Self()
    {
        static Warnings *self = nullptr;
        return self;
    }
    QStringList m_texts;
    QtMessageHandler m_previous;
};

// A program's line service on the socket of QUORVI_PBX_SOCKET.
struct Program {
    Program() { service.SetAppName(QStringLiteral("Quorvi-Wahl")); }
    QString Activate()
    {
        try {
            service.Activate();
        } catch (const ELineError &e) {
            return e.Message();
        }
        return QStringLiteral("active");
    }
    TTAPILineService service;
};

// "pbxsim serve" run by the user nobody on path; waits until it listens.
class ForeignPbx {
public:
    explicit ForeignPbx(const QString &path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVI_PBX_SOCKET"), path);
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(126);
        });
        m_process.start(QDir(testsupport::BinDir()).filePath(QStringLiteral("pbxsim")), {QStringLiteral("serve")});
        m_listening = m_process.waitForReadyRead(10000)
                      && QJsonDocument::fromJson(m_process.readLine()).object().contains(QStringLiteral("listening"));
    }
    ~ForeignPbx()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool Listening() const { return m_listening; }
    QString Error() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    bool m_listening = false;
};

// What the control command says when it sends "journal" to path; empty when answered.
QString ControlError(const QString &path)
{
    QJsonObject answer;
    QString error;
    return pbxsim::SendControl(path, QJsonObject{{"id", 1}, {"ctl", "journal"}}, &answer, &error, 5000) ? QString() : error;
}

bool SetMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool SetOwner(const QString &path, uint owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

} // namespace

class TestPbxSocket : public QObject {
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void aFolderOthersMayWriteIsRefused();
    void anotherUsersPbxIsRefused();
};

// Folders are given nearest first, "owner mode" each; the socket "owner" or "-" (missing).
void TestPbxSocket::rule_data()
{
    QTest::addColumn<uint>("me");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("where");

    const QStringList runtimeDir{"1000 0700", "0 0755", "0 0755", "0 0755"};
    const QStringList tmp{"0 1777", "0 0755"};
    QTest::newRow("own socket in own folder") << 1000u << "1000" << runtimeDir << int(Fault::None) << "";
    QTest::newRow("socket of root") << 1000u << "0" << runtimeDir << int(Fault::None) << "";
    QTest::newRow("no socket yet") << 1000u << "-" << tmp << int(Fault::None) << "";
    QTest::newRow("own socket in /tmp (sticky)") << 1000u << "1000" << tmp << int(Fault::None) << "";
    QTest::newRow("another user's socket in /tmp") << 1000u << "1001" << tmp << int(Fault::ForeignSocket) << "socket";
    QTest::newRow("another user's socket, root asks") << 0u << "1000" << tmp << int(Fault::ForeignSocket) << "socket";
    QTest::newRow("folder of another user")
        << 1000u << "1000" << QStringList{"1001 0700", "0 1777", "0 0755"} << int(Fault::ForeignFolder) << "folder0";
    QTest::newRow("sticky folder of another user")
        << 1000u << "1000" << QStringList{"1001 1777", "0 0755"} << int(Fault::ForeignFolder) << "folder0";
    QTest::newRow("folder anyone may write")
        << 1000u << "1000" << QStringList{"1000 0777", "0 1777", "0 0755"} << int(Fault::OpenFolder) << "folder0";
    QTest::newRow("folder its group may write")
        << 1000u << "1000" << QStringList{"1000 0770", "0 0755"} << int(Fault::OpenFolder) << "folder0";
    QTest::newRow("folder above anyone may write")
        << 1000u << "1000" << QStringList{"1000 0700", "1000 0777", "0 0755"} << int(Fault::OpenFolder) << "folder1";
    QTest::newRow("no socket yet, folder anyone may write")
        << 1000u << "-" << QStringList{"1000 0777", "0 0755"} << int(Fault::OpenFolder) << "folder0";
}

void TestPbxSocket::rule()
{
    QFETCH(uint, me);
    QFETCH(QString, socket);
    QFETCH(QStringList, folders);
    QFETCH(int, fault);
    QFETCH(QString, where);

    pbxsocket::PathFacts socketFacts;
    socketFacts.path = QStringLiteral("socket");
    socketFacts.exists = socket != QLatin1String("-");
    socketFacts.owner = socket.toUInt();
    socketFacts.mode = S_IFSOCK | 0600;
    QList<pbxsocket::PathFacts> folderFacts;
    for (const QString &folder : folders) {
        pbxsocket::PathFacts facts;
        facts.path = QStringLiteral("folder%1").arg(folderFacts.size());
        facts.exists = true;
        facts.owner = folder.section(' ', 0, 0).toUInt();
        facts.mode = S_IFDIR | folder.section(' ', 1, 1).toUInt(nullptr, 8);
        folderFacts << facts;
    }
    const pbxsocket::Verdict verdict = pbxsocket::Judge(socketFacts, folderFacts, me);
    QCOMPARE(int(verdict.fault), fault);
    QCOMPARE(verdict.where, where);
}

// A PBX of this user whose folder others may write (they could swap the
// socket): programs and the control command refuse it and say why; a sticky
// or private folder is fine.
void TestPbxSocket::aFolderOthersMayWriteIsRefused()
{
    testsupport::PbxSim pbx;
    QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
    const QString folder = QFileInfo(QFileInfo(pbx.SocketPath()).absolutePath()).canonicalFilePath();

    QVERIFY(SetMode(folder, 0777));
    {
        Warnings warnings;
        Program program;
        QCOMPARE(program.Activate(), QStringLiteral("LINEERR_NODRIVER"));
        QVERIFY2(warnings.Contains(QStringLiteral("In den Ordner '%1' dürfen andere Benutzer schreiben").arg(folder)),
                 qPrintable(warnings.All()));
        QCOMPARE(ControlError(pbx.SocketPath()),
                 QStringLiteral("not talking to the PBX at %1: other users may write in the folder %2, which is not sticky")
                     .arg(pbx.SocketPath(), folder));
    }

    QVERIFY(SetMode(folder, 01777));
    Program sticky;
    QCOMPARE(sticky.Activate(), QStringLiteral("active"));
    QVERIFY(SetMode(folder, 0700));
    Program closed;
    QCOMPARE(closed.Activate(), QStringLiteral("active"));
    // The refused program never reached the PBX.
    QCOMPARE(pbx.Requests(QStringLiteral("initialize")).size(), 2);
}

// Another user listens on the program's socket path in a sticky folder such
// as /tmp, first with a socket of its own, then with a socket that seems
// root's: the program never talks to it, at start or while it keeps trying
// after its own PBX went away, and takes its own PBX up again once it is back.
void TestPbxSocket::anotherUsersPbxIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a PBX as another user");
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QVERIFY(SetMode(top.path(), 0755));
    const QString shared = QDir(top.path()).filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(SetMode(shared, 01777));
    const QString path = QDir(shared).filePath(QStringLiteral("quorvi-pbx.sock"));
    const QByteArray savedSocket = qgetenv("QUORVI_PBX_SOCKET");
    qputenv("QUORVI_PBX_SOCKET", path.toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("QUORVI_PBX_SOCKET", savedSocket); });

    // This user's PBX first; the program is on it when it goes away.
    Program program;
    program.service.SetRetryInterval(50);
    {
        QProcess own;
        own.start(QDir(testsupport::BinDir()).filePath(QStringLiteral("pbxsim")), {QStringLiteral("serve")});
        QVERIFY(own.waitForReadyRead(10000));
        QCOMPARE(program.Activate(), QStringLiteral("active"));
        own.kill();
        QVERIFY(own.waitForFinished());
    }
    QTRY_VERIFY(program.service.Lost());
    QVERIFY(QFile::remove(path)); // what the killed PBX left

    Warnings warnings;
    auto foreign = std::make_unique<ForeignPbx>(path);
    QVERIFY2(foreign->Listening(), qPrintable(foreign->Error()));
    QFileInfo socket(path);
    QCOMPARE(socket.ownerId(), kOther);
    const QString foreignSocket = QStringLiteral("PBX-Socket '%1' gehört einem anderen Benutzer (UID 65534)").arg(path);
    QTRY_VERIFY2(warnings.Contains(foreignSocket), qPrintable(warnings.All()));
    QVERIFY(!program.service.Active());
    Program starting;
    QCOMPARE(starting.Activate(), QStringLiteral("LINEERR_NODRIVER"));
    QCOMPARE(ControlError(path), QStringLiteral("not talking to the PBX at %1: the socket belongs to another user (uid 65534)").arg(path));

    // The same program behind a socket file that seems root's.
    QVERIFY(SetOwner(path, 0));
    const QString foreignPeer = QStringLiteral("Am PBX-Socket '%1' wartet ein Programm eines anderen Benutzers (UID 65534)").arg(path);
    QTRY_VERIFY2(warnings.Contains(foreignPeer), qPrintable(warnings.All()));
    QVERIFY(!program.service.Active());
    QCOMPARE(starting.Activate(), QStringLiteral("LINEERR_NODRIVER"));
    QCOMPARE(ControlError(path),
             QStringLiteral("not talking to the PBX at %1: the program listening there runs as another user (uid 65534)").arg(path));

    // This user's PBX back on the path: taken up again.
    foreign.reset();
    QVERIFY(QFile::remove(path));
    QProcess own;
    own.start(QDir(testsupport::BinDir()).filePath(QStringLiteral("pbxsim")), {QStringLiteral("serve")});
    QVERIFY(own.waitForReadyRead(10000));
    QTRY_VERIFY_WITH_TIMEOUT(program.service.Active(), 10000);
    QCOMPARE(starting.Activate(), QStringLiteral("active"));
    own.kill();
    own.waitForFinished();
}

QTEST_GUILESS_MAIN(TestPbxSocket)
#include "tst_pbxsocket.moc"
