/*
 * Wraps one libxcb connection to $DISPLAY for tests that look at real windows. Each query sends
 * its request and waits for the reply at once, and every reply is held in an Owned pointer that
 * frees it when the function returns. Atom interning feeds SelectionOwner, Property and SetIconic.
 * Frame climbs the window tree to the child of the root, and Geometry measures a window in root
 * coordinates, so Outer combines the two. The free SetIconic and WaitForSelectionOwner each open a
 * connection of their own that lasts only for the call. Callers check Ok(), because xcb_connect
 * returns a connection in an error state rather than null.
 */
#include "tests/support/xwindows.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {

// A reply of libxcb, freed with free().
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// Takes over a reply that may be null; a failed request, whose error goes nowhere because it is
// given nullptr, yields an empty Owned that each caller tests before reading it.
template <typename Reply>
Owned<Reply> Own(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

} // namespace

XConnection::XConnection()
    : m_c(xcb_connect(nullptr, nullptr))
{
}

XConnection::~XConnection()
{
    xcb_disconnect(m_c);
}

bool XConnection::Ok() const
{
    return !xcb_connection_has_error(m_c);
}

xcb_window_t XConnection::Root() const
{
    // The root of the first screen in the connection setup.
    return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

xcb_atom_t XConnection::Atom(const char *name) const
{
    // With only_if_exists set to 0, the server creates a missing atom, so a new name still gets an
    // atom; XCB_ATOM_NONE comes back only when the request itself fails.
    const auto reply = Own(xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, qstrlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t XConnection::SelectionOwner(const char *selection) const
{
    const auto reply = Own(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, Atom(selection)), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

QList<quint32> XConnection::Property(xcb_window_t window, const char *name, quint32 maxItems) const
{
    QList<quint32> items;
    const auto reply = Own(xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, maxItems), nullptr));
    // Only 32-bit properties are read; an 8- or 16-bit one gives an empty list. The value length
    // is in bytes, hence the division by 4, and maxItems counts 32-bit units, so 1024 reads at
    // most 4096 bytes.
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            items << data[i];
    }
    return items;
}

// Climbs parent by parent. For example, a client C reparented into frame F under the root:
// querying C gives parent F, so the window becomes F; querying F gives the root as parent, so F is
// returned. A window that was never reparented returns itself, and a failed query returns
// XCB_WINDOW_NONE.
xcb_window_t XConnection::Frame(xcb_window_t window) const
{
    for (;;) {
        const auto tree = Own(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

QRect XConnection::Geometry(xcb_window_t window) const
{
    const auto geometry = Own(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
    // Translates the window's inner origin to root coordinates; that point lies inside the border.
    // So with border 2, origin (100,50) and size 300x200, the result is QRect(98,48,304,204).
    const auto origin =
        Own(xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, Root(), 0, 0), nullptr));
    if (!geometry || !origin)
        return QRect();
    const int border = geometry->border_width;
    return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

bool XConnection::Viewable(xcb_window_t window) const
{
    const auto attributes = Own(xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool XConnection::FramesNewWindows(int attemptMs) const
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    // A 10x10 window without border or attributes; mapping it gives a window manager the chance to
    // reparent it. The loop polls every 10 ms until Frame reports a different window or attemptMs
    // has passed.
    const xcb_window_t probe = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(m_c, probe);
    QElapsedTimer waited;
    waited.start();
    bool framed = false;
    while (!framed && !waited.hasExpired(attemptMs)) {
        framed = Frame(probe) != probe;
        if (!framed)
            QThread::msleep(10);
    }
    xcb_destroy_window(m_c, probe);
    // A round trip: the server has handled the destruction.
    Own(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    return framed;
}

bool XConnection::SetIconic(xcb_window_t window, QString *error) const
{
    // Stores the reason only when error is non-null, and returns false, so that each check below
    // ends in one statement.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!Ok())
        return fail(QStringLiteral("cannot connect to the X display %1").arg(qEnvironmentVariable("DISPLAY")));
    const xcb_atom_t wmState = Atom("WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return fail(QStringLiteral("no atom WM_STATE"));
    const quint32 state[2] = {3 /* IconicState */, 0 /* no icon window */};
    // Checked: the server has handled the change before the connection goes.
    const auto failed = Own(xcb_request_check(
        m_c, xcb_change_property_checked(m_c, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state)));
    // failed holds the X error, freed by Own, and its code goes into the message.
    if (failed)
        return fail(QStringLiteral("WM_STATE of window %1 refused with X error %2").arg(window).arg(failed->error_code));
    return true;
}

bool SetIconic(const QString &window, QString *error)
{
    // A string that is no decimal number converts to 0.
    return XConnection().SetIconic(xcb_window_t(window.toULong()), error);
}

bool WaitForSelectionOwner(const char *selection, int timeoutMs)
{
    const XConnection x;
    // A failed connection returns false at once. Otherwise qWaitFor asks for the owner again and
    // again, handling events between tries, until there is one or timeoutMs runs out.
    return x.Ok() && QTest::qWaitFor([&] { return x.SelectionOwner(selection) != XCB_WINDOW_NONE; }, timeoutMs);
}

} // namespace testsupport
