#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

class QFile;

namespace platform {

// What tells one version of a file from another without reading it: device,
// inode, size and change times. Any write or replacement of the file changes
// its change time, so an equal stamp proves the content unchanged once that
// time lies a moment before the file was read (file systems keep coarse times).
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp Of(const QString &path);
    // The stamp of an open file, so that stamp and content belong together.
    static FileStamp Of(const QFile &file);

    bool operator==(const FileStamp &) const = default;
};

// Nanoseconds since the epoch on the clock that file times use.
qint64 FileClockNowNs();

// Reads a file again only when it may have changed since the last read.
class FileReadOnce {
public:
    enum Result { Unchanged, Changed };

    // Unchanged: the content read last is still the file's content. Changed:
    // the file was read now (or is missing, or cannot be read) and the caller
    // takes Bytes(), Exists() and Error(). The first call always gives Changed.
    Result Check(const QString &path);

    // The content read by the last Changed check, handed over once.
    QByteArray TakeBytes() { return std::exchange(m_bytes, {}); }
    bool Exists() const { return m_stamp.exists; }
    // Why an existing file could not be read; empty when it was read.
    const QString &Error() const { return m_error; }
    // Forget the last read, so that the next check reads the file.
    void Reset() { m_valid = false; }
    // What was just written to the file under the caller's lock, taken as read.
    void Written(const QString &path, const QByteArray &bytes);

private:
    Result Failed(const QString &path, const FileStamp &stamp, const QString &error, qint64 readAtNs);
    void Remember(const QString &path, const FileStamp &stamp, const QByteArray &bytes, qint64 readAtNs);

    bool m_valid = false;
    QString m_path;
    FileStamp m_stamp;
    bool m_settled = false;   // the stamp alone proves the content
    QByteArray m_hash;        // of the content, for a stamp that does not yet
    QByteArray m_bytes;
    QString m_error;
};

} // namespace platform
