/*
 * Reads a compound file held in memory so that its named streams can be taken out. The constructor
 * checks the header, gathers the FAT from the header and the DIFAT chain, reads the directory,
 * then the mini FAT and the mini stream, and sets m_valid only when all the required steps got
 * through. That order matters: Chain over the regular table needs m_fat, and Chain over the mini
 * table needs m_miniFat and m_miniStream. Stream picks the table by comparing an entry's size with
 * the header's cutoff, and HasEntry only checks names.
 */
#include "platform/spreadsheet/compoundfile.h"

#include <QtEndian>

namespace platform::spreadsheet::detail {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kMaxRegular = 0xFFFFFFFA;

} // namespace

bool CompoundFile::HasSignature(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// An offset outside the buffer reads as kEndOfChain. A header field or table slot that is cut off
// therefore ends a chain instead of reading past the bytes.
quint32 CompoundFile::U32(qsizetype offset) const
{
    if (offset < 0 || offset + 4 > m_bytes.size())
        return kEndOfChain;
    return qFromLittleEndian<quint32>(m_bytes.constData() + offset);
}

CompoundFile::CompoundFile(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // Every fixed header read below lies inside the first 512 bytes; the last of the 109 header
    // FAT slots, at 0x4C + 4 * 108, ends exactly at byte 512.
    if (!HasSignature(m_bytes) || m_bytes.size() < 512)
        return;
    m_sectorShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x1E);
    m_miniShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x20);
    // Only sectors of 512 or 4096 bytes (shift 9 or 12) and mini sectors of 64 bytes (shift 6) are
    // accepted.
    if ((m_sectorShift != 9 && m_sectorShift != 12) || m_miniShift != 6)
        return;
    const qsizetype sectorSize = qsizetype(1) << m_sectorShift;
    // This counts the sectors that follow a one-sector header, and a partial last sector counts.
    // For example, 2048 bytes with 512-byte sectors gives 2047 / 512 = 3, and 2049 bytes gives 4.
    const quint32 sectorCount = quint32((m_bytes.size() - 1) / sectorSize); // after the header
    m_miniCutoff = U32(0x38);

    // The FAT's sectors: the header says how many; the first 109 are listed in
    // the header, the rest in a chain of DIFAT sectors. A count the file cannot
    // hold, a DIFAT sector outside the file or met twice is damage.
    const quint32 fatCount = U32(0x2C);
    // This caps the loops below, so a huge count cannot make them run or grow without bound.
    if (fatCount > sectorCount)
        return;
    QList<quint32> fatSectors;
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i) {
        const quint32 s = U32(0x4C + 4 * i);
        // Slots holding a value above kMaxRegular are not sector numbers, so they are skipped and
        // not counted.
        if (s <= kMaxRegular)
            fatSectors.append(s);
    }
    QList<bool> difatSeen(sectorCount, false);
    // A DIFAT sector holds sectorSize / 4 slots, and the last one links to the next DIFAT sector.
    // With 512-byte sectors that is 127 FAT sector numbers and one link.
    const int perSector = int(sectorSize / 4) - 1;
    for (quint32 difat = U32(0x44); quint32(fatSectors.size()) < fatCount && difat <= kMaxRegular;) {
        if (difat >= sectorCount || difatSeen.at(difat))
            return;
        difatSeen[difat] = true;
        // Sector n starts at (n + 1) << shift because the header fills the first sector slot; for
        // example, sector 0 of a 512-byte file starts at byte 512.
        const qsizetype base = (qsizetype(difat) + 1) << m_sectorShift;
        for (int i = 0; i < perSector && quint32(fatSectors.size()) < fatCount; ++i) {
            const quint32 s = U32(base + 4 * i);
            if (s <= kMaxRegular)
                fatSectors.append(s);
        }
        difat = U32(base + 4 * perSector);
    }
    for (const quint32 s : std::as_const(fatSectors)) {
        if (s >= sectorCount)
            return;
        const qsizetype base = (qsizetype(s) + 1) << m_sectorShift;
        // Each FAT sector adds sectorSize / 4 entries, so m_fat index n gives the sector that
        // follows sector n.
        for (qsizetype i = 0; i < sectorSize / 4; ++i)
            m_fat.append(U32(base + 4 * i));
    }

    // A size of 0 makes Chain follow the directory until kEndOfChain.
    const std::optional<QByteArray> directory = Chain(U32(0x30), 0, false);
    if (!directory)
        return;
    // Directory entries are 128 bytes each, and a trailing partial entry is ignored.
    for (qsizetype at = 0; at + 128 <= directory->size(); at += 128) {
        const char *raw = directory->constData() + at;
        const quint16 nameBytes = qFromLittleEndian<quint16>(raw + 0x40);
        Entry entry;
        entry.type = quint8(raw[0x42]);
        // nameBytes counts the UTF-16 terminator. So 2 to 64 bytes give 0 to 31 characters; for
        // example, 18 bytes gives 8.
        if (entry.type == 0 || nameBytes < 2 || nameBytes > 64)
            continue;
        entry.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw), nameBytes / 2 - 1);
        entry.start = qFromLittleEndian<quint32>(raw + 0x74);
        entry.size = qFromLittleEndian<quint64>(raw + 0x78);
        if (m_sectorShift == 9)
            entry.size &= 0xFFFFFFFFu; // version 3 files may leave garbage in the high half
        m_entries.append(entry);
    }
    // The first entry kept must be of type 5. Its start and size locate the mini stream below.
    if (m_entries.isEmpty() || m_entries.first().type != 5)
        return;

    // Small streams live in the mini stream, held by the root entry.
    if (const auto miniFat = Chain(U32(0x3C), 0, false)) {
        for (qsizetype i = 0; i + 4 <= miniFat->size(); i += 4)
            m_miniFat.append(qFromLittleEndian<quint32>(miniFat->constData() + i));
    }
    // The mini stream is read through the regular FAT. If that fails, m_miniStream stays empty, so
    // any mini Chain with a nonzero size returns nothing.
    if (const auto ministream = Chain(m_entries.first().start, m_entries.first().size, false))
        m_miniStream = *ministream;
    m_valid = true;
}

