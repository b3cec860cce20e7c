#pragma once

#include "sheetdial/excelmain.h"
#include "sheetdial/fquorvimain.h"
#include "tests/dialer/dialerfixture.h"

#include <QStringList>

// Calvexa's dialer window on a test's folder.
using CalvexaDialer = TestForm<calvexa::TFQuorvimain>;

// Calvexa's two windows on a test's program folder (with its trailing '/'),
// made in the program's order: the spreadsheet window, which becomes the main
// form, then the hidden dialer window with its creation. The spreadsheet
// window's settings file is "calvexa.ini" in the folder. Nothing is shown.
class CalvexaWindows {
public:
    explicit CalvexaWindows(const QString &folder, const QStringList &params = {});
    ~CalvexaWindows();
    CalvexaWindows(const CalvexaWindows &) = delete;
    CalvexaWindows &operator=(const CalvexaWindows &) = delete;

    calvexa::TexcelMain *sheet = nullptr;
    CalvexaDialer *dialer = nullptr;
};

// A workbook of contacts behind a chart sheet, written as .xlsx:
//   row 1  Name | Firma | Telefon
//   row 2  Sabine Albrecht | Albrecht Maschinenbau GmbH | +49 (0)511 4477-12
//   row 3  Jörg Bäcker | Bäckerei Brötchen & Co. KG | 4951198760 (a number)
//   row 4  =2+3 (cached 5) | TRUE | 2024-03-15 (a date)
//   row 5  Helga Fischer | (formatted, no value) | =A2 (cached text)
// Raises when it cannot be written.
void WriteContactsWorkbook(const QString &path);

// A hand-made .xlsx package whose only row holds a text, an error value
// (#DIV/0!) and a number: "Fehler" | #DIV/0! | 5111234. Raises when it cannot be written.
void WriteErrorWorkbook(const QString &path);

// The committed .xls fixture (made by another spreadsheet program).
QString CommittedXls();
// A password-protected .xlsx fixture.
QString CommittedLockedXlsx();
