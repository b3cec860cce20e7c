/*
 * Checks that ProgramFolder gives the folder of the program file with a trailing slash, whatever
 * the working folder is. It also checks how setting values written with backslashes become paths.
 * JoinSettingPath always glues the value onto the folder, even a value starting with a slash.
 * SettingFilePath keeps absolute and empty values as they are.
 */
#include "platform/core/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace platform;

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void isTheFolderOfTheProgramFileNotTheWorkingFolder()
    {
        const QString before = QDir::currentPath();
        // Moving the working folder elsewhere before the call shows that ProgramFolder does not
        // depend on it.
        QDir::setCurrent(QDir::tempPath());
        // The expected value ends in '/', so a file name can be appended directly.
        const QString expected = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        QCOMPARE(ProgramFolder(), expected);
        QDir::setCurrent(before);
    }

    void joinsWindowsStylePaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("joined");
        QTest::newRow("backslashes") << "/opt/q/" << "daten\\adressbuch.db" << "/opt/q/daten/adressbuch.db";
        // A folder without a trailing slash gets one: "/opt/q" and "x.db" give "/opt/q/x.db".
        QTest::newRow("folder without slash") << "/opt/q" << "x.db" << "/opt/q/x.db";
        // A leading slash is not taken as absolute here: "/opt/q/" plus "/etc/x.db" gives
        // "/opt/q//etc/x.db".
        QTest::newRow("absolute stays joined") << "/opt/q/" << "/etc/x.db" << "/opt/q//etc/x.db";
    }
    void joinsWindowsStylePaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, relative);
        QFETCH(QString, joined);
        QCOMPARE(JoinSettingPath(folder, relative), joined);
    }

    void settingFilePaths_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("path");
        QTest::newRow("relative, Windows style") << "daten\\kontakte.xlsx" << "/opt/q/daten/kontakte.xlsx";
        QTest::newRow("relative") << "daten/k.db" << "/opt/q/daten/k.db";
        QTest::newRow("absolute stands") << "/home/a/k.xlsx" << "/home/a/k.xlsx";
        // "\home\a\k.xlsx" first becomes "/home/a/k.xlsx" and then counts as absolute, so no
        // folder is put in front.
        QTest::newRow("absolute with backslashes") << "\\home\\a\\k.xlsx" << "/home/a/k.xlsx";
        QTest::newRow("empty stays empty") << "" << "";
    }
    void settingFilePaths()
    {
        QFETCH(QString, value);
        QFETCH(QString, path);
        QCOMPARE(SettingFilePath("/opt/q/", value), path);
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
