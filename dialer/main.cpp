// quorvi: the dialer.

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/fquorvimain.h"
#include "dialer/termination.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    app.SetTitle(QString::fromUtf8("Quorvi Wähler"));
    // The dialer window ends the program when it closes, also while it hides
    // in the tray and other windows close.
    app.setQuitOnLastWindowClosed(false);

    // The contact data module comes before the dialer window: its creation
    // reads the database settings and opens nothing.
    contacts::CreateData();

    dialer::CreateForm(quorvi::FQuorvimain);
    int code = 0;
    if (!quorvi::FQuorvimain->Halted()) {
        dialer::CloseOnTerminationSignals(quorvi::FQuorvimain);
        if (!app.Terminated())
            quorvi::FQuorvimain->show();
        code = app.exec();
    }
    delete quorvi::FQuorvimain;
    quorvi::FQuorvimain = nullptr;
    delete contacts::Data;
    contacts::Data = nullptr;
    return code;
}
