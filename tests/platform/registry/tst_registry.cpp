/*
 * Tests TRegistry, a store of values under named keys kept as one JSON file, against that file on
 * disk and against other processes. Each test runs with user folders of its own and starts without
 * a store file, because init deletes it before every test. Errors are checked through ErrorOf,
 * which turns a thrown ERegistryException into its message, so a test can demand either a given
 * German message or silence. The concurrency tests start the helper built as REGISTRY_WRITER,
 * which writes numbered values or holds the store's lock file (the store name plus ".lock") until
 * it is killed.
 */
#include "platform/registry/registry.h"
#include "tests/support/testenv.h"
#include "tools/registrykey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QTest>

using namespace platform;

namespace {
// The key every test writes under. The hand-written store contents below name it
// "Software\\Pravek\\Quorvi" with no leading backslash, and reads through kKey still find those
// values.
const QString kKey = QString::fromLatin1(Mtools::RegistryKey);

// Calls fn and returns the message of an ERegistryException it throws, or "<no error>" when it
// returns normally; other exception types pass through. A QVERIFY inside the lambda only returns
// from the lambda, so a failed check there is still recorded by QTest while ErrorOf reports no
// error.
template <typename Fn>
QString ErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const ERegistryException &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

class TestRegistry : public QObject {
    Q_OBJECT
private:
    // Gives the test object user folders of its own for its whole life;
    // storeLivesUnderTheXdgConfigFolder checks that the store file lies inside dirs.ConfigHome().
    testsupport::IsolatedUserDirs dirs;

private slots:
    // Runs before every test, so each one starts with no store; the lock file beside it is left as
    // it is.
    void init() { QFile::remove(TRegistry::StoreFileName()); }

    void storeLivesUnderTheXdgConfigFolder()
    {
        QVERIFY(TRegistry::StoreFileName().startsWith(dirs.ConfigHome() + "/"));
    }

    void readingNeverCreatesTheKey()
    {
        TRegistry reg;
        // Neither a read-only open nor an open without create makes the file; only OpenKey with
        // create set writes it.
        QVERIFY(!reg.OpenKeyReadOnly(kKey));
        QVERIFY(!reg.OpenKey(kKey, false));
        QVERIFY(!QFile::exists(TRegistry::StoreFileName()));
        QVERIFY(reg.OpenKey(kKey, true));
        QVERIFY(QFile::exists(TRegistry::StoreFileName()));
        // The key is found again under a different case and with a trailing backslash, so key
        // lookup ignores both.
        QVERIFY(TRegistry().KeyExists("software\\PRAVEK\\quorvi\\"));
    }

    void typedValuesRoundTrip()
    {
        TRegistry writer;
        QVERIFY(writer.OpenKey(kKey, true));
        writer.WriteInteger("Main_Leftposition", -7);
        writer.WriteString("Device", QString::fromUtf8("Nebenstelle 22 – Büro"));
        // Value names match regardless of case, so this write replaces the -7 instead of adding a
        // second value; the reader then gets 120 under a third spelling.
        writer.WriteInteger("main_leftposition", 120); // same value, other case

        TRegistry reader;
        QVERIFY(reader.OpenKeyReadOnly(kKey.mid(1))); // without the leading backslash
        QCOMPARE(reader.ReadInteger("MAIN_LEFTPOSITION"), 120);
        QCOMPARE(reader.ReadString("device"), QString::fromUtf8("Nebenstelle 22 – Büro"));
    }

    void readFailuresCarryTheValueName()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteString("Main_Topposition", "12");
        reg.WriteInteger("Device", 3);

        // A missing integer gives the fetch error, while a value stored with the other type gives
        // the type error, and that holds in both directions.
        QCOMPARE(ErrorOf([&] { reg.ReadInteger("Main_Leftposition"); }),
                 QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Leftposition'"));
        QCOMPARE(ErrorOf([&] { reg.ReadInteger("Main_Topposition"); }),
                 QString::fromUtf8("Ungültiger Datentyp für 'Main_Topposition'"));
        QCOMPARE(ErrorOf([&] { reg.ReadString("Device"); }),
                 QString::fromUtf8("Ungültiger Datentyp für 'Device'"));
        // A missing string does not raise, unlike a missing integer; it reads as an empty QString.
        QCOMPARE(reg.ReadString("NoSuchString"), QString());
    }

