/*
 * Builds the fixtures of the Calvexa tests: a pair of program windows wired into the program's
 * globals, and workbooks written into a test's folder or found among the committed fixtures.
 * CalvexaWindows makes the spreadsheet window, makes it the main form and only then creates the
 * dialer, storing each in its global. Its destructor undoes this in reverse order. The workbook
 * writers build their file completely and raise through Require when any step fails, so a test
 * never goes on with a half-written file.
 */
#include "tests/sheetdial/calvexasetup.h"

#include "xlsxfixture.h"

#include <QDate>
#include <QDir>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

CalvexaWindows::CalvexaWindows(const QString &folder, const QStringList &params)
{
    // The data module has to exist before either window is built.
    EnsureDataModule();
    sheet = new calvexa::TexcelMain(folder + "calvexa.ini");
    calvexa::excelMain = sheet;
    // The spreadsheet window is made the main form before the dialer is created, so the dialer
    // starts under an existing main form.
    dialer::SetMainForm(sheet);
    dialer::CreateForm(dialer, folder, params);
    calvexa::FQuorvimain = dialer;
}

CalvexaWindows::~CalvexaWindows()
{
    // Teardown runs in reverse order of creation: the dialer goes first, and each global is
    // cleared right after its window is deleted.
    delete dialer;
    calvexa::FQuorvimain = nullptr;
    delete sheet;
    calvexa::excelMain = nullptr;
}

void WriteContactsWorkbook(const QString &path)
{
    QString error;
    // The chart sheet comes first, so "Kontakte" is not the workbook's first sheet. Its rows mix a
    // text number, a plain number, a formula with a cached value, a boolean, a date, a blank
    // formatted cell and a formula that caches text.
    const bool written = spreadsheetfixture::XlsxFixture()
                             .ChartSheet("Diagramm", "=Kontakte!$C$2:$C$3")
                             .Sheet("Kontakte")
                             .Text(1, 1, "Name").Text(1, 2, "Firma").Text(1, 3, "Telefon")
                             .Text(2, 1, "Sabine Albrecht").Text(2, 2, "Albrecht Maschinenbau GmbH")
                             .Text(2, 3, "+49 (0)511 4477-12")
                             .Text(3, 1, QString::fromUtf8("Jörg Bäcker"))
                             .Text(3, 2, QString::fromUtf8("Bäckerei Brötchen & Co. KG"))
                             .Number(3, 3, 4951198760)
                             .Formula(4, 1, "=2+3", 5).Boolean(4, 2, true).Date(4, 3, QDate(2024, 3, 15))
                             .Text(5, 1, "Helga Fischer").Blank(5, 2).FormulaText(5, 3, "=A2", "Sabine Albrecht")
                             .Write(path, &error);
    // A failed write raises with the fixture's own error text.
    Require(written, "workbook not written: " + error);
}

void WriteErrorWorkbook(const QString &path)
{
    // Namespace URIs are filled into the parts through arg(); in the relationship parts %1 is the
    // package namespace and %2 is the relationships namespace.
    const QString main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QString rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QString pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The five parts make a minimal package: content types, the root relationship, the workbook
    // and its relationship, and one sheet. Cell B1 has t="e", a formula and the cached #DIV/0!,
    // while C1 has no type, so it is read as a number.
    const QList<QPair<QString, QString>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {"_rels/.rels", QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"%1\">"
                                "<Relationship Id=\"rId1\" Type=\"%2/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                "</Relationships>").arg(pkg, rel)},
        {"xl/workbook.xml", QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\">"
                                    "<sheets><sheet name=\"Fehler\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
                                .arg(main, rel)},
        {"xl/_rels/workbook.xml.rels",
         QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"%1\">"
                 "<Relationship Id=\"rId1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
             .arg(pkg, rel)},
        {"xl/worksheets/sheet1.xml",
         QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\"><sheetData><row r=\"1\">"
                 "<c r=\"A1\" t=\"inlineStr\"><is><t>Fehler</t></is></c>"
                 "<c r=\"B1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                 "<c r=\"C1\"><v>5111234</v></c></row></sheetData></worksheet>")
             .arg(main)},
    };
    QuaZip zip(path);
    // mdCreate writes a new archive at path.
    Require(zip.open(QuaZip::mdCreate), "package not created: " + path);
    for (const auto &[name, text] : parts) {
        QuaZipFile file(&zip);
        const QByteArray bytes = text.toUtf8();
        // A part counts as written only when every byte was accepted.
        Require(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)) && file.write(bytes) == bytes.size(),
                "package part not written: " + name);
        file.close();
    }
    zip.close();
    // The archive's error is checked only after close, because closing is what finishes the
    // archive.
    Require(zip.getZipError() == 0, "package not finished: " + path);
}

QString CommittedXls()
{
    // The path is fixed at compile time from the SPREADSHEET_FIXTURES macro.
    return QStringLiteral(SPREADSHEET_FIXTURES "/kontakte.xls");
}

QString CommittedLockedXlsx()
{
    return QStringLiteral(SPREADSHEET_FIXTURES "/kennwort.xlsx");
}
