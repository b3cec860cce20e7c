// Office Open XML workbooks (.xlsx, .xlsm): a zip of XML parts found through
// their relationships. The package is kept in memory as it was opened; a
// sheet's cells and the shared strings are read from it when asked for, going
// on from where the last reading stopped, so that a workbook of any size opens
// at once and the rows near the top read at once.

#include "platform/spreadsheet/workbookfile.h"
#include "platform/spreadsheet/xmlpart.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>

#include <cmath>

namespace platform::spreadsheet::detail {

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

struct Relationship {
    QString type;
    QString target; // part name inside the zip
};

bool HasSuffix(const QString &type, const char *suffix)
{
    return type.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// A target relative to the folder of the part that names it, or absolute.
QString ResolvePart(const QString &sourcePart, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : sourcePart.left(slash + 1);
    return QDir::cleanPath(folder + target);
}

QString RelsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Strings may carry characters as "_xHHHH_".
QString DecodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

bool IsStart(const XmlPart &part, const char *name)
{
    return part.Xml().isStartElement() && part.Xml().name() == QLatin1String(name);
}

// Reads a part through, calling the handler at each start element.
template<typename Handler>
bool ReadWhole(const QByteArray &package, const QString &name, Handler handler)
{
    const std::unique_ptr<XmlPart> part = XmlPart::Open(package, name, XmlPart::Kind::Index);
    if (!part)
        return false;
    while (part->Next() != QXmlStreamReader::EndDocument) {
        if (part->Xml().isStartElement())
            handler(*part);
    }
    return true;
}

// Unpacked and packed size of each part, by its name in lower case.
using PartSizes = QHash<QString, std::pair<quint64, quint64>>;

PartSizes ReadPartSizes(const QByteArray &package)
{
    // Workbooks have tens of parts, and thousands with many sheets.
    constexpr int kMaxParts = 65536;
    QBuffer buffer;
    buffer.setData(package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        Damaged();
    if (zip.getEntriesCount() > kMaxParts)
        TooLarge(QStringLiteral("sie besteht aus mehr als %1 Teilen").arg(kMaxParts));
    PartSizes sizes;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            Damaged();
        // The first of a name is the one read, as by XmlPart::Open.
        const QString name = info.name.toLower();
        if (!sizes.contains(name))
            sizes.insert(name, {info.uncompressedSize, info.compressedSize});
    }
    if (zip.getZipError() != UNZ_OK)
        Damaged();
    return sizes;
}

QHash<QString, Relationship> ReadRelationships(const QByteArray &package, const QString &sourcePart)
{
    QHash<QString, Relationship> rels;
    ReadWhole(package, RelsPartOf(sourcePart), [&](XmlPart &part) {
        if (!IsStart(part, "Relationship"))
            return;
        const auto a = part.Xml().attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            return;
        rels.insert(a.value(QLatin1String("Id")).toString(),
                    {a.value(QLatin1String("Type")).toString(),
                     ResolvePart(sourcePart, a.value(QLatin1String("Target")).toString())});
    });
    return rels;
}

// At the start of a shared string or an inline string: its text runs,
// without the phonetic guides.
QString ReadRichText(XmlPart &part)
{
    const int depth = part.Depth();
    QString text;
    while (part.NextStart(depth)) {
        if (IsStart(part, "rPh"))
            part.Skip();
        else if (IsStart(part, "t"))
            part.AppendText(text);
    }
    return DecodeEscapes(text);
}

// "B3" into row 3, column 2; false when it is no cell reference.
bool ParseReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128 && c <= kMaxColumns) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || c > kMaxColumns)
        return false;
    row = r;
    column = int(c);
    return true;
}

// A part that is read through more than once: opened at the first reading,
// back to its beginning at the next.
void OpenOrRestart(std::unique_ptr<XmlPart> &part, const QByteArray &package, const QString &name)
{
    if (part) {
        part->Restart();
        return;
    }
    part = XmlPart::Open(package, name, XmlPart::Kind::Content);
    if (!part)
        Damaged();
}

