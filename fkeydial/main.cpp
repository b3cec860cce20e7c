// orlisk: four function buttons that dial, hang up and confirm.

#include "dialer/programstart.h"
#include "fkeydial/fquorvimain.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    dialer::TProgramStart start(app, QString::fromUtf8("Quorvi Wähler"));
    start.MakeForm(orlisk::FQuorvimain);
    return start.Run();
}
