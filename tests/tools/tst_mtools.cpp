/*
 * Unit tests of the Mtools helpers. Process listing is run against fake /proc trees that
 * MakeProcess builds in temporary folders, and against the real one. RunProgram's URL building is
 * checked through an opener the test injects, and user-name lookup and the version box are tested
 * as well. Dialogs are caught by a DialogRecorder created before the call, or, for helper binaries
 * run as separate processes, read from the JSON-lines file that QUORVI_DIALOG_LOG names.
 * Data-driven slots take their rows from the matching _data slot.
 */
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"
#include "tools/mtools.h"
#include "tools/versionbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

class TestMtools : public QObject {
    Q_OBJECT

private slots:
    void processNamesFromProcFolders();
    void unreadableProcessListShowsFehler();
    void realProcessListHoldsThisProgram();
    void processCountExceedsWaitsAndCounts();
    void runProgram_data();
    void runProgram();
    void mailAddressesHaveAMailProgram();
    void userName();
    void userNameOrUid_data();
    void userNameOrUid();
    void versionBox();
    void versionBoxOfOtherPrograms_data();
    void versionBoxOfOtherPrograms();
};

namespace {

// Builds one fake /proc/<pid> folder. A null QByteArray leaves that file out, while an empty one
// writes an empty file. An empty exeTarget leaves no exe link, which models another user's
// process. Link targets need not exist, so a dangling link stands for a replaced program file.
void MakeProcess(const QString &root, const QString &pid, const QString &exeTarget,
                 const QByteArray &comm, const QByteArray &cmdline, const QByteArray &status = {})
{
    const QString dir = root + QLatin1Char('/') + pid;
    QDir().mkpath(dir);
    if (!status.isNull())
        testsupport::WriteFile(dir + QStringLiteral("/status"), status);
    if (!exeTarget.isEmpty())
        QFile::link(exeTarget, dir + QStringLiteral("/exe"));
    if (!comm.isNull())
        testsupport::WriteFile(dir + QStringLiteral("/comm"), comm);
    if (!cmdline.isNull())
        testsupport::WriteFile(dir + QStringLiteral("/cmdline"), cmdline);
}

// The file name of this test binary, taken from the target of /proc/self/exe: the name the process
// list should hold for it.
QString OwnFileName()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

} // namespace

