// Window places on a real X server, read back from the server itself: the
// places stored and restored are the frames' (the dialer's place, the contact
// window's bounds), places off the screen come onto it, the dialer window
// offers no maximise and its line chooser shows only its list beside it.
// The binary runs on a private X display of its own, with openbox as the
// window manager, or with none when QUORVI_WINDOW_MANAGER is "none".

#include "tests/dialer/dialerfixture.h"

#include "contacts/crmmain.h"
#include "platform/app/application.h"
#include "platform/registry/registry.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tests/support/xwindows.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QRect kScreen(0, 0, 1280, 1024); // the private display's screen
// What a loaded machine may take to map and frame a window.
constexpr int kWait = 20000;

bool WithWindowManager()
{
    return qgetenv("QUORVI_WINDOW_MANAGER") != "none";
}

using testsupport::XConnection;

// openbox on the private display, started before the application meets the
// display, and known to run once it owns the screen's window-manager selection
// and names itself on the root window.
class WindowManager {
public:
    ~WindowManager()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start()
    {
        if (!m_home.isValid())
            return false;
        const QByteArray home = QFile::encodeName(m_home.path());
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Its settings and log in a folder of its own.
            ::setenv("HOME", home.constData(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
            ::setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        XConnection x;
        if (!x.Ok())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(60000)) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            // Announced, and running once it frames a new window.
            if (x.SelectionOwner("WM_S0") != XCB_WINDOW_NONE
                && !x.Property(x.Root(), "_NET_SUPPORTING_WM_CHECK").isEmpty() && x.FramesNewWindows(500))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    QTemporaryDir m_home;
    pid_t m_pid = -1;
};

} // namespace

class TestWindowFrames : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<WindowTestWorld> m_world;
    std::unique_ptr<XConnection> m_x;

    std::unique_ptr<TestDialer> ShowDialer()
    {
        auto form = CreateIn<TestDialer>(m_world->folder, {});
        form->show();
        WaitForFrame(form.get());
        if (QTest::currentTestFailed())
            return nullptr;
        return form;
    }

