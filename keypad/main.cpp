// keypad-dialer: tries out a TAPI line from a keypad.

#include "dialer/programstart.h"
#include "keypad/form1.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    // No application title.
    dialer::TProgramStart start(app);
    start.MakeForm(keypad::Form1);
    return start.Run();
}
