#pragma once

#include <QIcon>

namespace dialer {

// The window's and tray's pictures, painted so that the program needs no image files.
QIcon TrayIcon();       // a handset on a blue disc
QIcon OptionsIcon();    // three bars: the options menu
QIcon PasteIcon();      // a clipboard: insert number
QIcon FunctionIcon();   // "F": function entries

} // namespace dialer
