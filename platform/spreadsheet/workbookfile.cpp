/*
 * Loads a workbook file into WorkbookData. LoadWorkbook checks the path, reads at most
 * kMaxWorkbookFileBytes in pieces, and hands the bytes to ReadXlsx or ReadXls depending on how
 * they start. The readers report problems by throwing ReadFailure through Damaged and TooLarge;
 * LoadWorkbook and the cell readers turn it into ESpreadsheetError through FailureMessage. It also
 * provides the cell lookup of SheetData and the spreadsheet day count DateSerial.
 */
#include "platform/spreadsheet/workbookfile.h"

#include <QFile>
#include <QFileInfo>

namespace platform::spreadsheet::detail {

namespace {

// The largest workbook file that is read: an .xlsx is held in memory while it
// is open, an .xls is read whole.
constexpr qint64 kMaxWorkbookFileBytes = 256ll << 20;

bool StartsWith(const QByteArray &head, const char *magic, int size)
{
    // A head shorter than size never matches.
    return head.size() >= size && head.left(size) == QByteArray(magic, size);
}

} // namespace

TCellValue SheetData::Cell(int row, int column) const
{
    // A sheet with a source is read on demand and may throw ReadFailure. Otherwise a missing key
    // gives a default-constructed TCellValue.
    return source ? source->Cell(row, column) : cells.value(CellKey(row, column));
}

void Damaged()
{
    throw ReadFailure{Problem::Damaged};
}

void TooLarge(const QString &bound)
{
    throw ReadFailure{Problem::TooLarge, bound};
}

QString FailureMessage(const QString &fileName, const ReadFailure &failure)
{
    switch (failure.problem) {
    case Problem::NotWorkbook:
        return QStringLiteral("Die Datei „%1“ ist keine Excel-Arbeitsmappe.").arg(fileName);
    case Problem::Unsupported:
        return QStringLiteral("Die Arbeitsmappe „%1“ ist in einem Format gespeichert, das hier nicht gelesen wird "
                              "(lesbar sind .xlsx und .xls).")
            .arg(fileName);
    case Problem::Damaged:
        // Damaged leaves the switch and gets the message at the end, which also covers any value
        // not listed here.
        break;
    case Problem::Encrypted:
        return QStringLiteral("Die Arbeitsmappe „%1“ ist kennwortgeschützt und kann nicht geöffnet werden.").arg(fileName);
    case Problem::TooLarge:
        return QStringLiteral("Die Arbeitsmappe „%1“ ist zu groß und kann nicht gelesen werden: %2.")
            .arg(fileName, failure.detail);
    }
    return QStringLiteral("Die Arbeitsmappe „%1“ ist beschädigt und kann nicht gelesen werden.").arg(fileName);
}

WorkbookData LoadWorkbook(const QString &fileName)
{
    if (fileName.isEmpty())
        throw ESpreadsheetError(QStringLiteral("Es wurde keine Arbeitsmappe angegeben (der Dateiname ist leer)."));
    const QFileInfo info(fileName);
    if (!info.exists())
        throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe „%1“ wurde nicht gefunden.").arg(fileName));
    if (info.isDir())
        throw ESpreadsheetError(QStringLiteral("„%1“ ist ein Ordner, keine Arbeitsmappe.").arg(fileName));
    // A device or a pipe is no workbook, and may never end; a pipe's open
    // waits for a writer.
    if (!info.isFile())
        throw ESpreadsheetError(FailureMessage(fileName, ReadFailure{Problem::NotWorkbook}));

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe „%1“ kann nicht gelesen werden: %2")
                                    .arg(fileName, file.errorString()));
    WorkbookData data;
    data.fileName = fileName;
    try {
        const QString tooLarge = QStringLiteral("die Datei ist größer als %1 MB").arg(kMaxWorkbookFileBytes >> 20);
        // The size check comes first, so an oversized file is refused before anything is read.
        if (file.size() > kMaxWorkbookFileBytes)
            TooLarge(tooLarge);
        // In pieces: a file that grows while it is read stops at the bound too.
        QByteArray bytes;
        bytes.reserve(qsizetype(file.size()));
        // Reads in 1 MiB pieces and stops at the first empty read, checking the bound after each
        // piece.
        for (QByteArray piece = file.read(1 << 20); !piece.isEmpty(); piece = file.read(1 << 20)) {
            bytes += piece;
            if (bytes.size() > kMaxWorkbookFileBytes)
                TooLarge(tooLarge);
        }
        file.close();
        // Bytes that start like a ZIP archive go to the .xlsx reader. Everything else, including a
        // file shorter than four bytes, goes to ReadXls, which decides whether it is a workbook.
        if (StartsWith(bytes, "PK\x03\x04", 4) || StartsWith(bytes, "PK\x05\x06", 4))
            ReadXlsx(bytes, data);
        else
            ReadXls(fileName, std::move(bytes), data);
    } catch (const ReadFailure &failure) {
        // This catch covers only ReadFailure. ESpreadsheetError thrown above passes through
        // unchanged.
        throw ESpreadsheetError(FailureMessage(fileName, failure));
    }
    return data;
}

qint64 DateSerial(const QDate &date, bool system1904)
{
    if (system1904)
        return date.toJulianDay() - QDate(1904, 1, 1).toJulianDay();
    // The days since 1899-12-31 are counted, so 1900-01-01 gives 1 and 1900-02-28 gives 59.
    // 1900-03-01 gives 60, and the +1 below makes it 61, leaving 60 for the counted 29th of
    // February.
    const qint64 serial = date.toJulianDay() - QDate(1899, 12, 31).toJulianDay();
    // The 1900 system counts a 29th of February 1900 that never was.
    return date >= QDate(1900, 3, 1) ? serial + 1 : serial;
}

} // namespace platform::spreadsheet::detail
