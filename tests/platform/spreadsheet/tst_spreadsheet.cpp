/*
 * Tests the spreadsheet reading layer through its wrappers. A TExcelApplication is connected and
 * opens a workbook by file name; TExcelWorkbook::Worksheets(n) hands out the nth worksheet, and
 * TExcelWorksheet reads cells as text or as TCellValue. Workbooks come from three sources:
 * XlsxFixture writing through libxlsxwriter, zip packages put together here part by part with
 * QuaZip, and committed .xls files under SPREADSHEET_FIXTURES, some of them patched byte by byte.
 * Failures arrive as ESpreadsheetError with German messages, most of them naming the file, and
 * ErrorOf turns them into text to compare. Number formatting, cell names and the checks of binary
 * record streams are tested directly as well, under a German default locale, so expected numbers
 * use a decimal comma.
 */
#include "platform/spreadsheet/biffrecords.h"
#include "platform/spreadsheet/excel.h"
#include "platform/spreadsheet/workbookfile.h"
#include "xlsxfixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::spreadsheet;

namespace {

// Folder of the committed fixtures, given by the build as SPREADSHEET_FIXTURES.
const QString kFixtures = QStringLiteral(SPREADSHEET_FIXTURES);

// Writes a package of hand-made parts, for what libxlsxwriter does not write.
bool WritePackage(const QString &path, const QMap<QString, QByteArray> &parts)
{
    // Parts are stored in QMap order, sorted by name. Returns false at the first part that cannot
    // be opened or fully written.
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(it.key())) || file.write(it.value()) != it.value().size())
            return false;
        file.close();
    }
    zip.close();
    // Closing writes the central directory, so its error is checked only after close.
    return zip.getZipError() == UNZ_OK;
}

// Root relationships that name xl/workbook.xml as the package's main document.
const QByteArray kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\""
    " Target=\"xl/workbook.xml\"/></Relationships>";

// One worksheet named "Blatt" under rId1. system1904 sets date1904 in workbookPr; otherwise the
// element stays empty and the 1900 system applies.
QByteArray WorkbookXml(bool system1904)
{
    return QByteArray("<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">")
        + (system1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>")
        + "<sheets><sheet name=\"Blatt\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// The worksheet target is absolute from the package root and the shared-strings target is relative
// to xl/, so both kinds of target get resolved. "strings.xml" resolves to xl/strings.xml, where
// Package stores it.
const QByteArray kWorkbookRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""
    " Target=\"/xl/worksheets/blatt.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\""
    " Target=\"strings.xml\"/></Relationships>";

// rows go in unchecked, so tests can put malformed XML inside sheetData.
QByteArray SheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>"
        + rows + "</sheetData></worksheet>";
}

QByteArray StringsXml(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + items
        + "</sst>";
}

// The five parts of a minimal workbook. Tests change one of them by key before writing, for
// example removing the sheet part or redirecting a relationship.
QMap<QString, QByteArray> Package(const QByteArray &rows, const QByteArray &strings = QByteArray(),
                                  bool system1904 = false)
{
    return {{"_rels/.rels", kRootRels},
            {"xl/workbook.xml", WorkbookXml(system1904)},
            {"xl/_rels/workbook.xml.rels", kWorkbookRels},
            {"xl/worksheets/blatt.xml", SheetXml(rows)},
            {"xl/strings.xml", StringsXml(strings)}};
}

// Opens a workbook the way the spreadsheet window does and connects the
// worksheet wrapper to its first worksheet.
struct OpenSheet {
    TExcelApplication excel;
    TExcelWorkbook workbook;
    TExcelWorksheet sheet;

    // Connect has to come first: without it SetVisible and OpenWorkbook raise "Keine Verbindung",
    // as applicationProperties shows. Worksheets(1) counts worksheets only, so a leading chart
    // sheet is passed over.
    void Open(const QString &fileName)
    {
        excel.Connect();
        excel.SetVisible(0x407, false);
        workbook.ConnectTo(excel.OpenWorkbook(fileName, 0x407));
        sheet.ConnectTo(workbook.Worksheets(1));
        sheet.Activate();
    }

    // Writes a package of hand-made parts and opens it; false when it
    // cannot be written.
    bool OpenPackage(const QString &fileName, const QMap<QString, QByteArray> &parts)
    {
        // Nothing is opened when the package cannot be written.
        if (!WritePackage(fileName, parts))
            return false;
        Open(fileName);
        return true;
    }
};

// The message of the error an action raises; empty when it raises none.
QString ErrorOf(const std::function<void()> &action)
{
    // Only ESpreadsheetError is caught. An empty result means no error was raised.
    try {
        action();
    } catch (const ESpreadsheetError &e) {
        return e.Message();
    }
    return QString();
}

QByteArray ReadAll(const QString &path)
{
    // An unreadable file gives an empty array, just like an empty file; callers that need content
    // check the size.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The package with the unpacked size its central directory names for a part
// set to `size`, as a crafted file may claim.
QByteArray WithNamedSize(QByteArray zip, const QByteArray &part, quint32 size)
{
    // Walks the central directory headers by their signature, searching on from four bytes past
    // each match. In the zip format the name length is at offset 28, the name at 46 and the
    // uncompressed size at 24; only this central copy of the size is changed. Returns an empty
    // array when no entry has the name.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const quint16 nameLength = qFromLittleEndian<quint16>(zip.constData() + at + 28);
        if (zip.mid(at + 46, nameLength) == part) {
            qToLittleEndian<quint32>(size, zip.data() + at + 24);
            return zip;
        }
    }
    return QByteArray();
}

// A full-height sheet as spreadsheet programs write it: rows 1 to 1048576,
// each "Kontakt <row % 1000>" (a shared string) in A and 4951100000 + row in C.
bool WriteTallWorkbook(const QString &path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    // Each part is deflated at level 1; false when opening, writing or closing the part fails.
    auto part = [&zip](const QString &name, const std::function<bool(QuaZipFile &)> &write) {
        QuaZipFile file(&zip);
        // The fastest packing keeps the test short; what is read is the same.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 1) || !write(file))
            return false;
        file.close();
        return file.getZipError() == UNZ_OK;
    };
    // Wraps a fixed byte array as a writer that succeeds only when all of it was written.
    auto whole = [](const QByteArray &bytes) {
        return [bytes](QuaZipFile &file) { return file.write(bytes) == bytes.size(); };
    };
    // 1000 shared strings, "Kontakt 0" to "Kontakt 999". Cell A of row r takes index r % 1000, so
    // row 1048576 shows "Kontakt 576".
    QByteArray strings;
    for (int i = 0; i < 1000; ++i)
        strings += "<si><t>Kontakt " + QByteArray::number(i) + "</t></si>";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                            "<dimension ref=\"A1:C1048576\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                            "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    auto sheet = [&head](QuaZipFile &file) {
        if (file.write(head) != head.size())
            return false;
        QByteArray rows;
        // Column C holds 4951100000 + row, which is beyond int, hence the long long: row 1000
        // gives 4951101000 and row 1048576 gives 4952148576.
        for (int row = 1; row <= 1048576; ++row) {
            const QByteArray r = QByteArray::number(row);
            rows += "<row r=\"" + r + "\" spans=\"1:3\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(row % 1000)
                  + "</v></c><c r=\"C" + r + "\"><v>" + QByteArray::number(4951100000ll + row) + "</v></c></row>";
            // The buffer is written out whenever it passes 1 MiB and at the last row, so memory
            // stays near 1 MiB instead of the whole sheet.
            if (rows.size() > (1 << 20) || row == 1048576) {
                if (file.write(rows) != rows.size())
                    return false;
                rows.clear();
            }
        }
        const QByteArray tail = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                                "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        return file.write(tail) == tail.size();
    };
    // The parts of every hand-made package, the sheet written in pieces.
    const QMap<QString, QByteArray> parts = Package(QByteArray(), strings);
    bool written = true;
    // Stops at the first part that fails; the zip is closed either way.
    for (auto it = parts.begin(); written && it != parts.end(); ++it) {
        if (it.key() == QLatin1String("xl/worksheets/blatt.xml"))
            written = part(it.key(), sheet);
        else
            written = part(it.key(), whole(it.value()));
    }
    zip.close();
    return written && zip.getZipError() == UNZ_OK;
}

QString TooLarge(const char *bound)
{
    // The %1 stays in the text, so the test's message.arg(file) later fills in the file name.
    return QString("Die Arbeitsmappe „%1“ ist zu groß und kann nicht gelesen werden: ") + QString::fromUtf8(bound) + ".";
}

// A record of a binary workbook stream.
QByteArray BiffRecord(quint16 type, const QByteArray &data)
{
    // The record header is the 16-bit type and then the 16-bit data length, both little-endian,
    // followed by the data.
    QByteArray r(4, '\0');
    qToLittleEndian<quint16>(type, r.data());
    qToLittleEndian<quint16>(quint16(data.size()), r.data() + 2);
    return r + data;
}

QByteArray Le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(value, bytes.data());
    return bytes;
}

QByteArray Le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// The committed .xls with the links of its container changed as a crafted
// file has them: 512-byte sectors after the header, one FAT sector.
class CraftedXls {
public:
    // Holds its own copy of the bytes; Set returns *this so that changes can be chained.
    explicit CraftedXls(QByteArray bytes) : bytes(std::move(bytes)) {}

    quint32 Get(qsizetype at) const { return qFromLittleEndian<quint32>(bytes.constData() + at); }
    CraftedXls &Set(qsizetype at, quint32 value)
    {
        qToLittleEndian<quint32>(value, bytes.data() + at);
        return *this;
    }
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
    static qsizetype Sector(quint32 index) { return 512 + 512 * qsizetype(index); }
    // The directory entry of that name, in the directory's first sector.
    qsizetype Entry(const char16_t *name) const
    {
        // The name as UTF-16 bytes without a terminator, searched from the sector whose number is
        // stored at 0x30; returns -1 when it is not found.
        const QByteArray utf16(reinterpret_cast<const char *>(name), 2 * std::char_traits<char16_t>::length(name));
        return bytes.indexOf(utf16, Sector(Get(0x30)));
    }
    // The chain from `start` in the table at sector `table` comes back to
    // `start` at its second link (at its first when it has one link only).
    CraftedXls &LoopChain(quint32 table, quint32 start)
    {
        // For example, in a chain 5 → 9 → … the entry of 9 is set to 5, which gives 5 → 9 → 5. A
        // chain of one link gets its own entry set to start.
        const quint32 next = Get(Sector(table) + 4 * start);
        return Set(Sector(table) + 4 * (next == 0xFFFFFFFE ? start : next), start);
    }
    // The header counts 110 FAT sectors, so the list goes on past the header
    // in a DIFAT sector; that one lists sector 0 once more and names itself
    // as the next.
    CraftedXls &LoopFatList()
    {
        bytes += QByteArray(512 * 110, '\0'); // room for the sectors the count claims
        // With the file a whole number of sectors long, size / 512 − 1 is the index of the next
        // appended sector: a header plus 120 sectors is 121 × 512 bytes, which gives 120.
        const quint32 difat = quint32(bytes.size() / 512 - 1);
        // The new sector's first entry is 0 and the rest are 0xFF. Set then writes difat into its
        // last four bytes, and the header fields at 0x44 and 0x48 get difat and 1.
        bytes += QByteArray(4, '\0') + QByteArray(508, '\xFF');
        return Set(bytes.size() - 4, difat).Set(0x2C, 110).Set(0x44, difat).Set(0x48, 1);
    }

    QByteArray bytes;
};

} // namespace

