/*
 * Builds the program folder and surroundings for a dialer test that has contact sources.
 * ContactFolder writes the CRM and private databases and the settings and query files into its
 * temporary directory, then rebuilds contacts::Data from them through a ScopedData it owns.
 * DialerWithContacts seeds the registry, starts a simulated PBX and creates the dialer on that
 * folder, and its teardown closes contact windows before the PBX goes.
 */
#include "tests/dialer/contactsetup.h"

#include <QCoreApplication>

#include "contacts/crmmain.h"

#include <QApplication>
#include <QTest>

ContactFolder::ContactFolder() = default;

ContactFolder::~ContactFolder() = default;

void ContactFolder::Use(const QList<contactfixtures::CrmRow> &crm, contactfixtures::ProgramFolderSetup setup)
{
    contactfixtures::WriteCrmDatabase(CrmPath(), crm);
    contactfixtures::WritePrivateDatabase(PrivatePath(), contactfixtures::SamplePrivateRows());
    // Only an empty SQL or ACCESS entry is filled in, pointing at the databases just written;
    // entries the caller set are kept.
    if (setup.sql.isEmpty())
        setup.sql = contactfixtures::OdbcConnectionString(CrmPath());
    if (setup.access.isEmpty())
        setup.access = QStringLiteral("adressbuch.db");
    UseSetup(setup);
}

void ContactFolder::UseSetup(const contactfixtures::ProgramFolderSetup &setup)
{
    contactfixtures::WriteProgramFolder(m_dir.path(), setup);
    Reload();
}

void ContactFolder::Reload()
{
    // Resetting first puts back the previous module before the new ScopedData records it.
    // Assigning directly would construct the new module first, and then the old ScopedData would
    // delete it.
    m_data.reset();
    m_data = std::make_unique<ScopedData>(Path());
}

contactfixtures::ProgramFolderSetup SourcesSetup(const ContactFolder &folder, bool crm, bool privateSource)
{
    contactfixtures::ProgramFolderSetup setup;
    setup.sql = contactfixtures::OdbcConnectionString(folder.CrmPath());
    setup.access = QStringLiteral("adressbuch.db");
    setup.crmQueryFile = crm;
    setup.privateQueryFile = privateSource;
    return setup;
}

void StoreWindowPlaces()
{
    StoreRegistry({{"Main_Leftposition", -1}, {"Main_Topposition", -1}, {"crm_Leftposition", 10},
                   {"crm_Topposition", 10}, {"crm_width", 600}, {"crm_height", 400}});
}

void CloseContactWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<contacts::Tfcrm *>(widget); window && window->isVisible())
            window->close();
    // Closed windows free themselves once their close has completed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

DialerWithContacts::DialerWithContacts(const QByteArray &pbxConfig)
    : pbx(std::make_unique<PbxFixture>(pbxConfig))
{
    // The registry is emptied before the window places go in, so those are the only stored values.
    ClearRegistry();
    StoreWindowPlaces();
}

DialerWithContacts::~DialerWithContacts()
{
    // Contact windows close first, then the PBX; the folder and recorder members are destroyed
    // after this body.
    CloseContactWindows();
    pbx.reset();
}

std::unique_ptr<TestDialer> DialerWithContacts::Create(const dialer::TDialerBuild &build)
{
    TestDialer *form = nullptr;
    dialer::CreateForm(form, folder.Path(), QStringList{}, build);
    return std::unique_ptr<TestDialer>(form);
}
