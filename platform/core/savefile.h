#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Replaces the file at path with bytes, whole or not at all: the bytes go to a
// temporary file beside it, which takes the file's place only when every byte
// went out and reached the disk. A disk that fills partway makes write() return
// a short count without an error, so the count itself is checked. On failure the
// old file stays untouched and the reason (the system's, or "Datenträger voll")
// is in *error.
bool SaveWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace platform
