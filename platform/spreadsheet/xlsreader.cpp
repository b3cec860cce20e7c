// Binary workbooks (.xls, BIFF2 to BIFF8) through FreeXL.

#include "platform/spreadsheet/workbookfile.h"

#include "platform/spreadsheet/biffrecords.h"
#include "platform/spreadsheet/compoundfile.h"

#include <QFile>

#include <freexl.h>

#include <cstdio>

namespace platform::spreadsheet::detail {

namespace {

// Closes the FreeXL handle on every path; FreeXL wants it closed after a failed open too.
class FreeXlHandle {
public:
    ~FreeXlHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    const void *handle = nullptr;
};

// BIFF2 to BIFF4 files are a bare record stream that starts with a BOF record.
bool IsLegacyBiff(const QByteArray &head)
{
    return head.size() >= 4 && head[0] == '\x09'
        && (head[1] == '\x00' || head[1] == '\x02' || head[1] == '\x04');
}

// FreeXL hands dates out as text with the leap years by the rule of four
// counted from its base day; count back the same way to the serial number.
qint64 FreeXlDaySerial(int year, int month, int day, bool system1904)
{
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int baseYear = system1904 ? 1904 : 1900;
    qint64 days = 0;
    for (int y = baseYear; y < year; ++y)
        days += (y % 4 == 0) ? 366 : 365;
    for (int m = 1; m < month && m <= 12; ++m)
        days += monthDays[m - 1] + ((m == 2 && year % 4 == 0) ? 1 : 0);
    days += day; // day of year, 1-based
    // 1900 system: 1900-01-01 is day 1. 1904 system: 1904-01-01 is day 0.
    return system1904 ? days - 1 : days;
}

TCellValue DateValue(const FreeXL_CellValue &cell, bool system1904)
{
    const QByteArray text(cell.value.text_value ? cell.value.text_value : "");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    double serial = 0;
    if (cell.type == FREEXL_CELL_TIME) {
        if (std::sscanf(text.constData(), "%d:%d:%d", &h, &mi, &s) != 3)
            Damaged();
    } else {
        const int fields = std::sscanf(text.constData(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        if (fields != 3 && fields != 6)
            Damaged();
        serial = double(FreeXlDaySerial(y, mo, d, system1904));
    }
    return TCellValue::Number(serial + (h * 3600 + mi * 60 + s) / 86400.0);
}

} // namespace

void ReadXls(const QString &path, QByteArray bytes, WorkbookData &out)
{
    const bool compound = CompoundFile::HasSignature(bytes);
    if (!compound && !IsLegacyBiff(bytes))
        throw ReadFailure{Problem::NotWorkbook};

    // FreeXL counts every sheet; the workbook's sheet list tells which are
    // worksheets. FreeXL gives no formula results, and booleans and error
    // values as numbers: those come from the sheet's records.
    std::optional<QList<BiffSheet>> sheetList;
    QByteArray workbookStream;
    if (compound) {
        const CompoundFile container(bytes);
        // FreeXL reads some damaged containers without complaint; the sheet
        // kinds and formula results would then be missing.
        if (!container.IsValid())
            Damaged();
        // An Office Open XML workbook with an open password is a compound
        // file holding the encrypted package.
        if (container.HasEntry(QStringLiteral("EncryptedPackage")))
            throw ReadFailure{Problem::Encrypted};
        // BIFF8 calls the stream "Workbook", BIFF5 "Book". One that is there
        // but cannot be read is damaged; FreeXL would read it as far as it goes.
        for (const QString &name : {QStringLiteral("Workbook"), QStringLiteral("Book")}) {
            if (!container.HasEntry(name))
                continue;
            const std::optional<QByteArray> stream = container.Stream(name);
            if (!stream)
                Damaged();
            workbookStream = *stream;
            // What FreeXL must not read.
            switch (CheckBiffRecords(workbookStream)) {
            case BiffCheck::Encrypted:
                throw ReadFailure{Problem::Encrypted};
            case BiffCheck::OutOfLimits:
                Damaged();
            case BiffCheck::Sound:
                break;
            }
            sheetList = BiffSheets(workbookStream);
            break;
        }
    }
    bytes.clear();

    FreeXlHandle xl;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &xl.handle);
    if (opened != FREEXL_OK) {
        // A compound file without a workbook stream is another program's document.
        if (opened == FREEXL_BIFF_WORKBOOK_NOT_FOUND)
            throw ReadFailure{Problem::NotWorkbook};
        Damaged();
    }

    // FreeXL opens a workbook with an open password without error but hands
    // out no handle for it.
    unsigned int info = 0;
    if (!xl.handle
        || (freexl_get_info(xl.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED))
        throw ReadFailure{Problem::Encrypted};
    unsigned int version = 0;
    freexl_get_info(xl.handle, FREEXL_BIFF_VERSION, &version);
    unsigned int dateMode = 0;
    freexl_get_info(xl.handle, FREEXL_BIFF_DATEMODE, &dateMode);
    const bool system1904 = dateMode == FREEXL_BIFF_DATEMODE_1904;
    unsigned int sheetCount = 0;
    if (freexl_get_info(xl.handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        Damaged();

    for (unsigned int index = 0; index < sheetCount && index <= 0xFFFF; ++index) {
        SheetData sheet;
        const bool listed = sheetList && sheetList->size() == qsizetype(sheetCount);
        if (listed)
            sheet.isWorksheet = sheetList->at(index).kind == 0;
        sheet.maxRows = version == FREEXL_BIFF_VER_8 ? 65536 : 16384;
        sheet.maxColumns = 256;
        const char *name = nullptr;
        if (freexl_get_worksheet_name(xl.handle, (unsigned short)index, &name) == FREEXL_OK && name)
            sheet.name = QString::fromUtf8(name);
        if (!sheet.isWorksheet) {
            out.sheets.append(std::move(sheet));
            continue;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(xl.handle, (unsigned short)index) != FREEXL_OK
            || freexl_worksheet_dimensions(xl.handle, &rows, &columns) != FREEXL_OK)
            Damaged();
        for (unsigned int r = 0; r < rows && r < unsigned(sheet.maxRows); ++r) {
            for (unsigned short c = 0; c < columns && c < sheet.maxColumns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(xl.handle, r, c, &cell) != FREEXL_OK)
                    Damaged();
                TCellValue value;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    value = TCellValue::Number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    value = TCellValue::Number(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (cell.value.text_value)
                        value = TCellValue::Text(QString::fromUtf8(cell.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    value = DateValue(cell, system1904);
                    break;
                default:
                    break;
                }
                if (!value.IsEmpty())
                    sheet.cells.insert(SheetData::CellKey(int(r) + 1, int(c) + 1), value);
            }
        }
        if (listed) {
            const auto cells = BiffFormulaAndFlagCells(workbookStream, sheetList->at(index).offset);
            for (auto it = cells.begin(); it != cells.end(); ++it)
                sheet.cells.insert(it.key(), it.value());
        }
        out.sheets.append(std::move(sheet));
    }
}

} // namespace platform::spreadsheet::detail
