/*
 * Tests IsAlreadyRunning and ProcessCountExceeds against real processes. initTestCase copies
 * tools_probe under a random name into three folders, and under its upper-case form into a fourth.
 * Each test starts some copies in "wait" mode, where they print "ready" and block on stdin. It
 * then runs the first copy in "check" mode, or calls ProcessCountExceeds from this process.
 * m_waiting owns the started processes until cleanup ends them all, so every test starts with no
 * copy running.
 */
#include "tests/support/testenv.h"
#include "tools/mtools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// The single-instance check with real processes: copies of tools_probe under
// one file name in several folders, and under the same name in upper case.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void isAlreadyRunning_data();
    void isAlreadyRunning();
    void processCountExceedsCountsExactName();
    void anEndedProcessNotYetReapedDoesNotCount();

private:
    QString Copy(const QString &folder, const QString &name);
    void StartWaiting(const QString &program);
    QString RunCheck(const QString &program);

    QTemporaryDir m_root;
    QString m_name;      // unique per run, so parallel tests never meet
    QString m_upperName;
    // Full paths of the copies, set in initTestCase; a path is empty when its copy failed.
    QString m_first, m_sameFolderTwin, m_otherFolder, m_upperCase;
    std::vector<std::unique_ptr<QProcess>> m_waiting;
};

// Copies into m_root/folder/name, creating the folders first. It returns an empty string when
// QFile::copy fails, for example because the target already exists, and adds ExeOwner so the copy
// can be started.
QString TestSingleInstance::Copy(const QString &folder, const QString &name)
{
    const QString source = testsupport::BinDir() + QStringLiteral("/tools_probe");
    QDir().mkpath(m_root.filePath(folder));
    const QString target = m_root.filePath(folder + QLatin1Char('/') + name);
    if (!QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(source) | QFile::ExeOwner);
    return target;
}

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Short enough that even the 15-character comm name is whole.
    m_name = QStringLiteral("qpr") + QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_upperName = m_name.toUpper();
    // The upper-case copy must differ from the original, or the case tests would prove nothing.
    QVERIFY(m_name != m_upperName);
    m_first = Copy(QStringLiteral("a"), m_name);
    m_sameFolderTwin = Copy(QStringLiteral("twin"), m_name);
    m_otherFolder = Copy(QStringLiteral("b/deeper"), m_name);
    m_upperCase = Copy(QStringLiteral("c"), m_upperName);
    QVERIFY(!m_first.isEmpty() && !m_sameFolderTwin.isEmpty() && !m_otherFolder.isEmpty()
            && !m_upperCase.isEmpty());
}

void TestSingleInstance::cleanup()
{
    for (auto &process : m_waiting) {
        // Closing stdin ends the copy's wait. A copy still running after 5 s is killed, and the
        // final wait collects it.
        process->closeWriteChannel();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(1000);
    }
    m_waiting.clear();
}

void TestSingleInstance::StartWaiting(const QString &program)
{
    auto process = std::make_unique<QProcess>();
    process->start(program, {QStringLiteral("wait")});
    QVERIFY2(process->waitForStarted(5000), qPrintable(process->errorString()));
    // Reads until a whole line has come, or a 5 s wait gets nothing. A copy counts as running only
    // after it prints "ready", so the check that follows is certain to see it.
    while (!process->canReadLine() && process->waitForReadyRead(5000)) {
    }
    QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
    m_waiting.push_back(std::move(process));
}

QString TestSingleInstance::RunCheck(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("check")});
    // A hang turns into a value that fails QCOMPARE instead of an empty answer.
    if (!process.waitForFinished(10000))
        return QStringLiteral("timeout");
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void TestSingleInstance::isAlreadyRunning_data()
{
    QTest::addColumn<bool>("upperCaseRuns");
    QTest::addColumn<bool>("otherFolderRuns");
    QTest::addColumn<bool>("twinRuns");
    QTest::addColumn<QString>("expected");

    // m_first is always running during its own check and must not count itself. The upper-case
    // copy alone gives false because names are compared case-sensitively, and a copy in another
    // folder gives true because only the file name counts.
    QTest::newRow("only itself") << false << false << false << "false";
    QTest::newRow("differently cased name does not count") << true << false << false << "false";
    QTest::newRow("same name from another folder") << false << true << false << "true";
    QTest::newRow("two others") << true << true << true << "true";
}

void TestSingleInstance::isAlreadyRunning()
{
    QFETCH(bool, upperCaseRuns);
    QFETCH(bool, otherFolderRuns);
    QFETCH(bool, twinRuns);
    QFETCH(QString, expected);

    if (upperCaseRuns)
        StartWaiting(m_upperCase);
    if (otherFolderRuns)
        StartWaiting(m_otherFolder);
    if (twinRuns)
        StartWaiting(m_sameFolderTwin);
    QCOMPARE(RunCheck(m_first), expected);
}

void TestSingleInstance::processCountExceedsCountsExactName()
{
    // With nothing started the count is 0. After three starts, m_name runs twice (another folder
    // and twin), so it exceeds 0 and 1 but not 2, and the upper-case name runs once.
    QVERIFY(!Mtools::ProcessCountExceeds(m_name, 0));
    StartWaiting(m_otherFolder);
    StartWaiting(m_sameFolderTwin);
    StartWaiting(m_upperCase);

    QVERIFY(Mtools::ProcessCountExceeds(m_name, 0));
    QVERIFY(Mtools::ProcessCountExceeds(m_name, 1));
    QVERIFY(!Mtools::ProcessCountExceeds(m_name, 2));
    QVERIFY(Mtools::ProcessCountExceeds(m_upperName, 0));
    QVERIFY(!Mtools::ProcessCountExceeds(m_upperName, 1));
    // No trimming and no partial match.
    QVERIFY(!Mtools::ProcessCountExceeds(m_name + QLatin1Char(' '), 0));
    QVERIFY(!Mtools::ProcessCountExceeds(m_name.left(m_name.size() - 1), 0));
}

// A dialer that has ended keeps its name until its parent reaps it; it no
// longer runs, so it must not keep the next start out.
void TestSingleInstance::anEndedProcessNotYetReapedDoesNotCount()
{
    // The shell starts the copy, names its process id and becomes a sleep that
    // never reaps it.
    auto parent = std::make_unique<QProcess>();
    // $0 is the copy's path. "end" is no mode of tools_probe, so it returns 2 at once. `echo $!`
    // prints its pid, and exec turns the shell into a sleep that never reaps it, leaving a zombie.
    parent->start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("\"$0\" end & echo $!; exec sleep 60"), m_otherFolder});
    QVERIFY2(parent->waitForStarted(5000), qPrintable(parent->errorString()));
    QVERIFY(parent->waitForReadyRead(5000));
    const QString pid = QString::fromLatin1(parent->readLine().trimmed());
    // Kept in m_waiting so that cleanup ends the sleep even when a check below fails.
    m_waiting.push_back(std::move(parent));
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::ReadFile("/proc/" + pid + "/status").contains("State:\tZ"), 5000);
    // The zombie still carries the copy's name, so the check's false answer shows that its state
    // was read, not just its name.
    QVERIFY(testsupport::ReadFile("/proc/" + pid + "/comm").startsWith(m_name.toUtf8()));
    QCOMPARE(RunCheck(m_first), QStringLiteral("false"));
    m_waiting.back()->kill();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
