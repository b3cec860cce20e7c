// End-to-end: the real orlisk program with a pbxsim process on an X server
// of its own, checked by what they leave: the PBX's journal, the boxes the
// program showed, the registry store and the start log.

#include "tests/support/programsession.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tools/mtools.h"

#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {
const QString kCaption = QStringLiteral("22: Telefon-Steuerung");
const QByteArray kPerUserFile = "[Fkey]\n1text=Zentrale\n1nr=0511 1234\n2text=Lager\n2nr=0815\n";
} // namespace

class TestOrliskE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ProgramSession> m_session;

    static QMap<QString, int> Geometry(const QString &window)
    {
        QMap<QString, int> values;
        for (const QString &line : testsupport::XDoTool({"getwindowgeometry", "--shell", window}).split('\n'))
            values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        return values;
    }

    static QString Address(const QJsonObject &entry)
    {
        return entry.value("args").toObject().value("address").toString();
    }

private slots:
    void init()
    {
        // A copy of its own: the start log and the per-user file live beside the program.
        m_session = std::make_unique<testsupport::ProgramSession>("orlisk");
        QVERIFY2(m_session->Error().isEmpty(), qPrintable(m_session->Error()));
        testsupport::WriteFile(m_session->Folder() + "/" + Mtools::GetWindowsUserName() + ".ini", kPerUserFile);
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
    }

    void cleanup()
    {
        m_session.reset();
    }

    void programCarriesItsVersion()
    {
        const QByteArray binary = testsupport::ReadFile(m_session->Program());
        QVERIFY(binary.contains("1.0.1.31"));
        QVERIFY(binary.contains(QString::fromUtf8("Quorvi Wählprogramm für Panasonic").toUtf8()));
    }

    // Start centred with the log, the first button by keyboard: dialled as
    // stored, dropped after the wait, confirmed; closing stores the line.
    void functionButtonDialsHangsUpAndConfirms()
    {
        QProcess *orlisk = m_session->Start({"/log"});
        const QStringList windows = testsupport::WaitForWindows(kCaption);
        QCOMPARE(windows.size(), 1);
        const QMap<QString, int> geometry = Geometry(windows[0]);
        QVERIFY(qAbs(geometry["X"] - (1280 - geometry["WIDTH"]) / 2) <= 1);
        QVERIFY(qAbs(geometry["Y"] - (1024 - geometry["HEIGHT"]) / 2) <= 1);
        QCOMPARE(m_session->Data("Main_Leftposition").toInt(-1), geometry["X"]);
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
        QCOMPARE(testsupport::ReadFile(m_session->LogFile()),
                 QByteArray("3\r\nNebenstelle 21\r\nNebenstelle 22\r\nFax 30\r\n"));
        QVERIFY(m_session->Journal("makecall").isEmpty());

        // The keyboard starts on the first button.
        testsupport::XDoTool({"windowfocus", "--sync", windows[0]});
        testsupport::XDoTool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(m_session->Boxes().size(), 1, 15000);
        const QJsonObject box = m_session->Boxes()[0];
        QCOMPARE(box.value("kind").toString(), QString("message"));
        QCOMPARE(box.value("caption").toString(), QString::fromUtf8("Quorvi Wähler"));
        QCOMPARE(box.value("text").toString(), QString::fromUtf8("0511 1234 ausgeführt."));
        QCOMPARE(Address(m_session->Journal("translate").value(0)), QString("0511 1234"));
        const QList<QJsonObject> calls = m_session->Journal("makecall");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value("app").toString(), QString("Quorvi-Wahl"));
        QCOMPARE(m_session->Journal("drop").size(), 1);
        QVERIFY(calls[0].value("seq").toInt() < m_session->Journal("drop")[0].value("seq").toInt());

        QVERIFY(testsupport::Terminate(orlisk));
        QCOMPARE(m_session->Data("Device").toString(), QString("Nebenstelle 22"));
        QCOMPARE(m_session->Journal("shutdown").size(), 1);
    }

    // No single-instance check: two at once, each with its own line.
    void severalProgramsAtOnce()
    {
        QProcess *first = m_session->Start({});
        QCOMPARE(testsupport::WaitForWindows(kCaption).size(), 1);
        QProcess *second = m_session->Start({});
        QCOMPARE(testsupport::WaitForWindows(kCaption, 2).size(), 2);
        QCOMPARE(m_session->Journal("open").size(), 2);
        QVERIFY(m_session->Boxes().isEmpty());
        QVERIFY(testsupport::Terminate(second));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(testsupport::Terminate(first));
    }

    // Started before the PBX: the start reports it missing; once it comes the
    // window takes line device 0 by itself and its buttons dial.
    void startedBeforeThePbx()
    {
        // The PBX of init() goes; the same one comes back later.
        m_session->Pbx()->Stop();
        QProcess *orlisk = m_session->Start({});
        const QStringList windows = testsupport::WaitForWindows("Telefon-Steuerung");
        QCOMPARE(windows.size(), 1);
        QCOMPARE(m_session->BoxTexts(), QStringList{"LINEERR_NODRIVER"});

        QVERIFY2(m_session->Pbx()->Start(), qPrintable(m_session->Pbx()->Error()));
        // Each of the three devices re-initialises once.
        QTRY_COMPARE_WITH_TIMEOUT(m_session->Journal("open").size(), 3, 20000);
        for (const QJsonObject &open : m_session->Journal("open"))
            QCOMPARE(open.value("args").toObject().value("device").toInt(-1), 0);
        testsupport::XDoTool({"windowfocus", "--sync", windows[0]});
        testsupport::XDoTool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(m_session->Journal("makecall").size(), 1, 15000);
        QCOMPARE(Address(m_session->Journal("translate").value(0)), QString("0511 1234"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->BoxTexts().size(), 2, 15000);
        QCOMPARE(m_session->BoxTexts().last(), QString::fromUtf8("0511 1234 ausgeführt."));
        QVERIFY(testsupport::Terminate(orlisk));
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
    }

    // The desktop's close while a box is open, during the start or in the
    // message loop, ends the program; only a window that was shown stores its line.
    void terminationWhileABoxIsOpen_data()
    {
        QTest::addColumn<bool>("duringStart");
        QTest::addColumn<QString>("device");
        QTest::newRow("start's error box") << true << "";
        QTest::newRow("confirmation box") << false << "Nebenstelle 22";
    }
    void terminationWhileABoxIsOpen()
    {
        QFETCH(bool, duringStart);
        QFETCH(QString, device);
        if (duringStart)
            m_session->Pbx()->Stop();
        // Real boxes, on the screen.
        m_session->AddEnvironment("QUORVI_DIALOG_LOG=");
        QProcess *orlisk = m_session->Start({});
        if (!duringStart) {
            const QStringList windows = testsupport::WaitForWindows(kCaption);
            QCOMPARE(windows.size(), 1);
            testsupport::XDoTool({"windowfocus", "--sync", windows[0]});
            testsupport::XDoTool({"key", "space"});
        }
        QCOMPARE(testsupport::WaitForWindows(QString::fromUtf8("Quorvi Wähler")).size(), 1);
        QVERIFY(testsupport::Terminate(orlisk));
        QCOMPARE(m_session->Data("Device").toString("<missing>"), device);
    }

    void stopWithoutAVoiceLine()
    {
        QVERIFY2(m_session->StartPbx(R"({"lines": [{"name": "Fax 30", "voice": false, "makecall": false}]})"),
                 qPrintable(m_session->Error()));
        QProcess *orlisk = m_session->Start({});
        QVERIFY(orlisk->waitForFinished(15000));
        QCOMPARE(orlisk->exitCode(), 0);
        const QList<QJsonObject> boxes = m_session->Boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].value("text").toString(), QString("Keine Aktive Verbindung gefunden"));
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
        QVERIFY(m_session->Journal("open").isEmpty());
    }
};

XVFBSESSION_GUILESS_MAIN(TestOrliskE2E)

#include "tst_orlisk_e2e.moc"