// Follows a chain from start through the FAT or mini FAT and joins the sectors. With size 0 it
// reads until kEndOfChain; otherwise it stops once size bytes are gathered and cuts the result to
// that length. It returns nothing for a sector outside the table or the source, for a sector met
// twice, or when the chain ends before size bytes.
std::optional<QByteArray> CompoundFile::Chain(quint32 start, quint64 size, bool mini) const
{
    const QList<quint32> &table = mini ? m_miniFat : m_fat;
    const int shift = mini ? m_miniShift : m_sectorShift;
    const QByteArray &source = mini ? m_miniStream : m_bytes;
    const qsizetype unit = qsizetype(1) << shift;
    const qsizetype skip = mini ? 0 : unit; // the header comes first
    // A chain stays inside the source and passes each sector once; one that
    // leaves it, comes back on itself or is longer than the source is damaged.
    const qsizetype units = source.size() > skip ? (source.size() - skip + unit - 1) / unit : 0;
    if (size > quint64(units) * quint64(unit))
        return std::nullopt;
    QList<bool> seen(units, false);
    QByteArray out;
    // The check in the body runs before table.at() uses the sector in the next step. A start of
    // kEndOfChain gives an empty result, which is refused when size is not 0.
    for (quint32 sector = start; sector != kEndOfChain; sector = table.at(sector)) {
        if (sector >= quint32(table.size()) || qsizetype(sector) >= units || seen.at(sector))
            return std::nullopt;
        seen[sector] = true;
        out += source.mid(skip + (qsizetype(sector) << shift), unit); // a last sector may be cut short
        if (size != 0 && quint64(out.size()) >= size)
            break;
    }
    if (size != 0) {
        if (quint64(out.size()) < size)
            return std::nullopt;
        out.truncate(qsizetype(size));
    }
    return out;
}

bool CompoundFile::HasEntry(const QString &name) const
{
    // Matches an entry of any type, unlike Stream.
    for (const Entry &entry : m_entries) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QByteArray> CompoundFile::Stream(const QString &name) const
{
    if (!m_valid)
        return std::nullopt;
    for (const Entry &entry : m_entries) {
        // Only type 2 entries are returned as streams; other entries with the same name are passed
        // over.
        if (entry.type != 2 || entry.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.size == 0)
            return QByteArray();
        // A size below the header's cutoff is read from the mini stream, and one at or above it
        // from the regular sectors. With a cutoff of 4096, a 4095-byte stream is a mini stream and
        // a 4096-byte stream is not.
        return Chain(entry.start, entry.size, entry.size < m_miniCutoff);
    }
    return std::nullopt;
}

} // namespace platform::spreadsheet::detail
