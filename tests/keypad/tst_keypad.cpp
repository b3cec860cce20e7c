// The keypad dialer against the simulated PBX: start and line choice, the
// keypad, dialing and hanging up, the call display and the ringing sound.

#include "keypad/form1.h"
#include "platform/sound/sound.h"
#include "platform/sound/soundbackend.h"
#include "tests/dialer/dialerfixture.h"
#include "tests/pbxsim/pbxfixture.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using keypad::TForm1;
using testsupport::DialogRecorder;

namespace {

// A sound system that plays silently and always succeeds.
class SilentBackend : public platform::SoundBackend {
public:
    // Every id and file name is ignored and 0 is returned. It is installed once in initTestCase,
    // so each test and each form in this class runs with it.
    int Play(quint32, const QString &) override { return 0; }
    // Cancelling does nothing, for any id.
    void Cancel(quint32) override {}
};

// Wraps a JSON array of lines into a PBX configuration with no outgoing entries. For example,
// Lines("[]") gives {"outgoing": [], "lines": []}. The argument is pasted in as it is, so it must
// itself be a JSON array.
QByteArray Lines(const QByteArray &lines)
{
    return R"({"outgoing": [], "lines": )" + lines + "}";
}

} // namespace

class TestKeypad : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    // Replaced in init and ended in cleanup. Tests that need other lines replace m_world->pbx
    // before calling Create, because the form already starts against the PBX while it is being
    // created.
    std::unique_ptr<WindowTestWorld> m_world;

    // CreateForm fills the raw pointer and the unique_ptr takes ownership. The form is therefore
    // deleted when the test's local goes out of scope, before cleanup ends the world.
    std::unique_ptr<TForm1> Create()
    {
        TForm1 *form = nullptr;
        dialer::CreateForm(form);
        return std::unique_ptr<TForm1>(form);
    }

    // Reads the address argument of each makecall request in the PBX's journal, in journal order.
    QStringList MadeCalls() const
    {
        QStringList addresses;
        for (const QJsonObject &entry : m_world->pbx->Requests("makecall"))
            addresses << entry.value("args").toObject().value("address").toString();
        return addresses;
    }

    // For each character, it clicks every one of buttons 1 to 12 whose text equals that character.
    // A character with no button is skipped without a word. For example, "12*0#" clicks buttons 1,
    // 2, 10, 11 and 12.
    static void Press(TForm1 &form, const QString &keys)
    {
        for (const QChar key : keys)
            for (int i = 1; i <= 12; ++i)
                if (form.Button[i]->text() == QString(key))
                    form.Button[i]->click();
    }

    // Dials the keys with "Dial" and waits for the PBX's reply; the call's id.
    int Dial(TForm1 &form, const QString &keys)
    {
        Press(form, keys);
        form.DialButton->click();
        // qWaitFor's default wait is 5 seconds; if the label has not changed by then, Require
        // fails the test.
        Require(QTest::qWaitFor([&] { return form.Label1->text() == "Please use your Handset"; }), "no make-call reply");
        // Read only after the reply, so the call the PBX created for this dial is already known to
        // it.
        return m_world->pbx->NewestCall();
    }

    // Sends "state <call> <state>" and appends the mode only when one is given. For example,
    // Drive(7, "dialtone", "internal") sends {"state", "7", "dialtone", "internal"}.
    void Drive(int call, const QString &state, const QString &mode = {})
    {
        QStringList args{"state", QString::number(call), state};
        if (!mode.isEmpty())
            args << mode;
        m_world->pbx->Control(args);
    }