void TestMtools::processNamesFromProcFolders()
{
    QTemporaryDir proc;
    const QString root = proc.path();
    // As in the real /proc, arguments in cmdline end in NUL; the explicit length keeps the NULs
    // that the char* constructor would stop at.
    MakeProcess(root, "1", "/opt/quorvi/quorvi", "quorvi\n", QByteArray("quorvi\0", 7));
    // Program file replaced while it runs: still its name.
    MakeProcess(root, "22", "/usr/bin/quorvi (deleted)", "quorvi\n", {});
    // Other users' processes: exe unreadable.
    MakeProcess(root, "300", {}, "kthreadd\n", "");
    // comm is cut to 15 characters here, and the expected list holds the full base name from the
    // first argument. For sshd, whose cmdline differs from its comm, the expected name is the
    // comm.
    MakeProcess(root, "4000", {}, "a-very-long-pro\n",
                QByteArray("/usr/local/bin/a-very-long-program-name\0--flag\0", 47));
    MakeProcess(root, "4001", {}, "sshd\n", QByteArray("sshd: root@pts/0\0", 17));
    MakeProcess(root, "4002", {}, "Quorvi\n", QByteArray("/x/Quorvi\0", 10));
    // Ended between listing and reading; folders that are no process.
    QDir().mkpath(root + "/4003");
    // Folders with names that are not numbers must not count: no "bash" and no "x" appears in the
    // result, and the empty folder 4003 adds no name.
    MakeProcess(root, "self", "/bin/bash", "bash\n", {});
    MakeProcess(root, "net", {}, "x\n", {});
    // Only what runs for this user (1000) counts: not another user's dialer on
    // the same machine, nor one that ended and waits to be reaped.
    MakeProcess(root, "5000", "/opt/quorvi/quorvi", "quorvi\n", {},
                "Name:\tquorvi\nState:\tS (sleeping)\nUid:\t1000\t1000\t1000\t1000\n");
    MakeProcess(root, "5001", {}, "quorvi\n", QByteArray("quorvi\0", 7),
                "Name:\tquorvi\nState:\tS (sleeping)\nUid:\t1001\t1001\t1001\t1001\n");
    MakeProcess(root, "5002", {}, "quorvi\n", {}, "Name:\tquorvi\nState:\tZ (zombie)\nUid:\t1000\t1000\t1000\t1000\n");
    MakeProcess(root, "5003", {}, "quorvi\n", {}, "Name:\tquorvi\nState:\tX (dead)\nUid:\t1000\t1000\t1000\t1000\n");
    // Acting as this user counts, whoever started it.
    MakeProcess(root, "5004", {}, "calvexa\n", {}, "Name:\tcalvexa\nState:\tR (running)\nUid:\t0\t1000\t1000\t1000\n");
    // The Uid line lists real, effective, saved and filesystem ids. 5004 counts through its
    // effective id 1000; 5005, with real id 1000 but effective id 0, does not.
    MakeProcess(root, "5005", {}, "orlisk\n", {}, "Name:\torlisk\nState:\tR (running)\nUid:\t1000\t0\t0\t0\n");

    testsupport::DialogRecorder boxes;
    QStringList names{"left over"};
    // Expected result: pids 1, 22 and 5000 give the three "quorvi", with the " (deleted)" suffix
    // gone. Folders without a status file count, while 5001 (uid 1001), 5002 (zombie), 5003 (dead)
    // and 5005 are left out. The "left over" entry must be cleared first. Sorting is needed
    // because folder order is not fixed, and it is case-sensitive, so "Quorvi" comes first.
    Mtools::detail::ListProcessNamesIn(root, names, 1000);
    names.sort();
    QCOMPARE(names, QStringList({"Quorvi", "a-very-long-program-name", "calvexa", "kthreadd", "quorvi", "quorvi",
                                 "quorvi", "sshd"}));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestMtools::unreadableProcessListShowsFehler()
{
    testsupport::DialogRecorder boxes;
    QStringList names{"left over"};
    // An unreadable root empties the list and shows exactly one message box.
    Mtools::detail::ListProcessNamesIn(QStringLiteral("/nonexistent/proc"), names, 1000);
    QVERIFY(names.isEmpty());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].kind, platform::DialogKind::Message);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Fehler!"));
}

void TestMtools::realProcessListHoldsThisProgram()
{
    QStringList names;
    Mtools::ListProcessNames(names);
    QVERIFY(names.contains(OwnFileName()));
    // No process may be listed without a name.
    QVERIFY(!names.contains(QString()));
}

void TestMtools::processCountExceedsWaitsAndCounts()
{
    const QString own = OwnFileName();
    QElapsedTimer timer;
    timer.start();
    // This process runs, so its own name exceeds 0, and the call must take at least 500 ms.
    // Matching is case-sensitive, so the upper-case name finds nothing, and an unknown name
    // exceeds none of 0, 1 or 5.
    QVERIFY(Mtools::ProcessCountExceeds(own, 0));
    QVERIFY(timer.elapsed() >= 500);
    QVERIFY(!Mtools::ProcessCountExceeds(own.toUpper(), 0));
    for (const int maxCount : {0, 1, 5})
        QVERIFY(!Mtools::ProcessCountExceeds(QStringLiteral("no-such-program-q7"), maxCount));
}