// A cell's value from its type and its v element; not for shared strings.
TCellValue MakeValue(const QString &type, const QString &v, const QString &inlineText, bool system1904)
{
    if (type == QLatin1String("inlineStr"))
        return TCellValue::Text(inlineText);
    if (v.isNull())
        return TCellValue(); // no value, e.g. a formula never calculated
    if (type == QLatin1String("str"))
        return TCellValue::Text(DecodeEscapes(v));
    if (type == QLatin1String("b"))
        return TCellValue::Boolean(v.trimmed() == QLatin1String("1") || v.trimmed() == QLatin1String("true"));
    if (type == QLatin1String("e"))
        return TCellValue::Error(v.trimmed());
    if (type == QLatin1String("d")) {
        const QString iso = v.trimmed();
        QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!when.isValid())
            when = QDateTime(QDate::fromString(iso, Qt::ISODate), QTime(0, 0));
        if (!when.isValid())
            Damaged();
        const double day = DateSerial(when.date(), system1904);
        return TCellValue::Number(day + when.time().msecsSinceStartOfDay() / 86400000.0);
    }
    if (!type.isEmpty() && type != QLatin1String("n"))
        Damaged();
    bool ok = false;
    const double number = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        Damaged();
    return TCellValue::Number(number);
}

// The shared string table, read on to the string asked for; from the start
// again for one before the last read.
class SharedStrings {
public:
    // An empty name: the workbook has no table.
    SharedStrings(const QByteArray &package, const QString &name) : m_package(package), m_name(name) {}

    QString At(qint64 index)
    {
        if (const auto cached = m_cache.constFind(index); cached != m_cache.constEnd())
            return *cached;
        if (m_name.isEmpty() || index < 0)
            Damaged();
        if (!m_part || index < m_next || m_broken) {
            OpenOrRestart(m_part, m_package, m_name);
            m_next = 0;
        }
        m_broken = true; // until the string is found
        for (;;) {
            if (m_part->Next() == QXmlStreamReader::EndDocument)
                Damaged(); // no such string
            if (m_part->Depth() != 2 || !IsStart(*m_part, "si"))
                continue;
            if (m_next++ < index) {
                m_part->Skip();
                continue;
            }
            const QString text = ReadRichText(*m_part);
            if (m_cache.size() >= kCachedStrings)
                m_cache.clear();
            m_cache.insert(index, text);
            m_broken = false;
            return text;
        }
    }

private:
    static constexpr qsizetype kCachedStrings = 256;

    QByteArray m_package;
    QString m_name;
    std::unique_ptr<XmlPart> m_part; // opened at the first string asked for
    qint64 m_next = 0;               // the index of the string the part gives next
    bool m_broken = false;           // a failure left the part somewhere
    QHash<qint64, QString> m_cache;
};

// A worksheet's cells, read on row by row to the row asked for; from the
// start again for a row before the last one read. Rows come in ascending
// order, as the format wants; the cells of a row are read (and found sound or
// damaged) when that row is asked for. The last row read is kept.
class WorksheetCells : public CellSource {
public:
    WorksheetCells(const QByteArray &package, const QString &name, std::shared_ptr<SharedStrings> strings,
                   bool system1904)
        : m_package(package), m_name(name), m_strings(std::move(strings)), m_system1904(system1904)
    {
    }

    TCellValue Cell(int row, int column) override
    {
        if (!m_part || m_broken)
            Rewind();
        const bool kept = row == m_kept && (!m_partial || m_cells.contains(column));
        if (!kept && (row < m_emptyFrom || row > m_emptyTo)) {
            if (row <= m_done)
                Rewind();
            ReadOn(row, column);
        }
        if (row != m_kept)
            return TCellValue();
        const auto cell = m_cells.constFind(column);
        if (cell == m_cells.constEnd())
            return TCellValue();
        return cell->shared >= 0 ? TCellValue::Text(m_strings->At(cell->shared)) : cell->value;
    }

private:
    struct KeptCell {
        TCellValue value;
        qint64 shared = -1; // index into the shared strings
    };

