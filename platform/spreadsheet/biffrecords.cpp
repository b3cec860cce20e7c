#include "platform/spreadsheet/biffrecords.h"

#include "platform/spreadsheet/workbookfile.h"

#include <QtEndian>

#include <cstring>

namespace platform::spreadsheet::detail {

namespace {

constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kSheet = 0x0085;
constexpr quint16 kFormula = 0x0006;
constexpr quint16 kString = 0x0207;
constexpr quint16 kBoolErr = 0x0205;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kFilePass = 0x002F;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kLabel = 0x0204;
constexpr quint16 kFormat = 0x041E;
constexpr quint16 kSst = 0x00FC;

struct Record {
    quint16 type = 0;
    QByteArray data;
};

// Walks the records from an offset; false at the end of the stream or at a
// record that runs past it.
class RecordReader {
public:
    RecordReader(const QByteArray &stream, qsizetype offset) : m_stream(stream), m_at(offset) {}

    bool Next(Record &record)
    {
        if (m_at < 0 || m_at + 4 > m_stream.size())
            return false;
        const char *p = m_stream.constData() + m_at;
        record.type = qFromLittleEndian<quint16>(p);
        const quint16 length = qFromLittleEndian<quint16>(p + 2);
        if (m_at + 4 + length > m_stream.size())
            return false;
        record.data = m_stream.mid(m_at + 4, length);
        m_at += 4 + length;
        return true;
    }

    quint16 PeekType() const
    {
        return m_at + 2 <= m_stream.size() ? qFromLittleEndian<quint16>(m_stream.constData() + m_at) : 0;
    }

private:
    const QByteArray &m_stream;
    qsizetype m_at;
};

quint16 U16(const QByteArray &data, int at)
{
    return at + 2 <= data.size() ? qFromLittleEndian<quint16>(data.constData() + at) : 0;
}

quint32 U32(const QByteArray &data, int at)
{
    return at + 4 <= data.size() ? qFromLittleEndian<quint32>(data.constData() + at) : 0;
}

// Whether the string FreeXL copies out of a LABEL or FORMAT record lies
// inside the record: its character count at `countAt`, in BIFF8 followed by
// a flags byte (16-bit characters, optional fields before the characters).
bool StringFits(const QByteArray &data, int countAt, bool biff8)
{
    if (data.size() < countAt + 2)
        return false;
    qsizetype start = countAt + 2;
    qsizetype width = 1;
    if (biff8) {
        if (data.size() < start + 1)
            return false;
        const quint8 flags = quint8(data.at(start));
        width = (flags & 0x01) ? 2 : 1;
        start += 1 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    }
    return start + U16(data, countAt) * width <= data.size();
}

// The shared strings as FreeXL walks them through the SST record and the
// CONTINUE records after it, followed only as far as telling where it would
// read past a record: a string's header out of the record (also after a
// skip of formatting runs that spills into the next record), or the rest of
// a string cut at a record's end longer than the next record.
class SharedStringWalk {
public:
    bool Sst(const QByteArray &data)
    {
        if (m_started || data.size() < 8)
            return false; // FreeXL would take a second one for a continuation
        m_started = true;
        m_count = U32(data, 4);
        return Strings(data, 8);
    }

    bool Continue(const QByteArray &data)
    {
        qsizetype at = 0;
        if (m_length > 0) { // the rest of a string cut at the end of the record before
            if (data.isEmpty())
                return false;
            const qsizetype rest = qsizetype(m_length - m_done) * ((data.at(0) & 0x01) ? 2 : 1);
            if (1 + rest > data.size())
                return false;
            // FreeXL goes on after its formatting runs, and forgets what of
            // them spills into the next record.
            at = 1 + rest + qsizetype(m_skip);
            m_length = m_done = 0;
            m_next = 0;
            ++m_index;
        }
        return Strings(data, at);
    }

private:
    bool Strings(const QByteArray &data, qsizetype at)
    {
        for (; m_index < m_count; ++m_index) {
            if (at >= data.size())
                return true;
            at += m_next;
            if (at + 3 > data.size())
                return false;
            const quint32 length = U16(data, int(at));
            const quint8 flags = quint8(data.at(at + 2));
            const qsizetype header = 3 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
            if (at + header > data.size())
                return false;
            quint64 skip = 0;
            if (flags & 0x08)
                skip += 4 * quint64(U16(data, int(at + 3)));
            if (flags & 0x04)
                skip += U32(data, int(at + 3 + ((flags & 0x08) ? 2 : 0)));
            at += header;
            const qsizetype width = (flags & 0x01) ? 2 : 1;
            if (qsizetype(length) * width > data.size() - at) { // goes on in the next record
                m_length = length;
                m_done = quint32((data.size() - at) / width);
                m_skip = skip;
                return true;
            }
            const quint64 end = quint64(at) + quint64(length) * width + skip;
            m_next = end >= quint64(data.size()) ? end - quint64(data.size()) : 0;
            at = qsizetype(qMin<quint64>(end, quint64(data.size())));
        }
        return true;
    }

