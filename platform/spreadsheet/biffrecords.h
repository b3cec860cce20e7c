#pragma once

// What FreeXL leaves out of a BIFF5/BIFF8 workbook stream, read from its
// records: the kind of each sheet, and the cells whose values FreeXL does
// not hand out as they are (formula results, booleans, error values).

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

} // namespace platform::spreadsheet::detail