    // A row kept holds texts of up to this many characters in all.
    static constexpr qsizetype kKeptChars = 1 << 20;

    void Rewind()
    {
        OpenOrRestart(m_part, m_package, m_name);
        m_done = 0;
        m_next = 0;
        m_emptyFrom = 1;
        m_emptyTo = 0;
        m_kept = 0;
        m_cells.clear();
        m_partial = false;
        m_sheetData = false;
        m_broken = false;
    }

    // The number of the next row that starts; 0 at the sheet's end.
    int NextRow()
    {
        for (;;) {
            const QXmlStreamReader::TokenType type = m_part->Next();
            if (type == QXmlStreamReader::EndDocument)
                return 0;
            const int depth = m_part->Depth();
            if (depth == 2 && (type == QXmlStreamReader::StartElement || type == QXmlStreamReader::EndElement)
                && m_part->Xml().name() == QLatin1String("sheetData")) {
                m_sheetData = type == QXmlStreamReader::StartElement;
                continue;
            }
            if (depth != 3 || !m_sheetData || !IsStart(*m_part, "row"))
                continue;
            bool ok = false;
            const int number = m_part->Xml().attributes().value(QLatin1String("r")).toInt(&ok);
            const int row = ok ? number : m_done + 1;
            if (row <= m_done || row > kMaxRows)
                Damaged();
            return row;
        }
    }

    // Reads on to the first row at or after `row`; keeps it when it is that row.
    void ReadOn(int row, int column)
    {
        m_broken = true; // until the reading ends where it should
        for (;;) {
            int found = m_next;
            m_next = 0;
            if (!found)
                found = NextRow();
            if (!found) {
                m_emptyFrom = m_done + 1;
                m_emptyTo = kMaxRows;
                break;
            }
            if (found < row) {
                m_part->Skip();
                m_done = found;
                continue;
            }
            m_emptyFrom = m_done + 1;
            m_emptyTo = found - 1;
            if (found > row) {
                m_next = found; // its cells are read when it is asked for
                break;
            }
            KeepRow(found, column);
            m_kept = m_done = found;
            break;
        }
        m_broken = false;
    }

    // At a row's start: reads its cells, keeping `wanted` whatever their size.
    void KeepRow(int row, int wanted)
    {
        m_cells.clear();
        m_partial = false;
        qsizetype chars = 0;
        int column = 0;
        while (m_part->NextStart(3)) {
            if (!IsStart(*m_part, "c")) {
                m_part->Skip();
                continue;
            }
            const auto a = m_part->Xml().attributes();
            const QString kind = a.value(QLatin1String("t")).toString();
            const QStringView ref = a.value(QLatin1String("r"));
            if (ref.isEmpty()) {
                ++column;
            } else {
                int refRow = 0;
                if (!ParseReference(ref, refRow, column) || refRow != row)
                    Damaged();
            }
            if (column < 1 || column > kMaxColumns)
                Damaged();

            QString v;
            QString inlineText;
            while (m_part->NextStart(4)) {
                if (IsStart(*m_part, "v")) {
                    v.clear();
                    m_part->AppendText(v);
                } else if (IsStart(*m_part, "is")) {
                    inlineText = ReadRichText(*m_part);
                } else {
                    m_part->Skip();
                }
            }
            KeptCell cell;
            if (kind == QLatin1String("s")) {
                if (v.isNull())
                    continue; // no value
                bool ok = false;
                cell.shared = v.trimmed().toLongLong(&ok);
                if (!ok || cell.shared < 0)
                    Damaged();
            } else {
                cell.value = MakeValue(kind, v, inlineText, m_system1904);
                if (cell.value.IsEmpty())
                    continue;
            }
            const qsizetype size = cell.value.AsText().size();
            if (column != wanted && chars + size > kKeptChars) {
                m_partial = true;
                m_cells.remove(column);
                continue;
            }
            chars += size;
            m_cells.insert(column, cell);
        }
    }

