// Orlisk's window against the simulated PBX: the four function buttons, the
// hang-up button, the start without a saved place, the command line and the
// states of an incoming call that Orlisk does not answer.

#include "fkeydial/fquorvimain.h"
#include "tests/dialer/dialerfixture.h"

#include "dialer/startlog.h"
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using testsupport::DialogRecorder;
using Orlisk = TestForm<orlisk::TFQuorvimain>;

namespace {
const QString kTitle = QString::fromUtf8("Quorvi Wähler");

// Whether the window's outer bounds are centred on the primary screen.
bool Centred(const QWidget &form)
{
    const QPoint offset = form.frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    return qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
}
} // namespace

class TestOrlisk : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    // Every box is answered; a test that expects none finds them reported in cleanup().
    std::unique_ptr<WindowTestWorld> m_world;

    std::unique_ptr<Orlisk> Create(const QStringList &params = {})
    {
        return CreateIn<Orlisk>(m_world->folder, params);
    }

    QString Folder() const { return m_world->Folder(); }

    void WritePerUserFile(const QByteArray &text) const
    {
        testsupport::WriteFile(dialer::PerUserSettingsFile(Folder()), text);
    }

    // The address of each request of one kind that the PBX took, in order.
    QStringList Addresses(const QString &op) const
    {
        QStringList addresses;
        for (const QJsonObject &entry : m_world->pbx->Requests(op))
            if (entry.value("result").toString() == "ok")
                addresses << entry.value("args").toObject().value("address").toString();
        return addresses;
    }

    QStringList Ops() const
    {
        QStringList ops;
        for (const QJsonValue &entry : m_world->pbx->Journal())
            ops << entry.toObject().value("op").toString();
        return ops;
    }

    QJsonObject CallInfo(int call) const
    {
        for (const QJsonValue &entry : m_world->pbx->Control({"calls"}).value("calls").toArray())
            if (entry.toObject().value("call").toInt() == call)
                return entry.toObject();
        return {};
    }

    QStringList BoxTexts(platform::DialogKind kind) const
    {
        QStringList texts;
        for (const auto &box : m_world->boxes.boxes)
            if (box.kind == kind)
                texts << box.text;
        return texts;
    }

    static QPushButton *Button(Orlisk &form, int n)
    {
        QPushButton *buttons[] = {form.f1, form.f2, form.f3, form.f4};
        return buttons[n - 1];
    }