    bool m_started = false;
    quint32 m_count = 0;
    quint32 m_index = 0;
    quint32 m_length = 0; // a string cut at a record's end: its characters,
    quint32 m_done = 0;   // and those in the record before,
    quint64 m_skip = 0;   // and its formatting runs
    quint64 m_next = 0;   // bytes of formatting runs to skip in the next record
};

QString ErrorCode(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#N/A");
    }
}

// A formula's string result: BIFF8 keeps 8-bit or 16-bit characters, and a
// long one goes on in CONTINUE records that each say again which.
QString ReadStringResult(const Record &string, RecordReader &reader, bool biff8)
{
    const int count = U16(string.data, 0);
    if (!biff8)
        return QString::fromLatin1(string.data.mid(2, count));
    QString text;
    QByteArray part = string.data.mid(2);
    while (text.size() < count && !part.isEmpty()) {
        const bool wide = part.at(0) & 0x01;
        const QByteArray chars = part.mid(1);
        const qsizetype wanted = count - text.size();
        if (wide) {
            const qsizetype n = qMin(wanted, chars.size() / 2);
            text += QString::fromUtf16(reinterpret_cast<const char16_t *>(chars.constData()), n);
        } else {
            text += QString::fromLatin1(chars.left(wanted));
        }
        if (text.size() >= count || reader.PeekType() != kContinue)
            break;
        Record more;
        if (!reader.Next(more))
            break;
        part = more.data;
    }
    return text;
}

} // namespace

std::optional<QList<BiffSheet>> BiffSheets(const QByteArray &stream)
{
    QList<BiffSheet> sheets;
    RecordReader reader(stream, 0);
    Record record;
    if (!reader.Next(record) || record.type != kBof)
        return std::nullopt;
    while (reader.Next(record)) {
        if (record.type == kEof)
            return sheets;
        if (record.type == kSheet) {
            if (record.data.size() < 6)
                return std::nullopt;
            sheets.append({quint8(record.data.at(5)), qFromLittleEndian<quint32>(record.data.constData())});
        }
    }
    return std::nullopt;
}

QHash<quint64, TCellValue> BiffFormulaAndFlagCells(const QByteArray &stream, quint32 offset)
{
    QHash<quint64, TCellValue> cells;
    RecordReader reader(stream, qsizetype(offset));
    Record record;
    if (!reader.Next(record) || record.type != kBof || record.data.size() < 2)
        return cells;
    const bool biff8 = U16(record.data, 0) == 0x0600;
    while (reader.Next(record) && record.type != kEof) {
        if (record.type != kFormula && record.type != kBoolErr)
            continue;
        if (record.data.size() < (record.type == kFormula ? 14 : 8))
            continue;
        const quint64 key = SheetData::CellKey(U16(record.data, 0) + 1, U16(record.data, 2) + 1);
        const char *result = record.data.constData() + 6;
        if (record.type == kBoolErr) {
            cells.insert(key, result[1] ? TCellValue::Error(ErrorCode(quint8(result[0])))
                                        : TCellValue::Boolean(result[0] != 0));
            continue;
        }
        // A result whose last two bytes are all ones is not a number: its first byte says what it is.
        if (U16(record.data, 12) != 0xFFFF) {
            const quint64 bits = qFromLittleEndian<quint64>(result);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            cells.insert(key, TCellValue::Number(number));
            continue;
        }
        switch (quint8(result[0])) {
        case 0: // the text follows in a STRING record
            if (reader.PeekType() == kString) {
                Record string;
                if (reader.Next(string))
                    cells.insert(key, TCellValue::Text(ReadStringResult(string, reader, biff8)));
            }
            break;
        case 1:
            cells.insert(key, TCellValue::Boolean(result[2] != 0));
            break;
        case 2:
            cells.insert(key, TCellValue::Error(ErrorCode(quint8(result[2]))));
            break;
        default: // an empty text
            cells.insert(key, TCellValue::Text(QString()));
            break;
        }
    }
    return cells;
}

BiffCheck CheckBiffRecords(const QByteArray &stream)
{
    RecordReader reader(stream, 0);
    Record record;
    if (!reader.Next(record) || record.type != kBof)
        return BiffCheck::Sound; // FreeXL takes it for no workbook
    const bool biff8 = U16(record.data, 0) == 0x0600;
    SharedStringWalk strings;
    quint16 before = record.type; // the last record other than CONTINUE
    // FreeXL keeps a grid of every declared cell of every sheet: a sheet has
    // one size record, and all sheets together declare no more cells than
    // one full sheet has.
    constexpr quint64 kMostCells = 65536ull * 256ull;
    quint64 declaredCells = 0;
    bool sized = false; // the current sheet's size is known
    while (reader.Next(record)) {
        if (record.type == kFilePass)
            return BiffCheck::Encrypted;
        if (record.type == kBof)
            sized = false;
        if (record.type == kContinue) {
            if (before == kSst && !strings.Continue(record.data))
                return BiffCheck::OutOfLimits;
            continue;
        }
        before = record.type;
        if (record.type == kSst && !strings.Sst(record.data))
            return BiffCheck::OutOfLimits;
        // BIFF5 keeps a format's length in one byte.
        if ((record.type == kLabel && !StringFits(record.data, 6, biff8))
            || (record.type == kFormat && biff8 && !StringFits(record.data, 2, true)))
            return BiffCheck::OutOfLimits;
        if (record.type != kDimensions)
            continue;
        // The first row and column past the used range, as FreeXL reads them.
        if (record.data.size() < (biff8 ? 14 : 10))
            return BiffCheck::OutOfLimits;
        const quint32 rows = biff8 ? U32(record.data, 4) : U16(record.data, 2);
        const quint32 columns = U16(record.data, biff8 ? 10 : 6);
        if (rows > (biff8 ? 65536u : 16384u) || columns > 256 || sized)
            return BiffCheck::OutOfLimits;
        sized = true;
        declaredCells += quint64(rows) * columns;
        if (declaredCells > kMostCells)
            return BiffCheck::OutOfLimits;
    }
    return BiffCheck::Sound;
}

} // namespace platform::spreadsheet::detail
