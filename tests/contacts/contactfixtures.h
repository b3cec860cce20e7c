#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// Small real contact databases for tests: a CRM database reached through the
// SQLite ODBC driver and a private contact database file.
namespace contactfixtures {

struct CrmRow {
    QString fullName, firstname, lastname, email, mobile, tel1, tel2, tel3, firma, fax;
};

// Table FilteredContact with the view's columns and widths (the schema the
// sample data uses). Throws std::runtime_error when the database cannot be written.
void WriteCrmDatabase(const QString &path, const QList<CrmRow> &rows);
// The same with count rows made one at a time (large databases for benchmarks).
void WriteCrmDatabase(const QString &path, int count, const std::function<CrmRow(int)> &row);

// Null QVariants are stored as NULL.
struct PrivateRow {
    QVariant firstname, lastname, business, mobile, home, business2, home2, firma, email;
};

// Table Telefonliste with its columns (the schema the sample data uses).
void WritePrivateDatabase(const QString &path, const QList<PrivateRow> &rows);

// Runs one statement on an SQLite file (to change data behind an open source).
void Execute(const QString &path, const QString &statement);

QString OdbcConnectionString(const QString &databasePath);

// A program folder: quorvi.ini with the two keys, and the query files with the
// built-in statements unless told otherwise.
struct ProgramFolderSetup {
    QString sql;              // value of SQL, empty: key left out
    QString access;           // value of ACCESS, empty: key left out
    bool crmQueryFile = true;
    bool privateQueryFile = true;
    bool ini = true;
};
void WriteProgramFolder(const QString &folder, const ProgramFolderSetup &setup);

// Sample contacts used by several tests, in the order the statements give them.
QList<CrmRow> SampleCrmRows();
QList<PrivateRow> SamplePrivateRows();

} // namespace contactfixtures
