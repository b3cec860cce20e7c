#pragma once

#include "platform/core/messages.h"

#include <QString>

class QWidget;

namespace platform {

// Returns the chosen file, or an empty string when the user cancels. Goes
// through the dialog seam of platform/core/messages.h like every box.
QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt);
// The open dialog; the typed file need not exist. A name typed without an
// extension gets defaultExt (".xls"), when one is given. Empty when cancelled.
QString PromptOpenFile(QWidget *parent, const QString &filter, const QString &defaultExt = QString());

// The real message boxes (not the file dialogs); the application object
// installs them as the presenter.
DialogAnswer PresentDialog(const DialogRequest &request);

} // namespace platform
