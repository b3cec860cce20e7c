#pragma once

// What FreeXL leaves out of a BIFF5/BIFF8 workbook stream, read from its
// records: the kind of each sheet, and the cells whose values FreeXL does
// not hand out as they are (formula results, booleans, error values); and
// what FreeXL must not be given.

#include "platform/spreadsheet/cellvalue.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace platform::spreadsheet::detail {

struct BiffSheet {
    int kind = 0;       // 0 worksheet (or dialog sheet), 1 macro sheet, 2 chart, 6 module
    quint32 offset = 0; // of the sheet's records in the stream
};

// The sheet list of the workbook globals, in tab order; nothing when the
// stream cannot be walked.
std::optional<QList<BiffSheet>> BiffSheets(const QByteArray &workbookStream);

// The cached results of the sheet's formulas and its boolean and error
// cells, keyed as SheetData::CellKey (row and column from 1). Stops quietly
// where the records end or are damaged.
QHash<quint64, TCellValue> BiffFormulaAndFlagCells(const QByteArray &workbookStream, quint32 offset);

// FreeXL sets aside a cell for every row and column a sheet's DIMENSIONS
// record names, and overflows on counts beyond the file format's limits; it
// copies a LABEL's or FORMAT's string by its count, also past the record;
// after a FILEPASS record it reads the encrypted bytes as they are. So a
// workbook stream is checked first: Encrypted at a FILEPASS record,
// OutOfLimits at a DIMENSIONS record cut short or beyond the limits or at a
// string longer than its record.
enum class BiffCheck { Sound, Encrypted, OutOfLimits };
BiffCheck CheckBiffRecords(const QByteArray &workbookStream);

} // namespace platform::spreadsheet::detail
