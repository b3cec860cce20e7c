#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Ini file with the profile semantics the programs were written against:
// sections and keys without regard to case, the first match wins, values are
// trimmed (and lose one pair of enclosing quotes), a missing file reads as all
// keys missing, and every write goes to disk at once, keeping the rest of the file.
// Files are read as UTF-16 after a byte-order mark (either order), else as
// UTF-8, or as Windows-1252 when they are not valid UTF-8; lines may end with
// CR LF, LF or CR alone. Writes keep UTF-16 files UTF-16 and write UTF-8
// otherwise, lines ended by CR LF. An unchanged file is read once per process.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal, "$hex" or "0x"/"0X" hex, with an optional sign; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // Raise EInOutError when the file cannot be written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

private:
    QStringList Lines() const;
    void Save(const QStringList &lines);

    QString m_fileName;
};

} // namespace platform
