// The dialer's phone-book button and its menu: enabled at start by the
// contact sources, and the contact windows they open.

#include "tests/dialer/contactsetup.h"

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "platform/app/application.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

// Only visible top-level contact windows count, so a contact window that exists but is hidden is
// left out of every count below.
QList<contacts::Tfcrm *> OpenContactWindows()
{
    QList<contacts::Tfcrm *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<contacts::Tfcrm *>(widget); window && window->isVisible())
            windows << window;
    return windows;
}

} // namespace

// Each test gets a fresh DialerWithContacts from init, and cleanup fails the test if any message
// box was recorded and not cleared by the test itself.
class TestPhoneBook : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<DialerWithContacts> m_world;

    std::unique_ptr<TestDialer> Create(const dialer::TDialerBuild &build = TestBuild())
    {
        return m_world->Create(build);
    }

    // Installs the sample CRM rows and a sources setup, then checks that the data module marks
    // each source unavailable exactly when it was not chosen; every later check on the menu
    // entries relies on this.
    void UseSources(bool crm, bool privateSource)
    {
        m_world->folder.Use(contactfixtures::SampleCrmRows(), SourcesSetup(m_world->folder, crm, privateSource));
        QCOMPARE(contacts::Data->CrmUnavailable, !crm);
        QCOMPARE(contacts::Data->AccessUnavailable, !privateSource);
    }

