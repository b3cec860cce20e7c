#pragma once

#include "platform/mailclient/outlook.h"

class QWidget;

namespace platform {

// The mail client's folder-picking dialog: the folder tree, OK and Cancel.
// Returns the chosen folder, nullopt when cancelled.
std::optional<TOpFolder> ShowFolderPicker(QWidget *parent, const TOpFolder &root);

} // namespace platform
