/*
 * Checks that SaveWhole replaces a file only as a whole. On success the new bytes stand. When the
 * writing is cut short, the old contents stay, the function returns false, and no other file is
 * left in the folder. testsupport::FileSizeLimit caps how much can be written while it lives,
 * standing in for a full disk.
 */
#include "platform/core/savefile.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSaveFile : public QObject {
    Q_OBJECT

private slots:
    void replacesTheFileWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("store.json");
        testsupport::WriteFile(path, "old");
        QString error;
        QVERIFY2(platform::SaveWhole(path, QByteArray(20000, 'x'), &error), qPrintable(error));
        QCOMPARE(testsupport::ReadFile(path), QByteArray(20000, 'x'));
    }

    // The disk fills partway: write() returns a short count and no error.
    void keepsTheOldFileWhenTheDiskFillsPartway_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("room");
        // One row cuts the write after several buffers' worth (20000 bytes, 4096 room), the other
        // inside the first (130 bytes, 80 room).
        QTest::newRow("larger than a buffer") << 20000 << 4096;
        QTest::newRow("smaller than a buffer") << 130 << 80;
    }
    void keepsTheOldFileWhenTheDiskFillsPartway()
    {
        QFETCH(int, size);
        QFETCH(int, room);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("store.json");
        testsupport::WriteFile(path, "old contents");
        QString error;
        bool saved = true;
        {
            testsupport::FileSizeLimit full(room);
            saved = platform::SaveWhole(path, QByteArray(size, 'x'), &error);
        }
        QVERIFY(!saved);
        // The message must name the full disk even though no write call reported an error.
        QVERIFY2(error.contains(QString::fromUtf8("Datenträger voll")), qPrintable(error));
        QCOMPARE(testsupport::ReadFile(path), QByteArray("old contents"));
        // Only store.json remains, so any file written along the way is gone again after the
        // failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"store.json"});
    }

    void reportsAFolderThatCannotBeWritten()
    {
        QString error;
        // The folder does not exist under /proc, so no file can be made there and SaveWhole must
        // fail with a message.
        QVERIFY(!platform::SaveWhole("/proc/no-such-folder/x", "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
