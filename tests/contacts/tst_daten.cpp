/*
 * Tests TData, which reads contacts from two sources: a CRM database reached through a connection
 * string, and a private SQLite database named relative to the program folder. Each source depends
 * on the settings and query files in that folder. init rebuilds the program folder and its private
 * database before every test, while the CRM database is written once for the whole case. Each test
 * writes a setup, constructs TData on the folder and calls DataModuleCreate. It then calls
 * OpenContacts(false) for the CRM list or OpenContacts(true) for the private list, and
 * CloseContacts closes the datasets and both connections. The tests check the availability flags,
 * field names, sort order, replacement statements, read-only access and how errors reach the
 * caller.
 */
#include "contacts/daten.h"
#include "tests/contacts/contactfixtures.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace contacts;
using namespace contactfixtures;

namespace {

// Runs fn and returns the message of any platform::Exception it throws, or the sentinel "<no
// error>" when it returns normally; other exception types pass through to the test framework.
template <typename Fn>
QString ErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const platform::Exception &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

// Walks the dataset from First to Eof and leaves the cursor at Eof; the tests pass both "fullname"
// and "fullName", so field lookup here must not depend on case.
QStringList Column(platform::TDataSet &ds, const QString &field)
{
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.FieldByName(field).AsString();
    return values;
}

} // namespace

class TestDaten : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString folder;  // the program folder
    QString crmPath; // CRM database outside it
    // The private database inside the program folder's daten subfolder; init rewrites it with the
    // sample rows before each test.
    QString privatePath;

    // Writes the settings and query files that TData reads into the current program folder.
    void Setup(const ProgramFolderSetup &setup) { WriteProgramFolder(folder, setup); }
    // Both sources configured: the CRM connection string, the private path with a backslash
    // relative to the program folder, both query files and the settings file present, in that
    // field order.
    ProgramFolderSetup Both() const { return {OdbcConnectionString(crmPath), "daten\\adressbuch.db", true, true, true}; }

