#pragma once

#include "platform/data/query.h"

#include <QString>

namespace contacts {

// The contact data module: the CRM source (an ODBC connection with its
// contact query) and the private source (the read-only contact database file
// with its query), which of them can be used, and the query the caller lookup
// walks. Reads "quorvi.ini" and the two query files once; opens nothing until
// asked.
class TData {
public:
    // The folder of "quorvi.ini" and the query files: the program folder.
    explicit TData(QString programFolder);
    TData(const TData &) = delete;
    TData &operator=(const TData &) = delete;

    const QString &ProgramFolder() const { return m_programFolder; }

    // Reads the settings and the query files and sets both flags. Raises
    // EInOutError when a query file exists but cannot be read; the steps after
    // that are not done.
    void DataModuleCreate();

    // Opens one source; nothing when it is unavailable or open already (the
    // current row stays). Database errors reach the caller. The statement
    // runs now; its rows are read when something first needs them, all of
    // them when a grid shows the source.
    void OpenContacts(bool PrivateSource);
    // Closes both sources, whichever is open.
    void CloseContacts();

    // Declared in this order so that the queries go before their connections.
    platform::TConnection crmDB{QStringLiteral("crmDB"), platform::TConnection::Driver::Odbc};
    platform::TConnection ACCdb{QStringLiteral("ACCdb"), platform::TConnection::Driver::SQLite};
    platform::TQuery telefonliste{QStringLiteral("telefonliste"), &crmDB};
    platform::TDataSource CRMSource{&telefonliste};
    platform::TQuery ACCtelefonliste{QStringLiteral("ACCtelefonliste"), &ACCdb};
    platform::TDataSource ACCsource{&ACCtelefonliste};
    // The caller lookup's own CRM query: always the built-in statement.
    platform::TQuery telsuche{QStringLiteral("telsuche"), &crmDB};

    // CRM contact record.
    platform::TField telefonlistefullName{&telefonliste, 0};
    platform::TField telefonlistefirstname{&telefonliste, 1};
    platform::TField telefonlistelastname{&telefonliste, 2};
    platform::TField telefonlisteemailaddress1{&telefonliste, 3};
    platform::TField telefonlistemobilephone{&telefonliste, 4};
    platform::TField telefonlistetelephone1{&telefonliste, 5};
    platform::TField telefonlistetelephone2{&telefonliste, 6};
    platform::TField telefonlistetelephone3{&telefonliste, 7};
    platform::TField telefonlisteFirma{&telefonliste, 8};

    // Private contact record.
    platform::TField StringField1{&ACCtelefonliste, 0}; // Firma
    platform::TField StringField2{&ACCtelefonliste, 1}; // fullname
    platform::TField StringField3{&ACCtelefonliste, 2}; // lastname
    platform::TField StringField4{&ACCtelefonliste, 3}; // firstname
    platform::TField acctelefonlisteemailaddress1{&ACCtelefonliste, 4};
    platform::TField acctelefonlistetelephone1{&ACCtelefonliste, 5};
    platform::TField acctelefonlistemobilephone{&ACCtelefonliste, 6};
    platform::TField acctelefonlistetelephone2{&ACCtelefonliste, 7};
    platform::TField acctelefonlistetelephone3{&ACCtelefonliste, 8};

    // The caller lookup's record, same fields as the CRM record.
    platform::TField WideStringField1{&telsuche, 0}; // fullName
    platform::TField WideStringField2{&telsuche, 1}; // firstname
    platform::TField WideStringField3{&telsuche, 2}; // lastname
    platform::TField WideStringField4{&telsuche, 3}; // emailaddress1
    platform::TField WideStringField5{&telsuche, 4}; // mobilephone
    platform::TField WideStringField6{&telsuche, 5}; // telephone1
    platform::TField WideStringField7{&telsuche, 6}; // telephone2
    platform::TField WideStringField8{&telsuche, 7}; // telephone3
    platform::TField WideStringField9{&telsuche, 8}; // Firma

    bool AccessUnavailable = false;
    bool CrmUnavailable = false;

    // The built-in statements (CR LF between lines).
    static QString CrmStatement();
    static QString PrivateStatement();
    static const QStringList &CrmFields();
    static const QStringList &PrivateFields();

private:
    QString m_programFolder;
};

// The one data module of the program; created at program start.
extern TData *Data;

} // namespace contacts
