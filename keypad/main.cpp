// keypad-dialer: tries out a TAPI line from a keypad.

#include "dialer/termination.h"
#include "keypad/form1.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    dialer::CreateForm(keypad::Form1);
    dialer::CloseOnTerminationSignals(keypad::Form1);
    keypad::Form1->show();
    const int code = app.exec();
    delete keypad::Form1;
    keypad::Form1 = nullptr;
    return code;
}
