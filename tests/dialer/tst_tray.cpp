// The tray icon on a real X server: Xvfb with trayer as the tray host, the
// icon clicked with xdotool. The binary starts itself again on a private X
// display of its own.

#include "tests/dialer/dialerfixture.h"

#include "platform/app/application.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tests/support/xwindows.h"

#include <QProcess>
#include <QTest>

class TestTray : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    QProcess m_trayer;

    // Where the tray icon shows, as the X server has it, once the tray host
    // has taken it in and shows it; empty until then. Qt knows the icon's
    // place before the host has mapped it, and a click there meets the host.
    static QRect ShownIcon()
    {
        const testsupport::XConnection x;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) {
                const xcb_window_t icon = xcb_window_t(widget->winId());
                if (x.Viewable(icon))
                    return x.Geometry(icon);
            }
        }
        return QRect();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xvfbsession::Active(), "needs Xvfb, trayer and xdotool (scripts/install-deps installs them)");
        m_trayer.start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"});
        QVERIFY(m_trayer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void cleanupTestCase()
    {
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            m_trayer.waitForFinished(3000);
        }
    }

    void anyMouseButtonRestoresTheWindow_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << 1;
        QTest::newRow("middle") << 2;
        QTest::newRow("right") << 3;
    }

    void anyMouseButtonRestoresTheWindow()
    {
        QFETCH(int, button);
        testsupport::DialogRecorder boxes;
        QTemporaryDir folder;
        // The window's creation is not run: the tray needs no line.
        TestDialer form(folder.path() + "/", {});
        dialer::SetMainForm(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.CoolTrayIcon1->toolTip(), QString("Quorvi Client"));
        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = ShownIcon()).isEmpty(), 20000);

        form.ApplicationEvents1Minimize(nullptr);
        QVERIFY(!form.isVisible());
        // The icon stays while the window hides.
        QVERIFY(form.CoolTrayIcon1->isVisible());

        const QPoint centre = icon.center();
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                                               "click", QString::number(button)}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 20000);
        QVERIFY(!form.isMinimized());
        QVERIFY(boxes.boxes.isEmpty());
    }
};

int main(int argc, char **argv)
{
    xvfbsession::Reexec(argc, argv, {"trayer"});
    platform::TApplication app(argc, argv);
    TestTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
