/*
 * Builds the contact data module: the constructor sets each query's field names and built-in
 * statement. DataModuleCreate then reads the "Datenbank" section of the settings file, sets both
 * connection strings and the two availability flags, and replaces a query's statement with its
 * query file when that file exists. OpenContacts opens one connection and its query, and
 * CloseContacts closes both connections. DataModuleCreate must run before OpenContacts; otherwise
 * both flags are still false and the connection strings are empty.
 */
#include "contacts/daten.h"

#include "platform/core/programfolder.h"
#include "platform/core/textcodec.h"
#include "platform/data/databasefile.h"
#include "platform/data/germancollation.h"
#include "platform/inifile/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace contacts {

TData *Data = nullptr;

namespace {

// The settings section that holds the "SQL" and "ACCESS" values.
const QString kSection = QStringLiteral("Datenbank");

// Joins with CR LF and adds no trailing break; for example {"a", "b"} gives "a\r\nb".
QString Lines(std::initializer_list<const char *> lines)
{
    QStringList list;
    for (const char *line : lines)
        list << QString::fromUtf8(line);
    return list.join(QStringLiteral("\r\n"));
}

// A query file, read whole; its lines become the statement's lines.
QString LoadStatement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::EInOutError(
            QStringLiteral("Datei \"%1\" kann nicht geöffnet werden. %2").arg(path, file.errorString()));
    QString text = platform::DecodeUtf8OrWindows1252(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// The CRM query's column names are the names the grid columns and the field lists use.
QString TData::CrmStatement()
{
    return Lines({"select",
                  "",
                  "  parentcustomeridname as Firma,",
                  "  fullName,",
                  "  firstname,",
                  "  lastname,",
                  "  emailaddress1,",
                  "  fax,",
                  "  mobilephone,",
                  "  telephone1,",
                  "  telephone2,",
                  "  telephone3",
                  "",
                  "from FilteredContact",
                  "order by lastname,firstname"});
}

// The private contacts in SQLite's dialect. A missing name reads as empty, so
// "Meier," / ", Hans" / "," come out as the contact database always gave them.
QString TData::PrivateStatement()
{
    // The COLLATE GERMAN ordering works only on a connection that has the collation registered,
    // which OpenContacts does before it opens the query.
    return Lines({"SELECT",
                  "  Firma,",
                  "  trim(coalesce(lastname, '') || ', ' || coalesce(firstname, '')) AS fullname,",
                  "  lastname,",
                  "  firstname,",
                  "  emailaddress1,",
                  "  Telefonliste.BusinessTelephoneNumber as telephone1,",
                  "  Telefonliste.MobileTelephoneNumber as mobilephone,",
                  "  Telefonliste.HomeTelephoneNumber as telephone2,",
                  "  Telefonliste.Business2TelephoneNumber as telephone3",
                  "  ",
                  "FROM Telefonliste",
                  "ORDER BY lastname COLLATE GERMAN, firstname COLLATE GERMAN"});
}

const QStringList &TData::CrmFields()
{
    static const QStringList fields{"fullName",   "firstname",  "lastname",   "emailaddress1", "mobilephone",
                                    "telephone1", "telephone2", "telephone3", "Firma"};
    return fields;
}

const QStringList &TData::PrivateFields()
{
    static const QStringList fields{"Firma",      "fullname",    "lastname",   "firstname", "emailaddress1",
                                    "telephone1", "mobilephone", "telephone2", "telephone3"};
    return fields;
}

// telsuche gets the same built-in statement as telefonliste here, and DataModuleCreate never
// replaces it.
TData::TData(QString programFolder)
    : m_programFolder(std::move(programFolder))
{
    telefonliste.SetFieldNames(CrmFields());
    telefonliste.SetSQL(CrmStatement());
    telsuche.SetFieldNames(CrmFields());
    telsuche.SetSQL(CrmStatement());
    ACCtelefonliste.SetFieldNames(PrivateFields());
    ACCtelefonliste.SetSQL(PrivateStatement());
    // The private table never complained when searched while closed.
    ACCtelefonliste.SetLocateWhenClosedRaises(false);
    // The private database file is opened read-only.
    ACCdb.SetReadOnly(true);
}

void TData::DataModuleCreate()
{
    {
        // The settings file is confined to this block, so it is released before the query files
        // are read.
        const platform::TIniFile ini(platform::JoinSettingPath(m_programFolder, QStringLiteral("quorvi.ini")));
        crmDB.SetConnectionString(ini.ReadString(kSection, QStringLiteral("SQL"), QString()));
        // An empty or missing "SQL" value marks the CRM source unavailable.
        CrmUnavailable = crmDB.ConnectionString().isEmpty();

        // A setting written for the Access file "X.mdb" finds the "X.db" beside it,
        // as Pendrel's does, so both share one contact table.
        const QString access = ini.ReadString(kSection, QStringLiteral("ACCESS"), QString());
        // A relative "ACCESS" value is joined to the program folder; an empty value or no matching
        // database file marks the private source unavailable.
        const QString file = access.isEmpty()
                                 ? QString()
                                 : platform::ExistingDatabaseFile(platform::JoinSettingPath(m_programFolder, access));
        if (!file.isEmpty()) {
            ACCdb.SetConnectionString(file);
            AccessUnavailable = false;
        } else {
            AccessUnavailable = true;
        }
    }

    const QString privateQuery = platform::JoinSettingPath(m_programFolder, QStringLiteral("accesskontakte.sql"));
    // A missing query file marks its source unavailable even when the connection is set. After the
    // values set above, the flags only ever change from false to true here.
    if (QFileInfo(privateQuery).isFile())
        ACCtelefonliste.SetSQL(LoadStatement(privateQuery));
    else
        AccessUnavailable = true;

    const QString crmQuery = platform::JoinSettingPath(m_programFolder, QStringLiteral("crmkontakte.sql"));
    if (QFileInfo(crmQuery).isFile())
        telefonliste.SetSQL(LoadStatement(crmQuery));
    else
        CrmUnavailable = true;
}

void TData::OpenContacts(bool PrivateSource)
{
    if (PrivateSource) {
        if (AccessUnavailable)
            return;
        // The collation is registered on the opened connection and before the query, whose ORDER
        // BY needs it.
        ACCdb.Open();
        // Names in the order a German user expects ("Ä" with "A"); a new
        // connection has to be told again.
        platform::RegisterGermanCollation(ACCdb.Database());
        ACCtelefonliste.Open();
    } else {
        if (CrmUnavailable)
            return;
        crmDB.Open();
        telefonliste.Open();
    }
}

void TData::CloseContacts()
{
    // Only the connections are closed, both of them, whichever source was open.
    ACCdb.Close();
    crmDB.Close();
}

} // namespace contacts
