// End-to-end: the real orlisk program with a pbxsim process on an X server
// of its own, checked by what they leave: the PBX's journal, the boxes the
// program showed, the registry store and the start log.

#include "tests/pbxsim/pbxfixture.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tools/mtools.h"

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

namespace {
const QString kCaption = QStringLiteral("22: Telefon-Steuerung");
const QByteArray kPerUserFile = "[Fkey]\n1text=Zentrale\n1nr=0511 1234\n2text=Lager\n2nr=0815\n";
} // namespace

class TestOrliskE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;   // config and runtime folders
    std::unique_ptr<QTemporaryDir> m_folder; // program folder of the copy
    QString m_program;
    std::unique_ptr<testsupport::PbxSim> m_pbx;
    QList<QProcess *> m_programs;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_home->path() + "/config");
        env.insert("XDG_RUNTIME_DIR", m_home->path() + "/runtime");
        env.insert("QUORVI_PBX_SOCKET", m_pbx->SocketPath());
        env.insert("QUORVI_DIALOG_LOG", m_home->path() + "/dialogs.jsonl");
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    QProcess *StartOrlisk(const QStringList &args)
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_program, args);
        process->waitForStarted();
        m_programs << process;
        return process;
    }

    // Runs xdotool on the test's display; its output.
    QString XDoTool(const QStringList &args) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start("xdotool", args);
        tool.waitForFinished(5000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The mapped X windows with this exact title, once there are count of them.
    QStringList WaitForWindows(const QString &title, int count = 1) const
    {
        QStringList ids;
        [[maybe_unused]] const bool found = QTest::qWaitFor(
            [&] {
                ids = XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
                return ids.size() >= count;
            },
            60000);
        return ids;
    }

    QMap<QString, int> Geometry(const QString &window) const
    {
        QMap<QString, int> values;
        for (const QString &line : XDoTool({"getwindowgeometry", "--shell", window}).split('\n'))
            values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        return values;
    }

    static bool Terminate(QProcess *process)
    {
        ::kill(pid_t(process->processId()), SIGTERM);
        return process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit
               && process->exitCode() == 0;
    }

    QList<QJsonObject> Journal(const QString &op) const { return m_pbx->Requests(op); }

    static QString Address(const QJsonObject &entry)
    {
        return entry.value("args").toObject().value("address").toString();
    }

    QList<QJsonObject> Boxes() const
    {
        QList<QJsonObject> boxes;
        for (const QByteArray &line : testsupport::ReadFile(m_home->path() + "/dialogs.jsonl").split('\n'))
            if (!line.isEmpty())
                boxes << QJsonDocument::fromJson(line).object();
        return boxes;
    }

    QJsonValue Registry(const char *name) const
    {
        const QJsonObject store =
            QJsonDocument::fromJson(testsupport::ReadFile(m_home->path() + "/config/quorvi/registry.json")).object();
        return store.value("keys").toObject().value("Software\\Pravek\\Quorvi").toObject().value(QLatin1String(name)).toObject().value("data");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfbsession::Active(), "needs Xvfb and xdotool (scripts/install-deps)");
        QVERIFY(QFile::exists(testsupport::BinDir() + "/orlisk"));
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_folder = std::make_unique<QTemporaryDir>();
        QDir().mkpath(m_home->path() + "/config");
        QDir().mkpath(m_home->path() + "/runtime");
        QFile::setPermissions(m_home->path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy of its own: the start log and the per-user file live beside the program.
        m_program = m_folder->path() + "/orlisk";
        QVERIFY(QFile::copy(testsupport::BinDir() + "/orlisk", m_program));
        testsupport::WriteFile(m_folder->path() + "/" + Mtools::GetWindowsUserName() + ".ini", kPerUserFile);
        m_pbx = std::make_unique<testsupport::PbxSim>();
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
    }

    void cleanup()
    {
        for (QProcess *process : std::as_const(m_programs)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
        }
        m_programs.clear();
        m_pbx.reset();
    }

    void programCarriesItsVersion()
    {
        const QByteArray binary = testsupport::ReadFile(m_program);
        QVERIFY(binary.contains("1.0.1.31"));
        QVERIFY(binary.contains(QString::fromUtf8("Quorvi Wählprogramm für Panasonic").toUtf8()));
    }

    // Start centred with the log, the first button by keyboard: dialled as
    // stored, dropped after the wait, confirmed; closing stores the line.
    void functionButtonDialsHangsUpAndConfirms()
    {
        QProcess *orlisk = StartOrlisk({"/log"});
        const QStringList windows = WaitForWindows(kCaption);
        QCOMPARE(windows.size(), 1);
        const QMap<QString, int> geometry = Geometry(windows[0]);
        QVERIFY(qAbs(geometry["X"] - (1280 - geometry["WIDTH"]) / 2) <= 1);
        QVERIFY(qAbs(geometry["Y"] - (1024 - geometry["HEIGHT"]) / 2) <= 1);
        QCOMPARE(Registry("Main_Leftposition").toInt(-1), geometry["X"]);
        QCOMPARE(Registry("Device").toString("<missing>"), QString());
        QCOMPARE(testsupport::ReadFile(m_folder->path() + "/orlisk.log"),
                 QByteArray("3\r\nNebenstelle 21\r\nNebenstelle 22\r\nFax 30\r\n"));
        QVERIFY(Journal("makecall").isEmpty());

        // The keyboard starts on the first button.
        XDoTool({"windowfocus", "--sync", windows[0]});
        XDoTool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(Boxes().size(), 1, 15000);
        const QJsonObject box = Boxes()[0];
        QCOMPARE(box.value("kind").toString(), QString("message"));
        QCOMPARE(box.value("caption").toString(), QString::fromUtf8("Quorvi Wähler"));
        QCOMPARE(box.value("text").toString(), QString::fromUtf8("0511 1234 ausgeführt."));
        QCOMPARE(Address(Journal("translate").value(0)), QString("0511 1234"));
        const QList<QJsonObject> calls = Journal("makecall");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value("app").toString(), QString("Quorvi-Wahl"));
        QCOMPARE(Journal("drop").size(), 1);
        QVERIFY(calls[0].value("seq").toInt() < Journal("drop")[0].value("seq").toInt());

        QVERIFY(Terminate(orlisk));
        QCOMPARE(Registry("Device").toString(), QString("Nebenstelle 22"));
        QCOMPARE(Journal("shutdown").size(), 1);
    }

    // No single-instance check: two at once, each with its own line.
    void severalProgramsAtOnce()
    {
        QProcess *first = StartOrlisk({});
        QCOMPARE(WaitForWindows(kCaption).size(), 1);
        QProcess *second = StartOrlisk({});
        QCOMPARE(WaitForWindows(kCaption, 2).size(), 2);
        QCOMPARE(Journal("open").size(), 2);
        QVERIFY(Boxes().isEmpty());
        QVERIFY(Terminate(second));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(Terminate(first));
    }

    void stopWithoutAVoiceLine()
    {
        m_pbx = std::make_unique<testsupport::PbxSim>(R"({"lines": [{"name": "Fax 30", "voice": false, "makecall": false}]})");
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        QProcess *orlisk = StartOrlisk({});
        QVERIFY(orlisk->waitForFinished(15000));
        QCOMPARE(orlisk->exitCode(), 0);
        const QList<QJsonObject> boxes = Boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].value("text").toString(), QString("Keine Aktive Verbindung gefunden"));
        QCOMPARE(Registry("Device").toString("<missing>"), QString());
        QVERIFY(Journal("open").isEmpty());
    }
};

int main(int argc, char **argv)
{
    xvfbsession::Reexec(argc, argv);
    QCoreApplication app(argc, argv);
    TestOrliskE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_orlisk_e2e.moc"
