// Incoming calls on the dialer window against the simulated PBX, with the
// caller looked up in a real CRM database through the SQLite ODBC driver:
// the announcement, the answer button, the call's later states and every
// failure on the way.

#include "tests/dialer/contactsetup.h"

#include "contacts/crmmain.h"
#include "platform/app/application.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QTableView>
#include <QApplication>
#include <QTest>
#include <QToolButton>

using contactfixtures::CrmRow;

namespace {

// The line the dialer opens on the default PBX: the last voice line.
const QString kLine = QStringLiteral("1");

CrmRow Contact(const QString &last, const QString &first, const QString &tel1, const QString &tel2 = {},
               const QString &tel3 = {}, const QString &mobile = {})
{
    CrmRow row;
    row.fullName = last + ", " + first;
    row.firstname = first;
    row.lastname = last;
    row.tel1 = tel1;
    row.tel2 = tel2;
    row.tel3 = tel3;
    row.mobile = mobile;
    return row;
}

// Many contacts, more than one block of rows that the data layer reads at a
// time, in the view's order: "Name0000, Anna" first.
QList<CrmRow> ManyContacts(int count)
{
    QList<CrmRow> rows;
    for (int i = 0; i < count; ++i)
        rows << Contact(QStringLiteral("Name%1").arg(i, 4, 10, QLatin1Char('0')), "Anna",
                        QStringLiteral("0511 %1").arg(1000 + i));
    return rows;
}

// The contact view becomes a view whose reading fails at the contact with
// this last name: the statement runs, and the rows before that contact read
// well. The index lets the database hand rows over in order as it reads them.
void FailWhileReadingAt(const QString &crmPath, const QString &lastname)
{
    contactfixtures::Execute(crmPath, "alter table FilteredContact rename to Kontakte");
    contactfixtures::Execute(crmPath, "create index KontakteName on Kontakte (lastname, firstname)");
    contactfixtures::Execute(
        crmPath, QStringLiteral("create view FilteredContact as select parentcustomeridname, fullName, firstname,"
                                " lastname, emailaddress1, fax, mobilephone,"
                                " case when lastname = '%1' then abs(-9223372036854775808) else telephone1 end"
                                " as telephone1, telephone2, telephone3 from Kontakte")
                     .arg(lastname));
}

QByteArray PbxConfig(bool offersAccept)
{
    return QByteArray(R"({"outgoing": [], "lines": [{"name": "Nebenstelle 21"}, {"name": "Nebenstelle 22", "accept": )")
           + (offersAccept ? "true" : "false") + R"(}, {"name": "Fax 30", "voice": false, "makecall": false}]})";
}

} // namespace

class TestIncoming : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<DialerWithContacts> m_world;
    // Short names for the parts of the world.
    ContactFolder *m_folder = nullptr;
    PbxFixture *m_pbx = nullptr;
    testsupport::DialogRecorder *m_boxes = nullptr;

    void MakeWorld(bool offersAccept)
    {
        m_world.reset();
        m_world = std::make_unique<DialerWithContacts>(PbxConfig(offersAccept));
        m_folder = &m_world->folder;
        m_pbx = m_world->pbx.get();
        m_boxes = &m_world->boxes;
    }

    std::unique_ptr<TestDialer> Create() { return m_world->Create(); }

    // A window shown, then minimised into the tray.
    std::unique_ptr<TestDialer> CreateInTray()
    {
        auto form = Create();
        form->show();
        Require(QTest::qWaitForWindowExposed(form.get()), "window not exposed");
        form->showMinimized();
        Require(QTest::qWaitFor([&] { return !form->isVisible(); }), "window not in the tray");
        return form;
    }

    // Offers a call and waits until the window has taken it up: announced, or
    // a box reported a failure. Returns the PBX's call id.
    int Offer(TestDialer &form, const QString &caller)
    {
        const int call = m_pbx->Control({"offer", kLine, caller}).value("call").toInt(-1);
        Require(call >= 0, "offer refused");
        Require(QTest::qWaitFor([&] { return form.callinfo->text().startsWith("Anruf von") || !m_boxes->boxes.isEmpty(); }),
                "offered call not taken up");
        return call;
    }

    void DriveCall(int call, const QString &state) const
    {
        m_pbx->Control({"state", QString::number(call), state});
    }

    QStringList CallRequests() const
    {
        QStringList ops;
        for (const QJsonValue &entry : m_pbx->Journal()) {
            const QString op = entry.toObject().value("op").toString();
            if (op == "accept" || op == "answer" || op == "drop" || op == "deallocate")
                ops << op;
        }
        return ops;
    }

    QStringList TakeBoxes()
    {
        const QStringList texts = m_boxes->Texts();
        m_boxes->Clear();
        return texts;
    }

