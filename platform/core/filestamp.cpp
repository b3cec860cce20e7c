/*
 * Tells whether a file's content changed since it was last read or written, reading it only when
 * the stat stamp cannot prove otherwise. FileStamp holds the stat identity, size and times;
 * FileReadOnce::Check returns Unchanged without reading when the stamp matches and had settled. An
 * unsettled stamp forces a read whose SHA-1 is compared with the remembered one. Written records
 * the program's own writes, and Failed remembers an error so that repeating it reports Unchanged.
 */
#include "platform/core/filestamp.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace platform {

namespace {

// A change older than this before a read shows in the change time of any later change.
constexpr qint64 kSettleNs = 1'000'000'000;

qint64 Ns(const timespec &t)
{
    // For example, 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp FromStat(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = Ns(st.st_mtim);
    stamp.changedNs = Ns(st.st_ctim);
    return stamp;
}

QByteArray Hash(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

FileStamp FileStamp::Of(const QString &path)
{
    struct stat st;
    // A failed stat yields a default stamp, which Check treats as a missing file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return FromStat(st);
}

FileStamp FileStamp::Of(const QFile &file)
{
    struct stat st;
    // A closed QFile has no handle.
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return {};
    return FromStat(st);
}

qint64 FileClockNowNs()
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

FileReadOnce::Result FileReadOnce::Check(const QString &path)
{
    // Taken before the stat, so any change after this moment can never count as older than the
    // read.
    const qint64 readAt = FileClockNowNs();
    const FileStamp current = FileStamp::Of(path);
    if (m_valid && m_path == path && current == m_stamp) {
        // A missing file remembered by Failed matches here as well, with nothing to read.
        if (m_settled || !current.exists)
            return Unchanged;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(path, current, current.exists ? file.errorString() : QString(), readAt);
    // From the open handle, so the stamp describes the bytes read even if the path is replaced
    // meanwhile.
    const FileStamp stamp = FileStamp::Of(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failed(path, stamp, file.errorString(), readAt);
    if (m_valid && m_path == path && stamp == m_stamp && !m_settled && Hash(bytes) == m_hash) {
        // Same content, read again only because its stamp was too recent to prove it.
        m_settled = stamp.changedNs < readAt - kSettleNs;
        return Unchanged;
    }
    Remember(path, stamp, bytes, readAt);
    m_bytes = std::move(bytes);
    return Changed;
}

FileReadOnce::Result FileReadOnce::Failed(const QString &path, const FileStamp &stamp, const QString &error,
                                          qint64 readAtNs)
{
    // A missing or unreadable file stays so until its stamp changes.
    const bool same = m_valid && m_path == path && stamp == m_stamp && m_error == error;
    Remember(path, stamp, QByteArray(), readAtNs);
    // Remember drops m_valid for a missing file; set again so the next Check can match this
    // failure.
    m_valid = true;
    m_error = error;
    m_bytes.clear();
    return same ? Unchanged : Changed;
}

void FileReadOnce::Written(const QString &path, const QByteArray &bytes)
{
    const qint64 at = FileClockNowNs();
    Remember(path, FileStamp::Of(path), bytes, at);
    // Only the stamp and hash are kept; the written bytes are not.
    m_bytes.clear();
}

void FileReadOnce::Remember(const QString &path, const FileStamp &stamp, const QByteArray &bytes, qint64 readAtNs)
{
    m_valid = stamp.exists;
    m_path = path;
    m_stamp = stamp;
    m_error.clear();
    // A change at t read at t+1.5 s is settled; read at t+0.4 s it is not, and the hash is kept
    // for the next comparison.
    m_settled = stamp.changedNs < readAtNs - kSettleNs;
    m_hash = m_settled ? QByteArray() : Hash(bytes);
}

} // namespace platform
