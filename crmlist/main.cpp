// Mirvola: the CRM contact list.
#include "crmlist/connection.h"
#include "crmlist/crmmain.h"
#include "platform/app/application.h"

#include <exception>

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    try {
        mirvola::Form1 = new mirvola::TForm1(mirvola::ConnectionString());
    } catch (const std::exception &error) {
        // The contacts could not be loaded: report it and end before any window shows.
        platform::TApplication::HandleException(error);
        return 1;
    }
    mirvola::Form1->show();
    const int result = app.exec();
    delete mirvola::Form1;
    return result;
}