    void writeFailuresCarryTheValueName()
    {
        TRegistry notOpen;
        // Writing with no key open raises the same set error as writing through a key opened
        // read-only.
        QCOMPARE(ErrorOf([&] { notOpen.WriteInteger("Main_Leftposition", 1); }),
                 QString::fromUtf8("Fehler beim Setzen der Daten für 'Main_Leftposition'"));
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        TRegistry readOnly;
        QVERIFY(readOnly.OpenKeyReadOnly(kKey));
        QCOMPARE(ErrorOf([&] { readOnly.WriteString("Device", "x"); }),
                 QString::fromUtf8("Fehler beim Setzen der Daten für 'Device'"));
    }

    void valuesRemovedFromOutsideAreMissing()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteInteger("Main_Leftposition", 5);
        // The key exists now, so opening it without create succeeds.
        QVERIFY(TRegistry().OpenKey(kKey, false));
        TRegistry other;
        QVERIFY(other.OpenKey(kKey, false));
        // The value is deleted through another object and under another case; reg, which wrote it,
        // no longer finds it.
        QVERIFY(other.DeleteValue("main_leftposition"));
        QVERIFY(!reg.ValueExists("Main_Leftposition"));
        QVERIFY(other.DeleteKey(kKey));
        // A new object confirms that the key itself is gone after DeleteKey.
        QVERIFY(!TRegistry().KeyExists(kKey));
    }

    // Opening for writing says no without a word; reading reports it once,
    // naming the file, and then reads it as empty; nothing is written. A
    // repaired file is used again.
    void aDamagedStoreIsReportedOnceAndNeverWritten()
    {
        // A store cut off right after the key's colon. Backslashes in the key are doubled as JSON
        // requires, so the text is well formed up to the cut.
        const QByteArray damaged = "{ \"keys\": { \"" + kKey.mid(1).toUtf8().replace("\\", "\\\\") + "\": ";
        testsupport::WriteFile(TRegistry::StoreFileName(), damaged);
        TRegistry reg;
        // OpenKey returns false without throwing: ErrorOf yields "<no error>", and the QVERIFY
        // inside checks for the false.
        QCOMPARE(ErrorOf([&] { QVERIFY(!reg.OpenKey(kKey, true)); }), QString("<no error>"));
        // The first read-only open is where the damage is reported, with the store's path and
        // "beschädigt" in the message.
        const QString error = ErrorOf([&] { reg.OpenKeyReadOnly(kKey); });
        QVERIFY2(error.contains(TRegistry::StoreFileName()), qPrintable(error));
        QVERIFY2(error.contains(QString::fromUtf8("beschädigt")), qPrintable(error));

        // After that single report, every call below returns false and raises nothing further, and
        // none of them changes the file's bytes.
        QVERIFY(!TRegistry::StoreWritable());
        QCOMPARE(ErrorOf([&] { QVERIFY(!reg.OpenKeyReadOnly(kKey)); }), QString("<no error>"));
        QCOMPARE(ErrorOf([&] { QVERIFY(!reg.OpenKey(kKey, true)); }), QString("<no error>"));
        QCOMPARE(ErrorOf([&] { QVERIFY(!reg.KeyExists(kKey)); }), QString("<no error>"));
        QVERIFY(!reg.DeleteKey(kKey));
        QCOMPARE(testsupport::ReadFile(TRegistry::StoreFileName()), damaged);

        // Another damage is another report.
        const QByteArray other = "[1, 2]";
        testsupport::WriteFile(TRegistry::StoreFileName(), other);
        // New content that is also damaged raises once more, and is quiet again on the next call.
        QVERIFY(ErrorOf([&] { reg.KeyExists(kKey); }).contains(TRegistry::StoreFileName()));
        QCOMPARE(ErrorOf([&] { reg.KeyExists(kKey); }), QString("<no error>"));
        QCOMPARE(testsupport::ReadFile(TRegistry::StoreFileName()), other);

        // Once the damaged file is gone, the store is writable again and works within the same
        // object.
        QFile::remove(TRegistry::StoreFileName());
        QVERIFY(TRegistry::StoreWritable());
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteInteger("Main_Leftposition", 3);
        QCOMPARE(TRegistry().KeyExists(kKey), true);
    }