void TestMtools::runProgram_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("url");        // as handed to the opener, encoded
    QTest::addColumn<QString>("recipients"); // what the mail program reads as address

    // 100 characters, 107 with "mailto:"
    const QString longAddress = QString(89, QLatin1Char('m')) + QStringLiteral("@example.de");

    QTest::newRow("ordinary address") << "mailto:max.muster@example.de"
                                      << "mailto:max.muster@example.de" << "max.muster@example.de";
    QTest::newRow("100-character address whole") << "mailto:" + longAddress << "mailto:" + longAddress
                                                 << longAddress;
    QTest::newRow("plus and list separators stay") << "mailto:a+b@x.de,c@y.de" << "mailto:a+b@x.de,c@y.de"
                                                   << "a+b@x.de,c@y.de";
    QTest::newRow("umlauts") << QString::fromUtf8("mailto:jörg@müller.de")
                             << "mailto:j%C3%B6rg@m%C3%BCller.de" << QString::fromUtf8("jörg@müller.de");
    // The scheme comes out in lower case. "?" is encoded as %3F, so it stays part of the path and
    // never starts a query; "&" and "#" below are kept in the path the same way.
    QTest::newRow("scheme in capitals") << "MAILTO:a@b.de?cc=x@y.de" << "mailto:a@b.de%3Fcc=x@y.de"
                                        << "a@b.de?cc=x@y.de";
    QTest::newRow("? cannot start parameters") << "mailto:a@b.de?attach=/etc/passwd"
                                               << "mailto:a@b.de%3Fattach=%2Fetc%2Fpasswd"
                                               << "a@b.de?attach=/etc/passwd";
    QTest::newRow("& cannot add parameters") << "mailto:a@b.de&body=x" << "mailto:a@b.de%26body=x"
                                             << "a@b.de&body=x";
    // A percent sign in the input is itself encoded as %25, so the decoded path still reads "%3F".
    QTest::newRow("encoded ? stays literal") << "mailto:a@b.de%3Fbcc=x@y.de" << "mailto:a@b.de%253Fbcc=x@y.de"
                                             << "a@b.de%3Fbcc=x@y.de";
    QTest::newRow("# cannot start a fragment") << "mailto:a@b.de#x" << "mailto:a@b.de%23x" << "a@b.de#x";
    // CR and LF are removed, while the space stays and is encoded as %20.
    QTest::newRow("line breaks dropped") << "mailto:a@b.de\r\nBcc: x@y.de" << "mailto:a@b.deBcc:%20x@y.de"
                                         << "a@b.deBcc: x@y.de";
    QTest::newRow("stored with trailing line break") << "mailto: a@b.de \r\n" << "mailto:a@b.de" << "a@b.de";
    QTest::newRow("web address untouched") << "https://example.org/a?b=1" << "https://example.org/a?b=1"
                                           << QString();
    // A command without a scheme becomes a file URL. Rows with a null recipients column skip the
    // mailto checks.
    QTest::newRow("local file") << "/tmp/Liste 1.txt" << "file:///tmp/Liste%201.txt" << QString();
}

void TestMtools::runProgram()
{
    QFETCH(QString, command);
    QFETCH(QString, url);
    QFETCH(QString, recipients);

    QList<QUrl> opened;
    Mtools::SetUrlOpener([&opened](const QUrl &u) {
        opened << u;
        return false; // a failure is ignored
    });
    // An empty command must open nothing. The opener's false return must not lead to a second try:
    // exactly one URL is expected.
    Mtools::RunProgram(QString());
    QVERIFY(opened.isEmpty());
    Mtools::RunProgram(command);
    // Reset before any QCOMPARE, because a failing comparison returns from the function and would
    // leave the opener pointing at the local list after it is gone.
    Mtools::SetUrlOpener({});

    QCOMPARE(opened.size(), 1);
    const QUrl &u = opened.first();
    QCOMPARE(u.toString(QUrl::FullyEncoded), url);
    if (!recipients.isNull()) {
        QCOMPARE(u.scheme(), QStringLiteral("mailto"));
        QVERIFY(!u.hasQuery());
        QVERIFY(!u.hasFragment());
        QCOMPARE(u.path(QUrl::FullyDecoded), recipients);
    }
}