private slots:
    void init()
    {
        MakeWorld(false);
    }
    void cleanup()
    {
        const QStringList unexpected = m_boxes->Texts();
        m_world.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('|')));
    }

    // The caller's number against each of the four numbers of a contact, as
    // the PBX dial string on both sides.
    void callerIsFoundByTheCleanedNumber_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("shown");
        const QString name = "Ziegler, Tom";
        QTest::newRow("telephone1 with blanks") << "tel1" << "0511 1234" << "05111234" << name;
        QTest::newRow("telephone2 with +49 and area code in brackets") << "tel2" << "+49 (511) 12 34" << "05111234" << name;
        QTest::newRow("telephone3 with slash and dash") << "tel3" << "05 11/12-34" << "05111234" << name;
        QTest::newRow("mobilephone after three other numbers") << "mobile" << "+49 (171) 1234567" << "01711234567" << name;
        QTest::newRow("area code in brackets with its 0") << "tel1" << "(0511) 1234" << "05111234" << name;
        QTest::newRow("stored without the area code's 0") << "tel1" << "511 1234" << "5111234" << name;
        QTest::newRow("another number") << "tel1" << "0511 1234" << "05111235" << "05111235";
        // The key is the caller number as delivered, with "0" in front.
        QTest::newRow("caller number with blanks") << "tel1" << "0511 1234" << "0511 1234" << "0511 1234";
        QTest::newRow("caller with +49") << "tel1" << "0511 1234" << "+495111234" << "+495111234";
        QTest::newRow("withheld caller against a number without digits") << "tel1" << "n/a" << "" << "";
    }
    void callerIsFoundByTheCleanedNumber()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        QFETCH(QString, caller);
        QFETCH(QString, shown);
        // The other numbers of the contact are there and do not match.
        CrmRow target = Contact("Ziegler", "Tom", "0999 1", "0999 2", "0999 3", "0999 4");
        QString *slot = field == "tel1" ? &target.tel1 : field == "tel2" ? &target.tel2 : field == "tel3" ? &target.tel3 : &target.mobile;
        *slot = stored;
        m_folder->Use({Contact("Albers", "Anna", "040 777", "", "", "0172 555"), target, Contact("Zwick", "Zoe", "")});
        auto form = Create();
        Offer(*form, caller);
        QCOMPARE(form->callinfo->text(), "Anruf von " + shown);
        QCOMPARE(m_pbx->Requests("callinfo").size(), 1);
    }

    void firstContactInNameOrderWins()
    {
        // Inserted out of order. Meier, Anton has the number only as his
        // mobile, the last field compared; Meier, Greta has it in telephone1.
        m_folder->Use({Contact("Zander", "Ulf", "0511 5555"), Contact("Meier", "Greta", "0511/5555"),
                     Contact("Meier", "Anton", "0511 1", "", "", "+49 (511) 5555"), Contact("Albers", "Anna", "0511 2")});
        auto form = Create();
        Offer(*form, "05115555");
        QCOMPARE(form->callinfo->text(), QString("Anruf von Meier, Anton"));
    }

    void announcementBringsTheWindowBackAndOffersTheAnswer()
    {
        m_folder->Use({Contact("Bäcker", "Jörg", "05 11/98 76-0")});
        auto form = CreateInTray();
        QVERIFY(!form->isVisible());
        Offer(*form, "051198760");
        QCOMPARE(form->callinfo->text(), QString::fromUtf8("Anruf von Bäcker, Jörg"));
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
        QVERIFY(form->Annahme->isVisible());
        QVERIFY(form->HasCall(1));
        // Status panel and hang-up button stay as they were.
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 22"));
        QVERIFY(form->dropbutton->isHidden());
        // Without a contact window the sources are closed again.
        QVERIFY(!contacts::Data->crmDB.Connected());
        QVERIFY(!contacts::Data->telsuche.Active());
        QVERIFY(!contacts::Data->telsuche.ControlsDisabled());
    }

    // The number is shown and no database is opened, even one that would fail.
    void crmUnavailableShowsTheNumber_data()
    {
        QTest::addColumn<bool>("sqlKey");
        QTest::addColumn<bool>("crmQueryFile");
        // The private contacts have 089 12345; they are never searched.
        QTest::newRow("no SQL key") << false << true;
        QTest::newRow("SQL key without the query file") << true << false;
    }
    void crmUnavailableShowsTheNumber()
    {
        QFETCH(bool, sqlKey);
        QFETCH(bool, crmQueryFile);
        contactfixtures::WritePrivateDatabase(m_folder->PrivatePath(), contactfixtures::SamplePrivateRows());
        contactfixtures::ProgramFolderSetup setup;
        setup.sql = sqlKey ? QStringLiteral("Driver=SQLite3;Database=/nonexistent/crm.db;NoCreat=1") : QString();
        setup.crmQueryFile = crmQueryFile;
        setup.access = "adressbuch.db";
        m_folder->UseSetup(setup);
        QVERIFY(contacts::Data->CrmUnavailable);
        QVERIFY(!contacts::Data->AccessUnavailable);
        auto form = CreateInTray();
        Offer(*form, "08912345");
        QCOMPARE(form->callinfo->text(), QString("Anruf von 08912345"));
        QVERIFY(form->isVisible());
        QVERIFY(!contacts::Data->crmDB.Connected());
        QVERIFY(!contacts::Data->ACCdb.Connected());
    }

    // A CRM that cannot be read: the error box, and for this call no text, no
    // answer button and no restore; the call itself goes on.
    void crmFailureSkipsTheAnnouncement_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection fails") << "connection";
        QTest::newRow("contact view missing") << "view";
        QTest::newRow("lookup query fails after the source opened") << "lookup";
        QTest::newRow("reading the view fails after both opened") << "reading";
    }
    void crmFailureSkipsTheAnnouncement()
    {
        QFETCH(QString, failure);
        contactfixtures::ProgramFolderSetup setup;
        if (failure == "connection") {
            setup.sql = QStringLiteral("Driver=SQLite3;Database=%1missing/crm.db;NoCreat=1").arg(m_folder->Path());
            m_folder->Use({}, setup);
        } else if (failure == "view") {
            m_folder->Use({});
            contactfixtures::Execute(m_folder->CrmPath(), "drop table FilteredContact");
        } else if (failure == "reading") {
            m_folder->Use(ManyContacts(600));
            FailWhileReadingAt(m_folder->CrmPath(), "Name0000");
        } else {
            // The source's own statement reads another table; the lookup's
            // built-in one needs the view.
            m_folder->Use({});
            contactfixtures::Execute(m_folder->CrmPath(), "alter table FilteredContact rename to Kontakte");
            testsupport::WriteFile(m_folder->Path() + "crmkontakte.sql",
                                   contacts::TData::CrmStatement().replace("FilteredContact", "Kontakte").toUtf8());
            m_folder->Reload();
        }
        auto form = CreateInTray();
        const int call = Offer(*form, "05111234");
        const QList<platform::DialogRequest> boxes = m_boxes->boxes;
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, platform::DialogKind::Error);
        QVERIFY(!boxes[0].text.isEmpty());
        m_boxes->Clear();
        QCOMPARE(form->callinfo->text(), QString("..."));
        QVERIFY(form->Annahme->isHidden());
        QVERIFY(!form->isVisible());
        QVERIFY(!contacts::Data->telsuche.ControlsDisabled());
        // Whatever failed, the lookup closed what it had opened.
        QVERIFY(!contacts::Data->crmDB.Connected());
        QVERIFY(!contacts::Data->telefonliste.Active());
        QVERIFY(!contacts::Data->telsuche.Active());
        // The call stays offered and its later events are handled.
        QVERIFY(form->HasCall(1));
        DriveCall(call, "connected");
        QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
    }

    // Another program holds the CRM locked: the lookup gives up within the
    // data layer's bounds (lowered here so that the test need not wait ADO's
    // 15 s and 30 s) with the error box; the window is usable again, the call
    // stays offered, and once the lock is gone the next caller is named.
    void lockedCrmEndsInTheErrorBox()
    {
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        QCOMPARE(contacts::Data->crmDB.ConnectionTimeout(), 15);
        QCOMPARE(contacts::Data->crmDB.CommandTimeout(), 30);
        contacts::Data->crmDB.SetConnectionTimeout(1);
        contacts::Data->crmDB.SetCommandTimeout(1);
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Without a bound the lookup would wait until the lock goes, then name the caller.
        testsupport::DatabaseLock lock(m_folder->CrmPath(), 60);
        const int call = Offer(*form, "05111234");
        const QStringList boxes = TakeBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains("locked"), qPrintable(boxes[0]));
        QCOMPARE(form->callinfo->text(), QString("..."));
        QVERIFY(form->Annahme->isHidden());
        QVERIFY(!contacts::Data->crmDB.Connected());

        form->Nummer->setFocus();
        QTest::keyClicks(form->Nummer, "0511");
        QCOMPARE(form->Nummer->currentText(), QString("0511"));
        QVERIFY(form->dialbutton->isEnabled());
        QVERIFY(form->HasCall(1));
        DriveCall(call, "idle");
        QTRY_VERIFY(!form->HasCall(1));

        lock.Release();
        Offer(*form, "05111234");
        QCOMPARE(form->callinfo->text(), QString("Anruf von Meier, Hans"));
    }

    // The walk reads no further than the first match: a view that fails
    // further on does not stop the name.
    void walkReadsNoFurtherThanTheMatch()
    {
        m_folder->Use(ManyContacts(600));
        FailWhileReadingAt(m_folder->CrmPath(), "Name0400");
        auto form = Create();
        const int first = Offer(*form, "05111099");
        QCOMPARE(form->callinfo->text(), QString("Anruf von Name0099, Anna"));
        QVERIFY(!contacts::Data->crmDB.Connected());
        DriveCall(first, "idle");
        QTRY_VERIFY(!form->HasCall(1));
        // A caller further on meets the failure.
        const int call = Offer(*form, "05111500");
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY(m_boxes->boxes[0].text.contains("overflow"));
        m_boxes->Clear();
        QVERIFY(form->HasCall(1));
        DriveCall(call, "idle");
        QTRY_VERIFY(!form->HasCall(1));
    }

    // A lookup while a contact window shows the private contacts leaves the
    // CRM source open, never read; a window that then shows it has every
    // contact, and its search finds the last one.
    void contactWindowAfterALookupShowsEveryContact()
    {
        m_folder->Use(ManyContacts(600));
        auto form = Create();
        form->Privat1->trigger();
        contacts::Tfcrm *privateWindow = contacts::fcrm;
        QVERIFY(privateWindow);
        Offer(*form, "05111002");
        QCOMPARE(form->callinfo->text(), QString("Anruf von Name0002, Anna"));
        QVERIFY(contacts::Data->telefonliste.Active());
        QCOMPARE(contacts::Data->telefonliste.FetchedCount(), 0);

        contacts::Tfcrm *crmWindow = contacts::ShowContactWindow(false, QString(), contacts::Tfcrm::DesignButton::Crm);
        QCOMPARE(crmWindow->teltab->model()->rowCount(), 600);
        QCOMPARE(crmWindow->teltab->model()->index(599, 0).data().toString(), QString("Name0599, Anna"));
        QTest::keyClicks(crmWindow->suche, "name0598");
        QCOMPARE(contacts::Data->telefonlistefullName.AsString(), QString("Name0598, Anna"));
        QCOMPARE(crmWindow->teltab->currentIndex().row(), 598);

        // The first window switched to the CRM contacts shows them all too.
        privateWindow->btc->click();
        QCOMPARE(privateWindow->teltab->model()->rowCount(), 600);
    }

    void contactWindowKeepsTheSourcesOpenUntilItCloses()
    {
        m_folder->Use({Contact("Albers", "Anna", "0511 2"), Contact("Meier", "Hans", "0511 1234"),
                     Contact("Zander", "Ulf", "0511 3")});
        auto form = Create();
        form->Privat1->trigger();
        QVERIFY(contacts::fcrm);
        QVERIFY(contacts::Data->ACCtelefonliste.Active());
        QVERIFY(!contacts::Data->crmDB.Connected());

        Offer(*form, "05111234");
        QCOMPARE(form->callinfo->text(), QString("Anruf von Meier, Hans"));
        // Opened for the lookup and left open for the window, the lookup's
        // query at the contact it found.
        QVERIFY(contacts::Data->crmDB.Connected());
        QVERIFY(contacts::Data->telefonliste.Active());
        QVERIFY(contacts::Data->telsuche.Active());
        QCOMPARE(contacts::Data->telsuche.RecNo(), 1);
        QVERIFY(contacts::Data->ACCtelefonliste.Active());

        contacts::fcrm->close();
        QVERIFY(!contacts::fcrm);
        QVERIFY(!contacts::Data->crmDB.Connected());
        QVERIFY(!contacts::Data->telsuche.Active());
        QVERIFY(!contacts::Data->ACCdb.Connected());
    }

    // Each click accepts while the call offers acceptance, then answers it.
    void answerButtonAcceptsThenAnswers_data()
    {
        QTest::addColumn<bool>("offersAccept");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("call offers acceptance") << true << QStringList{"accept", "answer"};
        QTest::newRow("call without acceptance") << false << QStringList{"answer"};
    }
    void answerButtonAcceptsThenAnswers()
    {
        QFETCH(bool, offersAccept);
        QFETCH(QStringList, requests);
        MakeWorld(offersAccept);
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        Offer(*form, "05111234");
        form->Annahme->click();
        if (offersAccept) {
            QTRY_COMPARE(form->StatusBar1->PanelText(1), QString("Anruf angenommen"));
            // Still offered for the answer.
            QVERIFY(form->Annahme->isVisible());
            QCOMPARE(form->callinfo->text(), QString("Anruf von Meier, Hans"));
            form->Annahme->click();
        }
        QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
        QCOMPARE(CallRequests(), requests);
        QVERIFY(form->callinfo->text().isEmpty());
        QVERIFY(form->Annahme->isHidden());
        QVERIFY(form->HasCall(1));

        // The hang-up button ends the incoming call.
        form->dropbutton->click();
        QTRY_VERIFY(!form->HasCall(1));
        QVERIFY(form->dropbutton->isHidden());
        QVERIFY(form->StatusBar1->PanelText(1).isEmpty());
        QCOMPARE(CallRequests(), (requests + QStringList{"drop", "deallocate"}));
    }

    // "Auflegen" appears where "Annehmen" was: the second click of a
    // double-click must not drop the call the first one answered.
    void doubleClickOnTheAnswerButtonKeepsTheCall()
    {
        MakeWorld(false);
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        Offer(*form, "05111234");
        const int interval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(60000);
        QTest::mouseClick(form->Annahme, Qt::LeftButton);
        QTRY_VERIFY(form->dropbutton->isVisible());
        QTest::mouseDClick(form->dropbutton, Qt::LeftButton);
        QTest::mouseClick(form->dropbutton, Qt::LeftButton);
        Settle(*form);
        QCOMPARE(CallRequests(), QStringList{"answer"});
        QVERIFY(form->HasCall(1));

        // Once the double-click is over, the button hangs up as ever.
        QApplication::setDoubleClickInterval(0);
        QTest::mouseClick(form->dropbutton, Qt::LeftButton);
        QApplication::setDoubleClickInterval(interval);
        QTRY_VERIFY(!form->HasCall(1));
        QCOMPARE(CallRequests(), (QStringList{"answer", "drop", "deallocate"}));
    }

    // A call offered while one is placed shows every button of the tool bar at
    // once; each shows whole, in the window's fixed width.
    void everyToolBarButtonShowsWholeDuringTwoCalls()
    {
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QSize size = form->size();
        form->Nummer->setEditText("0511");
        form->NummerChange(form->Nummer);
        form->dialbutton->click();
        QTRY_VERIFY(form->dropbutton->isVisible());
        Offer(*form, "05111234");
        QVERIFY(form->Annahme->isVisible());
        Settle(*form);
        QCOMPARE(form->size(), size);
        const QRect bar = form->ToolBar1->rect();
        for (QToolButton *button : form->ToolBar1->findChildren<QToolButton *>()) {
            if (!button->isVisible())
                continue;
            const QRect shown(button->mapTo(form->ToolBar1, QPoint(0, 0)), button->size());
            QVERIFY2(bar.contains(shown) && button->width() >= button->sizeHint().width(),
                     qPrintable(button->objectName() + " cut"));
        }
    }

    // "Auflegen" with a call each way drops the incoming one first. A refused
    // drop stops the handler: the outgoing call is not dropped and the button
    // stays for another try.
    void hangUpDropsBothCallsIncomingFirst_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("both dropped") << "";
        QTest::newRow("incoming drop refused") << "LINEERR_OPERATIONFAILED";
    }
    void hangUpDropsBothCallsIncomingFirst()
    {
        QFETCH(QString, error);
        m_folder->Use({});
        auto form = Create();
        form->Nummer->setEditText("0511");
        form->NummerChange(form->Nummer);
        form->dialbutton->click();
        QTRY_VERIFY(form->HasCall(2));
        const int outgoing = m_pbx->NewestCall();
        const int incoming = Offer(*form, "05111234");
        form->Annahme->click();
        QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
        if (!error.isEmpty())
            m_pbx->Control({"fail", "drop", error});
        form->dropbutton->click();
        QList<QPair<int, QString>> drops; // call, result
        for (const QJsonObject &request : m_pbx->Requests("drop"))
            drops.append({request.value("args").toObject().value("call").toInt(), request.value("result").toString()});
        if (error.isEmpty()) {
            QCOMPARE(drops, (QList<QPair<int, QString>>{{incoming, "ok"}, {outgoing, "ok"}}));
            QVERIFY(form->dropbutton->isHidden());
        } else {
            QCOMPARE(TakeBoxes(), QStringList{error});
            QCOMPARE(drops, (QList<QPair<int, QString>>{{incoming, error}}));
            QVERIFY(form->dropbutton->isVisibleTo(form.get()));
            QVERIFY(form->HasCall(1));
            QVERIFY(form->HasCall(2));
        }
    }

    // A caller's name from the CRM is shown as it stands, never as markup.
    void callerNameIsPlainText()
    {
        m_folder->Use({Contact("<b>Meier</b>", "<i>Hans", "0511 1234")});
        auto form = Create();
        Offer(*form, "05111234");
        QCOMPARE(form->callinfo->text(), QString("Anruf von <b>Meier</b>, <i>Hans"));
        QCOMPARE(form->callinfo->textFormat(), Qt::PlainText);
        QCOMPARE(form->StatusBar1->Panel(1)->textFormat(), Qt::PlainText);
    }

    // However the call ends, it is released and the announcement goes.
    void callEnds_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("endState");
        QTest::newRow("caller gives up while offered") << false << "idle";
        QTest::newRow("offered call disconnected") << false << "disconnected";
        QTest::newRow("far end hangs up") << true << "disconnected";
        QTest::newRow("answered call goes idle") << true << "idle";
    }
    void callEnds()
    {
        QFETCH(bool, answered);
        QFETCH(QString, endState);
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        const int call = Offer(*form, "05111234");
        if (answered) {
            form->Annahme->click();
            QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
        }
        DriveCall(call, endState);
        QTRY_VERIFY(!form->HasCall(1));
        QVERIFY(form->callinfo->text().isEmpty());
        QVERIFY(form->Annahme->isHidden());
        QCOMPARE(m_pbx->Requests("deallocate").size(), 1);
        // Only idle hides the hang-up button; a released call sends no idle.
        QCOMPARE(form->dropbutton->isVisibleTo(form.get()), answered && endState == "disconnected");
    }

    // A request that the PBX refuses shows its error; the handler stops there.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("endState"); // empty: the answer button is clicked
        QTest::newRow("answer refused") << "answer" << "LINEERR_RESOURCEUNAVAIL" << "";
        QTest::newRow("status read refused") << "callstatus" << "LINEERR_INVALCALLHANDLE" << "";
        QTest::newRow("release refused when disconnected") << "deallocate" << "LINEERR_OPERATIONFAILED" << "disconnected";
        QTest::newRow("release refused when idle") << "deallocate" << "LINEERR_OPERATIONFAILED" << "idle";
    }
    void refusedRequests()
    {
        QFETCH(QString, operation);
        QFETCH(QString, error);
        QFETCH(QString, endState);
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        const int call = Offer(*form, "05111234");
        form->StatusBar1->SetPanelText(1, "vorher");
        m_pbx->Control({"fail", operation, error});
        if (endState.isEmpty()) {
            form->Annahme->click();
        } else {
            DriveCall(call, endState);
            QTRY_VERIFY(!m_boxes->boxes.isEmpty());
        }
        QCOMPARE(TakeBoxes(), QStringList{error});
        QVERIFY(form->HasCall(1));
        QVERIFY(form->Annahme->isVisible());
        QCOMPARE(form->StatusBar1->PanelText(1), QString("vorher"));
        // Only the disconnected handler empties the text before the release.
        QCOMPARE(form->callinfo->text().isEmpty(), endState == "disconnected");
        if (endState.isEmpty()) {
            // The next click goes through.
            form->Annahme->click();
            QTRY_VERIFY(form->dropbutton->isVisibleTo(form.get()));
        }
    }

    void monitorLineAfterTheFallbackAnnouncesNothing()
    {
        m_folder->Use({Contact("Meier", "Hans", "0511 1234")});
        auto form = Create();
        m_pbx->Control({"fail", "open", "LINEERR_INUSE"});
        form->ComboBox1->setCurrentIndex(1);
        emit form->ComboBox1->activated(1);
        QCOMPARE(form->TAPILine1->CallPrivilege(), TCallPrivileges(cpMonitor));
        form->hide();

        const int call = m_pbx->Control({"offer", kLine, "05111234"}).value("call").toInt(-1);
        QVERIFY(call >= 0);
        Settle(*form);
        QVERIFY(!form->HasCall(1));
        QVERIFY(m_pbx->Requests("callinfo").isEmpty());
        QCOMPARE(form->callinfo->text(), QString("..."));
        QVERIFY(form->Annahme->isHidden());
        QVERIFY(!form->isVisible());
        QVERIFY(!contacts::Data->crmDB.Connected());
    }
};

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    TestIncoming test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_incoming.moc"
