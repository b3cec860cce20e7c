/*
 * Builds SQLite fixture databases and program folders for the contact tests. WithDatabase opens a
 * uniquely named connection, runs the caller's work in one transaction and drops the connection.
 * The writers delete the file, create the table from a shared schema file and insert rows with
 * bound values. WriteProgramFolder lays down only the ini and query files its setup asks for.
 * Failures throw std::runtime_error carrying the database's message.
 */
#include "tests/contacts/contactfixtures.h"

#include "contacts/daten.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace contactfixtures {

namespace {

template <typename Fn>
void WithDatabase(const QString &path, Fn fn)
{
    // A fresh UUID name keeps this connection apart from any other open connection, including one
    // a test or the program under test holds.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        db.transaction();
        fn(db);
        // A failed commit throws as well, so a fixture is never left half written without notice.
        if (!db.commit())
            throw std::runtime_error(db.lastError().text().toStdString());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void Run(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw std::runtime_error((statement + ": " + query.lastError().text()).toStdString());
}

// The table statement of a schema file that the sample data shares.
QString Schema(const char *fileName)
{
    const QString path = QDir(QStringLiteral(QUORVI_SCHEMA_DIR)).filePath(QString::fromLatin1(fileName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QString statement;
    // Drops lines starting with "--". The rest is trimmed and its last character, the closing ';',
    // is cut, so "create table T (...);\n" becomes "create table T (...)" for a single exec.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")))
            statement += line + QLatin1Char('\n');
    return statement.trimmed().chopped(1); // without the closing ';'
}

} // namespace

void WriteCrmDatabase(const QString &path, const QList<CrmRow> &rows)
{
    // Adapts the list to the counted overload by indexing into it.
    WriteCrmDatabase(path, int(rows.size()), [&rows](int i) { return rows[i]; });
}

void WriteCrmDatabase(const QString &path, int count, const std::function<CrmRow(int)> &row)
{
    // Removing the file first lets the schema's create statement run on an empty database.
    QFile::remove(path);
    WithDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        Run(q, Schema("crm-schema.sql"));
        q.prepare("insert into FilteredContact (parentcustomeridname, fullName, firstname, lastname, emailaddress1,"
                  " fax, mobilephone, telephone1, telephone2, telephone3) values (?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < count; ++i) {
            const CrmRow r = row(i);
            // Bound in the order of the column list in the prepared insert.
            for (const QString &v : {r.firma, r.fullName, r.firstname, r.lastname, r.email, r.fax, r.mobile, r.tel1,
                                     r.tel2, r.tel3})
                q.addBindValue(v);
            if (!q.exec())
                throw std::runtime_error(q.lastError().text().toStdString());
        }
    });
}

void WritePrivateDatabase(const QString &path, const QList<PrivateRow> &rows)
{
    QFile::remove(path);
    WithDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        Run(q, Schema("private-contacts-schema.sql"));
        q.prepare("insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber, MobileTelephoneNumber,"
                  " HomeTelephoneNumber, Business2TelephoneNumber, Home2TelephoneNumber, Firma, emailaddress1)"
                  " values (?,?,?,?,?,?,?,?,?)");
        for (const PrivateRow &r : rows) {
            for (const QVariant &v : {r.firstname, r.lastname, r.business, r.mobile, r.home, r.business2, r.home2,
                                      r.firma, r.email})
                q.addBindValue(v.isValid() ? v : QVariant(QMetaType::fromType<QString>()));
            if (!q.exec())
                throw std::runtime_error(q.lastError().text().toStdString());
        }
    });
}

void Execute(const QString &path, const QString &statement)
{
    WithDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        Run(q, statement);
    });
}

QString OdbcConnectionString(const QString &databasePath)
{
    // StepAPI: rows come as they are fetched, as from a database server,
    // rather than all of them while the statement runs.
    return QStringLiteral("Driver=SQLite3;Database=%1;NoCreat=1;StepAPI=1").arg(databasePath);
}

void WriteProgramFolder(const QString &folder, const ProgramFolderSetup &setup)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Old files are removed first, so each setup leaves only the files it asks for.
    QFile::remove(dir.filePath("quorvi.ini"));
    QFile::remove(dir.filePath("crmkontakte.sql"));
    QFile::remove(dir.filePath("accesskontakte.sql"));
    if (setup.ini) {
        QByteArray ini = "[Datenbank]\r\n";
        // A key is written only when its value is non-empty, so an empty value means the key is
        // absent, not blank.
        if (!setup.sql.isEmpty())
            ini += "SQL=" + setup.sql.toUtf8() + "\r\n";
        if (!setup.access.isEmpty())
            ini += "ACCESS=" + setup.access.toUtf8() + "\r\n";
        testsupport::WriteFile(dir.filePath("quorvi.ini"), ini);
    }
    if (setup.crmQueryFile)
        testsupport::WriteFile(dir.filePath("crmkontakte.sql"), contacts::TData::CrmStatement().toUtf8());
    if (setup.privateQueryFile)
        testsupport::WriteFile(dir.filePath("accesskontakte.sql"), contacts::TData::PrivateStatement().toUtf8());
}

QList<CrmRow> SampleCrmRows()
{
    // Inserted out of order; the statement sorts by last name, first name.
    return {
        {"Meier, Hans", "Hans", "Meier", "hans.meier@example.de", "+49 (171) 1234567", "0511 1234", "", "0511 99",
         "4U GmbH", "0511 5"},
        {"Bäcker, Jörg", "Jörg", "Bäcker", "", "", "", "", "", "", ""},
        {"Albers, Anna", "Anna", "Albers", "anna@example.de", "0172 555", "05 11/22 33-4", "", "", "Albers & Co", ""},
        {"Meinert, Eva", "Eva", "Meinert", "eva@example.de", "", "n/a", "030 123", "", "", ""},
        {"Zander, Ulf", "Ulf", "Zander", "ulf@example.de", "", "040 777", "", "", "Zander KG", ""},
    };
}

QList<PrivateRow> SamplePrivateRows()
{
    return {
        {"Paula", "Peters", "0221 4711", "0160 1", "", "", "", "", "paula@example.de"},
        {"Max", "Mustermann", "089 12345", "", "089 2", "089 3", "", "", ""},
        {"Heinz", "Meister", "", "0170 9", "", "", "", "", ""},
    };
}

} // namespace contactfixtures