private slots:
    void init()
    {
        m_world = std::make_unique<DialerWithContacts>();
    }
    void cleanup()
    {
        // The texts are read before the world is reset because the recorder belongs to it; the
        // check comes after the reset so the world is torn down even when QVERIFY2 returns early.
        const QStringList unexpected = m_world->boxes.Texts();
        m_world.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('|')));
    }

    void enabledByTheSourcesAtStart_data()
    {
        // The four rows cover every combination of the two sources.
        QTest::addColumn<bool>("crm");
        QTest::addColumn<bool>("privateSource");
        QTest::newRow("both") << true << true;
        QTest::newRow("CRM only") << true << false;
        QTest::newRow("private only") << false << true;
        QTest::newRow("none") << false << false;
    }
    void enabledByTheSourcesAtStart()
    {
        QFETCH(bool, crm);
        QFETCH(bool, privateSource);
        UseSources(crm, privateSource);
        auto form = Create();
        QCOMPARE(form->CRM1->isEnabled(), crm);
        QCOMPARE(form->Privat1->isEnabled(), privateSource);
        // The button needs just one usable source: in the "CRM only" row CRM1 is enabled, Privat1
        // is not, and telbutton is enabled.
        QCOMPARE(form->telbutton->isEnabled(), crm || privateSource);
        QCOMPARE(form->telbutton->menu(), form->telmenu);
        QCOMPARE(form->telbutton->text(), QString("&Telefonbuch"));
    }

    // A creation that stops before the enabling leaves the designed state,
    // although neither source can be used.
    void creationStoppedEarlyLeavesAllEnabled_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("box");
        QTest::newRow("window place missing") << "registry" << QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Leftposition'");
        QTest::newRow("TAPI does not start") << "initialize" << "LINEERR_NODRIVER";
        QTest::newRow("line does not open") << "open" << "LINEERR_RESOURCEUNAVAIL";
    }
    void creationStoppedEarlyLeavesAllEnabled()
    {
        QFETCH(QString, failure);
        QFETCH(QString, box);
        UseSources(false, false);
        // Leaving only an empty "Device" value in the registry makes the read of Main_Leftposition
        // fail, which is the box the "registry" row expects; the other rows make the PBX simulator
        // fail the named operation with the given error.
        if (failure == "registry") {
            ClearRegistry();
            StoreRegistry({{"Device", QString()}});
        } else {
            m_world->pbx->Control({"fail", failure, box});
        }
        auto form = Create();
        // Exactly one box, cleared at once so that cleanup does not count it as unexpected.
        QCOMPARE(m_world->boxes.Texts(), QStringList{box});
        m_world->boxes.Clear();
        QVERIFY(form->CRM1->isEnabled());
        QVERIFY(form->Privat1->isEnabled());
        QVERIFY(form->telbutton->isEnabled());
        // Used anyway, the entries open nothing.
        form->telbutton->click();
        form->Privat1->trigger();
        QVERIFY(OpenContactWindows().isEmpty());
    }

    void entriesOpenTheContactWindow_data()
    {
        // calvexa sets CrmPhoneBook in the build; showsPrivate picks ACCsource over CRMSource;
        // sourceOpen is whether that source's data set is active; crmPressed tells which of btc
        // and bta is checked.
        QTest::addColumn<bool>("calvexa");
        QTest::addColumn<bool>("crm");
        QTest::addColumn<bool>("privateSource");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("showsPrivate");
        QTest::addColumn<bool>("sourceOpen");
        QTest::addColumn<bool>("crmPressed");
        // Quorvi's button face and "CRM" open the private contacts under the design caption.
        QTest::newRow("face") << false << true << true << "face" << "CRM Kontakte" << true << true << false;
        QTest::newRow("CRM") << false << true << true << "CRM1" << "CRM Kontakte" << true << true << false;
        QTest::newRow("Kontakte") << false << true << true << "Privat1" << "private Kontakte" << true << true << false;
        // No private source: an empty window until the user switches to the CRM.
        QTest::newRow("face, CRM only") << false << true << false << "face" << "CRM Kontakte" << true << false << false;
        QTest::newRow("face, private only") << false << false << true << "face" << "private Kontakte" << true << true << false;
        // Calvexa's build opens the CRM contacts with "CRM" pressed.
        QTest::newRow("Calvexa, face") << true << true << true << "face" << "CRM Kontakte" << false << true << true;
        QTest::newRow("Calvexa, face, private only") << true << false << true << "face" << "private Kontakte" << true << true << false;
        QTest::newRow("Calvexa, Kontakte") << true << true << true << "Privat1" << "private Kontakte" << true << true << false;
    }
    void entriesOpenTheContactWindow()
    {
        QFETCH(bool, calvexa);
        QFETCH(bool, crm);
        QFETCH(bool, privateSource);
        QFETCH(QString, entry);
        QFETCH(QString, caption);
        QFETCH(bool, showsPrivate);
        QFETCH(bool, sourceOpen);
        QFETCH(bool, crmPressed);
        UseSources(crm, privateSource);
        dialer::TDialerBuild build = TestBuild();
        build.CrmPhoneBook = calvexa;
        auto form = Create(build);
        // "face" clicks the tool button itself; any other entry is looked up by object name, so it
        // must match an action's objectName or findChild yields null.
        if (entry == "face")
            form->telbutton->click();
        else
            form->findChild<QAction *>(entry)->trigger();

        const QList<contacts::Tfcrm *> windows = OpenContactWindows();
        QCOMPARE(windows.size(), 1);
        contacts::Tfcrm *window = windows.first();
        // The global contacts::fcrm must point at the window just opened.
        QCOMPARE(contacts::fcrm, window);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->PrivateSource, showsPrivate);
        platform::TDataSource *source = showsPrivate ? &contacts::Data->ACCsource : &contacts::Data->CRMSource;
        QCOMPARE(window->DataSource(), source);
        QCOMPARE(source->DataSet()->Active(), sourceOpen);
        // btc and bta are always checked in opposite ways.
        QCOMPARE(window->btc->isChecked(), crmPressed);
        QCOMPARE(window->bta->isChecked(), !crmPressed);
        // Modeless: the dialer stays usable.
        QVERIFY(!window->isModal());
    }

    void eachClickOpensAnotherWindow()
    {
        UseSources(true, true);
        auto form = Create();
        // After the second click fcrm points at the new window, while the first window stays open,
        // so two are visible.
        form->telbutton->click();
        contacts::Tfcrm *first = contacts::fcrm;
        form->telbutton->click();
        QCOMPARE(OpenContactWindows().size(), 2);
        QVERIFY(contacts::fcrm != first);
        QVERIFY(OpenContactWindows().contains(first));
        QVERIFY(OpenContactWindows().contains(contacts::fcrm));
    }
};

int main(int argc, char **argv)
{
    // The application object is made before the test object and lives until qExec returns.
    platform::TApplication app(argc, argv);
    TestPhoneBook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_phonebook.moc"
