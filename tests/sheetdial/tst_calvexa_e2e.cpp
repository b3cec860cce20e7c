// End-to-end: the real calvexa program and a pbxsim process on an X server of
// the test's own, checked by the PBX's journal, the settings file, the
// registry store and the boxes the program showed.

#include "tests/pbxsim/pbxfixture.h"
#include "tests/sheetdial/calvexasetup.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"

#include "platform/inifile/inifile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

class TestCalvexaE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_program;
    std::unique_ptr<testsupport::PbxSim> m_pbx;
    QList<QProcess *> m_calvexas;
    QStringList m_extraEnv;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_CONFIG_HOME", m_home->path() + "/config");
        env.insert("XDG_RUNTIME_DIR", m_home->path() + "/runtime");
        env.insert("QUORVI_PBX_SOCKET", m_pbx ? m_pbx->SocketPath() : m_home->path() + "/runtime/pbx.sock");
        env.insert("QUORVI_DIALOG_LOG", m_home->path() + "/dialogs.jsonl");
        for (const QString &entry : m_extraEnv)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        return env;
    }

    QProcess *StartCalvexa()
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_program, {});
        process->waitForStarted();
        m_calvexas << process;
        return process;
    }

    // xdotool on the test's display; its output.
    QString Xdotool(const QStringList &args) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start("xdotool", args);
        tool.waitForFinished(10000);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }

    // The mapped windows with exactly this title, once there are at least count.
    QStringList WaitForWindows(const QString &title, int count = 1) const
    {
        QStringList ids;
        [[maybe_unused]] const bool found = QTest::qWaitFor(
            [&] {
                ids = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
                return ids.size() >= count;
            },
            60000);
        return ids;
    }

    QList<QJsonObject> Journal(const QString &op) const
    {
        QList<QJsonObject> entries;
        for (const QJsonValue &entry : m_pbx->Journal())
            if (entry.toObject().value("op").toString() == op)
                entries << entry.toObject();
        return entries;
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const QByteArray &line : testsupport::ReadFile(m_home->path() + "/dialogs.jsonl").split('\n'))
            if (!line.isEmpty())
                texts << QJsonDocument::fromJson(line).object().value("text").toString();
        return texts;
    }

    QJsonObject Registry() const
    {
        const QJsonObject store =
            QJsonDocument::fromJson(testsupport::ReadFile(m_home->path() + "/config/quorvi/registry.json")).object();
        return store.value("keys").toObject().value("Software\\Pravek\\Quorvi").toObject();
    }

    // Closes the program as the desktop does at log-out and waits for its end.
    static bool Terminate(QProcess *process)
    {
        ::kill(pid_t(process->processId()), SIGTERM);
        return process->waitForFinished(15000) && process->exitStatus() == QProcess::NormalExit
               && process->exitCode() == 0;
    }

    QString Ini() const { return m_folder->path() + "/calvexa.ini"; }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfbsession::Active(), "needs Xvfb and xdotool (scripts/install-deps)");
        QVERIFY(QFile::exists(testsupport::BinDir() + "/calvexa"));
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_home->path() + "/config"));
        QVERIFY(QDir().mkpath(m_home->path() + "/runtime"));
        QFile::setPermissions(m_home->path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy of its own: the settings file lives beside the program.
        m_program = m_folder->path() + "/calvexa";
        QVERIFY(QFile::copy(testsupport::BinDir() + "/calvexa", m_program));
        const QString workbook = m_folder->path() + "/kontakte.xlsx";
        WriteContactsWorkbook(workbook);
        platform::TIniFile ini(Ini());
        ini.WriteInteger("Position", "zeile", 3);
        ini.WriteInteger("Position", "spalte1", 1);
        ini.WriteInteger("Position", "spalte2", 2);
        ini.WriteInteger("Position", "spalte3", 3);
        ini.WriteString("Datei", "zuletzt", workbook);
    }

    void cleanup()
    {
        for (QProcess *process : std::as_const(m_calvexas)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
        }
        m_calvexas.clear();
        m_extraEnv.clear();
        m_pbx.reset();
    }

    void dialsTheThirdCell()
    {
        m_pbx = std::make_unique<testsupport::PbxSim>();
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        QProcess *calvexa = StartCalvexa();
        const QStringList sheet = WaitForWindows("Telefonieren aus Excel");
        QCOMPARE(sheet.size(), 1);
        // The dialer window stays hidden until the first dial.
        QVERIFY(Xdotool({"search", "--onlyvisible", "--name", "Telefon-Steuerung"}).isEmpty());
        QVERIFY(Journal("makecall").isEmpty());

        // From the first field along the tab order to "Anrufen".
        Xdotool({"windowfocus", "--sync", sheet.first()});
        Xdotool({"key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(Journal("makecall").size(), 1, 10000);
        QCOMPARE(Journal("makecall")[0].value("args").toObject().value("address").toString(), QString("04951198760"));
        QCOMPARE(WaitForWindows("22: Telefon-Steuerung").size(), 1);

        // No single-instance check: a second program runs beside the first.
        QProcess *second = StartCalvexa();
        QCOMPARE(WaitForWindows("Telefonieren aus Excel", 2).size(), 2);
        QVERIFY(Terminate(second));

        QVERIFY(Terminate(calvexa));
        QVERIFY(BoxTexts().isEmpty());
        // Closed through the spreadsheet window: its settings written, the
        // dialer's line not.
        QCOMPARE(platform::TIniFile(Ini()).ReadInteger("Position", "zeile", -1), 3);
        QCOMPARE(Registry().value("Device").toObject().value("data").toString("<missing>"), QString());
        QCOMPARE(Journal("shutdown").size(), 2);
    }

    void stopsBeforeAnyWindow_data()
    {
        QTest::addColumn<QByteArray>("pbxConfig");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no voice line") << QByteArray(R"({"lines": [{"name": "Fax 30", "voice": false, "makecall": false}]})")
                                       << "" << "Keine Aktive Verbindung gefunden" << 0;
        QTest::newRow("no spreadsheet application")
            << QByteArray() << "QUORVI_SPREADSHEET_UNAVAILABLE=1" << QString::fromUtf8("Die Tabellenkalkulation ist nicht verfügbar.")
            << 1;
    }
    void stopsBeforeAnyWindow()
    {
        QFETCH(QByteArray, pbxConfig);
        QFETCH(QString, environment);
        QFETCH(QString, box);
        QFETCH(int, exitCode);
        m_pbx = std::make_unique<testsupport::PbxSim>(pbxConfig);
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        if (!environment.isEmpty())
            m_extraEnv << environment;
        const QByteArray settings = testsupport::ReadFile(Ini());
        QProcess *calvexa = StartCalvexa();
        QVERIFY(calvexa->waitForFinished(20000));
        QCOMPARE(calvexa->exitCode(), exitCode);
        QCOMPARE(BoxTexts(), QStringList{box});
        // Nothing shown, the settings file untouched.
        QCOMPARE(testsupport::ReadFile(Ini()), settings);
        QVERIFY(Journal("makecall").isEmpty());
    }
};

int main(int argc, char **argv)
{
    xvfbsession::Reexec(argc, argv);
    QCoreApplication app(argc, argv);
    TestCalvexaE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calvexa_e2e.moc"
