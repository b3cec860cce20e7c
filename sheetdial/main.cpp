// calvexa: dialing from spreadsheet cells.

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/termination.h"
#include "platform/app/application.h"
#include "sheetdial/excelmain.h"
#include "sheetdial/fquorvimain.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    // No application title. The spreadsheet window ends the program; the
    // dialer window only hides when it closes.
    app.setQuitOnLastWindowClosed(false);

    // The spreadsheet window is the main form: the tray and the
    // application's minimising act on it.
    if (!platform::RunGuarded([] { calvexa::excelMain = new calvexa::TexcelMain; }))
        return 1;
    dialer::SetMainForm(calvexa::excelMain);

    contacts::CreateData();
    dialer::CreateForm(calvexa::FQuorvimain);
    int code = 0;
    if (!calvexa::FQuorvimain->Halted()) {
        dialer::CloseOnTerminationSignals(calvexa::excelMain);
        if (!app.Terminated())
            calvexa::excelMain->show();
        code = app.exec();
    }
    delete calvexa::FQuorvimain;
    calvexa::FQuorvimain = nullptr;
    delete calvexa::excelMain;
    calvexa::excelMain = nullptr;
    delete contacts::Data;
    contacts::Data = nullptr;
    return code;
}
