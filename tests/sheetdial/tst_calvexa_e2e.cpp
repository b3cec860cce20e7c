// End-to-end: the real calvexa program and a pbxsim process on an X server of
// the test's own, checked by the PBX's journal, the settings file, the
// registry store and the boxes the program showed.

#include "tests/sheetdial/calvexasetup.h"
#include "tests/support/programsession.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"

#include "platform/inifile/inifile.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

class TestCalvexaE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ProgramSession> m_session;

    QString Ini() const { return m_session->Folder() + "/calvexa.ini"; }

private slots:
    void init()
    {
        // A copy of its own: the settings file lives beside the program.
        m_session = std::make_unique<testsupport::ProgramSession>("calvexa");
        QVERIFY2(m_session->Error().isEmpty(), qPrintable(m_session->Error()));
        const QString workbook = m_session->Folder() + "/kontakte.xlsx";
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
        m_session.reset();
    }

    void dialsTheThirdCell()
    {
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QProcess *calvexa = m_session->Start();
        const QStringList sheet = testsupport::WaitForWindows("Telefonieren aus Excel");
        QCOMPARE(sheet.size(), 1);
        // The dialer window stays hidden until the first dial.
        QVERIFY(testsupport::XDoTool({"search", "--onlyvisible", "--name", "Telefon-Steuerung"}).isEmpty());
        QVERIFY(m_session->Journal("makecall").isEmpty());

        // From the first field along the tab order to "Anrufen".
        testsupport::XDoTool({"windowfocus", "--sync", sheet.first()});
        testsupport::XDoTool({"key", "--delay", "50", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(m_session->Journal("makecall").size(), 1, 10000);
        QCOMPARE(m_session->Journal("makecall")[0].value("args").toObject().value("address").toString(), QString("04951198760"));
        QCOMPARE(testsupport::WaitForWindows("22: Telefon-Steuerung").size(), 1);

        // No single-instance check: a second program runs beside the first.
        QProcess *second = m_session->Start();
        QCOMPARE(testsupport::WaitForWindows("Telefonieren aus Excel", 2).size(), 2);
        QVERIFY(testsupport::Terminate(second));

        QVERIFY(testsupport::Terminate(calvexa));
        QVERIFY(m_session->BoxTexts().isEmpty());
        // Closed through the spreadsheet window: its settings written, the
        // dialer's line not.
        QCOMPARE(platform::TIniFile(Ini()).ReadInteger("Position", "zeile", -1), 3);
        QCOMPARE(m_session->Data("Device").toString("<missing>"), QString());
        QCOMPARE(m_session->Journal("shutdown").size(), 2);
    }

    // The desktop's close while the box of the start is open (the open dialog
    // for "*", the error box of an empty name): the settings are written once
    // and the program ends, with no window left behind.
    void terminationDuringTheStartBoxEnds_data()
    {
        QTest::addColumn<QString>("last");
        QTest::newRow("open dialog") << "*";
        QTest::newRow("error box") << "";
    }
    void terminationDuringTheStartBoxEnds()
    {
        QFETCH(QString, last);
        QVERIFY2(m_session->StartPbx(), qPrintable(m_session->Error()));
        QFile::remove(Ini());
        platform::TIniFile ini(Ini());
        ini.WriteInteger("Position", "zeile", 3);
        ini.WriteString("Datei", "zuletzt", last);
        // Real boxes, on the screen.
        m_session->AddEnvironment("QUORVI_DIALOG_LOG=");
        QProcess *calvexa = m_session->Start();
        QStringList box;
        QVERIFY(QTest::qWaitFor(
            [&] {
                box = testsupport::XDoTool({"search", "--onlyvisible", "--name", "."}).split('\n', Qt::SkipEmptyParts);
                return !box.isEmpty();
            },
            60000));
        // Only the box: the spreadsheet window shows once its start is done.
        QCOMPARE(box.size(), 1);
        QVERIFY(testsupport::XDoTool({"getwindowname", box.first()}) != "Telefonieren aus Excel");

        QVERIFY(testsupport::Terminate(calvexa));
        const platform::TIniFile written(Ini());
        QCOMPARE(written.ReadInteger("Position", "zeile", -1), 3);
        QCOMPARE(written.ReadInteger("Position", "spalte3", -1), 1);
        QCOMPARE(written.ReadString("Datei", "zuletzt", "<missing>"), QString());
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
        QVERIFY2(m_session->StartPbx(pbxConfig), qPrintable(m_session->Error()));
        if (!environment.isEmpty())
            m_session->AddEnvironment(environment);
        const QByteArray settings = testsupport::ReadFile(Ini());
        QProcess *calvexa = m_session->Start();
        QVERIFY(calvexa->waitForFinished(20000));
        QCOMPARE(calvexa->exitCode(), exitCode);
        QCOMPARE(m_session->BoxTexts(), QStringList{box});
        // Nothing shown, the settings file untouched.
        QCOMPARE(testsupport::ReadFile(Ini()), settings);
        QVERIFY(m_session->Journal("makecall").isEmpty());
    }
};

XVFBSESSION_GUILESS_MAIN(TestCalvexaE2E)

#include "tst_calvexa_e2e.moc"
