// Calvexa's dialer window with contact sources: the phone book on the CRM
// contacts and the number box borrowing the first contact window's menu.

#include "tests/dialer/contactsetup.h"
#include "tests/sheetdial/calvexasetup.h"

#include "contacts/crmmain.h"
#include "platform/app/application.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>

// Each test gets a fresh contact world in init(), builds the Calvexa windows through Start(), and
// cleanup() tears everything down. A test fails if any message box text was recorded.
class TestCalvexaContacts : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<DialerWithContacts> m_world;
    std::unique_ptr<CalvexaWindows> m_calvexa;

    // Valid only after Start(); before that m_calvexa is null.
    CalvexaDialer &Dialer() { return *m_calvexa->dialer; }

    // The sample CRM rows and the chosen source availability are written into the folder before
    // the windows are made, so the windows read them at creation.
    void Start(bool crm, bool privateSource)
    {
        m_world->folder.Use(contactfixtures::SampleCrmRows(), SourcesSetup(m_world->folder, crm, privateSource));
        m_calvexa = std::make_unique<CalvexaWindows>(m_world->folder.Path());
    }

    // sendEvent delivers the event synchronously, so the widget's context-menu handling has
    // already run when this returns.
    static void RightClick(QWidget *widget)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(widget, &event);
    }

private slots:
    void init()
    {
        m_world = std::make_unique<DialerWithContacts>();
    }
    void cleanup()
    {
        // Contact windows close before the Calvexa windows go. The box texts are copied out before
        // m_world, which owns them, is destroyed, and they are verified last so the teardown
        // always completes.
        CloseContactWindows();
        m_calvexa.reset();
        const QStringList unexpected = m_world->boxes.Texts();
        m_world.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('|')));
    }

    // Runs first: only the run's first contact window lends its menu.
    void numberBoxBorrowsTheFirstContactWindowsMenu()
    {
        Start(true, true);
        QLineEdit *box = Dialer().Nummer->lineEdit();
        // The box shows its edit's standard menu.
        QCOMPARE(Dialer().Nummer->contextMenuPolicy(), Qt::DefaultContextMenu);
        QVERIFY(!Dialer().NumberBoxMenu());

        // The phone book button opens a contact window and sets the global contacts::fcrm to it.
        // The QPointer turns null once that window is deleted.
        Dialer().telbutton->click();
        QPointer<contacts::Tfcrm> first = contacts::fcrm;
        QVERIFY(first);
        QCOMPARE(Dialer().NumberBoxMenu(), first->PopupMenu1);
        RightClick(box);
        QTRY_VERIFY(first->PopupMenu1->isVisible());
        QCOMPARE(first->PopupMenu1->actions().value(0)->text(), QString("als &Visitenkarte exportieren"));
        first->PopupMenu1->hide();

        // The item exports that window's current contact.
        const QString card = m_world->folder.Path() + "karte.vcf";
        // The preset answer becomes the save dialog's file name, and row 0 becomes the contact
        // that is exported.
        m_world->boxes.saveAnswer = card;
        first->teltab->setCurrentIndex(first->teltab->model()->index(0, 0));
        Dialer().NumberBoxMenu()->actions().value(0)->trigger();
        QVERIFY(QFile::exists(card));
        m_world->boxes.Clear();

        // A later window is not lent again.
        Dialer().telbutton->click();
        QPointer<contacts::Tfcrm> second = contacts::fcrm;
        QVERIFY(second != first);
        QCOMPARE(Dialer().NumberBoxMenu(), first->PopupMenu1);

        // With the first window gone, the box has no menu of its own.
        first->close();
        // Deferred deletions are flushed so a window deleted by its close is really gone before
        // the QPointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(!Dialer().NumberBoxMenu());
        QCOMPARE(Dialer().Nummer->contextMenuPolicy(), Qt::DefaultContextMenu);
        second->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Even a new contact window opened after both are gone lends no menu.
        Dialer().telbutton->click();
        QVERIFY(!Dialer().NumberBoxMenu());
    }

    void phoneBookOpensTheCrmContacts_data()
    {
        QTest::addColumn<bool>("crm");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("crmPressed");
        // With the CRM available, the window opens on it with the CRM button down; without it, the
        // window falls back to the private source.
        QTest::newRow("CRM available") << true << "CRM Kontakte" << true;
        QTest::newRow("CRM unavailable") << false << "private Kontakte" << false;
    }
    void phoneBookOpensTheCrmContacts()
    {
        QFETCH(bool, crm);
        QFETCH(QString, caption);
        QFETCH(bool, crmPressed);
        Start(crm, true);
        Dialer().telbutton->click();
        contacts::Tfcrm *window = contacts::fcrm;
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->PrivateSource, !crmPressed);
        QCOMPARE(window->btc->isChecked(), crmPressed);
        QCOMPARE(window->bta->isChecked(), !crmPressed);
        // The dialer window stays hidden meanwhile.
        QVERIFY(!Dialer().isVisible());
    }
};

int main(int argc, char **argv)
{
    // The program's own application object is created before the test runs, in place of the QTest
    // main macros.
    platform::TApplication app(argc, argv);
    TestCalvexaContacts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calvexa_contacts.moc"
