// The vCard writer and its file name on any contact: no crash, a card framed
// as peers expect, and a proposed name that is one file in the chosen folder.
#include "contacts/vcard.h"
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::PrivateFolder() + QStringLiteral("/cards");
    QDir().mkpath(folder);
    // Fields separated by NUL: full name, Telefon 1, mobile, Telefon 2, e-mail.
    QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    while (parts.size() < 5)
        parts << QByteArray();
    const contacts::TVCardContact contact{QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]),
                                          QString::fromUtf8(parts[2]), QString::fromUtf8(parts[3]),
                                          QString::fromUtf8(parts[4])};
    const QByteArray card = contacts::VCardBytes(contact);
    fuzz::Expect(card.startsWith("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:"), "card begins as peers expect");
    fuzz::Expect(card.endsWith("\r\nEND:VCARD\r\n"), "card ends as peers expect");

    // Any name, also one with NUL inside (the first field may hold the rest).
    const QString name = contacts::ProposedVCardFileName(QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    fuzz::Expect(name.endsWith(QLatin1String(".vcf")), "proposal ends with .vcf", name);
    fuzz::Expect(name.toUtf8().size() <= 255, "proposal fits a file name", name);
    for (QChar c : name)
        fuzz::Expect(c.unicode() >= 0x20 && c != QLatin1Char('/') && c.unicode() != 0x7F, "proposal holds no control character or '/'", name);
    const QString path = folder + QLatin1Char('/') + name;
    contacts::WriteVCardFile(path, card);
    fuzz::Expect(QFileInfo(path).isFile() && QFileInfo(path).dir() == QDir(folder), "the card is one file in the folder", name);
    QFile::remove(path);
    return 0;
}
