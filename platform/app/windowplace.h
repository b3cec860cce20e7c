#pragma once

#include <QList>
#include <QRect>
#include <functional>

class QWidget;

namespace platform {

// Places of windows are their outer bounds, frame included, as the user sees
// them and as they are stored. move() already places the frame; what the
// window framework lacks is below.

// The outer bounds moved, size kept, into the nearest of the available
// areas of the screens (top-left corner inside when they are larger).
QRect MoveInside(const QRect &bounds, const QList<QRect> &areas);
// Where a window with the outer bounds `bounds` is kept: where it stands when
// any part of it lies on one of the areas, otherwise moved inside.
QRect VisibleBounds(const QRect &bounds, const QList<QRect> &areas);
// Both on the screens the desktop has now.
QRect MoveInside(const QRect &bounds);
QRect VisibleBounds(const QRect &bounds);

// Runs fn once, when the window is first on the screen and the window
// manager's frame around it is known (no frame: as soon as it shows).
void WhenFramed(QWidget *window, std::function<void()> fn);

// Gives a top-level window the outer bounds: the frame's top-left corner at
// once, the outer size once the frame is known (until then the inside takes
// the outer size).
void SetOuterBounds(QWidget *window, const QRect &bounds);
// Puts a top-level window's frame at place, size kept; a place that no screen
// shows now is moved onto the nearest one, wholly once the frame is known.
void SetOuterPlace(QWidget *window, const QPoint &place);
// Centres a top-level window's frame, as far as it is known, on the area.
void CentreFrame(QWidget *window, const QRect &area);

} // namespace platform