class TestSpreadsheet : public QObject {
    Q_OBJECT
private:
    // Every file the tests make goes here and is removed along with it.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // A chart sheet in front of the worksheet "Kontakte", and a second worksheet.
    QString contactsXlsx(bool inlineStrings)
    {
        // The two variants get different names, so both can exist side by side.
        const QString file = path(inlineStrings ? "kontakte-inline.xlsx" : "kontakte.xlsx");
        const auto fixture = spreadsheetfixture::XlsxFixture(inlineStrings)
                                 .ChartSheet("Diagramm", "=Kontakte!$C$3:$C$4")
                                 .Sheet("Kontakte")
                                 .Text(1, 1, "Name").Text(1, 2, "Firma").Text(1, 3, "Telefon")
                                 .Text(2, 1, "Jörg Bäcker").Text(2, 2, "Bäckerei Brötchen & Co. KG")
                                 .Text(2, 3, "+49 (0)511 9876-0")
                                 .Text(3, 1, "Helga Fischer").Number(3, 3, 4951112345678)
                                 .Blank(4, 2).Number(4, 3, 5119876)
                                 .Number(5, 1, 1.5).Boolean(5, 2, true).Date(5, 3, QDate(2024, 3, 15))
                                 .Formula(6, 1, "=2+3", 5).FormulaText(6, 2, "=A2", "Jörg Bäcker")
                                 .Number(6, 3, 1234567890123456.0)
                                 .Text(7, 1, "")
                                 .Sheet("Zweites")
                                 .Text(1, 1, "zweites Blatt");
        QString error;
        const bool written = fixture.Write(file, &error);
        // On failure the path is empty and libxlsxwriter's reason is printed as a warning; callers
        // then fail on the empty name.
        if (!written)
            qWarning("%s", qPrintable(error));
        return written ? file : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Expected texts such as "1,5" rely on this default locale's decimal comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void numbersInTheirGeneralForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("integer") << 5119876.0 << "5119876";
        QTest::newRow("phone with country code") << 4951112345678.0 << "4951112345678";
        QTest::newRow("15 digits") << 123456789012345.0 << "123456789012345";
        // Up to 15 significant digits are shown in full. A 16th digit turns the text scientific,
        // rounded to 15 digits.
        QTest::newRow("16 digits") << 1234567890123456.0 << "1,23456789012346E15";
        QTest::newRow("1E15") << 1e15 << "1E15";
        QTest::newRow("round tens") << 4700.0 << "4700";
        QTest::newRow("fraction") << 1.5 << "1,5";
        // Rounding to 15 digits also removes the binary noise of 0.1 + 0.2.
        QTest::newRow("binary noise") << 0.1 + 0.2 << "0,3";
        QTest::newRow("negative") << -42.25 << "-42,25";
        // 0.0001 still reads in fixed form, while 0.00001 is already in exponent form; exponents
        // carry no plus sign and no leading zeros.
        QTest::newRow("small fixed") << 0.0001 << "0,0001";
        QTest::newRow("small scientific") << 0.00001 << "1E-5";
        QTest::newRow("tiny") << 1.5e-10 << "1,5E-10";
        QTest::newRow("large") << 1e20 << "1E20";
        // Rounding to 15 digits carries over into 1E15.
        QTest::newRow("rounds up a digit") << 999999999999999.9 << "1E15";
        QTest::newRow("date serial") << 45366.0 << "45366";
        QTest::newRow("date and time") << 45366.5 << "45366,5";
    }
    void numbersInTheirGeneralForm()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(GeneralNumberText(value, ","), text);
        // The cell value has to format exactly as the free function does with the same separator.
        QCOMPARE(TCellValue::Number(value).ToString(","), text);
    }

    void valuesAsText()
    {
        QCOMPARE(TCellValue().ToString(), QString());
        QCOMPARE(TCellValue::Text(" +49 (0)511 ").ToString(), QString(" +49 (0)511 "));
        // Booleans read "True" and "False" whatever the locale is.
        QCOMPARE(TCellValue::Boolean(true).ToString(), QString("True"));
        QCOMPARE(TCellValue::Boolean(false).ToString(), QString("False"));
        QCOMPARE(TCellValue::Number(1.5).ToString(), QString("1,5")); // the user's locale
        QCOMPARE(TCellValue::Number(1.5).ToString("."), QString("1.5"));
        QCOMPARE(ErrorOf([] { TCellValue::Error("#DIV/0!").ToString(); }),
                 QString("Der Zellwert #DIV/0! ist ein Fehlerwert und lässt sich nicht als Text lesen."));
        // Columns count in base 26 with A as 1: 27 is AA and 16384 is XFD.
        QCOMPARE(CellName(1, 1), QString("A1"));
        QCOMPARE(CellName(7, 26), QString("Z7"));
        QCOMPARE(CellName(2, 27), QString("AA2"));
        QCOMPARE(CellName(1048576, 16384), QString("XFD1048576"));
    }

    void readsXlsxFirstWorksheetPastAChartSheet_data()
    {
        QTest::addColumn<bool>("inlineStrings");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    void readsXlsxFirstWorksheetPastAChartSheet()
    {
        QFETCH(bool, inlineStrings);
        const QString file = contactsXlsx(inlineStrings);
        QVERIFY2(!file.isEmpty(), "libxlsxwriter could not write the fixture");
        if (inlineStrings)
            QVERIFY(ReadAll(file).size() > 0);

        OpenSheet open;
        open.Open(file);
        // The chart sheet "Diagramm" comes first in the workbook, yet the connected sheet is the
        // worksheet after it.
        QCOMPARE(open.sheet.Name(), QString("Kontakte"));
        QCOMPARE(open.workbook.FullName(), file);

        const struct {
            int row, column;
            const char *text;
        } cells[] = {
            {1, 1, "Name"},
            {2, 1, "Jörg Bäcker"},
            {2, 2, "Bäckerei Brötchen & Co. KG"},
            {2, 3, "+49 (0)511 9876-0"},
            {3, 3, "4951112345678"},     // a phone number stored as a number stays all digits
            {4, 3, "5119876"},
            {4, 2, ""},                  // formatted but blank
            {3, 2, ""},                  // never written
            {5, 1, "1,5"},
            {5, 2, "True"},
            {5, 3, "45366"},             // a date gives its serial number
            {6, 1, "5"},                 // formulas give their cached value
            {6, 2, "Jörg Bäcker"},
            {6, 3, "1,23456789012346E15"},
            {7, 1, ""},
            {1000, 200, ""},             // beyond the used part of the sheet
            {1048576, 16384, ""},
        };
        for (const auto &cell : cells)
            QCOMPARE(open.sheet.CellText(cell.row, cell.column), QString::fromUtf8(cell.text));
        // CellValue keeps the type that CellText flattens: a number, a Boolean, and an empty value
        // for a cell that was never written.
        QCOMPARE(open.sheet.CellValue(3, 3), TCellValue::Number(4951112345678));
        QCOMPARE(open.sheet.CellValue(5, 2), TCellValue::Boolean(true));
        QCOMPARE(open.sheet.CellValue(3, 2), TCellValue());

        // Worksheets are counted without the chart sheet.
        TExcelWorksheet second;
        second.ConnectTo(open.workbook.Worksheets(2));
        QCOMPARE(second.Name(), QString("Zweites"));
        QCOMPARE(second.CellText(1, 1), QString("zweites Blatt"));
        // Only two worksheets exist, so asking for a third raises.
        QVERIFY(ErrorOf([&] { open.workbook.Worksheets(3); }).contains("hat kein 3. Tabellenblatt"));
    }

    void cellsBeyondTheSheetRaise_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("message");
        // The xlsx sheet spans 1048576 rows by 16384 columns and the committed .xls 65536 by 256;
        // zero lies outside too, and the message names the sheet and its range.
        const QString xls = kFixtures + "/kontakte.xls";
        QTest::newRow("xlsx column 32000") << "xlsx" << 1 << 32000
                                           << "Spalte 32000 liegt außerhalb des Tabellenblatts „Kontakte“ (Spalten 1 bis 16384).";
        QTest::newRow("xlsx row 0") << "xlsx" << 0 << 1
                                    << "Zeile 0 liegt außerhalb des Tabellenblatts „Kontakte“ (Zeilen 1 bis 1048576).";
        QTest::newRow("xlsx column 0") << "xlsx" << 1 << 0
                                       << "Spalte 0 liegt außerhalb des Tabellenblatts „Kontakte“ (Spalten 1 bis 16384).";
        QTest::newRow("xls column 257") << xls << 1 << 257
                                        << "Spalte 257 liegt außerhalb des Tabellenblatts „kontakte“ (Spalten 1 bis 256).";
        QTest::newRow("xls row 65537") << xls << 65537 << 1
                                       << "Zeile 65537 liegt außerhalb des Tabellenblatts „kontakte“ (Zeilen 1 bis 65536).";
    }
    void cellsBeyondTheSheetRaise()
    {
        QFETCH(QString, file);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, message);
        if (file == "xlsx")
            file = contactsXlsx(false);
        OpenSheet open;
        open.Open(file);
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(row, column); }), message);
        // An out-of-range read leaves the sheet usable.
        QCOMPARE(open.sheet.CellText(1, 1), QString("Name")); // still usable
    }

    void readsXlsMadeByAnotherProgram()
    {
        OpenSheet open;
        open.Open(kFixtures + "/kontakte.xls");
        // The sheet "Diagramm" in front is a chart sheet.
        QCOMPARE(open.sheet.Name(), QString("kontakte"));
        // Apart from the chart sheet, this file has one worksheet only.
        QVERIFY(ErrorOf([&] { open.workbook.Worksheets(2); }).contains("hat kein 2. Tabellenblatt"));
        const struct {
            int row, column;
            const char *text;
        } cells[] = {
            {1, 1, "Name"},
            {2, 1, "Sabine Albrecht"},
            {2, 2, "Albrecht Maschinenbau GmbH"},
            {2, 3, "+49 (0)511 4477-12"},
            {3, 1, "Jörg Bäcker"},
            {3, 3, "5119876"},          // "05119876" was taken as a number
            {4, 3, "4951112345678"},
            {4, 4, "45366"},            // 2024-03-15
            {5, 1, "Ännchen Dörfler"},
            {5, 3, "+49 (0)5121 33 44 55"},
            {5, 4, "1,5"},
            {3, 4, "True"},
            // Formulas give their cached results; that program keeps a
            // comparison's result as a number.
            {2, 4, "5"},
            {3, 5, "20"},
            {4, 5, ""},
            {5, 5, "1"},
            {6, 1, ""},
            {65536, 256, ""},
        };
        for (const auto &cell : cells)
            QCOMPARE(open.sheet.CellText(cell.row, cell.column), QString::fromUtf8(cell.text));
        // CellValue returns the error value, while CellText raises and names the cell.
        QCOMPARE(open.sheet.CellValue(2, 5), TCellValue::Error("#DIV/0!"));
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(2, 5); }),
                 QString("Die Zelle E2 enthält den Fehlerwert #DIV/0! und lässt sich nicht als Text lesen."));
    }

    // Formula results and flags of a binary sheet as written by programs
    // that keep text results (which the fixture's maker does not).
    void readsBiffFormulaResults()
    {
        const auto record = BiffRecord;
        // Builds a record of type 0x0006 for a cell counted from 1. The row and column go in
        // zero-based, followed by two zero bytes, the 8-byte result and six zero bytes.
        auto formula = [&](int row, int column, const QByteArray &result) {
            QByteArray data(6, '\0');
            qToLittleEndian<quint16>(quint16(row - 1), data.data());
            qToLittleEndian<quint16>(quint16(column - 1), data.data() + 2);
            return record(0x0006, data + result + QByteArray(6, '\0'));
        };
        // An 8-byte result with a kind in byte 0, a value in byte 2 and 0xFF in the last two
        // bytes. The checks below read kind 0 followed by a 0x0207 record as text, kind 1 with
        // value 1 as true, kind 2 with 0x07 as #DIV/0!, and kind 3 as empty text.
        auto special = [](quint8 kind, quint8 value) {
            QByteArray r(8, '\0');
            r[0] = char(kind);
            r[2] = char(value);
            r[6] = r[7] = '\xFF';
            return r;
        };
        QByteArray number(8, '\0');
        qToLittleEndian<quint64>(0x40FB53E000000000ull, number.data()); // 111934
        // Flag byte 1, then four characters as UTF-16 in 8 bytes. The 0x0207 record announces 11
        // characters, so the remaining 7 come from the following record.
        const QByteArray wide = QByteArray("\x01", 1) + QByteArray(reinterpret_cast<const char *>(u"Ayşe"), 8);

        const QByteArray stream =
            record(0x0809, QByteArray("\x00\x06\x10\x00", 4))
            + formula(1, 1, number)
            + formula(1, 2, special(0, 0)) + record(0x0207, QByteArray("\x0b\x00\x00J\xf6rg B\xe4" "cker", 14))
            + formula(1, 3, special(0, 0)) + record(0x0207, QByteArray("\x0b\x00", 2) + wide)
            + record(0x003C, QByteArray("\x00 \xd6zt\xfcrk", 8)) // goes on in 8-bit characters
            + formula(1, 4, special(1, 1))
            + formula(1, 5, special(2, 0x07))
            + formula(1, 6, special(3, 0))
            + record(0x0205, QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8)) // A2: FALSE
            + record(0x0205, QByteArray("\x01\x00\x01\x00\x00\x00\x2a\x01", 8)) // B2: #N/A
            + record(0x000A, QByteArray());
        using platform::spreadsheet::detail::SheetData;
        const auto cells = platform::spreadsheet::detail::BiffFormulaAndFlagCells(stream, 0);
        QCOMPARE(cells.value(SheetData::CellKey(1, 1)), TCellValue::Number(111934));
        QCOMPARE(cells.value(SheetData::CellKey(1, 2)), TCellValue::Text("Jörg Bäcker"));
        QCOMPARE(cells.value(SheetData::CellKey(1, 3)), TCellValue::Text("Ayşe Öztürk"));
        QCOMPARE(cells.value(SheetData::CellKey(1, 4)), TCellValue::Boolean(true));
        QCOMPARE(cells.value(SheetData::CellKey(1, 5)), TCellValue::Error("#DIV/0!"));
        QCOMPARE(cells.value(SheetData::CellKey(1, 6)), TCellValue::Text(QString()));
        // The two 0x0205 records give a Boolean and an error directly, with no formula involved.
        QCOMPARE(cells.value(SheetData::CellKey(2, 1)), TCellValue::Boolean(false));
        QCOMPARE(cells.value(SheetData::CellKey(2, 2)), TCellValue::Error("#N/A"));

        // Records cut short end the reading without reading past the stream.
        for (qsizetype size = 0; size < stream.size(); ++size)
            platform::spreadsheet::detail::BiffFormulaAndFlagCells(stream.left(size), 0);
        // With 4000 as the second argument, nothing is returned for this stream.
        QVERIFY(platform::spreadsheet::detail::BiffFormulaAndFlagCells(stream, 4000).isEmpty());
    }

    // What FreeXL would read past a record or overflow on never reaches it.
    void recordsFreeXlMustNotRead_data()
    {
        using platform::spreadsheet::detail::BiffCheck;
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<BiffCheck>("check");
        const QByteArray bof = BiffRecord(0x0809, QByteArray("\x00\x06\x10\x00", 4) + QByteArray(12, '\0'));
        const QByteArray eof = BiffRecord(0x000A, QByteArray());
        // The row count is 32 bits and the column count 16 bits, with zero fields around them;
        // 65536 by 256 is a full sheet.
        auto dimensions = [](quint32 rows, quint16 columns) {
            return BiffRecord(0x0200, Le32(0) + Le32(rows) + Le16(0) + Le16(columns) + Le16(0));
        };
        // Shared strings: "Name" and "Telefon", the second cut after "Tel" and
        // going on in 8-bit characters in a CONTINUE record.
        auto sst = [](quint16 secondLength, const QByteArray &more) {
            // Declares two strings. The second claims secondLength characters, gives "Tel" here
            // and the rest in the 0x003C record more, whose first byte chooses 8-bit (0) or 16-bit
            // (1) characters. With 7 characters, "efon" completes it.
            return BiffRecord(0x00FC, Le32(2) + Le32(2) + Le16(4) + QByteArray(1, '\0') + "Name" + Le16(secondLength)
                                          + QByteArray(1, '\0') + "Tel")
                + BiffRecord(0x003C, more);
        };
        auto format = [](quint16 length) {
            // The format's length field: 4 matches "0.00", and anything more reads past the
            // record.
            return BiffRecord(0x041E, Le16(0xA4) + Le16(length) + QByteArray(1, '\0') + "0.00");
        };
        QTest::newRow("sound") << bof + dimensions(65536, 256) + format(4) + sst(7, QByteArray("\x00" "efon", 5)) + eof
                               << BiffCheck::Sound;
        // The 0x002F record makes the stream Encrypted, even though a size beyond every limit
        // follows it.
        QTest::newRow("password") << bof + BiffRecord(0x002F, QByteArray(6, '\0')) + dimensions(0xFFFFFFFF, 0xFFFF)
                                  << BiffCheck::Encrypted;
        QTest::newRow("rows beyond the sheet") << bof + dimensions(65537, 256) + eof << BiffCheck::OutOfLimits;
        QTest::newRow("columns beyond the sheet") << bof + dimensions(100, 257) + eof << BiffCheck::OutOfLimits;
        // A full sheet plus one more cell is too much, while two half sheets pass: the limit
        // counts cells over all sheets together.
        QTest::newRow("two full sheets") << bof + dimensions(65536, 256) + eof + bof + dimensions(1, 1) + eof
                                         << BiffCheck::OutOfLimits;
        QTest::newRow("sheets within one full sheet's cells")
            << bof + dimensions(32768, 256) + eof + bof + dimensions(32768, 256) + eof << BiffCheck::Sound;
        QTest::newRow("second size record in a sheet")
            << bof + dimensions(10, 3) + dimensions(10, 3) + eof << BiffCheck::OutOfLimits;
        QTest::newRow("dimensions cut short")
            << bof + BiffRecord(0x0200, QByteArray(8, '\0')) + eof << BiffCheck::OutOfLimits;
        QTest::newRow("format past its record") << bof + format(5) + eof << BiffCheck::OutOfLimits;
        QTest::newRow("label past its record")
            << bof + BiffRecord(0x0204, QByteArray(6, '\0') + Le16(40) + QByteArray(1, '\0') + "kurz") + eof
            << BiffCheck::OutOfLimits;
        // Flag 1 makes the rest 16-bit, so the four remaining characters need 8 bytes, but only 6
        // follow.
        QTest::newRow("cut string longer than the next record")
            << bof + sst(7, QByteArray("\x01" "e\0f\0o", 6)) + eof << BiffCheck::OutOfLimits;
        // A second shared-string table is refused even when each table is sound.
        QTest::newRow("second shared-string table")
            << bof + sst(7, QByteArray("\x00" "efon", 5)) + sst(7, QByteArray("\x00" "efon", 5)) + eof
            << BiffCheck::OutOfLimits;
        // "Name" with 64 kB of extension data: the skip runs past the next record.
        QTest::newRow("formatting data past the next record")
            << bof
                   + BiffRecord(0x00FC, Le32(2) + Le32(2) + Le16(4) + QByteArray(1, '\x04') + Le32(0x10000) + "Name")
                   + BiffRecord(0x003C, QByteArray(8, '\0')) + eof
            << BiffCheck::OutOfLimits;
    }
    void recordsFreeXlMustNotRead()
    {
        QFETCH(QByteArray, records);
        QFETCH(platform::spreadsheet::detail::BiffCheck, check);
        QCOMPARE(platform::spreadsheet::detail::CheckBiffRecords(records), check);
    }

    void readsWhatOnlyHandMadePackagesCarry()
    {
        const QString file = path("handmade.xlsx");
        const QByteArray rows =
            "<row r=\"1\"><c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
            "<c r=\"B1\" t=\"e\"><v>#N/A</v></c>"
            "<c r=\"C1\" t=\"d\"><v>2024-03-15T12:00:00</v></c>"
            "<c r=\"D1\" t=\"s\"><v>0</v></c>"
            "<c r=\"E1\" t=\"inlineStr\"><is><r><t>Zeile_x000D_</t></r><r><t xml:space=\"preserve\"> Umbruch</t></r></is></c>"
            "<c r=\"F1\"><f>A2*2</f></c>"   // a formula never calculated
            "<c r=\"G1\" t=\"b\"><v>0</v></c></row>"
            // Cells and rows without a reference follow the one before.
            "<row><c t=\"str\"><v>ohne Bezug</v></c><c><v>7</v></c></row>";
        const QByteArray strings = "<si><r><t>東京</t></r><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si>";
        OpenSheet open;
        QVERIFY(open.OpenPackage(file, Package(rows, strings)));
        QCOMPARE(open.sheet.CellValue(1, 1), TCellValue::Error("#DIV/0!"));
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(1, 1); }),
                 QString("Die Zelle A1 enthält den Fehlerwert #DIV/0! und lässt sich nicht als Text lesen."));
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(1, 2); }),
                 QString("Die Zelle B1 enthält den Fehlerwert #N/A und lässt sich nicht als Text lesen."));
        // A t="d" cell becomes its serial number with the time of day as the fraction, so noon
        // gives ",5".
        QCOMPARE(open.sheet.CellText(1, 3), QString("45366,5"));
        QCOMPARE(open.sheet.CellText(1, 4), QString("東京")); // without the phonetic guide
        // _x000D_ becomes a carriage return and the runs are joined.
        QCOMPARE(open.sheet.CellText(1, 5), QString("Zeile\r Umbruch"));
        // A formula with no stored value reads empty.
        QCOMPARE(open.sheet.CellText(1, 6), QString());
        QCOMPARE(open.sheet.CellText(1, 7), QString("False"));
        // The row without a number is row 2, and its cells are A2 and B2.
        QCOMPARE(open.sheet.CellText(2, 1), QString("ohne Bezug"));
        QCOMPARE(open.sheet.CellText(2, 2), QString("7"));

        // Dates written as dates count from 1904 in such workbooks.
        const QString file1904 = path("handmade-1904.xlsx");
        OpenSheet open1904;
        QVERIFY(open1904.OpenPackage(file1904, Package("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2024-03-15</v></c>"
                                                       "<c r=\"B1\" t=\"d\"><v>1904-01-01</v></c></row>",
                                                       QByteArray(), true)));
        // In the 1904 system the same day is 1462 less than the 45366 of the 1900 system, and the
        // system's first day reads 0.
        QCOMPARE(open1904.sheet.CellText(1, 1), QString("43904"));
        QCOMPARE(open1904.sheet.CellText(1, 2), QString("0"));
        // In the 1900 system the day after 1900-02-28 is day 61.
        const QString file1900 = path("handmade-1900.xlsx");
        OpenSheet open1900;
        QVERIFY(open1900.OpenPackage(file1900, Package("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1900-02-28</v></c>"
                                                       "<c r=\"B1\" t=\"d\"><v>1900-03-01</v></c></row>")));
        // Serial 60 is skipped between these neighbours, because the 1900 system counts a day
        // there that the calendar lacks.
        QCOMPARE(open1900.sheet.CellText(1, 1), QString("59"));
        QCOMPARE(open1900.sheet.CellText(1, 2), QString("61"));
    }

    // Cells are read from the package as they are asked for: rows in any
    // order, columns in any order within a row, rows that are missing, and
    // shared strings in any order.
    void readsXlsxCellsInAnyOrder()
    {
        const QString file = path("reihenfolge.xlsx");
        // 32767 characters, a cell's maximum, the same bound as in the "zip:longtext" case.
        const QString longest = "L" + QString(32766, QChar('.'));
        const QByteArray rows =
            "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>2</v></c><c r=\"A2\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"5\" spans=\"1:3\"><c r=\"A5\"><v>5</v></c><c r=\"B5\" t=\"s\"><v>1</v></c>"
            "<c r=\"C5\" t=\"inlineStr\"><is><t>" + longest.toLatin1() + "</t></is></c></row>"
            "<row r=\"7\"><c r=\"B7\" t=\"s\"><v>2</v></c></row>";
        OpenSheet open;
        QVERIFY(open.OpenPackage(file, Package(rows, "<si><t>Albrecht</t></si><si><t>Bäcker</t></si><si><t>Fischer</t></si>")));
        // The reads jump back and forth. They cover missing rows (3, 4, 6), rows after the last (8
        // and 1048576), missing cells in a present row, and repeats after later rows have been
        // read.
        const struct {
            int row, column;
            QString text;
        } reads[] = {
            {5, 2, "Bäcker"}, {5, 1, "5"},  {2, 3, "Fischer"}, {2, 1, "Albrecht"}, {6, 2, ""},
            {7, 2, "Fischer"}, {3, 1, ""},  {8, 1, ""},        {1048576, 1, ""},   {2, 1, "Albrecht"},
            {5, 3, longest},  {1, 1, ""},  {2, 2, ""},        {7, 2, "Fischer"},  {4, 3, ""},
            {5, 2, "Bäcker"},
        };
        for (const auto &read : reads)
            QCOMPARE(open.sheet.CellText(read.row, read.column), read.text);
    }

    // A row whose texts are more than a kept row holds: every cell still reads.
    void readsEveryCellOfALongRow()
    {
        const QString file = path("lange-zeile.xlsx");
        // 40 cells of 32767 characters each, over 1.3 million characters in one row.
        QByteArray cells;
        for (int column = 1; column <= 40; ++column)
            cells += "<c r=\"" + CellName(1, column).toLatin1() + "\" t=\"inlineStr\"><is><t>"
                   + QByteArray(1, char('A' + column % 26)) + QByteArray(32766, '.') + "</t></is></c>";
        OpenSheet open;
        QVERIFY(open.OpenPackage(file, Package("<row r=\"1\">" + cells + "</row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>")));
        // Out of order and with a repeat. Each text begins with 'A' + column % 26, so column 1
        // starts with 'B' and column 40 with 'O'.
        for (int column : {40, 1, 39, 2, 20, 21, 40})
            QCOMPARE(open.sheet.CellText(1, column), QChar('A' + column % 26) + QString(32766, QChar('.')));
        // The row after the long one still reads.
        QCOMPARE(open.sheet.CellText(2, 1), QString("2"));
    }

    // Damage inside a sheet is found where the reading meets it: a row's
    // cells when that row is read, the rows' order and the XML on the way.
    // The other rows read, and the workbook stays usable.
    void damageInASheetShowsWhereTheReadingMeetsIt()
    {
        const QString file = path("spaeter-kaputt.xlsx");
        const QString damaged = QString("Die Arbeitsmappe „%1“ ist beschädigt und kann nicht gelesen werden.");
        OpenSheet open;
        // Rows 1, 4 and 6, then an unclosed element; row 4's value is not a number.
        QVERIFY(open.OpenPackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                               "<row r=\"4\"><c r=\"A4\"><v>zwölf</v></c></row>"
                                               "<row r=\"6\"><c r=\"A6\"><v>6</v></c></row><kaputt>")));
        QCOMPARE(open.sheet.CellText(1, 1), QString("1"));
        // Row 2 reads empty: finding row 4 next is enough to know that row 2 is missing.
        QCOMPARE(open.sheet.CellText(2, 1), QString());
        // Row 4 raises the damage message naming the file, yet the rows before and after it still
        // read.
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(4, 1); }), damaged.arg(file));
        QCOMPARE(open.sheet.CellText(1, 1), QString("1"));
        QCOMPARE(open.sheet.CellText(6, 1), QString("6"));
        // Row 7 lies past the unclosed element, so reading it runs into the broken XML.
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(7, 1); }), damaged.arg(file));
        QCOMPARE(open.sheet.CellText(6, 1), QString("6"));

        // Rows come in ascending order.
        const QString backwards = path("rueckwaerts.xlsx");
        OpenSheet back;
        QVERIFY(back.OpenPackage(backwards, Package("<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                                                    "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
        QCOMPARE(back.sheet.CellText(3, 1), QString("3"));
        // Looking past row 3 meets row 1 after it, and a row out of order counts as damage.
        QCOMPARE(ErrorOf([&] { back.sheet.CellText(4, 1); }), damaged.arg(backwards));
    }

    // A sheet of the format's full height reads at its top and its bottom.
    void readsASheetOfAMillionRows()
    {
        const QString file = path("eine-million.xlsx");
        // Streams a sheet of 1048576 rows; WriteTallWorkbook gives the expected values.
        QVERIFY(WriteTallWorkbook(file));
        OpenSheet open;
        open.Open(file);
        QCOMPARE(open.sheet.CellText(1, 1), QString("Kontakt 1"));
        QCOMPARE(open.sheet.CellText(1000, 3), QString("4951101000"));
        QCOMPARE(open.sheet.CellText(1048576, 3), QString("4952148576"));
        QCOMPARE(open.sheet.CellText(1048576, 1), QString("Kontakt 576"));
        // Going back to row 2 after reading the last row still works.
        QCOMPARE(open.sheet.CellText(2, 1), QString("Kontakt 2"));
    }

    void badFilesGiveAClearErrorNamingTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString notWorkbook = "Die Datei „%1“ ist keine Excel-Arbeitsmappe.";
        const QString damaged = "Die Arbeitsmappe „%1“ ist beschädigt und kann nicht gelesen werden.";
        const QString locked = "Die Arbeitsmappe „%1“ ist kennwortgeschützt und kann nicht geöffnet werden.";
        const QByteArray xls = ReadAll(kFixtures + "/kontakte.xls");
        QVERIFY(xls.size() > 4096);

        QTest::newRow("text file") << "notiz.xls" << QByteArray("Name;Telefon\r\nMeier;0511 1234\r\n") << notWorkbook;
        QTest::newRow("empty file") << "leer.xlsx" << QByteArray() << notWorkbook;
        QTest::newRow("picture") << "bild.xls" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << notWorkbook;
        QTest::newRow("truncated xls") << "halb.xls" << xls.left(xls.size() / 2) << damaged;
        // The eight signature bytes of a compound file followed by zeros, 4096 bytes in all.
        QTest::newRow("compound file of zeros")
            << "nullen.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(4088, '\0') << damaged;
        // Crafted containers: a chain that comes back on itself or a count
        // beyond the file must end the reading, not run on and fill memory.
        const CraftedXls plain(xls);
        const quint32 fat = plain.Get(0x4C);
        const qsizetype workbook = plain.Entry(u"Workbook");
        const qsizetype root = plain.Entry(u"Root Entry");
        QVERIFY(workbook > 0 && root > 0);
        QTest::newRow("FAT sector list loops") << "schleife.xls" << CraftedXls(xls).LoopFatList().bytes << damaged;
        QTest::newRow("FAT sector count beyond the file")
            << "anzahl.xls" << CraftedXls(xls).Set(0x2C, 0x7FFFFFFF).bytes << damaged;
        QTest::newRow("directory chain loops")
            << "verzeichnis.xls" << CraftedXls(xls).LoopChain(fat, plain.Get(0x30)).bytes << damaged;
        QTest::newRow("mini stream chain loops")
            << "ministrom.xls" << CraftedXls(xls).LoopChain(fat, plain.Get(root + 0x74)).bytes << damaged;
        // The workbook stream's chain is looped in the table at the sector stored at 0x3C, the
        // other chains in the table at 0x4C.
        QTest::newRow("workbook stream chain loops")
            << "strom.xls" << CraftedXls(xls).LoopChain(plain.Get(0x3C), plain.Get(workbook + 0x74)).bytes << damaged;
        QTest::newRow("workbook stream longer than the file")
            << "laenge.xls" << CraftedXls(xls).Set(workbook + 0x78, 0x7FFFFFF0).bytes << damaged;
        // A sheet's DIMENSIONS record (type 0x0200, 14 bytes) naming more rows than a sheet holds.
        const qsizetype dimensions = xls.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
        QVERIFY(dimensions > 0);
        // +8 skips the 4-byte header and the first 32-bit field, the same layout the dimensions
        // lambda builds, so 0x7E000000 becomes the row count.
        QTest::newRow("sheet larger than the format")
            << "zeilen.xls" << CraftedXls(xls).Set(dimensions + 8, 0x7E000000).bytes << damaged;
        // A number format (type 0x041E) whose character count runs far past its record.
        const qsizetype format = xls.indexOf(QByteArray("\x1e\x04", 2));
        QVERIFY(format > 0);
        // The 16-bit length sits at +6, after the header and the 16-bit index. The 32-bit read
        // keeps the next two bytes unchanged and sets the length to 0xD00C, which is 53260
        // characters.
        QTest::newRow("number format longer than its record")
            << "format.xls" << CraftedXls(xls).Set(format + 6, (plain.Get(format + 6) & 0xFFFF0000) | 0xD00C).bytes
            << damaged;
        QTest::newRow("password xls") << "kennwort.xls" << ReadAll(kFixtures + "/kennwort.xls") << locked;
        QTest::newRow("password xlsx") << "kennwort.xlsx" << ReadAll(kFixtures + "/kennwort.xlsx") << locked;
        // Values beginning "zip:" or "link:", or equal to "sparse", tell the test how to build the
        // file; every other value is written as it stands.
        QTest::newRow("zip of no workbook") << "archiv.xlsx" << QByteArray("zip:mimetype") << notWorkbook;
        QTest::newRow("binary package") << "binaer.xlsb" << QByteArray("zip:xlsb")
                                        << "Die Arbeitsmappe „%1“ ist in einem Format gespeichert, das hier nicht "
                                           "gelesen wird (lesbar sind .xlsx und .xls).";
        QTest::newRow("truncated xlsx") << "halb.xlsx" << QByteArray("zip:truncated") << damaged;
        QTest::newRow("broken sheet xml") << "kaputt.xlsx" << QByteArray("zip:brokenxml") << damaged;
        QTest::newRow("shared string missing") << "string.xlsx" << QByteArray("zip:badstring") << damaged;
        QTest::newRow("bad number") << "zahl.xlsx" << QByteArray("zip:badnumber") << damaged;
        QTest::newRow("infinite number") << "unendlich.xlsx" << QByteArray("zip:infinite") << damaged;
        QTest::newRow("sheet part missing") << "fehlt.xlsx" << QByteArray("zip:nosheet") << damaged;
        QTest::newRow("document type declaration") << "dtd.xlsx" << QByteArray("zip:doctype") << damaged;
        QTest::newRow("part longer than its package says")
            << "kuerzer.xlsx" << QByteArray("zip:shortsize") << damaged;
        QTest::newRow("cell named in another row") << "bezug.xlsx" << QByteArray("zip:cellrow") << damaged;
        // Beyond the bounds: an error at the open, or where the reading meets it.
        QTest::newRow("device") << "null.xlsx" << QByteArray("link:/dev/zero") << notWorkbook;
        // The file is 256 MiB plus one byte, one byte over the bound.
        QTest::newRow("file beyond 256 MB") << "riesig.xlsx" << QByteArray("sparse") << TooLarge("die Datei ist größer als 256 MB");
        // 2u << 30 is 2 GiB, and plus one puts it just over the 2048 MB bound.
        QTest::newRow("part said to unpack beyond 2 GB")
            << "gross.xlsx" << QByteArray("zip:hugesize") << TooLarge("ein Teil der Arbeitsmappe ist entpackt größer als 2048 MB");
        // A sheet of 16 MiB + 1 spaces deflates far more than 100 to 1.
        QTest::newRow("zip bomb") << "bombe.xlsx" << QByteArray("zip:bomb")
                                  << TooLarge("ein Teil der Arbeitsmappe entpackt sich auf mehr als das 100-Fache seiner Größe");
        // Two runs of 20000 in one shared string make 40000 characters.
        QTest::newRow("text beyond a cell's 32767 characters")
            << "lang.xlsx" << QByteArray("zip:longtext") << TooLarge("eine Zelle enthält mehr als 32767 Zeichen");
        // 2 << 20 is 2 MiB of digits in a single value.
        QTest::newRow("token beyond 1 MB") << "eintrag.xlsx" << QByteArray("zip:bigtoken")
                                           << TooLarge("ein Eintrag ist größer als 1 MB");
        // 70 nested elements, six levels beyond 64.
        QTest::newRow("nesting beyond 64 levels") << "tief.xlsx" << QByteArray("zip:deep")
                                                  << TooLarge("die Einträge sind tiefer als 64 Ebenen verschachtelt");
    }
    void badFilesGiveAClearErrorNamingTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path(name);
        QFile::remove(file);
        if (bytes == "zip:mimetype") {
            QVERIFY(WritePackage(file, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}));
        } else if (bytes == "zip:xlsb") {
            auto parts = Package("");
            // The root relationship points at workbook.bin instead of workbook.xml.
            parts["_rels/.rels"].replace("xl/workbook.xml", "xl/workbook.bin");
            parts["xl/workbook.bin"] = QByteArray("\x83\x01\x00\x80", 4);
            QVERIFY(WritePackage(file, parts));
        } else if (bytes == "zip:truncated") {
            const QString whole = contactsXlsx(false);
            const QByteArray all = ReadAll(whole);
            QVERIFY(WriteAll(file, all.left(all.size() * 2 / 3)));
        } else if (bytes == "zip:brokenxml") {
            auto parts = Package("<row r=\"1\"><c r=\"A1\"><v>1</v></c>");
            // The row is never closed, and the last 40 bytes of the part are dropped as well.
            parts["xl/worksheets/blatt.xml"].chop(40);
            QVERIFY(WritePackage(file, parts));
        } else if (bytes == "zip:badstring") {
            // Index 5 in a table that holds one string.
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", "<si><t>a</t></si>")));
        } else if (bytes == "zip:badnumber") {
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>")));
        } else if (bytes == "zip:infinite") {
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>inf</v></c></row>")));
        } else if (bytes == "zip:nosheet") {
            auto parts = Package("");
            parts.remove("xl/worksheets/blatt.xml");
            QVERIFY(WritePackage(file, parts));
        } else if (bytes == "zip:doctype") {
            auto parts = Package("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&a;&a;</t></is></c></row>");
            parts["xl/worksheets/blatt.xml"].replace("<?xml version=\"1.0\"?>",
                                                     "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>");
            QVERIFY(WritePackage(file, parts));
        } else if (bytes == "zip:shortsize" || bytes == "zip:hugesize") {
            const QByteArray sheet = SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
            // The central directory claims 30 bytes fewer than the part holds, or 2 GiB + 1.
            const quint32 named = bytes == "zip:shortsize" ? quint32(sheet.size() - 30) : (2u << 30) + 1;
            const QByteArray forged = WithNamedSize(ReadAll(file), "xl/worksheets/blatt.xml", named);
            QVERIFY(!forged.isEmpty());
            QVERIFY(WriteAll(file, forged));
        } else if (bytes == "zip:cellrow") {
            // A cell named A2 inside row 1.
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>")));
        } else if (bytes.startsWith("link:")) {
            QVERIFY(QFile::link(QString::fromUtf8(bytes.mid(5)), file));
        } else if (bytes == "sparse") {
            QFile sparse(file);
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.write("PK\x03\x04") == 4);
            // resize extends the file to its full length without the test writing the rest.
            QVERIFY(sparse.resize((256ll << 20) + 1));
        } else if (bytes == "zip:bomb") {
            QVERIFY(WritePackage(file, Package(QByteArray((16 << 20) + 1, ' '))));
        } else if (bytes == "zip:longtext") {
            const QByteArray run(20000, 'x');
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                               "<si><r><t>" + run + "</t></r><r><t>" + run + "</t></r></si>")));
        } else if (bytes == "zip:bigtoken") {
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>" + QByteArray(2 << 20, '7')
                                               + "</v></c></row>")));
        } else if (bytes == "zip:deep") {
            QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\">" + QByteArray("<x>").repeated(70)
                                               + QByteArray("</x>").repeated(70) + "<v>1</v></c></row>")));
        } else {
            QVERIFY(WriteAll(file, bytes));
        }

        TExcelApplication excel;
        excel.Connect();
        // Opened and read as the spreadsheet window does: damage inside a
        // sheet shows where its cells are read.
        QCOMPARE(ErrorOf([&] {
                     TExcelWorkbook workbook;
                     workbook.ConnectTo(excel.OpenWorkbook(file, 0x407));
                     TExcelWorksheet sheet;
                     sheet.ConnectTo(workbook.Worksheets(1));
                     sheet.CellValue(1, 1);
                 }),
                 message.arg(file));
        // The application stays usable.
        TExcelWorkbook workbook;
        // Another workbook still opens in the same application after the error.
        workbook.ConnectTo(excel.OpenWorkbook(kFixtures + "/kontakte.xls", 0x407));
        QCOMPARE(workbook.Worksheets(1) != nullptr, true);
    }

    // The sample data's workbook: phone numbers as text and as numbers.
    void sampleWorkbookReads()
    {
        const QString bin = path("sample");
        QProcess script;
        // SAMPLE_DATA_SCRIPT is given by the build and writes its files below bin.
        script.start(QStringLiteral(SAMPLE_DATA_SCRIPT), {bin});
        QVERIFY(script.waitForFinished(60000));
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
                 script.readAllStandardError().constData());
        OpenSheet open;
        open.Open(bin + "/daten/kontakte.xlsx");
        QCOMPARE(open.sheet.Name(), QString("Kontakte"));
        QCOMPARE(open.sheet.CellText(1, 3), QString("Telefon"));
        QCOMPARE(open.sheet.CellText(2, 1), QString("Sabine Albrecht"));
        QCOMPARE(open.sheet.CellText(2, 3), QString("0511 4477-12"));
        QCOMPARE(open.sheet.CellText(3, 2), QString("Bäckerei Brötchen & Co. KG"));
        // Here the phone number comes as text, unlike the numeric one in the fixture.
        QCOMPARE(open.sheet.CellValue(3, 3), TCellValue::Text("+49 511 9876-0"));
    }

    void missingNamesAndFolders()
    {
        TExcelApplication excel;
        excel.Connect();
        const QString missing = path("gibt-es-nicht.xls");
        // Each case says what is wrong: no such file, a folder, or no name at all.
        QCOMPARE(ErrorOf([&] { excel.OpenWorkbook(missing, 0); }),
                 QString("Die Arbeitsmappe „%1“ wurde nicht gefunden.").arg(missing));
        QCOMPARE(ErrorOf([&] { excel.OpenWorkbook(dir.path(), 0); }),
                 QString("„%1“ ist ein Ordner, keine Arbeitsmappe.").arg(dir.path()));
        QCOMPARE(ErrorOf([&] { excel.OpenWorkbook("", 0); }),
                 QString("Es wurde keine Arbeitsmappe angegeben (der Dateiname ist leer)."));
    }

    // A named pipe is refused without opening it: its open would wait for a
    // writer. A writer stands by, so that a reading open returns and is seen.
    void aNamedPipeIsRefusedUnopened()
    {
        const QString pipe = path("rohr.xlsx");
        const QByteArray name = QFile::encodeName(pipe);
        // mkfifo returns 0 on success.
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
        std::atomic<bool> done = false;
        std::atomic<bool> openedForReading = false;
        std::thread writer([&] {
            while (!done) {
                // Opens only while a reader has the pipe open.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    openedForReading = true;
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Stops and joins the thread however the test is left, including an early return from a
        // failed check.
        const auto stop = qScopeGuard([&] {
            done = true;
            writer.join();
        });
        TExcelApplication excel;
        excel.Connect();
        const QString error = ErrorOf([&] { excel.OpenWorkbook(pipe, 0); });
        QVERIFY(!openedForReading);
        QCOMPARE(error, QString("Die Datei „%1“ ist keine Excel-Arbeitsmappe.").arg(pipe));
    }

    // Flipped bytes in either format give a workbook or a clear error, never a crash.
    void damagedBytesNeverCrash_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("xls") << kFixtures + "/kontakte.xls";
        QTest::newRow("xlsx") << QString("xlsx");
    }
    void damagedBytesNeverCrash()
    {
        QFETCH(QString, source);
        if (source == "xlsx")
            source = contactsXlsx(false);
        const QByteArray original = ReadAll(source);
        QVERIFY(!original.isEmpty());
        // The fixed seed makes the same 150 damaged files on every run.
        QRandomGenerator random(4711);
        TExcelApplication excel;
        excel.Connect();
        int opened = 0;
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = original;
            // 1 to 8 bytes per round, each set to a random value at a random position.
            const int flips = 1 + random.bounded(8);
            for (int i = 0; i < flips; ++i)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            const QString file = path(QString("flip-%1%2").arg(round).arg(source.endsWith(".xls") ? ".xls" : ".xlsx"));
            QVERIFY(WriteAll(file, bytes));
            const QString error = ErrorOf([&] {
                TExcelWorkbook workbook;
                workbook.ConnectTo(excel.OpenWorkbook(file, 0));
                TExcelWorksheet sheet;
                sheet.ConnectTo(workbook.Worksheets(1));
                for (int row = 1; row <= 8; ++row)
                    for (int column = 1; column <= 4; ++column)
                        sheet.CellValue(row, column);
                // Counted only when the open and all 32 reads raised nothing.
                ++opened;
            });
            if (!error.isEmpty())
                QVERIFY2(error.contains(file) || error.contains("Tabellenblatt"), qPrintable(error));
        }
        QVERIFY(opened > 0); // some flips land where they change nothing that matters
    }

    void anOpenWorkbookOutlivesItsFile()
    {
        const QString file = path("verschwindet.xlsx");
        QVERIFY(QFile::copy(contactsXlsx(false), file));
        OpenSheet open;
        open.Open(file);
        // The sheet still reads after its file is deleted, while a new open of that name raises
        // "not found".
        QVERIFY(QFile::remove(file));
        QCOMPARE(open.sheet.CellText(3, 3), QString("4951112345678"));
        QCOMPARE(ErrorOf([&] { open.excel.OpenWorkbook(file, 0); }),
                 QString("Die Arbeitsmappe „%1“ wurde nicht gefunden.").arg(file));
    }

    void openingAgainReadsTheFileAfresh()
    {
        const QString file = path("neu.xlsx");
        OpenSheet open;
        QVERIFY(open.OpenPackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
        QFile::remove(file);
        // The file under the same name now holds 2.
        QVERIFY(WritePackage(file, Package("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")));
        TExcelWorksheet before;
        before.ConnectTo(open.workbook.Worksheets(1));
        // Opening again reads the file as it is now.
        open.Open(file);
        QCOMPARE(open.sheet.CellText(1, 1), QString("2"));
        QCOMPARE(before.CellText(1, 1), QString("1")); // what was handed out before stays readable
    }

    void applicationProperties()
    {
        TExcelApplication excel;
        QVERIFY(!excel.Connected());
        const QString notConnected = "Keine Verbindung zur Tabellenkalkulation.";
        // Without Connect, both calls raise the same message.
        QCOMPARE(ErrorOf([&] { excel.SetVisible(0x407, false); }), notConnected);
        QCOMPARE(ErrorOf([&] { excel.OpenWorkbook(kFixtures + "/kontakte.xls", 0x407); }), notConnected);

        excel.Connect();
        excel.Connect(); // a second connect changes nothing
        QVERIFY(excel.Connected());
        excel.SetVisible(0x407, false);
        QCOMPARE(excel.Visible(0x407), false);
        // Alerts are on right after connecting.
        QCOMPARE(excel.DisplayAlerts(0x407), true);
        excel.SetDisplayAlerts(0x407, false);
        QCOMPARE(excel.DisplayAlerts(0x407), false);
        excel.Disconnect();
        QVERIFY(!excel.Connected());
        excel.Disconnect(); // nothing to let go

        // A fresh start has the alerts on again.
        excel.Connect();
        QCOMPARE(excel.DisplayAlerts(0), true);
    }

    void connectFailureIsReported()
    {
        // Makes Connect fail. The variable is cleared before the comparison, so a failed check
        // cannot leave it set for later tests.
        qputenv("QUORVI_SPREADSHEET_UNAVAILABLE", "1");
        TExcelApplication excel;
        const QString error = ErrorOf([&] { excel.Connect(); });
        qunsetenv("QUORVI_SPREADSHEET_UNAVAILABLE");
        QCOMPARE(error, QString("Die Tabellenkalkulation ist nicht verfügbar."));
        QVERIFY(!excel.Connected());
        // The failed connect leaves nothing behind, and the next one succeeds.
        excel.Connect();
        QVERIFY(excel.Connected());
    }

    void readingWithoutAWorksheetRaises()
    {
        TExcelWorksheet sheet;
        QCOMPARE(ErrorOf([&] { sheet.CellText(1, 1); }), QString("Kein Tabellenblatt verbunden."));
        QCOMPARE(ErrorOf([&] { sheet.Activate(); }), QString("Kein Tabellenblatt verbunden."));
        TExcelWorkbook workbook;
        QCOMPARE(ErrorOf([&] { workbook.Worksheets(1); }), QString("Keine Arbeitsmappe verbunden."));

        // Letting go leaves the wrappers as never connected.
        OpenSheet open;
        open.Open(kFixtures + "/kontakte.xls");
        open.sheet.Disconnect();
        open.workbook.Disconnect();
        QVERIFY(!open.sheet.Connected() && !open.workbook.Connected());
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(1, 1); }), QString("Kein Tabellenblatt verbunden."));
    }

    // Every wrapper attaches to the one running application; quitting it
    // closes its workbooks, announced to the wrappers still connected, but not
    // to the one that quits, whose events were dropped first.
    void quitClosesWorkbooksAnnouncedToOthers()
    {
        OpenSheet open;
        open.Open(kFixtures + "/kontakte.xls");
        // A second workbook, the xlsx one; it is compared with the second announcement.
        const WorkbookRef opened = open.excel.OpenWorkbook(contactsXlsx(false), 0);
        TExcelApplication other;
        other.Connect();
        QCOMPARE(other.DisplayAlerts(0), true);
        open.excel.SetDisplayAlerts(0, false);
        QCOMPARE(other.DisplayAlerts(0), false); // the same application

        QStringList ownEvents;
        connect(&open.excel, &TExcelApplication::WorkbookBeforeClose, this,
                [&](const WorkbookRef &, bool &) { ownEvents << "own"; });
        QList<WorkbookRef> announced;
        connect(&other, &TExcelApplication::WorkbookBeforeClose, this,
                [&](const WorkbookRef &workbook, bool &) { announced << workbook; });

        // Disconnecting open.excel quits the shared application. Its own handler hears nothing,
        // while other gets two announcements, one per open workbook, the second for opened.
        open.excel.Disconnect();
        QVERIFY(ownEvents.isEmpty());
        QCOMPARE(announced.size(), 2);
        QCOMPARE(announced.at(1), opened);
        const QString closed = QString("Die Arbeitsmappe „%1“ ist nicht mehr geöffnet: die Tabellenkalkulation "
                                       "wurde beendet.")
                                   .arg(kFixtures + "/kontakte.xls");
        // Wrappers still connected to closed workbooks raise, naming the file and the quit.
        QCOMPARE(ErrorOf([&] { open.sheet.CellText(1, 1); }), closed);
        QCOMPARE(ErrorOf([&] { open.workbook.Worksheets(1); }), closed);
        QCOMPARE(ErrorOf([&] { other.OpenWorkbook(kFixtures + "/kontakte.xls", 0); }),
                 QString("Die Tabellenkalkulation wurde beendet."));

        // Connecting again starts a new application.
        other.Disconnect();
        // Open connects open.excel again, which starts a new application.
        open.Open(kFixtures + "/kontakte.xls");
        QCOMPARE(open.sheet.CellText(1, 1), QString("Name"));
    }

    void aCancelKeepsTheWorkbookOpen()
    {
        OpenSheet open;
        open.Open(kFixtures + "/kontakte.xls");
        TExcelApplication other;
        other.Connect();
        // Every close announced to other is cancelled.
        connect(&other, &TExcelApplication::WorkbookBeforeClose, this,
                [](const WorkbookRef &, bool &cancel) { cancel = true; });
        // The quit is cancelled for the open workbook, so it still reads.
        open.excel.Disconnect();
        QCOMPARE(open.sheet.CellText(2, 1), QString("Sabine Albrecht"));
        QCOMPARE(other.DisplayAlerts(0), true); // still running

        // Without the cancel the next quit closes it.
        disconnect(&other, &TExcelApplication::WorkbookBeforeClose, this, nullptr);
        // Without the handler, other's disconnect closes the workbook.
        other.Disconnect();
        QVERIFY(ErrorOf([&] { open.sheet.CellText(2, 1); }).contains("nicht mehr geöffnet"));
    }
};

QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
