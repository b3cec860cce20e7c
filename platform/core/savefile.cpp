#include "platform/core/savefile.h"

#include <QSaveFile>

namespace platform {

bool SaveWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &reason) {
        file.cancelWriting();
        if (error)
            *error = reason;
        return false;
    };
    // Unbuffered: a buffered write only fills the buffer, and the flush at
    // commit takes a short count for done.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const QString reason = file.errorString();
        return fail(written < 0 && !reason.isEmpty()
                        ? reason
                        : QStringLiteral("Datenträger voll: nur %1 von %2 Bytes geschrieben").arg(qMax<qint64>(written, 0)).arg(bytes.size()));
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
