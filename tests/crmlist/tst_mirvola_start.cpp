// The program's start as a process: a database that cannot be read ends it
// with exit code 1 after one error report, before any window shows.
#include "tests/contacts/contactfixtures.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace contactfixtures;

// Starts the mirvola binary as a child process once per data row, each row giving a connection
// setting and an optional SQL statement run on a freshly written sample database. The environment
// passes that connection, a dialog log path and the offscreen platform. The test then requires a
// normal exit with code 1 and exactly one logged box: an error captioned mirvola, with non-empty
// text that does not contain the connection string.
class TestMirvolaStart : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void failingStartEndsWithOneReport_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("setup");
        // The values "missing" and "db" are replaced by real connection strings in the test; the
        // other rows' values reach the program unchanged.
        QTest::newRow("database unreachable") << "missing" << "";
        QTest::newRow("view missing") << "db" << "drop table FilteredContact";
        QTest::newRow("view lacks a column") << "db" << "alter table FilteredContact drop column telephone3";
        QTest::newRow("not a connection string") << "kein Verbindungstext" << "";
        QTest::newRow("empty connection string") << "" << "";
    }

    void failingStartEndsWithOneReport()
    {
        QFETCH(QString, connection);
        QFETCH(QString, setup);
        // The database is written for every row, including the rows that never connect to it.
        const QString db = dir.filePath("crm.db");
        WriteCrmDatabase(db, SampleCrmRows());
        if (!setup.isEmpty())
            Execute(db, setup);
        if (connection == "missing")
            connection = OdbcConnectionString(dir.filePath("nirgends.db"));
        else if (connection == "db")
            connection = OdbcConnectionString(db);

        const QString log = dir.filePath("dialogs.jsonl");
        // Removing the log means lines left by an earlier row cannot count toward this row's
        // single box.
        QFile::remove(log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRVOLA_CONNECTION", connection);
        env.insert("QUORVI_DIALOG_LOG", log);
        // Offscreen lets the program start its GUI without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(testsupport::BinDir() + "/mirvola", {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);

        // Trimming drops the final newline, so one record splits into exactly one line rather than
        // a record and an empty tail.
        const QList<QByteArray> lines = testsupport::ReadFile(log).trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject box = QJsonDocument::fromJson(lines.at(0)).object();
        QCOMPARE(box.value("kind").toString(), QString("error"));
        QCOMPARE(box.value("caption").toString(), QString("mirvola"));
        QVERIFY(!box.value("text").toString().trimmed().isEmpty());
        // The connection string is the installation's; it is not shown.
        if (connection.size() > 3)
            QVERIFY2(!box.value("text").toString().contains(connection), qPrintable(box.value("text").toString()));
    }
};

QTEST_GUILESS_MAIN(TestMirvolaStart)
#include "tst_mirvola_start.moc"