    QByteArray m_package;
    QString m_name;
    std::unique_ptr<XmlPart> m_part; // opened at the first cell asked for
    std::shared_ptr<SharedStrings> m_strings;
    bool m_system1904;

    int m_done = 0;         // the number of the last row read through
    int m_next = 0;         // a row whose start is read and its cells not; 0 for none
    int m_emptyFrom = 1;    // rows known to have no cells
    int m_emptyTo = 0;
    int m_kept = 0;         // the row in m_cells; 0 for none
    QHash<int, KeptCell> m_cells;
    bool m_partial = false; // m_cells left out cells of the kept row
    bool m_sheetData = false;
    bool m_broken = false;  // a failure left the part somewhere
};

} // namespace

void ReadXlsx(const QByteArray &file, WorkbookData &out)
{
    const PartSizes parts = ReadPartSizes(file);

    // The package's main part must be a workbook.
    QString workbookPart;
    for (const Relationship &rel : ReadRelationships(file, QString())) {
        if (HasSuffix(rel.type, "/officeDocument"))
            workbookPart = rel.target;
    }
    if (workbookPart.isEmpty())
        throw ReadFailure{Problem::NotWorkbook};
    // The binary variant of the package keeps its parts as BIFF12 records.
    if (workbookPart.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        throw ReadFailure{Problem::Unsupported};

    struct SheetEntry {
        QString name;
        QString relId;
    };
    QList<SheetEntry> entries;
    bool system1904 = false;
    bool isWorkbook = false;
    const bool found = ReadWhole(file, workbookPart, [&](XmlPart &part) {
        if (part.Depth() == 1) {
            isWorkbook = IsStart(part, "workbook");
            return;
        }
        if (!isWorkbook)
            return;
        const auto a = part.Xml().attributes();
        if (IsStart(part, "workbookPr")) {
            const auto d = a.value(QLatin1String("date1904"));
            system1904 = d == QLatin1String("1") || d == QLatin1String("true");
        } else if (IsStart(part, "sheet")) {
            QString relId;
            for (const QXmlStreamAttribute &attr : a) {
                if (attr.name() == QLatin1String("id") && attr.namespaceUri().endsWith(QLatin1String("relationships")))
                    relId = attr.value().toString();
            }
            entries.append({a.value(QLatin1String("name")).toString(), relId});
        }
    });
    if (!found || !isWorkbook)
        throw ReadFailure{Problem::NotWorkbook};

    const QHash<QString, Relationship> rels = ReadRelationships(file, workbookPart);

    // The parts that are read later are there and within the bounds now.
    auto checkPart = [&](const QString &name) {
        const auto size = parts.constFind(name.toLower());
        if (size == parts.constEnd())
            Damaged();
        XmlPart::CheckSize(size->first, size->second, XmlPart::Kind::Content);
    };
    QString stringTable;
    for (const Relationship &rel : rels) {
        if (HasSuffix(rel.type, "/sharedStrings")) {
            checkPart(rel.target);
            stringTable = rel.target;
        }
    }
    const auto strings = std::make_shared<SharedStrings>(file, stringTable);

    for (const SheetEntry &entry : entries) {
        const auto rel = rels.constFind(entry.relId);
        if (rel == rels.constEnd())
            Damaged();
        SheetData sheet;
        sheet.name = entry.name;
        sheet.maxRows = kMaxRows;
        sheet.maxColumns = kMaxColumns;
        sheet.isWorksheet = HasSuffix(rel->type, "/worksheet");
        if (sheet.isWorksheet) {
            checkPart(rel->target);
            sheet.source = std::make_shared<WorksheetCells>(file, rel->target, strings, system1904);
        }
        out.sheets.append(std::move(sheet));
    }
}

} // namespace platform::spreadsheet::detail
