#include "contacts/vcard.h"

#include "platform/core/exception.h"
#include "platform/core/textcodec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace contacts {

namespace {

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
    for (const QString &line : lines)
        bytes += platform::ToWindows1252(line) + "\r\n";
    return bytes;
}

QString ProposedVCardFileName(const QString &fullName)
{
    QString name = platform::FromWindows1252(platform::ToWindows1252(fullName + QStringLiteral(".vcf")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

void WriteVCardFile(const QString &fileName, const QByteArray &bytes)
{
    if (fileName.isEmpty())
        Fail(ENOENT);
    const QByteArray path = fileName.toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(errno);
    qsizetype done = 0;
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
    if (::close(fd) != 0)
        Fail(errno);
}

} // namespace contacts
