#pragma once

#include "platform/core/messages.h"

#include <QString>

class QWidget;

namespace platform {

// Returns the chosen file, or an empty string when the user cancels. Goes
// through the dialog seam of platform/core/messages.h like every box.
QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt);

// The real message boxes (not the save dialog); the application object
// installs them as the presenter.
DialogAnswer PresentDialog(const DialogRequest &request);

} // namespace platform
