// End-to-end: the real quorvi program with a pbxsim process on a private X
// display, checked by what they leave: registry store, start log, the PBX's
// journal and the boxes the program showed.

#include "tests/contacts/contactfixtures.h"
#include "tests/support/programsession.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tests/support/xwindows.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


namespace {

QJsonObject ParseLine(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

// Reads the running program (its application name is the first argument)
// through the accessibility bus: the call label's text and whether the answer
// button shows ("read"), or presses the button whose name is given ("press
// NAME"). Prints one JSON object.
const char *const kAtspiScript = R"(
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

def nodes(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child)

desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next((a for a in apps if a is not None and a.get_name() == sys.argv[1]), None)
result = {}
if app is not None:
    for node in nodes(app):
        role, name = node.get_role_name(), node.get_name()
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        if sys.argv[2] == 'read':
            if role == 'label' and name.startswith('Anruf'):
                result['callinfo'] = name
            if role == 'push button' and name == 'Annehmen':
                result['answerShowing'] = showing
        elif role == 'push button' and name == sys.argv[3] and showing:
            result['pressed'] = node.get_action_iface().do_action(0)
print(json.dumps(result))
)";

using testsupport::ProgramSession;

const QString kCaption = QStringLiteral("22: Telefon-Steuerung");

} // namespace

// The first mapped X window with this exact title, into window; fails the test
// with what the program showed instead when none comes within a minute, and
// names a refusal as a second instance as such.
#define WAIT_FOR_WINDOW(window, title)                                                                             \
    do {                                                                                                           \
        window = testsupport::WaitForWindows(title).value(0);                                                      \
        QVERIFY2(!window.isEmpty(), qPrintable(NoWindowReason(title)));                                            \
    } while (false)

