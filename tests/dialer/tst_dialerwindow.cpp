// The dialer window's handlers against the simulated PBX: number box, dialing,
// outgoing call states and replies, line chooser, re-initialisation, corners,
// tray and close.

#include "tests/dialer/dialerfixture.h"

#include "platform/app/application.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QClipboard>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using testsupport::DialogRecorder;

// Runs each private slot against a fresh simulated PBX, built in init() and ended in cleanup().
// m_dirs lives as long as the test object, so every test's settings files go to the same isolated
// user folders.
class TestDialerWindow : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    // Every box is answered; a test that expects none finds them reported in cleanup().
    std::unique_ptr<WindowTestWorld> m_world;

    // Each window is owned by the returned unique_ptr, so it is destroyed when the test ends or
    // when the test resets it; destroyCallsLineAndTapi relies on that.
    std::unique_ptr<TestDialer> Create(const QStringList &params = {})
    {
        return CreateIn<TestDialer>(m_world->folder, params);
    }

    static void Type(TestDialer &form, const QString &text)
    {
        // Sends real key events, so the window's key filter and its bound change handler both run;
        // setEditText runs neither, as programTextRunsNoChangeHandler shows.
        QTest::keyClicks(form.Nummer, text);
    }

    // Places a call to number through the dial button and waits for the PBX's reply.
    int Dial(TestDialer &form, const QString &number)
    {
        // setEditText alone leaves the address empty and the button disabled, so the change
        // handler is called by hand to hand the number over and enable the dial button before the
        // click.
        form.Nummer->setEditText(number);
        form.NummerChange(form.Nummer);
        form.dialbutton->click();
        // Require stops the test if the status panel never shows the make-call reply text, so
        // callers can rely on a placed call.
        Require(QTest::qWaitFor([&] { return form.StatusBar1->PanelText(1) == "Telefon aktiv"; }),
                "no make-call reply");
        // Returns the PBX's identifier for the call just made; later tests pass it back in "state"
        // controls and compare it with drop requests.
        return m_world->pbx->NewestCall();
    }

    QStringList MadeCalls() const
    {
        // Reads the "address" argument of every makecall request in the order the PBX received
        // them, so a comparison also checks dialing order.
        QStringList addresses;
        for (const QJsonObject &entry : m_world->pbx->Requests("makecall"))
            addresses << entry.value("args").toObject().value("address").toString();
        return addresses;
    }

    static QStringList Items(const QComboBox *box)
    {
        // Lists entries by index, so comparisons check the order of the history as well as its
        // contents.
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

private slots:
    void init()
    {
        // A new world per test keeps PBX request logs, calls and recorded boxes from leaking
        // between tests.
        m_world = std::make_unique<WindowTestWorld>();
        // Cleared because the paste rows read the clipboard and must not see text left from an
        // earlier test.
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // Tests that provoke a message box call boxes.Clear() before returning, so only unexpected
        // boxes are reported here.
        EndWorld(m_world);
    }

    // A program that redefines a handler gets its own behaviour wherever the
    // window binds it: clicks, number box changes and call states.
    void redefinedHandlersRunInPlaceOfTheBase()
    {
        // Overrides four virtual handlers and records their names in ran, so the test can tell
        // whether the window called the override or its base version.
        struct Redefining : TestDialer {
            using TestDialer::TestDialer;
            QStringList ran;
            void dropbuttonClick(QObject *) override { ran << "drop"; }
            void NummerChange(QObject *) override { ran << "change"; }
            void OutboundCallStateRingBack(TTAPICall *, quint32) override { ran << "ringback"; }
            void OutboundCallStateBusy(TTAPICall *, TLineBusyMode, quint32) override { ran << "busy"; }
        };
        const std::unique_ptr<Redefining> owner = CreateIn<Redefining>(m_world->folder, QStringList{});
        Redefining *form = owner.get();
        // Typing one key with focus runs the bound change handler once, giving the single "change"
        // entry; the setEditText that follows adds none.
        form->Nummer->setFocus();
        QTest::keyClicks(form->Nummer, "1");
        form->Nummer->setEditText("0511");
        // The overridden NummerChange does not enable the button, so the test enables it itself
        // before clicking.
        form->dialbutton->setEnabled(true);
        form->dialbutton->click();
        // Waits until the PBX has registered the call, because the state controls below need its
        // identifier.
        QTRY_VERIFY(m_world->pbx->NewestCall() >= 0);
        const QString call = QString::number(m_world->pbx->NewestCall());
        m_world->pbx->Control({"state", call, "ringback"});
        QTRY_VERIFY(form->ran.contains("ringback"));
        m_world->pbx->Control({"state", call, "busy"});
        QTRY_VERIFY(form->ran.contains("busy"));
        form->dropbutton->show();
        form->dropbutton->click();
        // An exact list proves that each override ran once and in the order its event was raised.
        QCOMPARE(form->ran, QStringList({"change", "ringback", "busy", "drop"}));
        // The override replaced the base drop handler completely, so no drop request reached the
        // PBX.
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());
        // The base ringback handler would have set this text; its absence shows the base did not
        // also run.
        QVERIFY(form->StatusBar1->PanelText(1) != "Rufton...");
    }

    // Programs put their widgets at named places; a build without the number
    // row keeps the box hidden.
    void placesOfTheWindow()
    {
        // The build turns the number row off, so the number box must stay hidden while other
        // places still take widgets.
        dialer::TDialerBuild build = TestBuild();
        build.NumberRow = false;
        const std::unique_ptr<TestDialer> owner = CreateIn<TestDialer>(m_world->folder, QStringList{}, build);
        TestDialer *form = owner.get();
        auto *body = new QToolButton;
        // The object name lets findChild prove the body widget became a descendant of the window.
        body->setObjectName("bodyButton");
        form->AddWidget(dialer::TPlace::Body, body);
        auto *front = new QToolButton;
        form->AddWidget(dialer::TPlace::ToolBarFront, front);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(!form->Nummer->isVisible());
        QVERIFY(body->isVisible());
        QCOMPARE(form->findChild<QToolButton *>("bodyButton"), body);
        // The Body place lies vertically between the tool bar and the call info label.
        const int bodyTop = body->mapTo(form, QPoint()).y();
        QVERIFY(bodyTop > form->ToolBar1->mapTo(form, QPoint()).y());
        QVERIFY(bodyTop < form->callinfo->mapTo(form, QPoint()).y());
        QVERIFY(front->mapTo(form, QPoint()).x() < form->dialbutton->mapTo(form, QPoint()).x());
        QCOMPARE(front->parentWidget(), form->ToolBar1);

        // The tool bar from the left: the program's front, the phone book,
        // dial, hang-up, the answer button and what comes after it, options.
        auto *afterDrop = new QToolButton;
        form->AddWidget(dialer::TPlace::ToolBarAfterDrop, afterDrop);
        form->dropbutton->show();
        form->Annahme->show();
        QTRY_VERIFY(form->Annahme->isVisible());
        // Expected left-to-right order of the tool bar; the answer button is shown so the widget
        // added after the drop button has a neighbour on each side.
        const QList<QWidget *> order{front, form->telbutton, form->dialbutton, form->dropbutton,
                                     form->Annahme, afterDrop, form->Optionen};
        QTRY_VERIFY(afterDrop->isVisible());
        for (int i = 1; i < order.size(); ++i)
            QTRY_VERIFY2(order[i - 1]->x() < order[i]->x(), qPrintable(QString::number(i)));
    }

    void keyFilterLetsDigitsHashAndStarPass()
    {
        auto form = Create();
        form->Nummer->setFocus();
        // Letters, the space, "+" and "/" are filtered out; digits, "#" and "*" pass, so "0a5
        // 1+1/#x*9" becomes "0511#*9".
        Type(*form, "0a5 1+1/#x*9");
        QCOMPARE(form->Nummer->currentText(), QString("0511#*9"));
        // Each typed change hands the text to the address and sets the button.
        QCOMPARE(form->TAPIAddress1->Address(), QString("0511#*9"));
        QVERIFY(form->dialbutton->isEnabled());
        // Backspace passes the filter and is a typed change, so the address follows it and loses
        // its last character.
        QTest::keyClick(form->Nummer, Qt::Key_Backspace);
        QCOMPARE(form->TAPIAddress1->Address(), QString("0511#*"));

        QChar key(u'A');
        // Called directly, the handler rejects a key by setting it to the null character.
        form->NummerKeyPress(form->Nummer, key);
        QVERIFY(key.isNull());
        // Character 8 (backspace) comes back unchanged, which is why the Backspace key above
        // reached the box.
        key = QChar(8);
        form->NummerKeyPress(form->Nummer, key);
        QCOMPARE(key, QChar(8));
        QVERIFY(pbxRequestsAreDialFree());
    }
    // True while no makecall request has been sent, so a test can check that its typing did not
    // dial.
    bool pbxRequestsAreDialFree() const { return m_world->pbx->Requests("makecall").isEmpty(); }

    void programTextRunsNoChangeHandler()
    {
        auto form = Create();
        // Text set by the program runs no change handler, so the address stays empty and the
        // button stays disabled.
        form->Nummer->setEditText("0511");
        QVERIFY(form->TAPIAddress1->Address().isEmpty());
        QVERIFY(!form->dialbutton->isEnabled());
    }

    void enterDialsAndKeepsTheHistoryNewestFirst()
    {
        auto form = Create();
        Type(*form, "0511");
        // Return dials the typed number straight away, without the dial button.
        QTest::keyClick(form->Nummer, Qt::Key_Return);
        QCOMPARE(MadeCalls(), QStringList{"0511"});
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        QCOMPARE(form->callinfo->text(), QString::fromUtf8("Wähle 0511"));
        // The box is emptied after dialing, yet the address and button keep the last number, as
        // the next checks show.
        QVERIFY(form->Nummer->currentText().isEmpty());
        // The dial does not run the change handler: address and button stay.
        QCOMPARE(form->TAPIAddress1->Address(), QString("0511"));
        QVERIFY(form->dialbutton->isEnabled());
        // Waits for the make-call reply so the next dial starts from a settled state.
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Telefon aktiv"));

        Type(*form, "22");
        form->dialbutton->click();
        Type(*form, "0511");
        QTest::keyClick(form->Nummer, Qt::Key_Enter); // keypad Enter
        // Both the dial button and the keypad Enter key place calls, and the number is taken from
        // the box each time.
        QCOMPARE(MadeCalls(), (QStringList{"0511", "22", "0511"}));
        // Newest first, and repeats are kept: the second "0511" is placed ahead of "22" and the
        // first "0511" is still there. The hidden nummer2 box holds the same list.
        QCOMPARE(Items(form->nummer2), (QStringList{"0511", "22", "0511"}));
        QCOMPARE(Items(form->Nummer), (QStringList{"0511", "22", "0511"}));
        QVERIFY(form->Nummer->currentText().isEmpty());

        // Picking an entry is a change: address and button follow it.
        form->Nummer->setCurrentIndex(1);
        QCOMPARE(form->TAPIAddress1->Address(), QString("0511")); // not yet: program selection
        emit form->Nummer->activated(1);
        QCOMPARE(form->TAPIAddress1->Address(), QString("22"));
        QVERIFY(form->dialbutton->isEnabled());
    }

    void enterDialsWithModifiersAndWithTheButtonDisabled()
    {
        auto form = Create();
        Type(*form, "0511");
        // Re-initialisation empties the address and disables the button but leaves the text in the
        // box.
        form->reinit->trigger();
        // The box keeps its text, the address is empty and the button disabled.
        QCOMPARE(form->Nummer->currentText(), QString("0511"));
        QVERIFY(form->TAPIAddress1->Address().isEmpty());
        QVERIFY(!form->dialbutton->isEnabled());
        // Return with Shift and Control still dials the box text, although the address is empty
        // and the button disabled, so Enter does not depend on either.
        QTest::keyClick(form->Nummer, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(MadeCalls(), QStringList{"0511"});
    }

    void failingMakeCallChangesNothing()
    {
        auto form = Create();
        DialogRecorder &boxes = m_world->boxes;
        // The next makecall request fails at once with this error, before any call exists.
        m_world->pbx->Control({"fail", "makecall", "LINEERR_INVALADDRESS"});
        Type(*form, "0511");
        QTest::keyClick(form->Nummer, Qt::Key_Return);
        // The error name is shown in a message box, and nothing else changes: the text stays for
        // another try, no hang-up button, the info label keeps its default "...", and no history
        // entry is made.
        QCOMPARE(boxes.Texts(), QStringList{"LINEERR_INVALADDRESS"});
        QCOMPARE(form->Nummer->currentText(), QString("0511"));
        QVERIFY(form->dropbutton->isHidden());
        QCOMPARE(form->callinfo->text(), QString("..."));
        QCOMPARE(form->nummer2->count(), 0);
        // Clearing the recorder keeps cleanup() from reporting the expected box.
        boxes.Clear();
    }

    void pasteRuleThroughTheClipboard_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("number");
        // Neither the "+49" prefix, the parentheses nor the spaces reach the result, which begins
        // with "0".
        QTest::newRow("+49 and parentheses") << "+49 (511) 12 34" << "005111234";
        // "#" and "*" are kept and a "0" is put in front, so "*21#" becomes "0*21#".
        QTest::newRow("hash and star stay") << "*21#" << "0*21#";
        // With no characters worth keeping, only the leading "0" is left; an empty clipboard gives
        // the same result.
        QTest::newRow("nothing to keep") << "abc" << "0";
        QTest::newRow("no text") << "" << "0";
    }

    void pasteRuleThroughTheClipboard()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, number);
        auto form = Create();
        QGuiApplication::clipboard()->setText(clipboard);
        // Pasting fills both the box and the address and enables the button, so it counts as a
        // change; it does not dial and leaves the clipboard text as it was.
        form->insertnumber->click();
        QCOMPARE(form->Nummer->currentText(), number);
        QCOMPARE(form->TAPIAddress1->Address(), number);
        QVERIFY(form->dialbutton->isEnabled());
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QVERIFY(MadeCalls().isEmpty());
    }

    void functionEntriesFillTheBoxAsStored()
    {
        // Entry 1 has a text and a number, entry 2 has only a text, so both a filled entry and an
        // empty one are covered.
        testsupport::WriteFile(dialer::PerUserSettingsFile(m_world->Folder()),
                               "[Fkey]\n1text=Zentrale\n1nr=+49 511 99\n2text=Leer\n");
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SpeedButton1->click();
        QVERIFY(form->Popup->isVisible());
        // The function menu opens at the window's own position.
        QCOMPARE(form->Popup->pos(), form->pos());
        form->Popup->hide();

        // A function entry puts its stored number into the box exactly as written, spaces and "+"
        // included, unlike the paste rule, and runs the change handling.
        form->Funktion11->trigger();
        QCOMPARE(form->Nummer->currentText(), QString("+49 511 99"));
        QCOMPARE(form->TAPIAddress1->Address(), QString("+49 511 99"));
        QVERIFY(form->dialbutton->isEnabled());
        // An entry with no number empties the box and disables the button; function entries never
        // dial.
        form->Funktion21->trigger();
        QVERIFY(form->Nummer->currentText().isEmpty());
        QVERIFY(!form->dialbutton->isEnabled());
        QVERIFY(MadeCalls().isEmpty());
    }

    void functionMenuStaysOnTheScreen()
    {
        auto form = Create();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        form->show();
        // Moving the window to 20 pixels from the bottom-right corner would push a menu opened at
        // its position off the screen; the popup is kept within the screen.
        form->move(screen.right() - 20, screen.bottom() - 20);
        form->SpeedButton1->click();
        QVERIFY(screen.contains(form->Popup->geometry()));
        form->Popup->hide();
    }

    void outgoingStatesShowTheirTexts()
    {
        struct Step {
            const char *state;
            const char *mode;
            const char *text;
        };
        // Each row pairs a state (and mode, if any) sent to the PBX with the status text expected
        // in panel 1. A mode the window does not name ("9") gives "Wählton " with nothing after
        // it. The rows run in order, so the "connected" row depends on the ringback text set just
        // before it.
        const Step steps[] = {
            {"dialtone", "normal", "Wählton normal"},
            {"dialtone", "special", "Wählton special"},
            {"dialtone", "internal", "Wählton intern"},
            {"dialtone", "external", "Wählton extern"},
            {"dialtone", "unknown", "Wählton unbekannt"},
            {"dialtone", "unavail", "Wählton nicht verfügbar"},
            {"dialtone", "9", "Wählton "},
            {"dialing", "", "Wählen ..."},
            {"proceeding", "", "Ausführung ..."},
            {"ringback", "", "Rufton..."},
            {"connected", "", "Rufton..."}, // no handler: the text stays
        };
        auto form = Create();
        const int call = Dial(*form, "0511");
        QVERIFY(call > 0);
        for (const Step &step : steps) {
            QStringList args{"state", QString::number(call), step.state};
            // An empty mode string means the state is sent without a mode argument.
            if (*step.mode)
                args << step.mode;
            m_world->pbx->Control(args);
            QTRY_COMPARE_WITH_TIMEOUT(form->StatusBar1->PanelText(1), QString::fromUtf8(step.text), 2000);
        }
    }

    void disconnectedReleasesTheCallOnly()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        m_world->pbx->Control({"state", QString::number(call), "ringback"});
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Rufton..."));
        // The call is held after ringback; HasCall is checked again after disconnected, so that
        // the release can be seen.
        QVERIFY(form->HasCall(2));
        m_world->pbx->Control({"state", QString::number(call), "disconnected"});
        QTRY_VERIFY(!form->HasCall(2));
        // On disconnect the call is released (deallocated) and no longer held, but status text,
        // info label and hang-up button are left as they were.
        QVERIFY(!m_world->pbx->Requests("deallocate").isEmpty());
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Rufton..."));
        QCOMPARE(form->callinfo->text(), QString::fromUtf8("Wähle 0511"));
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        // The hang-up button without a call only hides itself.
        form->dropbutton->click();
        QVERIFY(form->dropbutton->isHidden());
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());
    }

    void idleEmptiesTheDisplayAndReleases()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        // Unlike disconnected, idle also empties the status panel and the info label and hides the
        // hang-up button.
        m_world->pbx->Control({"state", QString::number(call), "idle"});
        QTRY_VERIFY(!form->HasCall(2));
        QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
        QVERIFY(form->callinfo->text().isEmpty());
        QVERIFY(form->dropbutton->isHidden());
    }

    void hangUpDropsTheCall()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        m_world->pbx->Control({"state", QString::number(call), "ringback"});
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Rufton..."));
        form->dropbutton->click();
        QVERIFY(form->dropbutton->isHidden());
        // Exactly one drop request is sent, and it names the call that was dialed.
        const auto drops = m_world->pbx->Requests("drop");
        QCOMPARE(drops.size(), 1);
        QCOMPARE(drops[0].value("args").toObject().value("call").toInt(), call);
    }

    // A call placed while another is connected leaves the first within reach:
    // hang-up drops both, and each one's end is followed to its release.
    void secondCallKeepsTheFirstWithinReach_data()
    {
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("hang-up drops both") << true;
        QTest::newRow("far ends hang up one by one") << false;
    }
    void secondCallKeepsTheFirstWithinReach()
    {
        QFETCH(bool, hangUp);
        auto form = Create();
        const int first = Dial(*form, "0511");
        // The first call is connected and settled before the second dial, so the window holds it
        // as an earlier call.
        m_world->pbx->Control({"state", QString::number(first), "connected"});
        Settle(*form);
        const int second = Dial(*form, "0815");
        QVERIFY(second != first);
        // The PBX holds both calls at once, so the second dial did not replace the first.
        QCOMPARE(m_world->pbx->Calls().size(), 2);

        if (hangUp) {
            form->dropbutton->click();
            QVERIFY(form->dropbutton->isHidden());
            // One click drops the newest call first and then the earlier one.
            QCOMPARE(m_world->pbx->RequestedCalls("drop"), (QList<int>{second, first}));
        } else {
            // The second call ends by itself; the first is still held, so the hang-up button stays
            // while the info label is emptied.
            m_world->pbx->Control({"state", QString::number(second), "idle"});
            QTRY_VERIFY(!form->HasCall(2));
            // The first call still needs the button.
            QVERIFY(form->dropbutton->isVisibleTo(form.get()));
            QVERIFY(form->callinfo->text().isEmpty());
            m_world->pbx->Control({"state", QString::number(first), "disconnected"});
        }
        // Both released: the PBX forgets them, the window holds nothing more
        // and shows no hang-up button.
        QTRY_COMPARE(m_world->pbx->Calls().size(), 0);
        QVERIFY(!form->HasCall(2));
        QVERIFY(!form->HoldsEarlierCalls());
        QVERIFY(form->dropbutton->isHidden());
    }

    void busyCampsOnWhenTheCallAllowsIt()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        // With the default line, busy leads to one completecall request in "campon" mode.
        m_world->pbx->Control({"state", QString::number(call), "busy"});
        QTRY_COMPARE(m_world->pbx->Requests("completecall").size(), 1);
        QCOMPARE(m_world->pbx->Requests("completecall")[0].value("args").toObject().value("mode").toString(),
                 QString("campon"));
        Settle(*form);
        // After the camp-on request the status shows the make-call text again and the call is
        // still held.
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Telefon aktiv"));
        QVERIFY(form->HasCall(2));
    }

    void busyWithoutCompletionOnlyStopsSounds()
    {
        // The PBX is replaced before the window is created, with a line that does not offer call
        // completion, so busy has no camp-on to ask for.
        m_world->pbx = std::make_unique<PbxFixture>(R"({"outgoing": [], "lines": [{"name": "Nebenstelle 22", "completecall": false}]})");
        auto form = Create();
        const int call = Dial(*form, "0511");
        m_world->pbx->Control({"state", QString::number(call), "busy"});
        // The window asks for the call's status after busy; waiting for that request shows the
        // busy handler has run before the absence of completecall is checked.
        QTRY_VERIFY(!m_world->pbx->Requests("callstatus").isEmpty());
        Settle(*form);
        QVERIFY(m_world->pbx->Requests("completecall").isEmpty());
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Telefon aktiv"));
    }

    void refusedCampOnShowsFehler()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        // "fail-reply" lets the request be accepted and then fails its later reply, unlike "fail",
        // which fails at once with a box; the failed camp-on reply shows "Fehler".
        m_world->pbx->Control({"fail-reply", "completecall", "LINEERR_OPERATIONFAILED"});
        m_world->pbx->Control({"state", QString::number(call), "busy"});
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Fehler"));
    }

    void failedMakeCallReplyShowsFehler()
    {
        auto form = Create();
        // The makecall request is accepted but its reply fails, so "Fehler" appears on the status
        // panel, not in a box.
        m_world->pbx->Control({"fail-reply", "makecall", "LINEERR_CALLUNAVAIL"});
        Type(*form, "0511");
        form->dialbutton->click();
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Fehler"));
        // The call never came to be; hang-up button and "Wähle" stay until pressed.
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        QCOMPARE(form->callinfo->text(), QString::fromUtf8("Wähle 0511"));
    }

    void repliesWithoutMakeCall()
    {
        auto form = Create();
        // The panel is set by hand so that any change made by the replies below can be seen.
        form->StatusBar1->SetPanelText(1, "Rufton...");
        // A drop reply on the outbound call leaves the panel as it is.
        emit form->Outboundcall->OnReply(form->Outboundcall, afDrop, 0);
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Rufton..."));
        // A make-call reply with result 0 on the line leaves the panel too, while a nonzero result
        // shows "Leitungs-Fehler".
        emit form->TAPILine1->OnReply(form->TAPILine1, afMakeCall, 0);
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Rufton..."));
        emit form->TAPILine1->OnReply(form->TAPILine1, afMakeCall, lineerr::OPERATIONFAILED);
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Leitungs-Fehler"));
    }

    void unknownStateSetsVoiceMediaMode()
    {
        auto form = Create();
        const int call = Dial(*form, "0511");
        // A call state the window does not name makes it set the call's media mode to interactive
        // voice; the test counts exactly one such request.
        m_world->pbx->Control({"state", QString::number(call), "unknown"});
        QTRY_COMPARE(m_world->pbx->Requests("setmediamode").size(), 1);
        QCOMPARE(m_world->pbx->Requests("setmediamode")[0].value("args").toObject().value("mediaModes").toInt(),
                 int(mmInteractiveVoice));
    }

    void lineChooserReopensOnThePickedLine()
    {
        auto form = Create();
        // The "Leitung auswählen" command shows the line chooser.
        form->Leitungwhlen1->trigger();
        QVERIFY(form->ComboBox1->isVisibleTo(form.get()));
        // Closing the list without a pick must not hide the chooser.
        form->ComboBox1->hidePopup();
        // Closing the list without a pick leaves the chooser in view.
        QVERIFY(form->ComboBox1->isVisibleTo(form.get()));
        form->ComboBox1->setCurrentIndex(0);
        // activated stands for a user pick: the chooser hides, the line opens on device 0 and its
        // name becomes the device name and the panel text.
        emit form->ComboBox1->activated(0);
        QVERIFY(form->ComboBox1->isHidden());
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->DeviceName, QString("Nebenstelle 21"));
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 21"));
        // The title is checked after the pick as well as the name; it keeps "22" while the device
        // name changes.
        QCOMPARE(form->windowTitle(), QString("22: Telefon-Steuerung"));
        const auto opens = m_world->pbx->Requests("open");
        QCOMPARE(opens.last().value("device").toInt(), 0);
        form->close();
        // Closing the window stores the picked device's name, so the next start uses it.
        QCOMPARE(ReadStoredPlace().device, QString("Nebenstelle 21"));
    }

    // The chooser lies beyond the window's right edge: only its list shows,
    // beside the window, and the window keeps its size, which is fixed.
    void lineChooserOutsideTheWindow()
    {
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QRect before = form->geometry();
        // Equal minimum and maximum sizes show the window's size is fixed.
        QCOMPARE(form->minimumSize(), form->maximumSize());

        form->Leitungwhlen1->trigger();
        QVERIFY(form->ComboBox1->isVisibleTo(form.get()));
        const QRect chooser(form->ComboBox1->mapTo(form.get(), QPoint(0, 0)), form->ComboBox1->size());
        // The chooser's rectangle, in window coordinates, does not meet the window's rect, so the
        // combo box itself stays out of view.
        QVERIFY(!form->rect().intersects(chooser));
        QWidget *list = form->ComboBox1->view()->window();
        QTRY_VERIFY(list->isVisible());
        // Its popup list is a separate top-level window placed to the right of the window's frame
        // and starting above its bottom edge.
        QVERIFY(list->geometry().left() > form->geometry().right());
        QVERIFY(list->geometry().top() < form->geometry().bottom());
        form->ComboBox1->hidePopup();
        // Neither opening the list nor closing it changes the window's geometry.
        QCOMPARE(form->geometry(), before);

        form->ComboBox1->setCurrentIndex(0);
        emit form->ComboBox1->activated(0);
        QVERIFY(form->ComboBox1->isHidden());
        QCOMPARE(form->geometry(), before);
    }

    void refusedPickFallsBackToMonitorForTheRun()
    {
        auto form = Create();
        // Only the first open fails; the window then opens the same line again with monitor
        // privilege, and that succeeds.
        m_world->pbx->Control({"fail", "open", "LINEERR_INUSE"});
        form->ComboBox1->setCurrentIndex(0);
        emit form->ComboBox1->activated(0);
        QVERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->TAPILine1->CallPrivilege(), TCallPrivileges(cpMonitor));
        QCOMPARE(form->DeviceName, QString("Nebenstelle 21"));
        // Reads the privilege of the newest open request, since each pick or re-initialisation
        // adds one.
        auto privilegeOfLastOpen = [&] {
            return m_world->pbx->Requests("open").last().value("args").toObject().value("privilege").toInt();
        };
        QCOMPARE(privilegeOfLastOpen(), int(cpMonitor));
        // Later picks and re-initialisations keep the monitor privilege.
        form->reinit->trigger();
        QCOMPARE(privilegeOfLastOpen(), int(cpMonitor));
        emit form->ComboBox1->activated(0);
        QCOMPARE(privilegeOfLastOpen(), int(cpMonitor));
    }

    void pickThatCannotOpenLeavesTheOldName()
    {
        auto form = Create();
        DialogRecorder &boxes = m_world->boxes;
        // Two failures are queued, one for the normal open and one for the monitor fallback, so
        // both attempts fail.
        m_world->pbx->Control({"fail", "open", "LINEERR_INUSE"});
        m_world->pbx->Control({"fail", "open", "LINEERR_RESOURCEUNAVAIL"});
        form->Leitungwhlen1->trigger();
        form->ComboBox1->hidePopup();
        form->ComboBox1->setCurrentIndex(0);
        emit form->ComboBox1->activated(0);
        // Only the fallback's error is shown in a box; the first failure leads to the retry, not
        // to a box.
        QCOMPARE(boxes.Texts(), QStringList{"LINEERR_RESOURCEUNAVAIL"});
        QVERIFY(!form->TAPILine1->IsOpen());
        QVERIFY(form->ComboBox1->isVisibleTo(form.get()));
        // After a pick that opened nothing the chooser stays visible and the old name and panel
        // text remain.
        QCOMPARE(form->DeviceName, QString("Nebenstelle 22"));
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 22"));
        boxes.Clear();
    }

    void reinitRestartsTapiOnTheSameDevice()
    {
        auto form = Create();
        QElapsedTimer clock;
        clock.start();
        form->reinit->trigger();
        // Re-initialisation blocks for at least one second between shutting TAPI down and starting
        // it again.
        QVERIFY(clock.elapsed() >= 1000);
        QCOMPARE(m_world->pbx->Requests("shutdown").size(), 1);
        // One initialize at start and one after the restart; the line is reopened on the same
        // device ID, 1.
        QCOMPARE(m_world->pbx->Requests("initialize").size(), 2);
        QCOMPARE(m_world->pbx->Requests("open").last().value("device").toInt(), 1);
        QVERIFY(form->TAPILine1->IsOpen());
        // The chooser still has three lines after the restart.
        QCOMPARE(form->ComboBox1->count(), 3);
    }

    void addedOrRemovedDeviceReinitialises()
    {
        auto form = Create();
        // Adding a device on the PBX makes the window re-initialise by itself; the longer timeout
        // covers the pause seen in reinitRestartsTapiOnTheSameDevice.
        m_world->pbx->Control({"add-line", "Nebenstelle 23", "--voice", "--makecall"});
        QTRY_COMPARE_WITH_TIMEOUT(m_world->pbx->Requests("initialize").size(), 2, 5000);
        QTRY_VERIFY(form->TAPILine1->IsOpen());
        // Re-initialisation does not rebuild the chooser, so the new line does not appear in it.
        QCOMPARE(form->ComboBox1->count(), 3); // the list made at start stays
        QCOMPARE(m_world->pbx->Requests("open").last().value("device").toInt(), 1);

        // Removing the added line re-initialises again and keeps device 1.
        m_world->pbx->Control({"remove-line", "3"});
        QTRY_COMPARE_WITH_TIMEOUT(m_world->pbx->Requests("initialize").size(), 3, 5000);
        QTRY_VERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(m_world->pbx->Requests("open").last().value("device").toInt(), 1);

        // The device ID stays even when a removal moves another line onto it.
        m_world->pbx->Control({"remove-line", "0"});
        QTRY_COMPARE_WITH_TIMEOUT(m_world->boxes.Texts(), QStringList{"LINEERR_INVALMEDIAMODE"}, 5000);
        QCOMPARE(m_world->pbx->Requests("open").last().value("device").toInt(), 1);
        QVERIFY(!form->TAPILine1->IsOpen());
        m_world->boxes.Clear();
    }

    void cornerPlaces_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("bottomRight");
        QTest::addColumn<QPoint>("topRight");
        // X is the screen width minus the window width in both rows (1920 − 300 = 1620, 800 − 330
        // = 470). The bottom-right Y stays 35 pixels higher than screen height minus window height
        // (1080 − 130 − 35 = 915, 600 − 180 − 35 = 385), and the top-right Y is 0.
        QTest::newRow("full hd") << QSize(1920, 1080) << QSize(300, 130) << QPoint(1620, 915) << QPoint(1620, 0);
        QTest::newRow("small screen") << QSize(800, 600) << QSize(330, 180) << QPoint(470, 385) << QPoint(470, 0);
    }

    void cornerPlaces()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, bottomRight);
        QFETCH(QPoint, topRight);
        QCOMPARE(dialer::BottomRightPlace(screen, window), bottomRight);
        QCOMPARE(dialer::TopRightPlace(screen, window), topRight);
    }

    void cornerCommandsMoveTheWindow()
    {
        auto form = Create();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        form->Fensteruntenrechts1->trigger();
        // The corner commands place the frame, not the client area, so the expected place is
        // computed from frameGeometry.
        QCOMPARE(form->pos(), dialer::BottomRightPlace(screen, form->frameGeometry().size()));
        form->Fensterobenrechts1->trigger();
        // Top right puts the frame's left edge at screen width minus frame width, and its top at
        // 0.
        QCOMPARE(form->pos(), QPoint(screen.width() - form->frameGeometry().width(), 0));
    }

    // The place stored is the frame's, where the corner commands put it, and
    // the window reopens exactly where it was closed.
    void closeStoresPlaceAndLine()
    {
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Fensterobenrechts1->trigger();
        QVERIFY(form->close());
        StoredPlace place = ReadStoredPlace();
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        // The stored left and top are the frame's, matching where the top-right command put it.
        QCOMPARE(QPoint(place.left, place.top), QPoint(screenWidth - form->frameGeometry().width(), 0));
        // The frame is what tells the two apart.
        QVERIFY(form->geometry().top() > 0);

        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->move(123, 45);
        const QRect closedAt = form->frameGeometry();
        QVERIFY(form->close());
        place = ReadStoredPlace();
        // A move to an arbitrary point is stored as given, together with the open line's name.
        QCOMPARE(QPoint(place.left, place.top), QPoint(123, 45));
        QCOMPARE(place.device, QString("Nebenstelle 22"));
        form.reset();

        // Two restarts in a row check that reopening and closing again keeps the stored frame
        // place unchanged.
        for (int restart = 0; restart < 2; ++restart) {
            auto again = Create();
            again->show();
            QVERIFY(QTest::qWaitForWindowExposed(again.get()));
            QCOMPARE(again->frameGeometry(), closedAt);
            QVERIFY(again->close());
        }
    }

    void minimiseHidesAndTheTrayRestores_data()
    {
        QTest::addColumn<int>("reason");
        // Left, right and middle clicks on the tray icon all restore the window.
        QTest::newRow("left") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("right") << int(QSystemTrayIcon::Context);
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick);
    }

    void minimiseHidesAndTheTrayRestores()
    {
        QFETCH(int, reason);
        auto form = Create();
        // The tray icon is visible before the window is shown and stays visible while the window
        // is hidden.
        QCOMPARE(form->CoolTrayIcon1->toolTip(), QString("Quorvi Client"));
        QVERIFY(form->CoolTrayIcon1->isVisible());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->showMinimized();
        // Minimising hides the window completely, not only minimises it.
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(form->CoolTrayIcon1->isVisible());
        emit form->CoolTrayIcon1->activated(QSystemTrayIcon::ActivationReason(reason));
        // Activation both shows the window and clears its minimised state.
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
    }

    // Without a tray host the window stays minimised, where the desktop
    // shows it; an incoming call still brings it back.
    void minimiseWithoutATrayHostKeepsTheWindow()
    {
        auto form = Create();
        // Setting TrayHost to false tells the window that no tray is there to restore it from, so
        // minimising must not hide it.
        form->TrayHost = false;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->showMinimized();
        // The minimise handler runs queued: a later queued call comes after it.
        bool later = false;
        // The minimise handler runs as a queued call, so this later queued lambda runs only after
        // it; checking then proves the window was left visible and minimised.
        QMetaObject::invokeMethod(form.get(), [&] { later = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(later);
        QVERIFY(form->isVisible());
        QVERIFY(form->isMinimized());
        // RestoreFromTray brings the window back even without a tray host.
        form->RestoreFromTray();
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
    }

    void informationShowsTheVersionBox()
    {
        auto form = Create();
        form->Information1->trigger();
        // Exactly one box of the Information kind is shown, and its text starts with the version
        // and the file description joined with "\r\n".
        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::Information);
        QVERIFY(m_world->boxes.boxes[0].text.startsWith(
            QString::fromUtf8("Version: " QUORVI_FILE_VERSION " \r\n(" QUORVI_FILE_DESCRIPTION ")\r\n")));
        m_world->boxes.Clear();
    }

    void optionMenuEntries()
    {
        auto form = Create();
        QStringList captions;
        for (QAction *action : form->Optionmenu->actions())
            captions << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(captions, (QStringList{"&Neu initialisieren", QString::fromUtf8("&Leitung auswählen"), "-",
                                        "Fenster &unten rechts", "Fenster &oben rechts", "-", "&Information"}));
        // The options button opens this menu; the captions of the dial and drop buttons are
        // checked with it.
        QCOMPARE(form->Optionen->menu(), form->Optionmenu);
        QCOMPARE(form->Optionen->toolTip(), QString("Optionen"));
        QCOMPARE(form->dialbutton->text(), QString::fromUtf8("Wählen"));
        QCOMPARE(form->dropbutton->text(), QString("Auflegen"));
    }

    void destroyClosesLineAndTapi()
    {
        auto form = Create();
        // A call is placed first, so that destroying the window shuts TAPI down with a line open.
        Dial(*form, "0511");
        form.reset();
        // Destroying the window sends one shutdown and at least one close request to the PBX.
        QTRY_COMPARE(m_world->pbx->Requests("shutdown").size(), 1);
        QVERIFY(!m_world->pbx->Requests("close").isEmpty());
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the test object, because the windows and clipboard
    // used by every test need it.
    platform::TApplication app(argc, argv);
    // Turns off the Qt category that logs connect messages, so they do not clutter the test
    // output.
    QLoggingCategory::setFilterRules("qt.core.qobject.connect=false");
    TestDialerWindow test;
    // qExec gets the command-line arguments, so single tests or data rows can be picked when
    // running.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialerwindow.moc"