    // A store that cannot be written: OpenKey says no, without a word.
    void aStoreThatCannotBeWrittenDoesNotOpen()
    {
        // The store's folder is replaced by a plain file at the same path, so the store can be
        // neither created nor written there.
        const QString folder = QFileInfo(TRegistry::StoreFileName()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        testsupport::WriteFile(folder, "not a folder");
        QVERIFY(!TRegistry::StoreWritable());
        TRegistry reg;
        QCOMPARE(ErrorOf([&] { QVERIFY(!reg.OpenKey(kKey, true)); }), QString("<no error>"));
        // OpenKey failed, so no key is open, and the write raises the set error as in
        // writeFailuresCarryTheValueName.
        QCOMPARE(ErrorOf([&] { reg.WriteInteger("Main_Leftposition", 1); }),
                 QString::fromUtf8("Fehler beim Setzen der Daten für 'Main_Leftposition'"));
        // Removing that file lets the folder be made again; init deletes only the store file, so
        // later tests depend on this step.
        QVERIFY(QFile::remove(folder));
        QVERIFY(TRegistry::StoreWritable());
    }

    // The disk fills partway through a write: the write fails as any failed
    // write does, and the old store stays whole, every value readable.
    void aWriteCutShortByAFullDiskKeepsTheOldStore()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        // 300 values make the store larger than 16000 bytes, about four times the 4096-byte limit
        // below, so rewriting it has to fail partway.
        for (int i = 0; i < 300; ++i)
            reg.WriteInteger(QString("Wert_%1").arg(i), i);
        const QByteArray before = testsupport::ReadFile(TRegistry::StoreFileName());
        QVERIFY2(before.size() > 16000, QByteArray::number(before.size()));

        QString error;
        {
            // The limit holds only inside this block. It is lifted before the checks, so the reads
            // and the later write are not cut short.
            testsupport::FileSizeLimit full(4096);
            error = ErrorOf([&] { reg.WriteString("Device", "Nebenstelle 22"); });
        }
        QCOMPARE(error, QString::fromUtf8("Fehler beim Setzen der Daten für 'Device'"));
        // The failed write leaves the old bytes in place. The folder holds registry.json alone,
        // with neither a partial copy nor the lock file left beside it.
        QCOMPARE(testsupport::ReadFile(TRegistry::StoreFileName()), before);
        QCOMPARE(QDir(QFileInfo(TRegistry::StoreFileName()).absolutePath()).entryList(QDir::Files),
                 QStringList{"registry.json"});

        QJsonObject keys;
        QString why;
        // The kept bytes still parse as a whole store.
        QVERIFY2(TRegistry::ParseStore(before, &keys, &why), qPrintable(why));
        TRegistry reader;
        QVERIFY(reader.OpenKeyReadOnly(kKey));
        for (int i = 0; i < 300; ++i)
            QCOMPARE(reader.ReadInteger(QString("Wert_%1").arg(i)), i);
        QVERIFY(!reader.ValueExists("Device"));

        // With room again the write goes through.
        reg.WriteString("Device", "Nebenstelle 22");
        QCOMPARE(TRegistry().OpenKeyReadOnly(kKey), true);
        // reader was opened before the successful write and still sees its value.
        QCOMPARE(reader.ReadString("Device"), QString("Nebenstelle 22"));
    }

