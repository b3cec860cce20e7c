/*
 * Checks that FileReadOnce reports each new state of a file once and that FileStamp tells two
 * versions of a file apart. FileReadOnce::Check returns Changed or Unchanged against what the
 * reader last saw. After Changed, TakeBytes hands over the new content. Written tells the reader
 * about bytes this process put there itself.
 */
#include "platform/core/filestamp.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestFileStamp : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Each kind of change shows as Changed with the new content; nothing else does.
    void readOnceSeesEveryChange()
    {
        const QString file = dir.filePath("f");
        FileReadOnce reader;
        // A file that does not exist yet counts as Changed on the first check, with Exists false;
        // checking the still missing file again gives Unchanged.
        QCOMPARE(reader.Check(file), FileReadOnce::Changed);
        QVERIFY(!reader.Exists());
        QCOMPARE(reader.Check(file), FileReadOnce::Unchanged);

        testsupport::WriteFile(file, "one");
        QCOMPARE(reader.Check(file), FileReadOnce::Changed);
        // TakeBytes after Changed gives the content; the next Check with no write between stays
        // Unchanged.
        QCOMPARE(reader.TakeBytes(), QByteArray("one"));
        QCOMPARE(reader.Check(file), FileReadOnce::Unchanged);

        // Same size, same inode, at once.
        QFile same(file);
        QVERIFY(same.open(QIODevice::ReadWrite));
        same.write("two");
        same.close();
        QCOMPARE(reader.Check(file), FileReadOnce::Changed);
        QCOMPARE(reader.TakeBytes(), QByteArray("two"));

        // What this process wrote itself is not read again.
        testsupport::WriteFile(file, "three");
        // Written gets the same path and bytes that were just put on disk, so the reader counts
        // that state as already seen.
        reader.Written(file, "three");
        QCOMPARE(reader.Check(file), FileReadOnce::Unchanged);

        QVERIFY(QFile::remove(file));
        // Removal is a change too; Error stays empty, so a missing file is a state rather than a
        // failure.
        QCOMPARE(reader.Check(file), FileReadOnce::Changed);
        QVERIFY(!reader.Exists());
        QVERIFY(reader.Error().isEmpty());
    }

    void stampsTellVersionsApart()
    {
        const QString file = dir.filePath("g");
        // Of on a missing file gives a stamp with exists false instead of failing.
        QVERIFY(!FileStamp::Of(file).exists);
        testsupport::WriteFile(file, "a");
        const FileStamp first = FileStamp::Of(file);
        QVERIFY(first.exists);
        QCOMPARE(FileStamp::Of(file), first);
        testsupport::WriteFile(file, "ab");
        // Going from "a" to "ab" changes the size, so the stamp must differ, while two stamps of
        // an unchanged file compare equal.
        QVERIFY(FileStamp::Of(file) != first);
    }
};

QTEST_GUILESS_MAIN(TestFileStamp)
#include "tst_filestamp.moc"
