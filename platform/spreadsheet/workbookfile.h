#pragma once

// Reading workbook files: the sheets in tab order with their cells. Internal
// to the automation layer.

#include "platform/spreadsheet/cellvalue.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace platform::spreadsheet::detail {

// A sheet whose cells are read from the file as they are asked for. Throws
// ReadFailure.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual TCellValue Cell(int row, int column) = 0;
};

struct SheetData {
    QString name;
    bool isWorksheet = true; // false for chart sheets and other sheet kinds
    int maxRows = 0;         // limits of the file format
    int maxColumns = 0;
    QHash<quint64, TCellValue> cells;   // non-empty cells, key CellKey(row, column)
    std::shared_ptr<CellSource> source; // when set, the cells come from there

    static quint64 CellKey(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
    // Throws ReadFailure.
    TCellValue Cell(int row, int column) const;
};

struct WorkbookData {
    QString fileName;
    QList<SheetData> sheets;
};

// What is wrong with a file; FailureMessage turns it into the message.
enum class Problem { NotWorkbook, Unsupported, Damaged, Encrypted, TooLarge };
struct ReadFailure {
    Problem problem;
    QString detail = {}; // TooLarge: which bound, in German
};

// Throw the ReadFailure of that problem; bound tells which bound, in German.
[[noreturn]] void Damaged();
[[noreturn]] void TooLarge(const QString &bound);

QString FailureMessage(const QString &fileName, const ReadFailure &failure);

// Reads a workbook file (.xlsx or .xls, told apart by content). Raises
// ESpreadsheetError with a German message naming the file.
WorkbookData LoadWorkbook(const QString &fileName);

// The format readers, given the file's bytes; they throw ReadFailure.
void ReadXlsx(const QByteArray &file, WorkbookData &out);
void ReadXls(const QString &path, QByteArray file, WorkbookData &out);

// Serial day count of a date as the spreadsheet counts it: in the 1900 system
// day 1 is 1900-01-01 and the day after 1900-02-28 is day 60 (the
// spreadsheet's 1900-02-29); in the 1904 system day 0 is 1904-01-01.
qint64 DateSerial(const QDate &date, bool system1904);

} // namespace platform::spreadsheet::detail
