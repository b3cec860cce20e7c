// Office Open XML workbooks (.xlsx, .xlsm): a zip of XML parts found through
// their relationships.

#include "platform/spreadsheet/workbookfile.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cmath>

namespace platform::spreadsheet::detail {

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

[[noreturn]] void Damaged()
{
    throw ReadFailure{Problem::Damaged};
}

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

// One part of the package, read as XML by a handler. A part that is missing
// returns false; a part that is not well-formed or fails its checksum is damaged.
class Package {
public:
    explicit Package(const QString &path) : m_zip(path)
    {
        if (!m_zip.open(QuaZip::mdUnzip))
            Damaged();
    }

    template<typename Handler>
    bool ReadPart(const QString &name, Handler handler)
    {
        if (!m_zip.setCurrentFile(name, QuaZip::csInsensitive))
            return false;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            Damaged();
        QXmlStreamReader xml(&file);
        handler(xml);
        if (xml.hasError())
            Damaged();
        file.close();
        if (file.getZipError() != UNZ_OK)
            Damaged();
        return true;
    }

private:
    QuaZip m_zip;
};

QHash<QString, Relationship> ReadRelationships(Package &package, const QString &sourcePart)
{
    QHash<QString, Relationship> rels;
    package.ReadPart(RelsPartOf(sourcePart), [&](QXmlStreamReader &xml) {
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
                continue;
            const auto a = xml.attributes();
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(),
                         ResolvePart(sourcePart, a.value(QLatin1String("Target")).toString())});
        }
    });
    return rels;
}

// The text of a shared string or an inline string: its text runs, without
// the phonetic guides.
QString ReadRichText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t")) {
                const QString run = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (phonetic == 0)
                    text += run;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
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

TCellValue MakeValue(const QString &type, const QString &v, const QString &inlineText,
                     const QStringList &sharedStrings, bool system1904)
{
    if (type == QLatin1String("inlineStr"))
        return TCellValue::Text(inlineText);
    if (v.isNull())
        return TCellValue(); // no value, e.g. a formula never calculated
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = v.toInt(&ok);
        if (!ok || index < 0 || index >= sharedStrings.size())
            Damaged();
        return TCellValue::Text(sharedStrings.at(index));
    }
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

void ReadSheetCells(QXmlStreamReader &xml, SheetData &sheet, const QStringList &sharedStrings, bool system1904)
{
    int row = 0;
    int column = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok ? r : row + 1;
            column = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const auto a = xml.attributes();
        const QString type = a.value(QLatin1String("t")).toString();
        const QStringView ref = a.value(QLatin1String("r"));
        if (ref.isEmpty()) {
            ++column;
        } else if (!ParseReference(ref, row, column)) {
            Damaged();
        }
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
            Damaged();

        QString v;
        QString inlineText;
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                break;
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("v"))
                v = xml.readElementText();
            else if (xml.name() == QLatin1String("is"))
                inlineText = ReadRichText(xml);
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError())
            return;
        const TCellValue value = MakeValue(type, v, inlineText, sharedStrings, system1904);
        if (!value.IsEmpty())
            sheet.cells.insert(SheetData::CellKey(row, column), value);
    }
}

} // namespace

void ReadXlsx(const QString &path, WorkbookData &out)
{
    Package package(path);

    // The package's main part must be a workbook.
    QString workbookPart;
    for (const Relationship &rel : ReadRelationships(package, QString())) {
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
    const bool found = package.ReadPart(workbookPart, [&](QXmlStreamReader &xml) {
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("workbook"))
            return;
        isWorkbook = true;
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("workbookPr")) {
                const auto d = a.value(QLatin1String("date1904"));
                system1904 = d == QLatin1String("1") || d == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet")) {
                QString relId;
                for (const QXmlStreamAttribute &attr : a) {
                    if (attr.name() == QLatin1String("id") && attr.namespaceUri().endsWith(QLatin1String("relationships")))
                        relId = attr.value().toString();
                }
                entries.append({a.value(QLatin1String("name")).toString(), relId});
            }
        }
    });
    if (!found || !isWorkbook)
        throw ReadFailure{Problem::NotWorkbook};

    const QHash<QString, Relationship> rels = ReadRelationships(package, workbookPart);

    QStringList sharedStrings;
    for (const Relationship &rel : rels) {
        if (!HasSuffix(rel.type, "/sharedStrings"))
            continue;
        const bool present = package.ReadPart(rel.target, [&](QXmlStreamReader &xml) {
            while (!xml.atEnd() && !xml.hasError()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                    sharedStrings.append(ReadRichText(xml));
            }
        });
        if (!present)
            Damaged();
    }

    for (const SheetEntry &entry : entries) {
        const auto rel = rels.constFind(entry.relId);
        if (rel == rels.constEnd())
            Damaged();
        SheetData sheet;
        sheet.name = entry.name;
        sheet.maxRows = kMaxRows;
        sheet.maxColumns = kMaxColumns;
        sheet.isWorksheet = HasSuffix(rel->type, "/worksheet");
        if (sheet.isWorksheet
            && !package.ReadPart(rel->target, [&](QXmlStreamReader &xml) {
                   ReadSheetCells(xml, sheet, sharedStrings, system1904);
               }))
            Damaged();
        out.sheets.append(std::move(sheet));
    }
}

} // namespace platform::spreadsheet::detail
