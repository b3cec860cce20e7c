// The dialer window's creation: line choice, saved place and line, command
// line, start log, and the failures that end the creation early.

#include "tests/dialer/dialerfixture.h"

#include "dialer/startlog.h"
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/registry/registry.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using testsupport::DialogRecorder;

using Values = QList<QPair<QString, QVariant>>;

namespace {
const QString kNoLine = QStringLiteral("Keine Aktive Verbindung gefunden");
}

class TestDialerStart : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    // Recreated in each init, so every test starts from an empty program folder.
    std::unique_ptr<QTemporaryDir> m_folder;

    std::unique_ptr<TestDialer> Create(const QStringList &params = {})
    {
        return CreateIn<TestDialer>(*m_folder, params);
    }
    QString LogFile() const { return dialer::TStartLog::FileNameIn(m_folder->path() + "/"); }

private slots:
    void init()
    {
        // The store file, the folder and the clipboard are reset before each test, so stored
        // places and clipboard checks start from nothing.
        ClearRegistry();
        m_folder = std::make_unique<QTemporaryDir>();
        QGuiApplication::clipboard()->clear();
    }

    void normalStartOpensTheLastVoiceLine()
    {
        PbxFixture pbx;
        DialogRecorder boxes;
        // An empty registry makes the start take the path with no saved line.
        QVERIFY(!ReadStoredPlace().keyExists);
        auto form = Create();

        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(form->windowTitle(), QString("22: Telefon-Steuerung"));
        QCOMPARE(form->DeviceName, QString("Nebenstelle 22"));
        QCOMPARE(form->ComboBox1->count(), 3);
        QCOMPARE(form->ComboBox1->itemText(2), QString("Fax 30"));
        // With the default PBX, Fax 30 has no voice, so the last voice line is index 1,
        // "Nebenstelle 22".
        QCOMPARE(form->ComboBox1->currentIndex(), 1);
        QVERIFY(form->ComboBox1->isHidden());
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 22"));
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->TAPILine1->CallPrivilege(), TCallPrivileges(cpOwner));
        // The address is empty, so the open line cannot dial yet.
        QVERIFY(!form->dialbutton->isEnabled());
        QVERIFY(form->Nummer->currentText().isEmpty());
        QVERIFY(!QFile::exists(LogFile()));

        // The start stores the designed place with an empty line name.
        const StoredPlace place = ReadStoredPlace();
        QVERIFY(place.keyExists);
        QCOMPARE(place.left, form->x());
        QCOMPARE(place.top, form->y());
        QCOMPARE(place.device, QString());

        // Exactly one initialize, carrying the application name, and one open on device 1, the
        // chosen index.
        const auto init = pbx.Requests("initialize");
        QCOMPARE(init.size(), 1);
        QCOMPARE(init[0].value("args").toObject().value("app").toString(), QString("Quorvi-Wahl"));
        const auto opens = pbx.Requests("open");
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens[0].value("device").toInt(), 1);
    }

    void lineChoice_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("caption"); // empty: the open fails

        // Only Fax 30 lacks voice here; unlike the default configuration, it allows make-call.
        const QByteArray three = R"([{"name": "Nebenstelle 21"}, {"name": "Nebenstelle 22"},
                                     {"name": "Fax 30", "voice": false}])";
        // The PBX refuses a voice line on a fax device, but the saved name still chooses it.
        QTest::newRow("saved line without voice wins") << three << "Fax 30" << 2 << "";
        // A saved name that matches a device chooses it: index 0.
        QTest::newRow("saved line wins over the last voice line") << three << "Nebenstelle 21" << 0
                                                                  << "21: Telefon-Steuerung";
        // A name that matches no device falls back to the last voice line, index 1.
        QTest::newRow("unknown saved line is ignored") << three << "Nebenstelle 99" << 1 << "22: Telefon-Steuerung";
        // The comparison is case-sensitive, so the lowercase name matches nothing and index 1 is
        // chosen.
        QTest::newRow("saved name compared with case") << three << "nebenstelle 21" << 1 << "22: Telefon-Steuerung";
        // With duplicate names, the lower index 0 wins over index 2.
        QTest::newRow("two devices with the saved name: the lower")
            << QByteArray(R"([{"name": "A1"}, {"name": "Z9"}, {"name": "A1"}])") << "A1" << 0
            << "A1: Telefon-Steuerung";
        // An empty saved name matches the unnamed device at index 0, and the caption then starts
        // with ": ".
        QTest::newRow("empty saved name picks an unnamed device")
            << QByteArray(R"([{"name": ""}, {"name": "Nebenstelle 21"}])") << "" << 0 << ": Telefon-Steuerung";
        QTest::newRow("one-character name") << QByteArray(R"([{"name": "X"}])") << "" << 0 << "X: Telefon-Steuerung";
    }

    void lineChoice()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, saved);
        QFETCH(int, chosen);
        QFETCH(QString, caption);
        // The table's line array is spliced into a configuration with no outgoing calls.
        PbxFixture pbx(R"({"outgoing": [], "lines": )" + lines + "}");
        StoreRegistry({{"Main_Leftposition", 10}, {"Main_Topposition", 20}, {"Device", saved}});
        DialogRecorder boxes;
        auto form = Create();
        // In every row the device ID equals the combo index.
        QCOMPARE(int(form->TAPILineDevice1->ID()), chosen);
        QCOMPARE(form->ComboBox1->currentIndex(), chosen);
        QCOMPARE(form->DeviceName, form->ComboBox1->itemText(chosen));
        // An empty caption marks the fax row: the open is refused with LINEERR_INVALMEDIAMODE, the
        // line stays closed and the title has no prefix.
        if (caption.isEmpty()) {
            QCOMPARE(boxes.Texts(), QStringList{"LINEERR_INVALMEDIAMODE"});
            QVERIFY(!form->TAPILine1->IsOpen());
            QCOMPARE(form->windowTitle(), QString("Telefon-Steuerung"));
            return;
        }
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join('|')));
        QCOMPARE(form->windowTitle(), caption);
        QVERIFY(form->TAPILine1->IsOpen());
    }

    void savedPlace_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<QPoint>("expected");
        // The window's designed place, kept whenever the stored left is negative.
        const QPoint designed(200, 150);
        QTest::newRow("stored place") << 40 << 60 << QPoint(40, 60);
        QTest::newRow("left 0 is applied") << 0 << 25 << QPoint(0, 25);
        // The top is taken without a range check, even -20.
        QTest::newRow("top is applied whatever its value") << 30 << -20 << QPoint(30, -20);
        // 700,500 still shows part of the 800 by 800 screen, so it is kept as stored.
        QTest::newRow("partly on the screen") << 700 << 500 << QPoint(700, 500);
        QTest::newRow("left -1 keeps the designed place") << -1 << 70 << designed;
        // Any negative left (-1, -5) keeps the whole designed place, so the top of 70 is ignored
        // too.
        QTest::newRow("any negative left keeps it") << -5 << 70 << designed;
    }

    void savedPlace()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(QPoint, expected);
        PbxFixture pbx;
        StoreRegistry({{"Main_Leftposition", left}, {"Main_Topposition", top}});
        auto form = Create();
        // The stored left becomes 200 for the negative rows.
        QCOMPARE(form->pos(), expected);
        // The start writes back where the window stands.
        QCOMPARE(ReadStoredPlace().left, expected.x());
    }

    // A place that no screen shows (stored on a larger desktop) is brought
    // onto the nearest screen, 800 by 800 here, and stored as such.
    void placeOffEveryScreen_data()
    {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("expected"); // -1: at the right or bottom edge
        QTest::newRow("beyond the bottom right") << QPoint(2500, 1400) << QPoint(-1, -1);
        // The left is pulled in to the right edge, while a top of 100 is kept.
        QTest::newRow("far right") << QPoint(5000, 100) << QPoint(-1, 100);
        // The top is pulled down to 0, while a left of 300 is kept.
        QTest::newRow("far above") << QPoint(300, -2000) << QPoint(300, 0);
    }

    void placeOffEveryScreen()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, expected);
        PbxFixture pbx;
        StoreRegistry({{"Main_Leftposition", stored.x()}, {"Main_Topposition", stored.y()}});
        auto form = Create();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The offscreen platform's 800 by 800 screen is a precondition of the expected values.
        QCOMPARE(screen, QRect(0, 0, 800, 800));
        QVERIFY(screen.contains(form->frameGeometry()));
        // The start stores where the window stands.
        QCOMPARE(QPoint(ReadStoredPlace().left, ReadStoredPlace().top), form->pos());
        // Shown, with its frame wholly on the screen.
        form->show();
        // Waiting for exposure gives frameGeometry its real frame before the edges are compared.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QRect frame = form->frameGeometry();
        QVERIFY(screen.contains(frame));
        // -1 compares the frame's right edge with the screen's; otherwise the frame's left is
        // compared with the given x. For "far right": frame.right() equals screen.right() and
        // frame.top() equals 100.
        QCOMPARE(expected.x() == -1 ? frame.right() : frame.left(), expected.x() == -1 ? screen.right() : expected.x());
        QCOMPARE(expected.y() == -1 ? frame.bottom() : frame.top(), expected.y() == -1 ? screen.bottom() : expected.y());
    }

    void missingWindowValueEndsTheCreation_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("message");
        // Device being present does not help when the left is missing.
        QTest::newRow("Main_Leftposition missing")
            << Values{{"Main_Topposition", 5}, {"Device", "Nebenstelle 21"}}
            << QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Leftposition'");
        QTest::newRow("Main_Topposition missing")
            << Values{{"Main_Leftposition", 5}}
            << QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Topposition'");
        // A string where an integer is expected is a type error, not a missing value.
        QTest::newRow("Main_Leftposition of another type")
            << Values{{"Main_Leftposition", "x"}, {"Main_Topposition", 5}}
            << QString::fromUtf8("Ungültiger Datentyp für 'Main_Leftposition'");
        QTest::newRow("Device of another type")
            << Values{{"Main_Leftposition", 5}, {"Main_Topposition", 5}, {"Device", 3}}
            << QString::fromUtf8("Ungültiger Datentyp für 'Device'");
    }

    void missingWindowValueEndsTheCreation()
    {
        QFETCH(Values, values);
        QFETCH(QString, message);
        PbxFixture pbx;
        StoreRegistry(values);
        DialogRecorder boxes;
        // The box caption is checked against this application title.
        platform::Application()->SetTitle(QString::fromUtf8("Quorvi Wähler"));
        // The number "0511" is passed to show that the command line is ignored after the failure.
        auto form = Create({"0511"});

        QCOMPARE(boxes.Texts(), QStringList{message});
        QCOMPARE(boxes.boxes[0].kind, platform::DialogKind::Error);
        QCOMPARE(boxes.boxes[0].caption, QString::fromUtf8("Quorvi Wähler"));
        // Nothing after the failing step: designed place, no TAPI, command line ignored.
        QCOMPARE(form->pos(), QPoint(200, 150));
        QVERIFY(!form->TAPILineService1->Active());
        QVERIFY(pbx.Journal().isEmpty());
        QVERIFY(form->Nummer->currentText().isEmpty());
        QCOMPARE(form->windowTitle(), QString("Telefon-Steuerung"));
        QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
        // The dial button stays enabled, unlike the normal start, where the open line with an
        // empty number disables it.
        QVERIFY(form->dialbutton->isEnabled());

        // Closing writes the values again, so the next start succeeds.
        form->close();
        // The close stored the designed left 200 and an empty device name.
        const StoredPlace place = ReadStoredPlace();
        QCOMPARE(place.left, 200);
        QCOMPARE(place.device, QString());
        boxes.Clear();
        auto next = Create();
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(next->TAPILine1->IsOpen());
    }

    void pbxNotRunningReportsNoDriver()
    {
        // No fixture runs, and the socket names a path where nothing listens, so the driver is
        // missing.
        qputenv("QUORVI_PBX_SOCKET", PbxFixture::NowhereSocket().toUtf8());
        DialogRecorder boxes;
        auto form = Create({"/log"});
        QCOMPARE(boxes.Texts(), QStringList{"LINEERR_NODRIVER"});
        QCOMPARE(form->ComboBox1->count(), 0);
        QVERIFY(form->DeviceName.isEmpty());
        // The place was stored before TAPI started; the log was created and is empty.
        QCOMPARE(ReadStoredPlace().device, QString());
        // /log created the file, but no device list was written to it.
        QCOMPARE(testsupport::ReadFile(LogFile()), QByteArray());
        // With TAPI down a re-initialisation reports again and leaves the window usable.
        boxes.Clear();
        // The reinit action retries the start and reports the same error again.
        form->reinit->trigger();
        QCOMPARE(boxes.Texts(), QStringList{"LINEERR_NODRIVER"});
    }

    void failingOpenKeepsTheChosenLineName()
    {
        PbxFixture pbx;
        // The PBX answers the open with LINEERR_RESOURCEUNAVAIL.
        pbx.Control({"fail", "open", "LINEERR_RESOURCEUNAVAIL"});
        DialogRecorder boxes;
        auto form = Create({"0511"});
        QCOMPARE(boxes.Texts(), QStringList{"LINEERR_RESOURCEUNAVAIL"});
        QVERIFY(!form->TAPILine1->IsOpen());
        QCOMPARE(form->DeviceName, QString("Nebenstelle 22"));
        QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
        QCOMPARE(form->windowTitle(), QString("Telefon-Steuerung"));
        // After the failed open, the number "0511" is not put into the box.
        QVERIFY(form->Nummer->currentText().isEmpty());
        form->close();
        // Unlike a failure of the missing-value kind, the close stores the chosen line name.
        QCOMPARE(ReadStoredPlace().device, QString("Nebenstelle 22"));
        // Re-initialising opens the same device.
        form->reinit->trigger();
        // The second open succeeds, so the injected failure covered only the first.
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 22"));
    }

    void noVoiceLineStopsTheProgram_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("log");
        // The log holds the device count and then each name, one per CRLF line.
        QTest::newRow("no voice line")
            << QByteArray(R"([{"name": "Fax 30", "voice": false}, {"name": "Modem", "voice": false}])")
                                       << QByteArray("2\r\nFax 30\r\nModem\r\n");
        // With no devices, only the count "0" is written.
        QTest::newRow("no line device") << QByteArray("[]") << QByteArray("0\r\n");
    }

    void noVoiceLineStopsTheProgram()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, log);
        PbxFixture pbx(R"({"outgoing": [], "lines": )" + lines + "}");
        // The saved "Modem" exists, yet with no voice line the start halts before any open. In
        // lineChoice, a saved fax line is still chosen when a voice line exists.
        StoreRegistry({{"Main_Leftposition", 1}, {"Main_Topposition", 2}, {"Device", "Modem"}});
        DialogRecorder boxes;
        auto form = Create({"/log"});
        QCOMPARE(boxes.Texts(), QStringList{kNoLine});
        // This is an information message, not an error box.
        QCOMPARE(boxes.boxes[0].kind, platform::DialogKind::Message);
        QVERIFY(form->Halted());
        QVERIFY(pbx.Requests("open").isEmpty());
        QCOMPARE(testsupport::ReadFile(LogFile()), log);
        QCOMPARE(ReadStoredPlace().device, QString());
    }

    void startLogListsTheDevices()
    {
        // The non-ASCII name checks that the log keeps the name's characters.
        PbxFixture pbx(R"({"outgoing": [], "lines": [{"name": "Nebenstelle 21"}, {"name": "Zentrale Müller"}]})");
        // The old content must be replaced, not appended to.
        testsupport::WriteFile(LogFile(), "old content that must go\r\n");
        // Upper-case "/LOG" switches logging on, and the extra "x" does not stop it.
        auto form = Create({"/LOG", "x"});
        QVERIFY(form->LogEnabled);
        QCOMPARE(QString::fromUtf8(testsupport::ReadFile(LogFile())),
                 QString::fromUtf8("2\r\nNebenstelle 21\r\nZentrale Müller\r\n"));
    }

    void startLogThatCannotBeCreatedEndsTheCreation()
    {
        PbxFixture pbx;
        DialogRecorder boxes;
        TestDialer *raw = nullptr;
        // Created directly, because CreateIn would use the existing folder; "missing/" does not
        // exist, so the log cannot be created.
        dialer::CreateForm(raw, m_folder->path() + "/missing/", QStringList{"/log"});
        std::unique_ptr<TestDialer> form(raw);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.contains("missing/tst_dialerstart.log"), qPrintable(boxes.boxes[0].text));
        // Nothing from storing the place on.
        QVERIFY(!ReadStoredPlace().keyExists);
        QVERIFY(pbx.Journal().isEmpty());
    }

    // The user has text on the clipboard; only "/nr" replaces it.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("dialEnabled");
        QTest::addColumn<bool>("log");
        QTest::addColumn<QString>("clipboard");

        // The text commandLine puts on the clipboard; rows that leave it alone expect it
        // unchanged.
        const QString user = QStringLiteral("geheim 0171 999");
        // The clean-up drops the slash and puts a 0 in front: "0511/1234" becomes "005111234".
        QTest::newRow("lone number, cleaned") << QStringList{"0511/1234"} << "005111234" << true << false << user;
        QTest::newRow("lone /log: empty box, dial enabled") << QStringList{"/log"} << "" << true << true << user;
        // "/log:x" does not count as the switch, so no log is written, and it cleans to an empty
        // box.
        QTest::newRow("/log:x is a number, no log") << QStringList{"/log:x"} << "" << true << false << user;
        // /nr: puts its number on the clipboard first, then the box gets the cleaned number.
        QTest::newRow("lone /nr: paste, then the clean-up")
            << QStringList{"/nr:0511 1234"} << "005111234" << true << false << "0511 1234";
        // +49 turns into 0 without the extra leading 0: "05111234".
        QTest::newRow("lone /nr with +49: the clean-up stays")
            << QStringList{"/nr:+49 511 1234"} << "05111234" << true << false << "+49 511 1234";
        // The character after "/nr" is skipped, so the clipboard gets "511" and the box gets
        // "0511".
        QTest::newRow("/nr without separator loses a digit")
            << QStringList{"/nr0511", "/log"} << "0511" << true << true << "511";
        // The upper-case "/NR" also counts, and the later /nr replaces the earlier one.
        QTest::newRow("two /nr: the second stays") << QStringList{"/NR:111", "/nr:222"} << "0222" << true << false
                                                   << "222";
        // An empty /nr clears the clipboard, and the box shows just "0".
        QTest::newRow("/nr without a number empties the clipboard")
            << QStringList{"/nr:", "/log"} << "0" << true << true << "";
        // With /log present, the lone number is ignored and the dial button is disabled.
        QTest::newRow("number and /log: number ignored") << QStringList{"0511", "/log"} << "" << false << true << user;
    }

    void commandLine()
    {
        QFETCH(QStringList, params);
        QFETCH(QString, number);
        QFETCH(bool, dialEnabled);
        QFETCH(bool, log);
        QFETCH(QString, clipboard);
        PbxFixture pbx;
        DialogRecorder boxes;
        QGuiApplication::clipboard()->setText(QStringLiteral("geheim 0171 999"));
        auto form = Create(params);
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(form->Nummer->currentText(), number);
        QCOMPARE(form->dialbutton->isEnabled(), dialEnabled);
        QCOMPARE(form->LogEnabled, log);
        // The log file exists exactly when logging was switched on.
        QCOMPARE(QFile::exists(LogFile()), log);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // Nothing is dialled at start.
        QVERIFY(pbx.Requests("makecall").isEmpty());
    }

    // A store that cannot be written is a key that cannot be created: the
    // start goes on without a word, and so does the close.
    void unwritableStoreIsPassedOver()
    {
        PbxFixture pbx;
        DialogRecorder boxes;
        // The store's folder cannot be made: a file stands in its place.
        QFileInfo store(platform::TRegistry::StoreFileName());
        // rmpath also removes empty parent folders, so nothing stands where the store's folder
        // would be made.
        QDir().rmpath(store.path());
        testsupport::WriteFile(store.path(), "not a folder");
        auto form = Create({"0511"});
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(pbx.Requests("open").size(), 1);
        QCOMPARE(form->windowTitle(), QString("22: Telefon-Steuerung"));
        // The number is cleaned as usual: "0511" becomes "00511".
        QCOMPARE(form->Nummer->currentText(), QString("00511"));
        QVERIFY(form->close());
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(QFileInfo(store.path()).isFile());
        // Removing the blocking file lets the next test's store be written.
        QVERIFY(QFile::remove(store.path()));
    }

    // A damaged store is reported once, naming the file, and never written;
    // the line opens and the number is taken all the same.
    void damagedStoreIsReportedOnceAndKept()
    {
        PbxFixture pbx;
        DialogRecorder boxes;
        // A store cut off inside its keys object, so it cannot be parsed.
        const QByteArray damaged = "{\"keys\": {";
        testsupport::WriteFile(platform::TRegistry::StoreFileName(), damaged);
        auto form = Create({"0511"});
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.Texts().first().contains(platform::TRegistry::StoreFileName()));
        QCOMPARE(pbx.Requests("open").size(), 1);
        QCOMPARE(form->Nummer->currentText(), QString("00511"));
        QVERIFY(form->close());
        // The close adds no second report.
        QCOMPARE(boxes.boxes.size(), 1);
        QFile file(platform::TRegistry::StoreFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The damaged content is left byte for byte as it was.
        QCOMPARE(file.readAll(), damaged);
    }

    void functionEntriesComeFromThePerUserFile()
    {
        PbxFixture pbx;
        testsupport::WriteFile(dialer::PerUserSettingsFile(m_folder->path() + "/"),
                               "[fkey]\n1TEXT=Zentrale\n1nr= 0511 99 \n3text=Fax\n4nr=+49 30 1\n");
        auto form = Create();
        QCOMPARE(quorvi::FkeyText[1], QString("Zentrale"));
        QCOMPARE(quorvi::FkeyNumber[1], QString("0511 99"));
        QCOMPARE(quorvi::FkeyNumber[4], QString("+49 30 1"));
        const QStringList captions{form->Funktion11->text(), form->Funktion21->text(), form->Funktion31->text(),
                                   form->Funktion41->text()};
        // Captions come from the texts only: entry 4 has a number but no text, so its button is
        // blank.
        QCOMPARE(captions, (QStringList{"Zentrale", "", "Fax", ""}));
    }

    void functionEntriesWithoutFileAreEmpty()
    {
        PbxFixture pbx;
        auto form = Create();
        // The previous test filled these globals, so this check shows that each creation empties
        // them when there is no file.
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(quorvi::FkeyText[n].isEmpty());
            QVERIFY(quorvi::FkeyNumber[n].isEmpty());
        }
        QVERIFY(form->Funktion11->text().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before any window or clipboard is used.
    platform::TApplication app(argc, argv);
    // The offscreen platform has no tray; its complaint about that is noise here.
    QLoggingCategory::setFilterRules("qt.core.qobject.connect=false");
    TestDialerStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialerstart.moc"
