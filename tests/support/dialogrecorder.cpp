/*
 * Puts a recorder behind the platform dialog seam while the object lives. Each request is appended
 * to boxes and answered from the public answer fields as they are when the dialog comes, so a test
 * may change those fields between dialogs.
 */
#include "tests/support/dialogrecorder.h"

namespace testsupport {

DialogRecorder::DialogRecorder()
{
    // The lambda captures this, so the destructor must clear the handler before the recorder goes.
    // A kind other than the three below gets a default-constructed answer.
    platform::SetDialogHandler([this](const platform::DialogRequest &request) {
        boxes << request;
        platform::DialogAnswer answer;
        if (request.kind == platform::DialogKind::SaveFile) {
            answer.accepted = !saveAnswer.isEmpty();
            answer.fileName = saveAnswer;
        } else if (request.kind == platform::DialogKind::OpenFile) {
            answer.accepted = !openAnswer.isEmpty();
            answer.fileName = openAnswer;
        } else if (request.kind == platform::DialogKind::Confirmation) {
            answer.accepted = confirmAnswer;
        }
        return answer;
    });
}

DialogRecorder::~DialogRecorder()
{
    platform::SetDialogHandler({});
}

QStringList DialogRecorder::Texts() const
{
    QStringList texts;
    for (const auto &box : boxes)
        texts << box.text;
    return texts;
}

} // namespace testsupport