private slots:
    void initTestCase() { platform::SetSoundBackend(std::make_unique<SilentBackend>()); }

    void init()
    {
        m_world = std::make_unique<WindowTestWorld>();
    }
    void cleanup()
    {
        platform::PurgeSounds();
        // EndWorld is given the pointer itself, so it can end and release the world that init
        // created.
        EndWorld(m_world);
    }

    void windowAsDesigned()
    {
        auto form = Create();
        QCOMPARE(form->windowTitle(), QString("Quorvi-Wahl"));
        QCOMPARE(form->GroupBox1->title(), QString("Display "));
        QCOMPARE(form->KeypadGroupBox->title(), QString("Keypad"));
        QStringList keys;
        QList<int> tags;
        for (int i = 1; i <= 12; ++i) {
            keys << form->Button[i]->text();
            tags << form->Button[i]->property("Tag").toInt();
            // Each Button[i] is also reachable by its object name, "Button" followed by i.
            QCOMPARE(form->findChild<QPushButton *>(QString("Button%1").arg(i)), form->Button[i]);
        }
        QCOMPARE(keys, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"}));
        QCOMPARE(tags, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11}));
        // "46" is what Wählen dials, unchanged; see waehlenDialsTheEditFieldUnchanged.
        QCOMPARE(form->Edit1->text(), QString("46"));
        QCOMPARE(form->Button13->text(), QString::fromUtf8("Wählen"));
        QCOMPARE(form->Button14->text(), QString("Auflegen"));
        QCOMPARE(form->menuBar()->actions().first()->text(), QString("&Datei"));
        QCOMPARE(form->ReInit->text(), QString("&Initialisierung"));
        QCOMPARE(form->Beenden1->text(), QString("&Beenden"));
        QCOMPARE(form->Label1->text(), QString("Label1"));
    }

    void startOpensTheLastVoiceLine()
    {
        auto form = Create();
        // The fixture's three lines are listed. Index 1 and device ID 1 are chosen, and the status
        // bar shows that line's name.
        QCOMPARE(form->ComboBox1->count(), 3);
        QCOMPARE(form->ComboBox1->currentIndex(), 1);
        QCOMPARE(form->TAPILineDevice1->ID(), 1u);
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->StatusBar1->currentMessage(), QString("Nebenstelle 22"));
        // The check lines give way to the display of the (empty) address.
        QCOMPARE(form->Memo1->toPlainText(), QString());
        QCOMPARE(form->Memo1->blockCount(), 1);
        // Dial is disabled here because the address is empty.
        QVERIFY(!form->DialButton->isEnabled());
        // The application name sent with initialize differs from the window title checked in
        // windowAsDesigned.
        QCOMPARE(m_world->pbx->Requests("initialize").first().value("args").toObject().value("app").toString(),
                 QString("Vero Vevo Re"));
    }

    void withoutVoiceLineOpensLineZeroSilently()
    {
        // Only non-voice lines, so no line qualifies and the form falls back to device 0.
        m_world->pbx = std::make_unique<PbxFixture>(
            Lines(R"([{"name": "Fax 30", "voice": false}, {"name": "Fax 31", "voice": false}])"));
        auto form = Create();
        QCOMPARE(form->TAPILineDevice1->ID(), 0u);
        QCOMPARE(m_world->pbx->Requests("open").first().value("device").toInt(), 0);
        // No word of a missing voice line; the PBX's own answer to opening a
        // fax line for voice is all that is reported.
        QCOMPARE(m_world->boxes.Texts(), QStringList{"LINEERR_INVALMEDIAMODE"});
        m_world->boxes.Clear();
    }

    // A start that opens no line: TAPI started without a line device, or not at all.
    void withoutALineTheWindowOpensAllTheSame_data()
    {
        QTest::addColumn<bool>("tapiStarts");
        QTest::addColumn<QString>("chooserText");
        QTest::newRow("no line device") << true << "";
        // Without a PBX, TAPI never starts, so the chooser is never emptied and keeps its designed
        // text.
        QTest::newRow("no PBX") << false << "ComboBox1";
    }
    void withoutALineTheWindowOpensAllTheSame()
    {
        QFETCH(bool, tapiStarts);
        QFETCH(QString, chooserText);
        m_world->pbx = std::make_unique<PbxFixture>(Lines("[]"));
        // Points the form at a socket where no PBX listens, so TAPI cannot start at all.
        if (!tapiStarts)
            qputenv("QUORVI_PBX_SOCKET", PbxFixture::NowhereSocket().toUtf8());
        auto form = Create();
        // In both rows, the start shows exactly one box.
        QCOMPARE(m_world->boxes.Texts().size(), 1);
        m_world->boxes.Clear();
        QVERIFY(!form->TAPILine1->IsOpen());
        QCOMPARE(form->ComboBox1->count(), 0);
        // The chooser is emptied once TAPI has started.
        QCOMPARE(form->ComboBox1->currentText(), chooserText);
        QCOMPARE(form->Memo1->toPlainText(), QString("System - Check"));
        // Unlike after a normal start, Dial stays enabled here even though the address is empty.
        QVERIFY(form->DialButton->isEnabled());
        QVERIFY(form->StatusBar1->currentMessage().isEmpty());
        // A key without an open line is refused and changes nothing.
        form->Button[1]->click();
        // The count is 1 again because the start's box was cleared just before; the refusal adds
        // exactly one.
        QCOMPARE(m_world->boxes.Texts().size(), 1);
        m_world->boxes.Clear();
        QCOMPARE(form->TAPIAddress1->Address(), QString());
        QCOMPARE(form->Memo1->toPlainText(), QString("System - Check"));
    }

    void keysBuildTheAddressAndClearEmptiesIt()
    {
        auto form = Create();
        Press(*form, "12*0#");
        // The keys are appended in the order pressed, with "*" and "#" kept as text.
        QCOMPARE(form->TAPIAddress1->Address(), QString("12*0#"));
        QCOMPARE(form->Memo1->toPlainText(), QString("12*0#"));
        QVERIFY(form->DialButton->isEnabled());
        form->ClearButton->click();
        QCOMPARE(form->TAPIAddress1->Address(), QString());
        // After Clear the memo holds a single empty block, not the start's check text.
        QCOMPARE(form->Memo1->blockCount(), 1);
        QVERIFY(form->Memo1->toPlainText().isEmpty());
        QVERIFY(!form->DialButton->isEnabled());
        QVERIFY(MadeCalls().isEmpty());
    }

    // A whole call: the texts, the buttons and the ringing sound.
    void outgoingCallShowsItsProgress()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        // Only the digits pressed are sent; Edit1's "46" plays no part in Dial.
        QCOMPARE(MadeCalls(), QStringList{"0511"});
        QVERIFY(!form->ClearButton->isEnabled());
        QCOMPARE(form->DialButton->text(), QString("Dial"));
        // The ringing sound runs from the make-call reply through proceeding and ring back, and
        // stops at dialing.
        QVERIFY(platform::IsPlaying());

        Drive(call, "proceeding");
        QTRY_COMPARE(form->Label1->text(), QString("Proceeding ..."));
        // The button only turns to "Drop" at proceeding, not at the make-call reply.
        QCOMPARE(form->DialButton->text(), QString("Drop"));
        QVERIFY(platform::IsPlaying());
        Drive(call, "ringback");
        QTRY_COMPARE(form->Label1->text(), QString("Ring Back"));
        QVERIFY(platform::IsPlaying());
        Drive(call, "dialing");
        QTRY_COMPARE(form->Label1->text(), QString("Dialing ..."));
        QVERIFY(!platform::IsPlaying());

        // Keys during the call extend the address; nothing goes on the call.
        Press(*form, "9");
        QCOMPARE(form->Memo1->toPlainText(), QString("05119"));
        QCOMPARE(MadeCalls().size(), 1);

        form->DialButton->click();
        // The drop request and re-enabling Clear happen at once. The button text and the call's
        // release arrive later, hence the QTRY checks.
        QCOMPARE(m_world->pbx->Requests("drop").size(), 1);
        QVERIFY(form->ClearButton->isEnabled());
        QTRY_COMPARE(form->DialButton->text(), QString("Dial"));
        QTRY_VERIFY(!form->HasCall(2));
        QVERIFY(form->Label1->text().isEmpty());
    }

    void dialToneWordsAndTheSound_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("normal") << "normal" << "Dialton normal";
        QTest::newRow("special") << "special" << "Dialton special";
        QTest::newRow("internal") << "internal" << "Dialton internal";
        QTest::newRow("external") << "external" << "Dialton external";
        QTest::newRow("unknown") << "unknown" << "Dialton unknown";
        QTest::newRow("unavail") << "unavail" << "Dialton unavail";
        // A mode outside the named ones leaves the word after "Dialton " empty.
        QTest::newRow("unlisted") << "64" << "Dialton ";
    }
    void dialToneWordsAndTheSound()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        auto form = Create();
        const int call = Dial(*form, "1");
        QVERIFY(platform::IsPlaying());
        Drive(call, "dialtone", mode);
        QTRY_COMPARE(form->Label1->text(), text);
        // Whatever the mode, a dial tone stops the ringing sound.
        QVERIFY(!platform::IsPlaying());
    }

    void callEndedByTheOtherSide()
    {
        auto form = Create();
        const int call = Dial(*form, "1");
        Drive(call, "proceeding");
        QTRY_COMPARE(form->DialButton->text(), QString("Drop"));
        QCOMPARE(form->Label1->text(), QString("Proceeding ..."));
        // The PBX reports both before the window hears of the first, which
        // releases the call.
        Drive(call, "disconnected");
        Drive(call, "idle");
        QTRY_VERIFY(!form->HasCall(2));
        QTRY_VERIFY(form->Label1->text().isEmpty());
        // The label is checked first with QTRY, so by here the button has been reset as well.
        QCOMPARE(form->DialButton->text(), QString("Dial"));
        QVERIFY(!platform::IsPlaying());
        // Only "Drop" or a change of line enables Clear again.
        QVERIFY(!form->ClearButton->isEnabled());
    }

    // The menu's status tips do not take the line's name from the status bar.
    void lineNameStaysWhileTheMenuIsUsed()
    {
        auto form = Create();
        // The window must be shown and exposed for the menu to open at all.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->StatusBar1->currentMessage(), QString("Nebenstelle 22"));
        auto *menu = form->findChild<QMenu *>("Datei1");
        QVERIFY(menu);
        form->menuBar()->setActiveAction(form->Datei1);
        QTRY_VERIFY(menu->isVisible());
        // Moving the highlight over two actions makes them hovered, which in Qt posts their status
        // tips to the status bar; the check below shows the line's name survives this.
        menu->setActiveAction(form->ReInit);
        menu->setActiveAction(form->Beenden1);
        menu->hide();
        form->menuBar()->setActiveAction(nullptr);
        QCOMPARE(form->StatusBar1->currentMessage(), QString("Nebenstelle 22"));
    }

    void waehlenDialsTheEditFieldUnchanged()
    {
        auto form = Create();
        // Auflegen finds no call here and sends no drop; the single drop counted below comes from
        // the second click.
        form->Button14->click(); // no call: nothing
        form->Button13->click();
        QTRY_COMPARE(form->Label1->text(), QString("Please use your Handset"));
        // The address sent is Edit1's text, not the keypad address.
        QCOMPARE(MadeCalls(), QStringList{"46"});
        // Unlike Dial, Wählen leaves Clear enabled.
        QVERIFY(form->ClearButton->isEnabled());
        // No proceeding has arrived, so the button keeps "Dial".
        QCOMPARE(form->DialButton->text(), QString("Dial"));
        form->Button14->click();
        QCOMPARE(m_world->pbx->Requests("drop").size(), 1);
    }

    // "Wählen" during a call keeps the first call within reach: each hang-up
    // drops both calls, both are released, and "Drop" stays until the last
    // of them has ended.
    void secondCallKeepsTheFirstWithinReach_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("Drop") << "Drop";
        QTest::newRow("Auflegen") << "Auflegen";
        QTest::newRow("far ends hang up one by one") << "far ends";
    }
    void secondCallKeepsTheFirstWithinReach()
    {
        QFETCH(QString, end);
        auto form = Create();
        const int first = Dial(*form, "0511");
        Drive(first, "proceeding");
        QTRY_COMPARE(form->DialButton->text(), QString("Drop"));
        // Wählen starts a second call while the first is still proceeding; the newest call is then
        // the second.
        form->Button13->click();
        const int second = m_world->pbx->NewestCall();
        QCOMPARE(MadeCalls(), (QStringList{"0511", "46"}));

        if (end == "far ends") {
            Drive(second, "idle");
            // Only the second call has ended. The first is still held, so the button stays "Drop".
            QTRY_VERIFY(!form->HasCall(2));
            // "Drop" still hangs up the first call.
            QCOMPARE(form->DialButton->text(), QString("Drop"));
            Drive(first, "disconnected");
        } else {
            (end == "Drop" ? form->DialButton : form->Button14)->click();
            // Both hang-up buttons drop the newest call first, then the earlier one.
            QCOMPARE(m_world->pbx->RequestedCalls("drop"), (QList<int>{second, first}));
        }
        // Waits until the PBX holds no call, so both drops or far-end endings have been processed.
        QTRY_COMPARE(m_world->pbx->Calls().size(), 0);
        QVERIFY(!form->HoldsEarlierCalls());
        QTRY_COMPARE(form->DialButton->text(), QString("Dial"));
    }

    void refusedMakeCall_data()
    {
        QTest::addColumn<bool>("fromDial");
        QTest::newRow("Dial") << true;
        QTest::newRow("Wählen") << false;
    }
    void refusedMakeCall()
    {
        QFETCH(bool, fromDial);
        auto form = Create();
        Press(*form, "0511");
        // The next makecall is refused at once. The box is therefore shown by the time click
        // returns, with no waiting needed.
        m_world->pbx->Control({"fail", "makecall", "LINEERR_INVALADDRESS"});
        (fromDial ? form->DialButton : form->Button13)->click();
        QCOMPARE(m_world->boxes.Texts(), QStringList{"LINEERR_INVALADDRESS"});
        m_world->boxes.Clear();
        // A refused Dial leaves Clear disabled, while a refused Wählen leaves it enabled.
        QCOMPARE(form->ClearButton->isEnabled(), !fromDial);
        QCOMPARE(form->DialButton->text(), QString("Dial"));
        // No reply came, so the label keeps its designed text.
        QCOMPARE(form->Label1->text(), QString("Label1"));
        QVERIFY(!platform::IsPlaying());
    }

    void errorRepliesShowTheirText()
    {
        auto form = Create();
        // Unlike "fail" above, the request is accepted and the error arrives in the reply, which
        // shows as a label text rather than a box.
        m_world->pbx->Control({"fail-reply", "makecall", "LINEERR_OPERATIONFAILED"});
        Press(*form, "1");
        form->DialButton->click();
        QTRY_COMPARE(form->Label1->text(), QString("Call Error"));
        QVERIFY(!platform::IsPlaying());
    }

    void pickingAnotherLine()
    {
        auto form = Create();
        Press(*form, "12");
        // Clear is disabled by hand so that the check below shows it is the change of line that
        // enables it.
        form->ClearButton->setEnabled(false);
        form->ComboBox1->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted by hand.
        emit form->ComboBox1->activated(0);
        QVERIFY(form->ClearButton->isEnabled());
        QCOMPARE(form->TAPILineDevice1->ID(), 0u);
        QCOMPARE(form->StatusBar1->currentMessage(), QString("Nebenstelle 21"));
        // The address typed before the change of line is kept.
        QCOMPARE(form->Memo1->toPlainText(), QString("12"));

        // Typed text that names no line leaves the line closed and the device as it was.
        form->ComboBox1->lineEdit()->setText("Neben");
        // Setting the text programmatically does not emit textEdited in Qt, so it is emitted by
        // hand.
        emit form->ComboBox1->lineEdit()->textEdited("Neben");
        QCOMPARE(m_world->boxes.Texts(), QStringList{"LINEERR_BADDEVICEID"});
        m_world->boxes.Clear();
        QVERIFY(!form->TAPILine1->IsOpen());
        QCOMPARE(form->TAPILineDevice1->ID(), 0u);
    }

    // A PBX that comes back with fewer lines announces each of them; the line
    // the window had is gone, and that is reported once.
    void pbxBackWithFewerLinesIsReportedOnce()
    {
        testsupport::PbxSim pbx(Lines(R"([{"name": "A 1"}, {"name": "A 2"}, {"name": "A 3"}])"));
        QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
        auto form = Create();
        // With three voice lines, the form opens the last one, ID 2.
        QCOMPARE(form->TAPILineDevice1->ID(), 2u);
        QVERIFY(form->TAPILine1->IsOpen());

        pbx.Kill();
        // Losing the PBX only changes the status bar text; no box is shown.
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusBar1->currentMessage(), dialer::TLineWindow::LineGoneText(), 10000);
        QVERIFY(m_world->boxes.Texts().isEmpty());
        // Device ID 2 no longer exists among the two lines the PBX comes back with.
        pbx.SetConfig(Lines(R"([{"name": "B 1"}, {"name": "B 2"}])"));
        QVERIFY2(pbx.Start(), qPrintable(pbx.Error()));
        // Each announced line re-initialises and tries the old line once; the
        // second try has ended by the time the PBX's journal shows it.
        QTRY_COMPARE_WITH_TIMEOUT(pbx.Requests("open").size(), 2, 15000);
        // There are two opening attempts but only one box.
        QCOMPARE(m_world->boxes.Texts(), QStringList{"LINEERR_BADDEVICEID"});
        m_world->boxes.Clear();
        QVERIFY(!form->TAPILine1->IsOpen());
    }

    void reinitialisationEmptiesTheAddress()
    {
        auto form = Create();
        Press(*form, "12");
        form->ReInit->trigger();
        // Reinitialisation opens the line again and empties the address typed before it.
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->TAPIAddress1->Address(), QString());
        QCOMPARE(form->Memo1->toPlainText(), QString());
        QVERIFY(!form->DialButton->isEnabled());
        // The chooser is refilled with the same three lines, not doubled.
        QCOMPARE(form->ComboBox1->count(), 3);
    }
};

// Creates the application object and runs each private slot, with init and cleanup around every
// test.
QTEST_MAIN(TestKeypad)
#include "tst_keypad.moc"
