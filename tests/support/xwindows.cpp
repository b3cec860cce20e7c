#include "tests/support/xwindows.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

Connection Connect(QString *error)
{
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        if (error)
            *error = QStringLiteral("cannot connect to the X display %1").arg(qEnvironmentVariable("DISPLAY"));
        return nullptr;
    }
    return connection;
}

xcb_atom_t Atom(xcb_connection_t *connection, const QByteArray &name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

bool SetIconic(const QString &window, QString *error)
{
    const Connection connection = Connect(error);
    if (!connection)
        return false;
    const xcb_atom_t wmState = Atom(connection.get(), "WM_STATE");
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (wmState == XCB_ATOM_NONE)
        return fail(QStringLiteral("no atom WM_STATE"));
    const quint32 state[2] = {3 /* IconicState */, 0 /* no icon window */};
    // Checked: the server has handled the change before the connection goes.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> failed(
        xcb_request_check(connection.get(),
                          xcb_change_property_checked(connection.get(), XCB_PROP_MODE_REPLACE,
                                                      xcb_window_t(window.toULong()), wmState, wmState, 32, 2,
                                                      state)),
        &std::free);
    if (failed)
        return fail(QStringLiteral("WM_STATE of window %1 refused with X error %2").arg(window).arg(failed->error_code));
    return true;
}

bool WaitForSelectionOwner(const QByteArray &selection, int timeoutMs)
{
    const Connection connection = Connect(nullptr);
    if (!connection)
        return false;
    const xcb_atom_t atom = Atom(connection.get(), selection);
    if (atom == XCB_ATOM_NONE)
        return false;
    return QTest::qWaitFor(
        [&] {
            std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
                xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom),
                                              nullptr),
                &std::free);
            return reply && reply->owner != XCB_WINDOW_NONE;
        },
        timeoutMs);
}

} // namespace testsupport