class TestQuorviE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramSession> m_session;
    QList<QProcess *> m_helpers; // session bus, tray host

    QString NoWindowReason(const QString &title) const
    {
        if (m_session->BoxTexts().join(' ').contains("Dieses Programm ist schon gestartet"))
            return QStringLiteral("no window \"%1\": refused as a second instance, another process named %2 runs "
                                  "for this user")
                .arg(title, QFileInfo(m_session->Program()).fileName());
        return m_session->NoWindowReason(title);
    }

    QProcess *StartHelper(const QString &program, const QStringList &args)
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(m_session->Environment());
        process->start(program, args);
        m_helpers << process;
        return process->waitForStarted() ? process : nullptr;
    }

    // A private session bus with the accessibility bus on it, for programs
    // started afterwards.
    bool StartAccessibilityBus()
    {
        QProcess *bus = StartHelper("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus || !bus->waitForReadyRead(5000))
            return false;
        const QString address = QString::fromUtf8(bus->readLine()).trimmed();
        m_session->AddEnvironment("DBUS_SESSION_BUS_ADDRESS=" + address);
        m_session->AddEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        QProcess activate;
        activate.setProcessEnvironment(m_session->Environment());
        activate.start("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                     "org.a11y.Bus.GetAddress"});
        return activate.waitForFinished(10000) && activate.exitCode() == 0;
    }

    QJsonObject Accessibility(const QStringList &args) const
    {
        QProcess python;
        python.setProcessEnvironment(m_session->Environment());
        python.start("/usr/bin/python3",
                     QStringList{"-c", kAtspiScript, QFileInfo(m_session->Program()).fileName()} + args);
        python.waitForFinished(15000);
        return ParseLine(python.readAllStandardOutput().trimmed());
    }

    static bool AccessibilityToolsPresent()
    {
        QProcess probe;
        probe.start("/usr/bin/python3", {"-c", "import gi; gi.require_version('Atspi', '2.0')"});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0
               && !QStandardPaths::findExecutable("dbus-daemon").isEmpty()
               && !QStandardPaths::findExecutable("dbus-send").isEmpty()
               && !QStandardPaths::findExecutable("trayer").isEmpty();
    }

private slots:
    void init()
    {
        // A copy of its own: the start log and the per-user file live beside
        // the program, and a name of its own keeps any other dialer that runs on
        // the machine out of its single-instance check.
        m_session = std::make_unique<ProgramSession>("quorvi", ProgramSession::UniqueName("quorvi"));
        QVERIFY2(m_session->Error().isEmpty(), qPrintable(m_session->Error()));
    }

    void cleanup()
    {
        m_session.reset();
        for (QProcess *helper : std::as_const(m_helpers)) {
            if (helper->state() != QProcess::NotRunning) {
                helper->terminate();
                helper->waitForFinished(3000);
            }
            delete helper;
        }
        m_helpers.clear();
    }

    void startAndCloseLeaveRegistryAndLog()
    {
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QProcess *quorvi = m_session->Start({"/log", "x"});
        QString window;
        WAIT_FOR_WINDOW(window, kCaption);
        // The caption is the line's, with nothing appended.
        QCOMPARE(testsupport::XDoTool({"getwindowname", window}), QString("22: Telefon-Steuerung"));

        QJsonObject key = m_session->Registry();
        QCOMPARE(ProgramSession::Data(key, "Main_Leftposition").toInt(-1), 200);
        QCOMPARE(ProgramSession::Data(key, "Main_Topposition").toInt(-1), 150);
        QCOMPARE(ProgramSession::Data(key, "Device").toString("<missing>"), QString());
        QCOMPARE(testsupport::ReadFile(m_session->LogFile()),
                 QByteArray("3\r\nNebenstelle 21\r\nNebenstelle 22\r\nFax 30\r\n"));
        QCOMPARE(m_session->Journal("initialize").value(0).value("args").toObject().value("app").toString(),
                 QString("Quorvi-Wahl"));

        QVERIFY(testsupport::Terminate(quorvi));
        key = m_session->Registry();
        QCOMPARE(ProgramSession::Data(key, "Device").toString(), QString("Nebenstelle 22"));
        QCOMPARE(ProgramSession::Data(key, "Main_Leftposition").toInt(-1), 200);
        // Line and TAPI were shut down on the way out.
        QCOMPARE(m_session->Journal("shutdown").size(), 1);
        QVERIFY(m_session->Boxes().isEmpty());
    }

    void enterDialsTheNumberFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("address");
        QTest::newRow("lone number, cleaned") << QStringList{"+49 (511) 12-34"} << "005111234";
        // The paste rule: "+49" becomes a leading "0".
        QTest::newRow("/nr through the clipboard") << QStringList{"/nr:+49 511 1234", "/log"} << "005111234";
    }

    void enterDialsTheNumberFromTheCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, address);
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QProcess *quorvi = m_session->Start(args);
        QString window;
        WAIT_FOR_WINDOW(window, kCaption);
        QCOMPARE(QProcess::execute("xdotool", {"windowfocus", "--sync", window}), 0);
        QCOMPARE(QProcess::execute("xdotool", {"key", "Return"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->Journal("makecall").isEmpty(), 5000);
        QVERIFY(testsupport::Terminate(quorvi));
        // Put into the box at start, not dialled: once the program has ended,
        // the call that Enter placed is the only one it ever asked for.
        const QList<QJsonObject> calls = m_session->Journal("makecall");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value("args").toObject().value("address").toString(), address);
    }

    void secondInstanceIsRefused()
    {
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QProcess *first = m_session->Start({});
        QString window;
        WAIT_FOR_WINDOW(window, kCaption);
        QVERIFY(testsupport::Terminate(first));
        QCOMPARE(m_session->Data("Device").toString(), QString("Nebenstelle 22"));

        first = m_session->Start({});
        WAIT_FOR_WINDOW(window, kCaption);
        // Same program file name, another folder.
        QTemporaryDir other;
        const QFileInfo program(m_session->Program());
        QVERIFY(QFile::copy(program.filePath(), other.path() + "/" + program.fileName()));
        QProcess *second = m_session->Start({"/log"}, other.path() + "/" + program.fileName());
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitCode(), 0);

        const QList<QJsonObject> boxes = m_session->Boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].value("kind").toString(), QString("message"));
        QCOMPARE(boxes[0].value("caption").toString(), QString::fromUtf8("Quorvi Wähler"));
        QCOMPARE(boxes[0].value("text").toString(),
                 QString("Dieses Programm ist schon gestartet. Dies ist nicht erlaubt, deshalb beendet sich diese Instanz"));
        // The refused instance still went through its start: log written, line
        // opened, and the stored line emptied.
        QCOMPARE(testsupport::ReadFile(other.path() + "/" + program.completeBaseName() + ".log").left(3),
                 QByteArray("3\r\n"));
        QCOMPARE(m_session->Journal("open").size(), 3);
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(testsupport::Terminate(first));
    }

    void stopWithoutAVoiceLine()
    {
        QVERIFY2(m_session->StartPbx(R"({"lines": [{"name": "Fax 30", "voice": false, "makecall": false}]})"),
                 qPrintable(m_session->Error()));
        QProcess *quorvi = m_session->Start({"/log"});
        QVERIFY(quorvi->waitForFinished(15000));
        QCOMPARE(quorvi->exitCode(), 0);
        const QList<QJsonObject> boxes = m_session->Boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].value("text").toString(), QString("Keine Aktive Verbindung gefunden"));
        QCOMPARE(testsupport::ReadFile(m_session->LogFile()), QByteArray("1\r\nFax 30\r\n"));
        const QJsonObject key = m_session->Registry();
        QCOMPARE(ProgramSession::Data(key, "Device").toString("<missing>"), QString());
        QCOMPARE(ProgramSession::Data(key, "Main_Leftposition").toInt(-1), 200);
        QVERIFY(m_session->Journal("open").isEmpty());
    }

    void withoutPbxTheWindowOpensWithTheError()
    {
        QProcess *quorvi = m_session->Start({});
        QString window;
        WAIT_FOR_WINDOW(window, "Telefon-Steuerung");
        QCOMPARE(m_session->Boxes().value(0).value("text").toString(), QString("LINEERR_NODRIVER"));
        QVERIFY(testsupport::Terminate(quorvi));
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
    }

    // An offered call brings the window back from the tray with the caller's
    // name from the CRM; its answer button answers the call at the PBX.
    void offeredCallComesBackFromTheTrayAndIsAnswered()
    {
        // scripts/install-deps installs all of these: without them this fails.
        QVERIFY2(AccessibilityToolsPresent(),
                 "needs python3-gi with gir1.2-atspi-2.0, dbus-daemon, dbus-send and trayer (scripts/install-deps)");
        const QString crm = m_session->Folder() + "/crm.db";
        contactfixtures::WriteCrmDatabase(crm, contactfixtures::SampleCrmRows());
        contactfixtures::ProgramFolderSetup setup;
        setup.sql = contactfixtures::OdbcConnectionString(crm);
        contactfixtures::WriteProgramFolder(m_session->Folder(), setup);

        QVERIFY(StartAccessibilityBus());
        QVERIFY(StartHelper("trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"}));
        // The program hides in the tray only when a tray host is there as it
        // is minimised: wait until trayer owns the tray.
        QVERIFY2(testsupport::WaitForSelectionOwner("_NET_SYSTEM_TRAY_S0", 10000), "trayer did not take the tray");
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QProcess *quorvi = m_session->Start({});
        QString window;
        WAIT_FOR_WINDOW(window, kCaption);
        // Minimised, the window goes into the tray.
        QString error;
        QVERIFY2(testsupport::SetIconic(window, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::WaitForWindows(kCaption, 1, 0).isEmpty(), 10000);

        const int call = m_session->Pbx()->Offer(1, "05111234");
        QVERIFY(call >= 0);
        QString restored;
        WAIT_FOR_WINDOW(restored, kCaption);
        QCOMPARE(restored, window);
        QJsonObject shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = Accessibility({"read"})).value("callinfo").toString() == "Anruf von Meier, Hans",
                                 10000);
        QVERIFY(shown.value("answerShowing").toBool());
        QVERIFY(m_session->Journal("answer").isEmpty());

        QVERIFY(Accessibility({"press", "Annehmen"}).value("pressed").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->Journal("answer").size(), 1, 5000);
        QCOMPARE(m_session->Journal("answer")[0].value("args").toObject().value("call").toInt(), call);
        // Connected: the announcement gives way to the hang-up button.
        QTRY_VERIFY_WITH_TIMEOUT((shown = Accessibility({"read"})).contains("answerShowing")
                                     && !shown.value("answerShowing").toBool(),
                                 5000);
        QVERIFY(testsupport::Terminate(quorvi));
        QVERIFY(m_session->Boxes().isEmpty());
    }
};

XVFBSESSION_GUILESS_MAIN(TestQuorviE2E)

#include "tst_quorvi_e2e.moc"
