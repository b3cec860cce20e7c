/*
 * Builds a version 2.1 vCard, proposes a file name for it and writes it with POSIX file calls.
 * Each failure becomes an EInOutError whose German text depends on the errno group.
 */
#include "contacts/vcard.h"

#include "platform/core/exception.h"
#include "platform/core/textcodec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace contacts {

namespace {

// Groups errno values into three texts; for example EROFS gives the access-denied text, and ENOSPC
// gives the general text with its number.
QString IoErrorText(int error)
{
    switch (error) {
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY:
        return QStringLiteral("Dateizugriff verweigert");
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case EINVAL:
        return QStringLiteral("Ungültiger Dateiname");
    default:
        return QStringLiteral("E/A-Fehler %1").arg(error);
    }
}

[[noreturn]] void Fail(int error)
{
    throw platform::EInOutError(IoErrorText(error));
}

} // namespace

// The lines come in a fixed order. An empty value still yields its line with only the prefix.
QByteArray VCardBytes(const TVCardContact &contact)
{
    const QString lines[] = {
        QStringLiteral("BEGIN:VCARD"),
        QStringLiteral("VERSION:2.1"),
        QStringLiteral("FN:") + contact.fullName,
        QStringLiteral("TEL;WORK;VOICE:") + contact.telephone1,
        QStringLiteral("TEL;CELL;VOICE:") + contact.mobilephone,
        QStringLiteral("TEL;HOME;VOICE:") + contact.telephone2,
        QStringLiteral("EMAIL;TYPE=internet:") + contact.emailaddress1,
        QStringLiteral("END:VCARD"),
    };
    QByteArray bytes;
    // Composed first: a letter written with a combining mark is a letter of the code page.
    for (const QString &line : lines)
        bytes += platform::ToWindows1252(line.normalized(QString::NormalizationForm_C)) + "\r\n";
    return bytes;
}

QString ProposedVCardFileName(const QString &fullName)
{
    // The round trip through Windows-1252 leaves only characters the code page holds, each at most
    // 2 UTF-8 bytes and never a surrogate.
    QString stem =
        platform::FromWindows1252(platform::ToWindows1252(fullName.normalized(QString::NormalizationForm_C)));
    for (QChar &c : stem) {
        // Control characters (NUL cuts the path short) and '/' become '_'.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/')
            c = QLatin1Char('_');
    }
    // File systems take names of up to 255 bytes; the extension stays.
    const QString extension = QStringLiteral(".vcf");
    constexpr qsizetype maxNameBytes = 255;
    qsizetype bytes = stem.toUtf8().size() + extension.size();
    // Removes one character at a time from the end. For example, a 300-character ASCII stem counts
    // 304 bytes with ".vcf" and is cut by 49 characters to 255 bytes.
    while (bytes > maxNameBytes) {
        bytes -= QStringView(stem).right(1).toUtf8().size();
        stem.chop(1);
    }
    return stem + extension;
}

void WriteVCardFile(const QString &fileName, const QByteArray &bytes)
{
    // A NUL would end the name early and write another file.
    if (fileName.isEmpty() || fileName.contains(QChar(0)))
        Fail(ENOENT);
    const QByteArray path = fileName.toLocal8Bit();
    // Creates or truncates the file, with permissions 0666 reduced by the umask.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(errno);
    qsizetype done = 0;
    // Loops until every byte is written. A partial write continues from where it stopped, EINTR
    // retries, and a zero-byte write counts as EIO.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            Fail(error);
        }
        done += n;
    }
    // An error reported when closing also raises, since written data can fail only at that point.
    if (::close(fd) != 0)
        Fail(errno);
}

} // namespace contacts
