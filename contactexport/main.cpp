// pendrel: mail contacts into the private contact table, and the PBX speed-dial file.

#include "contactexport/folkontakte.h"
#include "platform/app/application.h"

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("Pendrel Kontakt-Export"));
    pendrel::FOLkontakte = new pendrel::TFOLkontakte;
    pendrel::FOLkontakte->show();
    const int code = app.exec();
    delete pendrel::FOLkontakte;
    return code;
}
