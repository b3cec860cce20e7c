#pragma once

#include "platform/app/dialogs.h"

#include <QList>

namespace testsupport {

// Installs itself as the dialog seam for its lifetime: every box is recorded
// and answered (OK; save and open dialogs with saveAnswer and openAnswer, or
// cancelled when that is empty).
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();

    QList<platform::DialogRequest> boxes;
    QString saveAnswer;
    QString openAnswer;

    QStringList Texts() const;
    void Clear() { boxes.clear(); }
};

} // namespace testsupport
