// The workbook reader on any file content, as Calvexa opens a workbook and
// reads its first worksheet: no crash, no reading without end; a workbook or
// an error that names the file, and cells that read as text, name the error
// value they hold, or name the file whose damage the reading met.
#include "fuzz/fuzzsupport.h"
#include "platform/spreadsheet/excel.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform::spreadsheet;
    const QString path = fuzz::PrivateFolder() + QStringLiteral("/fuzz.xls");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::Fail("cannot write", path);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TExcelApplication excel;
    excel.Connect();
    TExcelWorkbook workbook;
    TExcelWorksheet sheet;
    try {
        workbook.ConnectTo(excel.OpenWorkbook(path, 0x407));
        sheet.ConnectTo(workbook.Worksheets(1));
        sheet.Activate();
    } catch (const ESpreadsheetError &e) {
        fuzz::Expect(e.Message().contains(path), "the error names the file", e.Message());
        return 0;
    }
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            try {
                sheet.CellText(row, column);
            } catch (const ESpreadsheetError &e) {
                // An error value, or damage met on the way, which names the file.
                fuzz::Expect(e.Message().startsWith(QStringLiteral("Die Zelle ")) || e.Message().contains(path),
                             "an error value or the file's damage raises", e.Message());
            }
        }
    }
    return 0;
}