    // Values read before are not kept once the file changes underneath, even
    // when it changes within the file system's time resolution and keeps its size.
    void readsSeeOutsideChanges()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        reg.WriteInteger("Main_Leftposition", 0);
        QCOMPARE(reg.ReadInteger("Main_Leftposition"), 0);
        for (int round = 1; round <= 9; ++round) {
            // Each round replaces the file through QSaveFile with a new number, possibly within
            // the file system's time resolution; every read has to return the new one.
            QSaveFile file(TRegistry::StoreFileName());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString("{\"keys\":{\"Software\\\\Pravek\\\\Quorvi\":{\"Main_Leftposition\":"
                               "{\"type\":\"integer\",\"data\":%1}}}}").arg(round).toUtf8());
            QVERIFY(file.commit());
            QCOMPARE(reg.ReadInteger("Main_Leftposition"), round);
        }
        // Overwritten in place, same size, same inode.
        QFile inPlace(TRegistry::StoreFileName());
        QVERIFY(inPlace.open(QIODevice::ReadWrite));
        QByteArray bytes = inPlace.readAll();
        // Replacing 9 with 7 keeps the length, so the file keeps its size and inode and only its
        // content changes.
        bytes.replace("\"data\":9", "\"data\":7");
        QVERIFY(inPlace.seek(0));
        QCOMPARE(inPlace.write(bytes), bytes.size());
        inPlace.close();
        QCOMPARE(reg.ReadInteger("Main_Leftposition"), 7);

        // A process of its own writes; this one sees it.
        QProcess writer;
        // The helper writes outside_0 to outside_2 under the same key, in a process of its own.
        writer.start(REGISTRY_WRITER, {"outside_", "3"});
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(reg.ReadInteger("outside_2"), 2);
        QCOMPARE(reg.ReadInteger("Main_Leftposition"), 7);
        // Writes of this process go on from what the other one left.
        reg.WriteInteger("Main_Topposition", 4);
        QJsonObject keys;
        QString why;
        QVERIFY(TRegistry::ParseStore(testsupport::ReadFile(TRegistry::StoreFileName()), &keys, &why));
        const QJsonObject values = keys.value("Software\\Pravek\\Quorvi").toObject();
        QVERIFY(values.contains("outside_2"));
        QVERIFY(values.contains("Main_Topposition"));
    }

    // Eight programs writing at once: every value arrives.
    void concurrentWritersLoseNothing()
    {
        // 8 helpers write 150 values each, all started together. The names "w<writer>_<n>" differ
        // between helpers, so a lost update shows up as a missing value.
        const int writers = 8, count = 150;
        QList<QProcess *> procs;
        for (int w = 0; w < writers; ++w) {
            auto *p = new QProcess(this);
            // Passes on the helpers' error output. A helper whose write fails prints the message
            // there before it exits with 3.
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(REGISTRY_WRITER, {QString("w%1_").arg(w), QString::number(count)});
            procs << p;
        }
        for (auto *p : procs) {
            QVERIFY(p->waitForFinished(240000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kKey));
        for (int w = 0; w < writers; ++w)
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.ReadInteger(QString("w%1_%2").arg(w).arg(i)), i);
    }

    // A writer waits past the give-up bound while the store keeps changing
    // under a lock held elsewhere, and writes once the lock is free.
    void aWriterWaitsWhileOthersMakeProgress()
    {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kKey, true));
        // The test holds the same lock file the store uses, so the helper's write has to wait.
        QLockFile lock(TRegistry::StoreFileName() + ".lock");
        QVERIFY(lock.tryLock(0));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(REGISTRY_WRITER, {"waited_", "1"});
        QVERIFY(writer.waitForStarted());
        QElapsedTimer held;
        held.start();
        int progress = 0;
        // Another writer's progress, one value a second, for longer than the bound.
        while (!held.hasExpired(7000)) {
            QTest::qWait(1000);
            QSaveFile file(TRegistry::StoreFileName());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString("{\"keys\":{\"Software\\\\Pravek\\\\Quorvi\":{\"progress\":"
                               "{\"type\":\"integer\",\"data\":%1}}}}").arg(++progress).toUtf8());
            QVERIFY(file.commit());
            QCOMPARE(writer.state(), QProcess::Running);
        }
        lock.unlock();
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kKey));
        QCOMPARE(reg.ReadInteger("waited_0"), 0);
        // The helper's value and the last progress value written by the test both survive, so the
        // helper's write started from the store as it was after the lock was freed.
        QCOMPARE(reg.ReadInteger("progress"), progress);
    }

    // The lock of a process that was killed is taken over at once: without
    // that the write would give up (no progress) long before the lock grows stale.
    void aLockLeftByAKilledProcessIsTakenOver()
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        QProcess holder;
        // --hold takes the lock and prints "held", and only after that is the lock file checked.
        holder.start(REGISTRY_WRITER, {"--hold"});
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        QVERIFY(QFile::exists(TRegistry::StoreFileName() + ".lock"));
        holder.kill();
        QVERIFY(holder.waitForFinished(60000));
        // Killing the holder leaves its lock file behind.
        QVERIFY(QFile::exists(TRegistry::StoreFileName() + ".lock"));

        // This write must go through, not raise after waiting.
        reg.WriteInteger("Main_Leftposition", 11);
        QCOMPARE(TRegistry().OpenKeyReadOnly(kKey), true);
        QCOMPARE(reg.ReadInteger("Main_Leftposition"), 11);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
