#pragma once

#include <QByteArray>
#include <QString>

// Requests to the test's X server that a window manager or a tray host would
// make. Each waits for the server's reply or its check, so that nothing sent
// is lost when the connection closes right after it.
namespace testsupport {

// Sets WM_STATE of the top-level window (decimal id) to IconicState, as a
// window manager does when it minimises a window. False with the reason in
// *error.
bool SetIconic(const QString &window, QString *error);

// Waits until the selection (for example "_NET_SYSTEM_TRAY_S0", the tray
// host's, or "WM_S0", a window manager's) has an owner; false when it has none
// after timeoutMs.
bool WaitForSelectionOwner(const QByteArray &selection, int timeoutMs);

} // namespace testsupport
