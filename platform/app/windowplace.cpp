#include "platform/app/windowplace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Stored places come from outside: the sums are taken wide.
struct Span {
    qint64 first;
    qint64 last;
};

Span Horizontal(const QRect &r, qint64 width)
{
    return {r.x(), qint64(r.x()) + width - 1};
}

Span Vertical(const QRect &r, qint64 height)
{
    return {r.y(), qint64(r.y()) + height - 1};
}

qint64 Gap(Span a, Span b)
{
    return std::max<qint64>({0, b.first - a.last, a.first - b.last});
}

// The first coordinate of a span of `length` kept inside [first, last], its
// start inside when it is longer.
int Keep(qint64 start, qint64 length, Span area)
{
    return int(std::max(area.first, std::min(start, area.last - length + 1)));
}

// The area nearest to the bounds, nullptr when there is none; `touching` says
// whether the bounds share a part with it.
const QRect *NearestArea(const QRect &bounds, const QList<QRect> &areas, bool *touching)
{
    const Span across = Horizontal(bounds, std::max(1, bounds.width()));
    const Span down = Vertical(bounds, std::max(1, bounds.height()));
    const QRect *nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    *touching = false;
    for (const QRect &area : areas) {
        if (area.isEmpty())
            continue;
        const qint64 dx = Gap(across, Horizontal(area, area.width()));
        const qint64 dy = Gap(down, Vertical(area, area.height()));
        if (dx == 0 && dy == 0) {
            *touching = true;
            return &area;
        }
        // Far-out places square past 64 bits; only the order counts here.
        const double distance = double(dx) * double(dx) + double(dy) * double(dy);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &area;
        }
    }
    return nearest;
}

// The bounds moved, size kept, into the area.
QRect KeepInside(const QRect &bounds, const QRect &area)
{
    const qint64 width = std::max(1, bounds.width());
    const qint64 height = std::max(1, bounds.height());
    // A new rectangle, not a moved one: moving computes the distance from
    // the old corner, which overflows for a place far out.
    return QRect(QPoint(Keep(bounds.x(), width, Horizontal(area, area.width())),
                        Keep(bounds.y(), height, Vertical(area, area.height()))),
                 bounds.size());
}

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

// Fires once the window is first exposed; by then the window manager has put
// its frame around it.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget *window, std::function<void()> fn)
        : QObject(window)
        , m_window(window)
        , m_fn(std::move(fn))
    {
        window->installEventFilter(this);
        Watch(window->windowHandle());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show)
            Watch(m_window->windowHandle()); // the native window exists from here
        else if (event->type() == QEvent::Expose && m_handle && watched == m_handle && m_handle->isExposed())
            Fire();
        return false;
    }

private:
    void Watch(QWindow *handle)
    {
        if (!handle || handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        handle->installEventFilter(this);
        if (handle->isExposed())
            Fire();
    }

    void Fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        m_window->removeEventFilter(this);
        if (m_handle)
            m_handle->removeEventFilter(this);
        deleteLater();
        // Before the exposure is painted: whoever sees the window sees it done.
        if (m_fn)
            m_fn();
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    std::function<void()> m_fn;
    bool m_fired = false;
};

} // namespace

QRect MoveInside(const QRect &bounds, const QList<QRect> &areas)
{
    bool touching = false;
    const QRect *area = NearestArea(bounds, areas, &touching);
    return area ? KeepInside(bounds, *area) : bounds;
}

QRect VisibleBounds(const QRect &bounds, const QList<QRect> &areas)
{
    bool touching = false;
    const QRect *area = NearestArea(bounds, areas, &touching);
    return touching || !area ? bounds : KeepInside(bounds, *area);
}

QRect MoveInside(const QRect &bounds)
{
    return MoveInside(bounds, ScreenAreas());
}

QRect VisibleBounds(const QRect &bounds)
{
    return VisibleBounds(bounds, ScreenAreas());
}

void WhenFramed(QWidget *window, std::function<void()> fn)
{
    new FrameWatch(window, std::move(fn));
}

void SetOuterBounds(QWidget *window, const QRect &bounds)
{
    window->resize(bounds.size());
    window->move(bounds.topLeft());
    // One watch a window: the outer size last given is the one that counts.
    static const char *const kOuterSize = "_quorvi_outerSize";
    const bool watching = window->property(kOuterSize).isValid();
    window->setProperty(kOuterSize, bounds.size());
    if (watching)
        return;
    const QPointer<QWidget> guard(window);
    WhenFramed(window, [guard] {
        if (!guard)
            return;
        const QSize size = guard->property(kOuterSize).toSize();
        guard->setProperty(kOuterSize, QVariant());
        if (!guard->windowHandle() || guard->windowState() != Qt::WindowNoState)
            return;
        const QMargins frame = guard->windowHandle()->frameMargins();
        // The inside shrinks by the frame; its top-left corner, and with it
        // the frame's, stays.
        guard->resize(size.width() - frame.left() - frame.right(), size.height() - frame.top() - frame.bottom());
    });
}

void SetOuterPlace(QWidget *window, const QPoint &place)
{
    // A place that no screen shows now (stored on a larger desktop) is
    // brought onto the nearest screen; wholly, once the frame is known.
    const QRect stored(place, window->frameGeometry().size());
    const QRect kept = VisibleBounds(stored);
    window->move(kept.topLeft());
    if (kept != stored)
        WhenFramed(window, [window] { window->move(MoveInside(window->frameGeometry()).topLeft()); });
}

void CentreFrame(QWidget *window, const QRect &area)
{
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace platform
