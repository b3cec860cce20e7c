// quorvi: the dialer.

#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "dialer/fquorvimain.h"
#include "dialer/programstart.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    dialer::TProgramStart start(app, QString::fromUtf8("Quorvi Wähler"));
    // The contact data module comes before the dialer window: its creation
    // reads the database settings and opens nothing.
    contacts::CreateData();
    start.Keep(contacts::Data);
    start.MakeForm(quorvi::FQuorvimain);
    return start.Run();
}