private slots:
    void initTestCase()
    {
        platform::Application()->SetTitle(kTitle);
    }

    void init()
    {
        m_world = std::make_unique<WindowTestWorld>();
    }

    void cleanup()
    {
        EndWorld(m_world);
    }

    void functionButtonDialsHangsUpAndConfirms_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("dialled"); // after the PBX's translation
        QTest::newRow("f1, blanks kept") << 1 << "0511 1234" << "05111234";
        QTest::newRow("f2, leading zero") << 2 << "0815" << "0815";
        QTest::newRow("f3, +49 not cleaned") << 3 << "+49 (511) 12-34" << "495111234";
        QTest::newRow("f4, service code") << 4 << "*21#" << "*21#";
    }

    // Each button dials its number exactly as stored, hangs up after the
    // wait and confirms with that number; the call's events arrive afterwards.
    void functionButtonDialsHangsUpAndConfirms()
    {
        QFETCH(int, n);
        QFETCH(QString, stored);
        QFETCH(QString, dialled);
        WritePerUserFile("[Fkey]\n1text=Zentrale\n1nr=0511 1234\n2text=Lager\n2nr=0815\n"
                         "3text=Berlin\n3nr=+49 (511) 12-34\n4text=Dienst\n4nr=*21#\n");
        auto form = Create();
        const QString lineName = form->StatusBar1->PanelText(1);

        QElapsedTimer clock;
        clock.start();
        Button(*form, n)->click();
        // The designed wait between placing the call and dropping it.
        QVERIFY(clock.elapsed() >= orlisk::TFQuorvimain::FunctionKeyWaitMs);

        QCOMPARE(Addresses("translate"), QStringList{stored});
        QCOMPARE(Addresses("makecall"), QStringList{dialled});
        const QList<QJsonObject> drops = m_world->pbx->Requests("drop");
        QCOMPARE(drops.size(), 1);
        const QStringList ops = Ops();
        QVERIFY(ops.indexOf("makecall") < ops.indexOf("drop"));
        QCOMPARE(drops[0].value("args").toObject().value("call").toInt(), m_world->pbx->NewestCall());

        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::Message);
        QCOMPARE(m_world->boxes.boxes[0].caption, kTitle);
        QCOMPARE(m_world->boxes.boxes[0].text, stored + QString::fromUtf8(" ausgeführt."));
        m_world->boxes.Clear();

        // As the dialer's dial leaves it; no call event was handled yet.
        QCOMPARE(form->TAPIAddress1->Address(), stored);
        QCOMPARE(form->callinfo->text(), QString::fromUtf8("Wähle ") + stored);
        QVERIFY(form->Nummer->currentText().isEmpty());
        QCOMPARE(form->nummer2->itemText(0), stored);
        // As NummerChange set it: the address holds the number, so "Wählen" dials it again.
        QVERIFY(form->dialbutton->isEnabled());
        QCOMPARE(form->StatusBar1->PanelText(1), lineName);
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));

        // The queued events: make-call reply, drop reply, idle.
        Settle(*form);
        QTRY_VERIFY(!form->dropbutton->isVisibleTo(form.get()));
        QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
        QVERIFY(form->callinfo->text().isEmpty());
        QVERIFY(!form->HasCall(2));
        QVERIFY(m_world->boxes.boxes.isEmpty());
    }

    void refusedDialStopsBeforeTheWait_data()
    {
        QTest::addColumn<QByteArray>("perUserFile");
        QTest::addColumn<QString>("failMakeCall"); // a refusal asked of the PBX
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("dialAgain"); // "Wählen" is enabled and dials the number
        QTest::newRow("empty number") << QByteArray("[Fkey]\n1text=Leer\n") << QString() << "LINEERR_INVALADDRESS"
                                      << false;
        QTest::newRow("no digits") << QByteArray("[Fkey]\n1nr=Zentrale\n") << QString() << "LINEERR_INVALADDRESS"
                                   << true;
        QTest::newRow("PBX refuses") << QByteArray("[Fkey]\n1nr=0511\n") << "LINEERR_CALLUNAVAIL"
                                     << "LINEERR_CALLUNAVAIL" << true;
    }

    // A refused dial shows the error and nothing follows it: no wait, no
    // hang-up, no confirmation. The number stays for "Wählen".
    void refusedDialStopsBeforeTheWait()
    {
        QFETCH(QByteArray, perUserFile);
        QFETCH(QString, failMakeCall);
        QFETCH(QString, error);
        QFETCH(bool, dialAgain);
        WritePerUserFile(perUserFile);
        auto form = Create();
        if (!failMakeCall.isEmpty())
            m_world->pbx->Control({"fail", "makecall", failMakeCall});

        form->f1->click();
        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::Error);
        QCOMPARE(m_world->boxes.boxes[0].text, error);
        m_world->boxes.Clear();
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());
        QCOMPARE(form->Nummer->currentText(), orlisk::FkeyNumber[1]);
        QCOMPARE(form->TAPIAddress1->Address(), orlisk::FkeyNumber[1]);
        QCOMPARE(form->callinfo->text(), QString("..."));
        QCOMPARE(form->nummer2->count(), 0);
        QCOMPARE(form->dialbutton->isEnabled(), dialAgain);

        if (dialAgain && failMakeCall.isEmpty()) {
            // The PBX still finds no digits in it.
            form->dialbutton->click();
            QCOMPARE(BoxTexts(platform::DialogKind::Error), QStringList{error});
            m_world->boxes.Clear();
        } else if (dialAgain) {
            // Dialled again, without the automatic hang-up or a confirmation.
            form->dialbutton->click();
            QCOMPARE(Addresses("makecall"), QStringList{"0511"});
            Settle(*form);
            QCOMPARE(form->StatusBar1->PanelText(1), QString("Telefon aktiv"));
            QVERIFY(m_world->pbx->Requests("drop").isEmpty());
            QVERIFY(form->HasCall(2));
        }
        QVERIFY(m_world->boxes.boxes.isEmpty());
    }

    // The hang-up button drops the outgoing call only and never hides itself.
    void dropButtonDropsOnlyTheOutgoingCall()
    {
        auto form = Create({"0511"});
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        form->dropbutton->click();
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());

        form->dialbutton->click();
        Settle(*form);
        const int call = m_world->pbx->NewestCall();
        m_world->pbx->Control({"state", QString::number(call), "connected"});
        Settle(*form);
        form->dropbutton->click();
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        QCOMPARE(m_world->pbx->Requests("drop").size(), 1);
        Settle(*form);
        QTRY_VERIFY(!form->dropbutton->isVisibleTo(form.get()));
        QVERIFY(!form->HasCall(2));
    }

    void incomingCallAnsweredAtTheTelephone_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("idle") << "idle";
        QTest::newRow("disconnected") << "disconnected";
    }

    // Orlisk neither announces nor answers; it follows the call's states.
    void incomingCallAnsweredAtTheTelephone()
    {
        QFETCH(QString, end);
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->hide(); // in the tray
        form->dropbutton->hide();
        const QString lineName = form->StatusBar1->PanelText(1);

        const int call = m_world->pbx->Control({"offer", "1", "05111234"}).value("call").toInt(-1);
        QVERIFY(call >= 0);
        QTRY_VERIFY(form->HasCall(1));
        Settle(*form);
        // Offering: nothing changes, the window stays in the tray.
        QVERIFY(form->isHidden());
        QCOMPARE(form->callinfo->text(), QString("..."));
        QCOMPARE(form->StatusBar1->PanelText(1), lineName);
        QVERIFY(!form->findChild<QToolButton *>("Annahme"));

        // Taken up at the telephone.
        m_world->pbx->Control({"state", QString::number(call), "accepted"});
        QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Anruf angenommen"));
        m_world->pbx->Control({"state", QString::number(call), "connected"});
        QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
        QVERIFY(form->callinfo->text().isEmpty());

        // "Auflegen" leaves the incoming call connected.
        form->callinfo->setText("...");
        form->dropbutton->click();
        Settle(*form);
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());
        QCOMPARE(CallInfo(call).value("state").toString(), QString("connected"));
        QVERIFY(form->dropbutton->isVisibleTo(form.get()));

        m_world->pbx->Control({"state", QString::number(call), end});
        QTRY_VERIFY(!form->HasCall(1));
        Settle(*form);
        QCOMPARE(m_world->pbx->Requests("deallocate").size(), 1);
        QVERIFY(form->callinfo->text().isEmpty());
        if (end == "idle") {
            QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
            QVERIFY(!form->dropbutton->isVisibleTo(form.get()));
        } else {
            QCOMPARE(form->StatusBar1->PanelText(1), QString("Anruf angenommen"));
            QVERIFY(form->dropbutton->isVisibleTo(form.get()));
        }
        QVERIFY(form->isHidden());
    }

    // No per-user file: four empty buttons; the window is centred whatever the
    // registry holds, and only the saved line is taken from it.
    void startWithoutPerUserFileOrSavedPlace()
    {
        // Quorvi's own build would stop on the missing window values.
        StoreRegistry({{"Device", "Nebenstelle 21"}});
        auto form = Create();
        QVERIFY(m_world->boxes.boxes.isEmpty());
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(orlisk::FkeyText[n].isEmpty());
            QVERIFY(orlisk::FkeyNumber[n].isEmpty());
            QCOMPARE(Button(*form, n)->text(), QString());
            QCOMPARE(Button(*form, n)->objectName(), QString("f%1").arg(n));
        }
        QCOMPARE(form->DeviceName, QString("Nebenstelle 21"));
        QCOMPARE(form->windowTitle(), QString("21: Telefon-Steuerung"));
        QVERIFY(Centred(*form));
        QVERIFY(!form->dialbutton->isEnabled());

        // The start stores the centred place with an empty line name.
        StoredPlace place = ReadStoredPlace();
        QCOMPARE(QPoint(place.left, place.top), form->frameGeometry().topLeft());
        QCOMPARE(place.device, QString());

        // A place written by another dialer does not move the window.
        form.reset();
        StoreRegistry({{"Main_Leftposition", 7}, {"Main_Topposition", 9}, {"Device", "Nebenstelle 21"}});
        form = Create();
        const QRect centred = form->frameGeometry();
        QVERIFY(Centred(*form));
        const QSize size = form->size();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Sized for the buttons before it was placed: showing it changes nothing.
        QCOMPARE(form->frameGeometry().topLeft(), centred.topLeft());
        QCOMPARE(form->size(), size);
        QCOMPARE(form->focusWidget(), form->f1);
        QVERIFY(!form->Nummer->isVisible());
        QVERIFY(form->dropbutton->isVisible());
        QVERIFY(form->f1->y() < form->f2->y() && form->f2->y() < form->f3->y() && form->f3->y() < form->f4->y());
        QVERIFY(form->f4->y() < form->callinfo->y());
        form->close();
        place = ReadStoredPlace();
        QCOMPARE(place.device, QString("Nebenstelle 21"));
        QCOMPARE(QPoint(place.left, place.top), centred.topLeft());
    }

    // A caption wider than the designed window widens it; the window is
    // centred at that width, which showing it does not change.
    void longCaptionCentredAtItsWidth()
    {
        const QString caption = QString("Zentrale der Niederlassung Hannover-Langenhagen, Vertrieb Nord");
        WritePerUserFile("[Fkey]\n2text=" + caption.toUtf8() + "\n");
        auto form = Create();
        QVERIFY(form->f2->fontMetrics().horizontalAdvance(caption) > dialer::TDialerWindow::DesignedWidth);
        QVERIFY(form->width() > form->f2->fontMetrics().horizontalAdvance(caption));
        QVERIFY(Centred(*form));
        const QRect placed = form->frameGeometry();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->frameGeometry().topLeft(), placed.topLeft());
        QCOMPARE(form->size(), placed.size());
    }

    // The window has only what the function buttons need.
    void noNumberEntryPhoneBookOrAnswering()
    {
        WritePerUserFile("[FKEY]\n1TEXT=Zentrale\n2text=Lager & Versand\n3text=\n4text=Dienst\n4nr=1\n");
        auto form = Create();
        const QStringList captions{form->f1->text(), form->f2->text(), form->f3->text(), form->f4->text()};
        QCOMPARE(captions, (QStringList{"Zentrale", "Lager & Versand", "", "Dienst"}));
        QCOMPARE(orlisk::FkeyNumber[4], QString("1"));
        for (const char *name : {"Annahme", "telbutton", "insertnumber", "SpeedButton1"})
            QVERIFY2(!form->findChild<QWidget *>(name), name);
        QVERIFY(!form->Annahme);
        QVERIFY(!form->Build().SingleInstance && !form->Build().SavedPlace && !form->Build().NrOption
                && !form->Build().PhoneBook && !form->Build().NumberRow);
        QFont font = form->f2->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pixelSize(), 16);

        // Enter on a focused button presses it.
        QTest::keyClick(form->f4, Qt::Key_Return);
        QCOMPARE(Addresses("makecall"), QStringList{"1"});
        QCOMPARE(m_world->boxes.Texts(), QStringList{QString::fromUtf8("1 ausgeführt.")});
        m_world->boxes.Clear();
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("dialEnabled");
        QTest::addColumn<bool>("log");
        QTest::newRow("lone number cleaned") << QStringList{"+49(511)1234"} << "005111234" << true << false;
        QTest::newRow("/nr is no option") << QStringList{"/nr:0123"} << "00123" << true << false;
        QTest::newRow("lone /LOG") << QStringList{"/LOG"} << "" << true << true;
        QTest::newRow("two parameters") << QStringList{"0511", "/log"} << "" << false << true;
    }

    void commandLine()
    {
        QFETCH(QStringList, params);
        QFETCH(QString, box);
        QFETCH(bool, dialEnabled);
        QFETCH(bool, log);
        auto form = Create(params);
        QCOMPARE(form->Nummer->currentText(), box);
        QCOMPARE(form->dialbutton->isEnabled(), dialEnabled);
        QCOMPARE(QFile::exists(dialer::TStartLog::FileNameIn(Folder())), log);
        QVERIFY(Addresses("makecall").isEmpty());
        if (box.isEmpty())
            return;
        // "Wählen" dials it, without the automatic hang-up or a confirmation.
        form->dialbutton->click();
        QCOMPARE(Addresses("makecall"), QStringList{box});
        Settle(*form);
        QVERIFY(m_world->pbx->Requests("drop").isEmpty());
        QVERIFY(m_world->boxes.boxes.isEmpty());
    }

    // A saved line that is not a string is a registry read error: the
    // creation ends there, without TAPI.
    void deviceOfAnotherTypeEndsTheCreation()
    {
        StoreRegistry({{"Device", 3}});
        auto form = Create();
        QCOMPARE(BoxTexts(platform::DialogKind::Error), QStringList{QString::fromUtf8("Ungültiger Datentyp für 'Device'")});
        m_world->boxes.Clear();
        QVERIFY(m_world->pbx->Requests("initialize").isEmpty());
        QVERIFY(!form->TAPILine1->IsOpen());
    }

    // Several windows at once, each with its own line and its own call.
    void severalInstancesAtOnce()
    {
        WritePerUserFile("[Fkey]\n1nr=0511\n2nr=0612\n");
        auto first = Create();
        auto second = Create();
        QVERIFY(m_world->boxes.boxes.isEmpty());
        QVERIFY(first->TAPILine1->IsOpen() && second->TAPILine1->IsOpen());
        QCOMPARE(m_world->pbx->Requests("open").size(), 2);

        first->f1->click();
        second->f2->click();
        QCOMPARE(Addresses("makecall"), (QStringList{"0511", "0612"}));
        QCOMPARE(m_world->pbx->Requests("drop").size(), 2);
        QCOMPARE(m_world->boxes.Texts(), (QStringList{QString::fromUtf8("0511 ausgeführt."),
                                                QString::fromUtf8("0612 ausgeführt.")}));
        m_world->boxes.Clear();
        Settle(*first);
        Settle(*second);
        QVERIFY(!first->HasCall(2) && !second->HasCall(2));
    }
};

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    QLoggingCategory::setFilterRules("qt.core.qobject.connect=false");
    TestOrlisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_orlisk.moc"
