#pragma once

#include "tests/contacts/contactfixtures.h"
#include "tests/dialer/dialerfixture.h"
#include "tests/support/dialogrecorder.h"

#include <QTemporaryDir>
#include <memory>

// A program folder of the dialer with contact sources: a CRM database reached
// through the SQLite ODBC driver, the sample private contact database, the
// settings and query files, and contacts::Data read from them.
class ContactFolder {
public:
    ContactFolder();
    ~ContactFolder();

    // The folder with its trailing separator, as the program folder is given.
    QString Path() const { return m_dir.path() + "/"; }
    QString CrmPath() const { return m_dir.path() + "/crm.db"; }
    QString PrivatePath() const { return m_dir.path() + "/adressbuch.db"; }

    // Writes both databases; the setup's SQL and ACCESS default to them.
    void Use(const QList<contactfixtures::CrmRow> &crm, contactfixtures::ProgramFolderSetup setup = {});
    // Writes the settings and query files as given, then reads them anew.
    void UseSetup(const contactfixtures::ProgramFolderSetup &setup);
    // Reads the folder anew into contacts::Data.
    void Reload();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedData> m_data;
};

// Both sources, one of them or none, for tables of cases.
contactfixtures::ProgramFolderSetup SourcesSetup(const ContactFolder &folder, bool crm, bool privateSource);

// The dialer's place and the contact window's bounds under the dialer's key,
// so that neither window's creation reports a missing value.
void StoreWindowPlaces();

// Closes every contact window that is open (each closes the sources).
void CloseContactWindows();

// What one test of the dialer with contacts needs: the window places in a
// fresh registry, a contact folder, a simulated PBX and a recorder that
// answers every box. Contact windows are closed before the rest goes.
struct DialerWithContacts {
    explicit DialerWithContacts(const QByteArray &pbxConfig = PbxFixture::DefaultConfig());
    ~DialerWithContacts();

    // Quorvi's window (or another build of it) on the folder, created as the program does.
    std::unique_ptr<TestDialer> Create(const dialer::TDialerBuild &build = TestBuild());

    testsupport::DialogRecorder boxes;
    ContactFolder folder;
    std::unique_ptr<PbxFixture> pbx;
};
