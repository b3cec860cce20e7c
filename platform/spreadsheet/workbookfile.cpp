#include "platform/spreadsheet/workbookfile.h"

#include <QFile>
#include <QFileInfo>

namespace platform::spreadsheet::detail {

namespace {

bool StartsWith(const QByteArray &head, const char *magic, int size)
{
    return head.size() >= size && head.left(size) == QByteArray(magic, size);
}

} // namespace

WorkbookData LoadWorkbook(const QString &fileName)
{
    if (fileName.isEmpty())
        throw ESpreadsheetError(QStringLiteral("Es wurde keine Arbeitsmappe angegeben (der Dateiname ist leer)."));
    const QFileInfo info(fileName);
    if (!info.exists())
        throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe „%1“ wurde nicht gefunden.").arg(fileName));
    if (info.isDir())
        throw ESpreadsheetError(QStringLiteral("„%1“ ist ein Ordner, keine Arbeitsmappe.").arg(fileName));

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESpreadsheetError(QStringLiteral("Die Arbeitsmappe „%1“ kann nicht gelesen werden: %2")
                                    .arg(fileName, file.errorString()));
    const QByteArray head = file.read(8);
    file.close();

    WorkbookData data;
    data.fileName = fileName;
    try {
        if (StartsWith(head, "PK\x03\x04", 4) || StartsWith(head, "PK\x05\x06", 4))
            ReadXlsx(fileName, data);
        else
            ReadXls(fileName, data);
    } catch (const ReadFailure &failure) {
        switch (failure.problem) {
        case Problem::NotWorkbook:
            throw ESpreadsheetError(QStringLiteral("Die Datei „%1“ ist keine Excel-Arbeitsmappe.").arg(fileName));
        case Problem::Unsupported:
            throw ESpreadsheetError(
                QStringLiteral("Die Arbeitsmappe „%1“ ist in einem Format gespeichert, das hier nicht gelesen wird "
                               "(lesbar sind .xlsx und .xls).")
                    .arg(fileName));
        case Problem::Damaged:
            throw ESpreadsheetError(
                QStringLiteral("Die Arbeitsmappe „%1“ ist beschädigt und kann nicht gelesen werden.").arg(fileName));
        case Problem::Encrypted:
            throw ESpreadsheetError(
                QStringLiteral("Die Arbeitsmappe „%1“ ist kennwortgeschützt und kann nicht geöffnet werden.")
                    .arg(fileName));
        }
    }
    return data;
}

qint64 DateSerial(const QDate &date, bool system1904)
{
    if (system1904)
        return date.toJulianDay() - QDate(1904, 1, 1).toJulianDay();
    const qint64 serial = date.toJulianDay() - QDate(1899, 12, 31).toJulianDay();
    // The 1900 system counts a 29th of February 1900 that never was.
    return date >= QDate(1900, 3, 1) ? serial + 1 : serial;
}

} // namespace platform::spreadsheet::detail
