// orlisk: four function buttons that dial, hang up and confirm.

#include "dialer/termination.h"
#include "fkeydial/fquorvimain.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    app.SetTitle(QString::fromUtf8("Quorvi Wähler"));
    // The window ends the program when it closes, also while it hides in the tray.
    app.setQuitOnLastWindowClosed(false);

    dialer::CreateForm(orlisk::FQuorvimain);
    int code = 0;
    if (!orlisk::FQuorvimain->Halted()) {
        dialer::CloseOnTerminationSignals(orlisk::FQuorvimain);
        if (!app.Terminated())
            orlisk::FQuorvimain->show();
        code = app.exec();
    }
    delete orlisk::FQuorvimain;
    orlisk::FQuorvimain = nullptr;
    return code;
}