    // Until the window is on the screen, with a window manager's frame around
    // it when there is one, and Qt sees it where the server has it.
    void WaitForFrame(QWidget *window)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
        const xcb_window_t id = xcb_window_t(window->winId());
        if (WithWindowManager())
            QTRY_VERIFY_WITH_TIMEOUT(m_x->Frame(id) != id, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), Outer(window), kWait);
    }

    QRect Outer(QWidget *window) const { return m_x->Outer(xcb_window_t(window->winId())); }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfbsession::Active(), "needs Xvfb, openbox and xdotool (scripts/install-deps installs them)");
        m_x = std::make_unique<XConnection>();
        QVERIFY(m_x->Ok());
        QCOMPARE(m_x->SelectionOwner("WM_S0") != XCB_WINDOW_NONE, WithWindowManager());
        EnsureDataModule();
    }

    void init()
    {
        m_world = std::make_unique<WindowTestWorld>();
    }

    void cleanup()
    {
        EndWorld(m_world);
    }

    // The dialer's place is its frame's: "Fenster oben rechts" puts the
    // frame at the top and stores 0; a place that another program wrote puts
    // the frame there, and closing stores it unchanged.
    void dialerPlaceIsTheFrames()
    {
        auto form = ShowDialer();
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Outer(form.get()).topLeft(), QPoint(200, 150), kWait);
        form->Fensterobenrechts1->trigger();
        const int width = Outer(form.get()).width();
        QTRY_COMPARE_WITH_TIMEOUT(Outer(form.get()).topLeft(), QPoint(kScreen.width() - width, 0), kWait);
        QVERIFY(form->close());
        StoredPlace place = ReadStoredPlace();
        QCOMPARE(QPoint(place.left, place.top), QPoint(kScreen.width() - width, 0));
        form.reset();

        StoreRegistry({{"Main_Leftposition", 300}, {"Main_Topposition", 200}});
        form = ShowDialer();
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(Outer(form.get()).topLeft(), QPoint(300, 200), kWait);
        // Hidden and shown again, as Calvexa's dialer window is: it stays.
        form->hide();
        const xcb_window_t id = xcb_window_t(form->winId());
        QTRY_VERIFY_WITH_TIMEOUT(m_x->Frame(id) == id && m_x->Property(id, "WM_STATE").value(0, 0) == 0, kWait);
        form->show();
        WaitForFrame(form.get());
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE_WITH_TIMEOUT(Outer(form.get()).topLeft(), QPoint(300, 200), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(form->frameGeometry(), Outer(form.get()), kWait);
        QVERIFY(form->close());
        place = ReadStoredPlace();
        QCOMPARE(QPoint(place.left, place.top), QPoint(300, 200));
    }

    // Stored on a larger desktop: the frame comes wholly onto the screen.
    void dialerPlaceOffTheScreen()
    {
        StoreRegistry({{"Main_Leftposition", 2500}, {"Main_Topposition", 1400}});
        auto form = ShowDialer();
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(kScreen.contains(Outer(form.get())), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(Outer(form.get()).bottomRight(), kScreen.bottomRight(), kWait);
    }

    // A fixed size: the same minimum and maximum in the size hints, and a
    // window manager offers no maximise (the contact window, which has a
    // sizeable border, it does).
    void dialerOffersNoMaximise()
    {
        auto form = ShowDialer();
        QVERIFY(form);
        const xcb_window_t id = xcb_window_t(form->winId());
        const QList<quint32> hints = m_x->Property(id, "WM_NORMAL_HINTS");
        QVERIFY(hints.size() >= 9);
        const quint32 minAndMax = (1 << 4) | (1 << 5);
        QCOMPARE(hints[0] & minAndMax, minAndMax);
        QCOMPARE(QSize(int(hints[5]), int(hints[6])), QSize(int(hints[7]), int(hints[8])));
        QCOMPARE(QSize(int(hints[5]), int(hints[6])), form->size());
        if (!WithWindowManager())
            return;

        const quint32 maximise = m_x->Atom("_NET_WM_ACTION_MAXIMIZE_HORZ");
        const quint32 move = m_x->Atom("_NET_WM_ACTION_MOVE");
        QTRY_VERIFY_WITH_TIMEOUT(m_x->Property(id, "_NET_WM_ALLOWED_ACTIONS").contains(move), kWait);
        QVERIFY(!m_x->Property(id, "_NET_WM_ALLOWED_ACTIONS").contains(maximise));
        QVERIFY(!m_x->Property(id, "_NET_WM_ALLOWED_ACTIONS").contains(m_x->Atom("_NET_WM_ACTION_MAXIMIZE_VERT")));

        QPointer<contacts::Tfcrm> contacts = contacts::ShowContactWindow(true);
        WaitForFrame(contacts.data());
        QVERIFY(!QTest::currentTestFailed());
        const xcb_window_t contactId = xcb_window_t(contacts->winId());
        QTRY_VERIFY_WITH_TIMEOUT(m_x->Property(contactId, "_NET_WM_ALLOWED_ACTIONS").contains(maximise), kWait);
        contacts->close();
        QTRY_VERIFY_WITH_TIMEOUT(contacts.isNull(), kWait);
    }

    // The list of the line chooser shows beside the window's right edge, and
    // the window's size stays.
    void lineChooserListBesideTheWindow()
    {
        auto form = ShowDialer();
        QVERIFY(form);
        const QRect outer = Outer(form.get());
        form->Leitungwhlen1->trigger();
        QWidget *list = form->ComboBox1->view()->window();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(Outer(list).left() > outer.right() - 2, kWait);
        QVERIFY(Outer(list).top() < outer.bottom());
        QCOMPARE(Outer(form.get()), outer);
        form->ComboBox1->hidePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), kWait);
        QCOMPARE(Outer(form.get()), outer);
    }

    // The contact window's bounds are its outer bounds, restored and stored
    // exactly, also where the title bar lies above the screen; bounds off the
    // screen come onto it.
    void contactWindowOuterBounds_data()
    {
        QTest::addColumn<QRect>("stored"); // null: nothing stored
        QTest::addColumn<QRect>("outer");
        QTest::newRow("designed") << QRect() << QRect(254, 82, 926, 640);
        QTest::newRow("stored") << QRect(120, 60, 640, 480) << QRect(120, 60, 640, 480);
        QTest::newRow("title bar above the screen") << QRect(0, -20, 700, 400) << QRect(0, -20, 700, 400);
        QTest::newRow("off the screen") << QRect(2500, 1400, 700, 400) << QRect(1280 - 700, 1024 - 400, 700, 400);
    }

    void contactWindowOuterBounds()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, outer);
        if (!stored.isNull())
            StoreRegistry({{"crm_Leftposition", stored.x()},
                           {"crm_Topposition", stored.y()},
                           {"crm_width", stored.width()},
                           {"crm_height", stored.height()}});
        QPointer<contacts::Tfcrm> window = contacts::ShowContactWindow(true);
        WaitForFrame(window.data());
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE_WITH_TIMEOUT(Outer(window.data()), outer, kWait);
        QCOMPARE(window->frameGeometry(), outer);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        platform::TRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(QString::fromLatin1(dialer::RegistryKey)));
        QCOMPARE(QRect(registry.ReadInteger("crm_Leftposition"), registry.ReadInteger("crm_Topposition"),
                       registry.ReadInteger("crm_width"), registry.ReadInteger("crm_height")),
                 outer);
    }
};

int main(int argc, char **argv)
{
    xvfbsession::Reexec(argc, argv, WithWindowManager() ? QStringList{"openbox"} : QStringList{});
    // The window manager runs before the application meets the display.
    WindowManager manager;
    if (xvfbsession::Active() && WithWindowManager() && !manager.Start()) {
        std::fprintf(stderr, "openbox did not take the display\n");
        return 1;
    }
    platform::TApplication app(argc, argv);
    TestWindowFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowframes.moc"
