// calvexa: dialing from spreadsheet cells.

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/programstart.h"
#include "platform/app/application.h"
#include "sheetdial/excelmain.h"
#include "sheetdial/fquorvimain.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    // No application title. The spreadsheet window ends the program; the
    // dialer window only hides when it closes.
    dialer::TProgramStart start(app);
    if (!platform::RunGuarded([&] { start.Make(calvexa::excelMain); }))
        return 1;
    // The spreadsheet window is the main form: the tray and the
    // application's minimising act on it.
    dialer::SetMainForm(calvexa::excelMain);
    contacts::CreateData();
    start.Keep(contacts::Data);
    start.MakeForm(calvexa::FQuorvimain);
    return start.Run();
}
