#include "platform/spreadsheet/xmlpart.h"

#include "platform/spreadsheet/workbookfile.h"

#include <QBuffer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace platform::spreadsheet::detail {

namespace {

// A sheet of a million rows and some forty columns unpacks to 2 GB; reading
// it through takes some forty seconds.
constexpr quint64 kMaxContentBytes = 2ull << 30;
// Relationships and the workbook's sheet list are kilobytes.
constexpr quint64 kMaxIndexBytes = 16ull << 20;
// Spreadsheet XML as programs write it packs 5 to 40 times; a part that
// unpacks a hundred times beyond its packed size is repetition, at the
// packing's limit (some thousand times) a bomb. Small parts may.
constexpr quint64 kMaxRatio = 100;
constexpr quint64 kRatioFreeBytes = 16ull << 20;
// A tag with its attributes, or a text: a cell's longest text with every
// character written as a reference is some 300 kB.
constexpr quint64 kMaxTokenBytes = 1ull << 20;
// Sheets nest some ten elements deep.
constexpr int kMaxDepth = 64;
constexpr qint64 kChunkBytes = 64 * 1024;

quint64 MaxBytes(XmlPart::Kind kind)
{
    return kind == XmlPart::Kind::Content ? kMaxContentBytes : kMaxIndexBytes;
}

} // namespace

std::unique_ptr<XmlPart> XmlPart::Open(const QByteArray &package, const QString &name, Kind kind)
{
    std::unique_ptr<XmlPart> part(new XmlPart);
    part->m_buffer = std::make_unique<QBuffer>();
    part->m_buffer->setData(package);
    part->m_zip = std::make_unique<QuaZip>(part->m_buffer.get());
    if (!part->m_zip->open(QuaZip::mdUnzip))
        Damaged();
    if (!part->m_zip->setCurrentFile(name, QuaZip::csInsensitive))
        return nullptr;
    QuaZipFileInfo64 info;
    if (!part->m_zip->getCurrentFileInfo(&info))
        Damaged();
    // The unpacking stops at the size the package names (and the checksum
    // then fails), so the named size bounds what is read.
    CheckSize(info.uncompressedSize, info.compressedSize, kind);
    part->Restart();
    return part;
}

void XmlPart::CheckSize(quint64 unpacked, quint64 packed, Kind kind)
{
    if (unpacked > MaxBytes(kind))
        TooLarge(QStringLiteral("ein Teil der Arbeitsmappe ist entpackt größer als %1 MB").arg(MaxBytes(kind) >> 20));
    if (unpacked > kRatioFreeBytes && unpacked / kMaxRatio > packed)
        TooLarge(QStringLiteral("ein Teil der Arbeitsmappe entpackt sich auf mehr als das %1-Fache seiner Größe")
                     .arg(kMaxRatio));
}

XmlPart::~XmlPart() = default;

void XmlPart::Restart()
{
    // A fresh file each time: one whose checksum failed does not open again.
    m_file.reset();
    m_file = std::make_unique<QuaZipFile>(m_zip.get());
    if (!m_file->open(QIODevice::ReadOnly))
        Damaged();
    m_xml.clear();
    m_fedSinceToken = 0;
    m_depth = 0;
    m_leaving = false;
}

bool XmlPart::Feed()
{
    if (!m_file->isOpen())
        return false;
    const QByteArray chunk = m_file->read(kChunkBytes);
    if (chunk.isEmpty()) {
        if (m_file->getZipError() != UNZ_OK || !m_file->atEnd())
            Damaged();
        return false;
    }
    m_fedSinceToken += quint64(chunk.size());
    if (m_fedSinceToken > kMaxTokenBytes)
        TooLarge(QStringLiteral("ein Eintrag ist größer als %1 MB").arg(kMaxTokenBytes >> 20));
    m_xml.addData(chunk);
    return true;
}

// The rest of the part after its root element, and its checksum.
void XmlPart::Finish()
{
    char rest[4096];
    while (m_file->read(rest, sizeof rest) > 0) {
    }
    m_file->close();
    if (m_file->getZipError() != UNZ_OK)
        Damaged();
}

QXmlStreamReader::TokenType XmlPart::Next()
{
    if (m_leaving) {
        --m_depth;
        m_leaving = false;
    }
    for (;;) {
        const QXmlStreamReader::TokenType type = m_xml.readNext();
        if (m_xml.hasError()) {
            // More data is wanted, or the part ends short.
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && Feed())
                continue;
            Damaged();
        }
        m_fedSinceToken = 0;
        switch (type) {
        case QXmlStreamReader::DTD:
            // Entities declared there could grow a text far beyond its bytes.
            Damaged();
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxDepth)
                TooLarge(QStringLiteral("die Einträge sind tiefer als %1 Ebenen verschachtelt").arg(kMaxDepth));
            break;
        case QXmlStreamReader::EndElement:
            m_leaving = true;
            break;
        case QXmlStreamReader::EndDocument:
            Finish();
            break;
        default:
            break;
        }
        return type;
    }
}

bool XmlPart::NextStart(int depth)
{
    for (;;) {
        const QXmlStreamReader::TokenType type = Next();
        if (type == QXmlStreamReader::EndElement && m_depth == depth)
            return false;
        if (type == QXmlStreamReader::StartElement)
            return true;
    }
}

void XmlPart::AppendText(QString &text)
{
    const int depth = m_depth;
    for (;;) {
        const QXmlStreamReader::TokenType type = Next();
        if (type == QXmlStreamReader::Characters) {
            if (m_xml.text().size() > kMaxCellChars - text.size())
                TooLarge(QStringLiteral("eine Zelle enthält mehr als %1 Zeichen").arg(kMaxCellChars));
            text += m_xml.text();
        } else if (type == QXmlStreamReader::EndElement && m_depth == depth) {
            return;
        } else if (type == QXmlStreamReader::EndDocument) {
            Damaged();
        }
    }
}

void XmlPart::Skip()
{
    const int depth = m_depth;
    for (;;) {
        const QXmlStreamReader::TokenType type = Next();
        if (type == QXmlStreamReader::EndElement && m_depth == depth)
            return;
        if (type == QXmlStreamReader::EndDocument)
            Damaged();
    }
}

} // namespace platform::spreadsheet::detail
