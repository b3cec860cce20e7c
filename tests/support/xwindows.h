#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

// Requests to the test's X server that a window manager or a tray host would
// make, and reads of what the server holds. Every request waits for the
// server's reply or its check, so that nothing sent is lost when the
// connection closes right after it.
namespace testsupport {

// A connection of the test's own to the X server ($DISPLAY).
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool Ok() const;
    xcb_window_t Root() const;
    xcb_atom_t Atom(const char *name) const;
    xcb_window_t SelectionOwner(const char *selection) const;
    // The 32-bit items of a window's property, at most maxItems of them;
    // empty when it has none.
    QList<quint32> Property(xcb_window_t window, const char *name, quint32 maxItems = 1024) const;
    // The top-level window that holds a client on the screen: the window
    // manager's frame, or the client itself without one.
    xcb_window_t Frame(xcb_window_t window) const;
    // A window's rectangle on the screen, border included.
    QRect Geometry(xcb_window_t window) const;
    // Whether the window and every window above it are mapped: it shows.
    bool Viewable(xcb_window_t window) const;
    // Where the user sees a client window: its frame.
    QRect Outer(xcb_window_t window) const { return Geometry(Frame(window)); }
    // Whether a window manager handles new windows: a small window of this
    // connection, mapped, gets a frame within attemptMs.
    bool FramesNewWindows(int attemptMs) const;
    // Sets WM_STATE of a top-level window to IconicState, as a window manager
    // does when it minimises it; false with the reason in *error.
    bool SetIconic(xcb_window_t window, QString *error) const;

private:
    xcb_connection_t *m_c;
};

// SetIconic of a window named by its decimal id (xdotool's), on a connection
// of its own.
bool SetIconic(const QString &window, QString *error);

// Waits until the selection (for example "_NET_SYSTEM_TRAY_S0", the tray
// host's, or "WM_S0", a window manager's) has an owner; false when it has none
// after timeoutMs.
bool WaitForSelectionOwner(const char *selection, int timeoutMs);

} // namespace testsupport
