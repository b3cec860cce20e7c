#include "platform/registry/registry.h"
#include "tests/support/testenv.h"
#include "tools/registrykey.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace platform;

namespace {
const QString kKey = QString::fromLatin1(Mtools::RegistryKey);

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
    testsupport::IsolatedUserDirs dirs;

private slots:
    void init() { QFile::remove(TRegistry::StoreFileName()); }

    void storeLivesUnderTheXdgConfigFolder()
    {
        QVERIFY(TRegistry::StoreFileName().startsWith(dirs.ConfigHome() + "/"));
    }

    void readingNeverCreatesTheKey()
    {
        TRegistry reg;
        QVERIFY(!reg.OpenKeyReadOnly(kKey));
        QVERIFY(!reg.OpenKey(kKey, false));
        QVERIFY(!QFile::exists(TRegistry::StoreFileName()));
        QVERIFY(reg.OpenKey(kKey, true));
        QVERIFY(QFile::exists(TRegistry::StoreFileName()));
        QVERIFY(TRegistry().KeyExists("software\\PRAVEK\\quorvi\\"));
    }

    void typedValuesRoundTrip()
    {
        TRegistry writer;
        QVERIFY(writer.OpenKey(kKey, true));
        writer.WriteInteger("Main_Leftposition", -7);
        writer.WriteString("Device", QString::fromUtf8("Nebenstelle 22 – Büro"));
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

        QCOMPARE(ErrorOf([&] { reg.ReadInteger("Main_Leftposition"); }),
                 QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Leftposition'"));
        QCOMPARE(ErrorOf([&] { reg.ReadInteger("Main_Topposition"); }),
                 QString::fromUtf8("Ungültiger Datentyp für 'Main_Topposition'"));
        QCOMPARE(ErrorOf([&] { reg.ReadString("Device"); }),
                 QString::fromUtf8("Ungültiger Datentyp für 'Device'"));
        QCOMPARE(reg.ReadString("NoSuchString"), QString());
    }

    void writeFailuresCarryTheValueName()
    {
        TRegistry notOpen;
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
        QVERIFY(TRegistry().OpenKey(kKey, false));
        TRegistry other;
        QVERIFY(other.OpenKey(kKey, false));
        QVERIFY(other.DeleteValue("main_leftposition"));
        QVERIFY(!reg.ValueExists("Main_Leftposition"));
        QVERIFY(other.DeleteKey(kKey));
        QVERIFY(!TRegistry().KeyExists(kKey));
    }

    void aDamagedStoreIsReportedAndLeftAlone()
    {
        const QByteArray damaged = "{ \"keys\": { \"" + kKey.mid(1).toUtf8().replace("\\", "\\\\") + "\": ";
        testsupport::WriteFile(TRegistry::StoreFileName(), damaged);
        TRegistry reg;
        const QString error = ErrorOf([&] { reg.OpenKey(kKey, true); });
        QVERIFY2(error.contains(TRegistry::StoreFileName()), qPrintable(error));
        QCOMPARE(testsupport::ReadFile(TRegistry::StoreFileName()), damaged);
    }

    void concurrentWritersLoseNothing()
    {
        const int writers = 4, count = 40;
        QList<QProcess *> procs;
        for (int w = 0; w < writers; ++w) {
            auto *p = new QProcess(this);
            p->start(REGISTRY_WRITER, {QString("w%1_").arg(w), QString::number(count)});
            procs << p;
        }
        for (auto *p : procs) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kKey));
        for (int w = 0; w < writers; ++w)
            for (int i = 0; i < count; ++i)
                QCOMPARE(reg.ReadInteger(QString("w%1_%2").arg(w).arg(i)), i);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
