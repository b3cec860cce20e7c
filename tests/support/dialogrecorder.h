#pragma once

#include "platform/core/messages.h"

#include <QList>

namespace testsupport {

// Installs itself as the dialog seam for its lifetime: every box is recorded
// and answered (OK; a question with confirmAnswer, Yes or No; save and open
// dialogs with saveAnswer and openAnswer, or cancelled when that is empty).
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();

    QList<platform::DialogRequest> boxes;
    bool confirmAnswer = true;
    QString saveAnswer;
    QString openAnswer;

    QStringList Texts() const;
    void Clear() { boxes.clear(); }
};

} // namespace testsupport
