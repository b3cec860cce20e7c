// Window places as outer bounds: keeping a stored place on a screen, and
// giving a window its outer size once its frame is known.

#include "platform/app/windowplace.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <climits>

class TestWindowPlace : public QObject {
    Q_OBJECT

private slots:
    void visibleBounds_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("kept");
        const QSize size(330, 120);
        // Two screens side by side, the right one lower and with a panel at its top.
        QTest::newRow("on the left screen") << QRect(QPoint(100, 100), size) << QRect(QPoint(100, 100), size);
        QTest::newRow("partly on a screen") << QRect(QPoint(1500, 950), size) << QRect(QPoint(1500, 950), size);
        QTest::newRow("across both") << QRect(QPoint(1500, 400), size) << QRect(QPoint(1500, 400), size);
        QTest::newRow("title bar above the screen") << QRect(QPoint(0, -20), size) << QRect(QPoint(0, -20), size);
        QTest::newRow("below the left screen")
            << QRect(QPoint(300, 1100), size) << QRect(QPoint(300, 880), size);
        QTest::newRow("beyond the right screen") << QRect(QPoint(4000, 700), size)
                                                 << QRect(QPoint(2720 - 330, 700), size);
        QTest::newRow("above the right screen, nearer to it") << QRect(QPoint(2000, -500), size)
                                                              << QRect(QPoint(2000, 130), size);
        QTest::newRow("in the gap below the left screen") << QRect(QPoint(1000, 1000), size)
                                                          << QRect(QPoint(1000, 880), size);
        QTest::newRow("larger than the nearest area")
            << QRect(-5000, 0, 2000, 1200) << QRect(0, 0, 2000, 1200);
        QTest::newRow("far out, no overflow") << QRect(INT_MAX - 400, INT_MAX - 200, 330, 120)
                                              << QRect(QPoint(2720 - 330, 1180 - 120), size);
        QTest::newRow("far out the other way") << QRect(INT_MIN, INT_MIN, 330, 120) << QRect(QPoint(0, 0), size);
    }

    void visibleBounds()
    {
        QFETCH(QRect, bounds);
        QFETCH(QRect, kept);
        const QList<QRect> areas{QRect(0, 0, 1600, 1000), QRect(1600, 130, 1120, 1050)};
        QCOMPARE(platform::VisibleBounds(bounds, areas), kept);
    }

    // Once a moved window's frame is known, it is brought wholly inside.
    void moveInsideTakesPartlyVisibleBoundsIn()
    {
        const QList<QRect> areas{QRect(0, 0, 1600, 1000), QRect(1600, 130, 1120, 1050)};
        QCOMPARE(platform::MoveInside(QRect(1500, 950, 332, 111), {areas[0]}), QRect(1268, 889, 332, 111));
        QCOMPARE(platform::MoveInside(QRect(100, 100, 330, 120), areas), QRect(100, 100, 330, 120));
    }

    void noScreenLeavesTheBounds()
    {
        const QRect bounds(5000, 5000, 10, 10);
        QCOMPARE(platform::VisibleBounds(bounds, {}), bounds);
        QCOMPARE(platform::VisibleBounds(bounds, {QRect()}), bounds);
    }

    // The outer size counts the frame (the offscreen platform draws one); the
    // bounds given last win, also when given twice before the window shows.
    void outerBoundsRoundTrip()
    {
        QWidget window;
        platform::SetOuterBounds(&window, QRect(10, 20, 500, 300));
        platform::SetOuterBounds(&window, QRect(40, 50, 400, 250));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.windowHandle()->frameMargins().isNull());
        QCOMPARE(window.frameGeometry(), QRect(40, 50, 400, 250));

        // Once shown, new bounds apply at once.
        platform::SetOuterBounds(&window, QRect(60, 70, 300, 200));
        QCOMPARE(window.frameGeometry(), QRect(60, 70, 300, 200));
    }

    void whenFramedRunsOnceTheWindowShows()
    {
        QWidget window;
        int runs = 0;
        platform::WhenFramed(&window, [&] { ++runs; });
        QCOMPARE(runs, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(runs, 1);
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(runs, 1);
        // Already on the screen: at once.
        platform::WhenFramed(&window, [&] { ++runs; });
        QCOMPARE(runs, 2);
    }
};

QTEST_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
