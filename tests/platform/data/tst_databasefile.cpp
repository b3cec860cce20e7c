/*
 * Checks how ExistingDatabaseFile picks a file. It returns the path asked for if that is a regular
 * file. Otherwise, for an .mdb name in any letter case, it returns the same name ending in .db.
 * Failing both, it returns an empty string. Each row lays out its files and folders in a fresh
 * temporary folder before asking.
 */
#include "platform/data/databasefile.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestDatabaseFile : public QObject {
    Q_OBJECT
private slots:
    // Files present in the folder, the name asked for, the name found ("" for none).
    void findsThePathOrItsSQLiteTwin_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");
        QTest::newRow("the path itself") << QStringList{"a.mdb"} << "a.mdb" << "a.mdb";
        // When both files exist, the path asked for wins over its .db twin.
        QTest::newRow("the path before its twin") << QStringList{"a.mdb", "a.db"} << "a.mdb" << "a.mdb";
        QTest::newRow(".db twin of an .mdb name") << QStringList{"a.db"} << "a.mdb" << "a.db";
        QTest::newRow("upper-case extension") << QStringList{"a.db"} << "a.MDB" << "a.db";
        // Only .mdb names get a twin, so "a.accdb" finds nothing even though "a.db" exists.
        QTest::newRow("twin only for .mdb") << QStringList{"a.db"} << "a.accdb" << "";
        QTest::newRow("nothing there") << QStringList{} << "a.mdb" << "";
        QTest::newRow("a folder is no file") << QStringList{"a.mdb/"} << "a.mdb" << "";
        QTest::newRow("empty path") << QStringList{"a.db"} << "" << "";
    }
    void findsThePathOrItsSQLiteTwin()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &name : present) {
            // A name ending in '/' is made as a folder, so a folder named like the database can be
            // tested.
            if (name.endsWith('/'))
                QVERIFY(QDir(dir.path()).mkpath(name));
            else
                testsupport::WriteFile(dir.filePath(name), "x");
        }
        // An empty name is passed on empty instead of joined to the folder, which would name the
        // folder itself.
        const QString result = ExistingDatabaseFile(asked.isEmpty() ? asked : dir.filePath(asked));
        // Expected names are made absolute in the same folder, except the empty one that means
        // nothing found.
        QCOMPARE(result, found.isEmpty() ? found : dir.filePath(found));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "tst_databasefile.moc"
