#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Windows-1252, the ANSI code page of the Windows peers. Characters the code
// page lacks become '?'.
QByteArray ToWindows1252(const QString &text);
QString FromWindows1252(const QByteArray &bytes);

// Text files that may come from either side: UTF-8 when the bytes are valid
// UTF-8 (a BOM is dropped), Windows-1252 otherwise.
QString DecodeUtf8OrWindows1252(const QByteArray &bytes);

} // namespace platform