private slots:
    // The CRM database is written once and shared by all tests; none of them changes it, and the
    // test that needs a different CRM file uses another path.
    void initTestCase()
    {
        crmPath = tmp.filePath("crm/crm.db");
        QDir().mkpath(tmp.filePath("crm"));
        WriteCrmDatabase(crmPath, SampleCrmRows());
    }

    // Removing the whole bin folder first ensures that no settings or query file from the previous
    // test survives into the next.
    void init()
    {
        folder = tmp.filePath("bin");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + "/daten");
        privatePath = folder + "/daten/adressbuch.db";
        WritePrivateDatabase(privatePath, SamplePrivateRows());
    }

    // Each source needs its settings key and its query file; paths are joined
    // to the program folder, whatever the working folder is.
    void flagsFollowSettingsAndQueryFiles_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("access");
        QTest::addColumn<bool>("ini");
        QTest::addColumn<bool>("crmFile");
        QTest::addColumn<bool>("privateFile");
        QTest::addColumn<bool>("crmUnavailable");
        QTest::addColumn<bool>("accessUnavailable");

        const QString sql = "<crm>";
        // Without the settings file, neither source is available, even though both query files
        // exist.
        QTest::newRow("no ini") << "" << "" << false << true << true << true << true;
        QTest::newRow("both set") << sql << "daten\\adressbuch.db" << true << true << true << false << false;
        QTest::newRow("forward slashes") << sql << "daten/adressbuch.db" << true << true << true << false << false;
        QTest::newRow("empty keys") << "" << "" << true << true << true << true << true;
        // A missing crmkontakte.sql makes only the CRM source unavailable; the private source
        // still needs only its own file.
        QTest::newRow("SQL without crmkontakte.sql") << sql << "daten\\adressbuch.db" << true << false << true << true
                                                     << false;
        QTest::newRow("database without accesskontakte.sql")
            << sql << "daten\\adressbuch.db" << true << true << false << false << true;
        QTest::newRow("ACCESS names no file") << sql << "daten\\fehlt.db" << true << true << true << false << true;
        // A setting written for the Access file finds the SQLite file of that name.
        QTest::newRow("ACCESS names .mdb, .db exists")
            << sql << "daten\\adressbuch.mdb" << true << true << true << false << false;
        QTest::newRow("ACCESS names .mdb, neither exists")
            << sql << "daten\\fehlt.mdb" << true << true << true << false << true;
        QTest::newRow("ACCESS names a folder") << sql << "daten" << true << true << true << false << true;
        // An absolute path to the existing private database still counts as unavailable, so only a
        // path relative to the program folder is accepted.
        QTest::newRow("ACCESS absolute") << sql << "<abs>" << true << true << true << false << true;
    }
    void flagsFollowSettingsAndQueryFiles()
    {
        QFETCH(QString, sql);
        QFETCH(QString, access);
        QFETCH(bool, ini);
        QFETCH(bool, crmFile);
        QFETCH(bool, privateFile);
        QFETCH(bool, crmUnavailable);
        QFETCH(bool, accessUnavailable);
        // The paths exist only at run time in the temporary folder, so the data rows carry
        // placeholders that are replaced here.
        if (access == "<abs>")
            access = privatePath;
        if (sql == "<crm>")
            sql = OdbcConnectionString(crmPath);
        Setup({sql, access, crmFile, privateFile, ini});

        // Started from another folder that holds files of the same names.
        const QString elsewhere = tmp.filePath("elsewhere");
        // If TData resolved relative names against the working folder, it would find this complete
        // setup and its empty private database, so the flags or the record count of 3 would
        // differ.
        WriteProgramFolder(elsewhere, {sql, "daten\\adressbuch.db", true, true, true});
        QDir().mkpath(elsewhere + "/daten");
        WritePrivateDatabase(elsewhere + "/daten/adressbuch.db", {});
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(elsewhere);

        TData data(folder);
        data.DataModuleCreate();
        // The working folder is restored before any comparison, because a failing QCOMPARE returns
        // at once and would leave later tests running in "elsewhere".
        QDir::setCurrent(cwd);
        QCOMPARE(data.CrmUnavailable, crmUnavailable);
        QCOMPARE(data.AccessUnavailable, accessUnavailable);

        // An unavailable source stays closed without complaint.
        data.OpenContacts(false);
        // Both sources are opened whatever the flags say, to show that opening an unavailable one
        // throws nothing and leaves it inactive.
        data.OpenContacts(true);
        if (crmUnavailable)
            QVERIFY(!data.telefonliste.Active());
        if (accessUnavailable)
            QVERIFY(!data.ACCtelefonliste.Active());
        QCOMPARE(data.telefonliste.Active(), !crmUnavailable);
        QCOMPARE(data.ACCtelefonliste.Active(), !accessUnavailable);
        if (!accessUnavailable)
            QCOMPARE(data.ACCtelefonliste.RecordCount(), 3); // the program folder's database
    }

    // Both sources deliver their records under shared field names.
    void sourcesDeliverTheirRecords()
    {
        Setup(Both());
        TData data(folder);
        data.DataModuleCreate();
        QVERIFY(!data.CrmUnavailable && !data.AccessUnavailable);

        data.OpenContacts(false);
        QCOMPARE(data.telefonliste.FieldNames(), TData::CrmFields());
        // The rows come sorted by full name, with "Bäcker" between "Albers" and "Meier".
        QCOMPARE(Column(data.telefonliste, "fullname"),
                 QStringList({"Albers, Anna", "Bäcker, Jörg", "Meier, Hans", "Meinert, Eva", "Zander, Ulf"}));
        // A case-insensitive partial match on "meier" moves to "Meier, Hans", and the field
        // members below read that current row.
        data.telefonliste.Locate("fullName", "meier", platform::loCaseInsensitive | platform::loPartialKey);
        QCOMPARE(data.telefonlistemobilephone.AsString(), QString("+49 (171) 1234567"));
        QCOMPARE(data.telefonlisteFirma.AsString(), QString("4U GmbH"));
        QCOMPARE(data.telefonlistetelephone3.AsString(), QString("0511 99"));
        // OpenContacts does not open telsuche; it stays closed until opened itself.
        QVERIFY(!data.telsuche.Active()); // the lookup opens its own query
        QVERIFY(!data.ACCtelefonliste.Active());

        data.OpenContacts(true);
        QCOMPARE(data.ACCtelefonliste.FieldNames(), TData::PrivateFields());
        QCOMPARE(Column(data.ACCtelefonliste, "fullName"),
                 QStringList({"Meister, Heinz", "Mustermann, Max", "Peters, Paula"}));
        // First then Next lands on the second record in name order, "Mustermann, Max".
        data.ACCtelefonliste.First();
        data.ACCtelefonliste.Next();
        QCOMPARE(data.acctelefonlistetelephone1.AsString(), QString("089 12345"));
        QCOMPARE(data.acctelefonlistetelephone2.AsString(), QString("089 2"));
        QCOMPARE(data.acctelefonlistetelephone3.AsString(), QString("089 3"));
        QCOMPARE(data.StringField3.AsString(), QString("Mustermann"));
        QVERIFY(data.telefonliste.Active()); // opening one leaves the other open

        data.telsuche.Open();
        // The lookup query sees all 5 CRM contacts, independent of the contact list's statement.
        QCOMPARE(data.telsuche.RecordCount(), 5);
        data.CloseContacts();
        QVERIFY(!data.telefonliste.Active() && !data.ACCtelefonliste.Active() && !data.telsuche.Active());
        QVERIFY(!data.crmDB.Connected() && !data.ACCdb.Connected());
        // A second CloseContacts with everything already closed must be a no-op.
        data.CloseContacts(); // nothing open: no error
    }

    void missingNamesInThePrivateFullName_data()
    {
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("last");
        QTest::addColumn<QString>("fullname");
        QTest::newRow("both") << QVariant("Hans") << QVariant("Meier") << "Meier, Hans";
        // The full name is built as last name, comma, blank, first name, with each part trimmed. A
        // null or empty first name leaves "Meier," with no trailing blank, and a missing last name
        // gives ", Hans".
        QTest::newRow("no first name") << QVariant() << QVariant("Meier") << "Meier,";
        QTest::newRow("empty first name") << QVariant("") << QVariant("Meier") << "Meier,";
        QTest::newRow("no last name") << QVariant("Hans") << QVariant() << ", Hans";
        QTest::newRow("neither") << QVariant() << QVariant() << ",";
        QTest::newRow("blanks around") << QVariant("Hans  ") << QVariant("  Meier") << "Meier, Hans";
    }
    void missingNamesInThePrivateFullName()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, last);
        QFETCH(QString, fullname);
        // A single-row private database whose first two values are the parameterized first and
        // last names.
        WritePrivateDatabase(privatePath, {{first, last, "1", {}, {}, {}, {}, {}, {}}});
        Setup(Both());
        TData data(folder);
        data.DataModuleCreate();
        data.OpenContacts(true);
        // StringField2 carries the built full name of the current private record.
        QCOMPARE(data.StringField2.AsString(), fullname);
    }

    // The private contacts come in the order a German user expects: "Ä"
    // with "A", "ß" as "ss", case ignored; byte order would put "Ährenfeld"
    // after "Zyska".
    void privateContactsInGermanOrder()
    {
        // Mixed case, umlauts and ß are chosen so that byte order and German order differ.
        WritePrivateDatabase(privatePath, {{"Jan", "Zyska", "1", {}, {}, {}, {}, {}, {}},
                                           {"Eva", "Ährenfeld", "2", {}, {}, {}, {}, {}, {}},
                                           {"Udo", "strauss", "3", {}, {}, {}, {}, {}, {}},
                                           {"Ute", "Abel", "4", {}, {}, {}, {}, {}, {}},
                                           {"Tom", "Straußberg", "5", {}, {}, {}, {}, {}, {}},
                                           {"Ida", "Öztürk", "6", {}, {}, {}, {}, {}, {}}});
        Setup(Both());
        TData data(folder);
        data.DataModuleCreate();
        data.OpenContacts(true);
        QStringList order;
        for (data.ACCtelefonliste.First(); !data.ACCtelefonliste.Eof(); data.ACCtelefonliste.Next())
            order << data.ACCtelefonliste.FieldByName("lastname").AsString();
        QCOMPARE(order, QStringList({"Abel", QString::fromUtf8("Ährenfeld"), QString::fromUtf8("Öztürk"), "strauss",
                                     QString::fromUtf8("Straußberg"), "Zyska"}));
        // Reopened on a new connection, the order holds.
        data.CloseContacts();
        data.OpenContacts(true);
        // Checking only the last row is enough to see that "Zyska" did not fall behind an umlaut
        // name again.
        data.ACCtelefonliste.Last();
        QCOMPARE(data.ACCtelefonliste.FieldByName("lastname").AsString(), QString("Zyska"));
    }

    void openingTwiceKeepsTheCurrentRow()
    {
        Setup(Both());
        TData data(folder);
        data.DataModuleCreate();
        // The same check runs for each source: two Next calls from the first row reach RecNo 2,
        // and a second OpenContacts must not reset the cursor to 0.
        for (bool privateSource : {true, false}) {
            data.OpenContacts(privateSource);
            // The cast gives both branches of the conditional operator the same type, since the
            // two datasets are declared with different types.
            platform::TDataSet &ds = privateSource ? static_cast<platform::TDataSet &>(data.ACCtelefonliste)
                                                   : data.telefonliste;
            ds.Next();
            ds.Next();
            data.OpenContacts(privateSource);
            QCOMPARE(ds.RecNo(), 2);
        }
    }

    // The query files replace the statements of the two contact queries; the
    // caller lookup keeps the built-in one. Lines end in CR LF whatever the file had.
    void queryFilesReplaceTheContactStatements()
    {
        Setup(Both());
        // The built-in CRM statement with a where clause added, so only last names beginning with
        // M remain: Meier and Meinert.
        testsupport::WriteFile(folder + "/crmkontakte.sql",
                               TData::CrmStatement().replace("from FilteredContact",
                                                             "from FilteredContact\nwhere lastname like 'M%'")
                                   .toUtf8());
        // Written with bare LF line ends and a 0xE4 byte, which is not valid UTF-8. The check
        // below expects that byte read as "ä". The statement maps Lastname to fullname, so only
        // "Peters" is listed.
        testsupport::WriteFile(folder + "/accesskontakte.sql",
                               "SELECT Firma, Lastname AS fullname, lastname, firstname, emailaddress1,\n"
                               " BusinessTelephoneNumber as telephone1, MobileTelephoneNumber as mobilephone,\n"
                               " HomeTelephoneNumber as telephone2, Business2TelephoneNumber as telephone3\n"
                               "FROM Telefonliste WHERE Firstname = 'P\xe4ula' OR Firstname = 'Paula'\n");
        TData data(folder);
        data.DataModuleCreate();
        QVERIFY(data.ACCtelefonliste.SQL().contains("\r\nFROM Telefonliste WHERE Firstname = 'Päula'"));
        // This pattern matches any LF not preceded by CR, so it proves that every line break was
        // turned into CR LF.
        QVERIFY(!data.ACCtelefonliste.SQL().contains(QRegularExpression("[^\r]\n")));
        data.OpenContacts(false);
        data.OpenContacts(true);
        QCOMPARE(Column(data.telefonliste, "fullName"), QStringList({"Meier, Hans", "Meinert, Eva"}));
        QCOMPARE(Column(data.ACCtelefonliste, "fullname"), QStringList({"Peters"}));
        data.telsuche.Open();
        QCOMPARE(data.telsuche.RecordCount(), 5);
        // telsuche keeps the built-in CRM statement unchanged, despite the query file.
        QCOMPARE(data.telsuche.SQL(), TData::CrmStatement());
    }

    // A replacement statement that lacks a field of the record fails to open;
    // the error reaches the caller, the connection may stay.
    void statementLackingAFieldFailsToOpen()
    {
        Setup(Both());
        testsupport::WriteFile(folder + "/crmkontakte.sql", "select fullName, firstname from FilteredContact");
        TData data(folder);
        data.DataModuleCreate();
        // The error names the dataset and the first field the record needs that the statement
        // lacks, here lastname.
        QCOMPARE(ErrorOf([&] { data.OpenContacts(false); }), QString("telefonliste: Feld 'lastname' nicht gefunden"));
        QVERIFY(!data.telefonliste.Active());
        // The failure happens after connecting, and the connection is not rolled back.
        QVERIFY(data.crmDB.Connected());
    }

    // A wrong connection string shows only when the source is opened, and it
    // is tried again at the next opening.
    void wrongConnectionFailsWhenOpenedAndIsRetried()
    {
        // The connection string names a file that does not exist yet. DataModuleCreate does not
        // try to connect, so CrmUnavailable stays false.
        Setup({OdbcConnectionString(tmp.filePath("crm/later.db")), "daten\\adressbuch.db", true, true, true});
        TData data(folder);
        data.DataModuleCreate();
        QVERIFY(!data.CrmUnavailable);
        QVERIFY(ErrorOf([&] { data.OpenContacts(false); }) != "<no error>");
        QVERIFY(!data.telefonliste.Active());
        // The failed opening must not have created the database file as a side effect.
        QVERIFY(!QFile::exists(tmp.filePath("crm/later.db")));
        WriteCrmDatabase(tmp.filePath("crm/later.db"), SampleCrmRows());
        // Once the file exists, the next OpenContacts connects again without any new setup.
        data.OpenContacts(false);
        QCOMPARE(data.telefonliste.RecordCount(), 5);
    }

    // The private database is only read: the dialers share it with the
    // program that writes it.
    void privateDatabaseIsOpenedReadOnly()
    {
        Setup(Both());
        TData data(folder);
        data.DataModuleCreate();
        data.OpenContacts(true);
        // A second query on the same ACCdb connection; its delete must fail because that
        // connection is opened read-only.
        platform::TQuery writer("writer", &data.ACCdb);
        writer.SetSQL("delete from Telefonliste");
        QVERIFY(ErrorOf([&] { writer.Open(); }).contains("readonly", Qt::CaseInsensitive));
        data.CloseContacts();
        data.OpenContacts(true);
        // All 3 rows survive the attempted delete after a fresh reopening.
        QCOMPARE(data.ACCtelefonliste.RecordCount(), 3);
    }
};

// Runs all private slots without a GUI application; initTestCase first, then init before each
// test.
QTEST_GUILESS_MAIN(TestDaten)
#include "tst_daten.moc"