// RunProgram hands "mailto:" to the desktop's opener (xdg-open), which needs
// a mail program; scripts/install-deps installs xdg-utils and Sylpheed.
void TestMtools::mailAddressesHaveAMailProgram()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The machine's own choice, not that of the user running the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Desktop markers are removed so the answer does not depend on the desktop the tests run
    // under.
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(desktop));
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    QVERIFY2(query.waitForFinished(10000), qPrintable(QStringLiteral("xdg-mime: ") + query.errorString()));
    QCOMPARE(query.exitCode(), 0);
    const QString handler = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    QVERIFY2(handler.endsWith(QLatin1String(".desktop")), qPrintable(handler));
    // The handler's .desktop file must be found among the application folders and must name the
    // mailto scheme type.
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, handler);
    QVERIFY2(!file.isEmpty(), qPrintable(handler));
    QVERIFY(testsupport::ReadFile(file).contains("x-scheme-handler/mailto"));
}

void TestMtools::userName()
{
    // The effective uid's passwd name is the reference.
    const passwd *entry = ::getpwuid(::geteuid());
    QVERIFY(entry);
    QCOMPARE(Mtools::GetWindowsUserName(), QString::fromLocal8Bit(entry->pw_name));
}

void TestMtools::userNameOrUid_data()
{
    QTest::addColumn<QByteArray>("name"); // null: no passwd entry
    QTest::addColumn<QString>("expected");

    // Names of up to 127 characters come back unchanged. A name of 128 characters, an empty name
    // or a missing entry all give the uid in decimal, here 4711.
    QTest::newRow("20 characters") << QByteArray("abcdefghijklmnopqrst") << "abcdefghijklmnopqrst";
    QTest::newRow("127 characters") << QByteArray(127, 'u') << QString(127, QLatin1Char('u'));
    QTest::newRow("128 characters") << QByteArray(128, 'u') << "4711";
    QTest::newRow("empty") << QByteArray("") << "4711";
    QTest::newRow("no passwd entry") << QByteArray() << "4711";
}

void TestMtools::userNameOrUid()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    // A null QByteArray becomes a null pointer, as getpwuid gives when there is no entry.
    QCOMPARE(Mtools::detail::UserNameOrUid(name.isNull() ? nullptr : name.constData(), 4711), expected);
}

void TestMtools::versionBox()
{
    // This test program carries the dialer's version resource.
    testsupport::DialogRecorder boxes;
    Mtools::ShowVersionInfo();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].kind, platform::DialogKind::Information);
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Information"));
    // The expected text is built from the same version macros at compile time.
    QCOMPARE(boxes.boxes[0].text,
             QString::fromUtf8("Version: " QUORVI_FILE_VERSION " \r\n(" QUORVI_FILE_DESCRIPTION ")\r\n"
                               QUORVI_LEGAL_COPYRIGHT));
}

void TestMtools::versionBoxOfOtherPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("boxes"); // the dialog log, one JSON line per box

    // With only an English string table, version and description are empty, which leaves two
    // spaces after "Version:" and empty parentheses. A binary with no version resource shows no
    // box at all.
    QTest::newRow("only an English string table") << "tools_probe_en" << "Version:  \r\n()\r\n";
    QTest::newRow("no version resource") << "tools_probe" << QString();
}

void TestMtools::versionBoxOfOtherPrograms()
{
    QFETCH(QString, program);
    QFETCH(QString, boxes);

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("dialogs.jsonl"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The helper runs as a separate process, so its box can only be seen through this log file in
    // the temporary folder.
    env.insert(QStringLiteral("QUORVI_DIALOG_LOG"), log);
    process.setProcessEnvironment(env);
    process.start(testsupport::BinDir() + QLatin1Char('/') + program, {QStringLiteral("version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);

    // When no box was shown, the log file must not even exist.
    const QList<QByteArray> lines = testsupport::ReadFile(log).split('\n');
    if (boxes.isNull()) {
        QVERIFY(!QFile::exists(log));
        return;
    }
    // Splitting one newline-ended line gives two parts, the second one empty.
    QCOMPARE(lines.size(), 2); // one line and the final newline
    const QJsonObject box = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(box.value("kind").toString(), QStringLiteral("information"));
    QCOMPARE(box.value("caption").toString(), QStringLiteral("Information"));
    QCOMPARE(box.value("text").toString(), boxes);
}

QTEST_GUILESS_MAIN(TestMtools)
#include "tst_mtools.moc"
