#pragma once

#include "platform/data/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace platform {

class TQuery;

// A database connection. ODBC takes the connection string as it stands
// (e.g. "Driver=FreeTDS;Server=...;" or "Driver=SQLite3;Database=..."); SQLite
// takes a database file. Never prompts for a login. Closing it closes every
// query that runs on it.
class TConnection {
public:
    enum class Driver { Odbc, SQLite };

    TConnection(QString componentName, Driver driver);
    ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    const QString &Name() const { return m_name; }
    void SetConnectionString(const QString &text) { m_connectionString = text; }
    const QString &ConnectionString() const { return m_connectionString; }
    // SQLite only: opens the file read-only; a missing file is not created.
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Raises EDatabaseError with the driver's text when the connection fails.
    void Open();
    void Close();
    bool Connected() const;
    QSqlDatabase Database() const;

private:
    friend class TQuery;
    void Attach(TQuery *query);
    void Detach(TQuery *query);

    QString m_name;
    QString m_sqlName; // QSqlDatabase connection name, unique per object
    Driver m_driver;
    QString m_connectionString;
    bool m_readOnly = false;
    std::vector<TQuery *> m_queries;
};

// A dataset whose rows are the result of a statement, read in full when it opens.
class TQuery : public TDataSet {
    Q_OBJECT
public:
    TQuery(QString componentName, TConnection *connection, QObject *parent = nullptr);
    ~TQuery() override;

    TConnection *Connection() const { return m_connection; }
    // Changing the statement closes the query.
    void SetSQL(const QString &statement);
    const QString &SQL() const { return m_sql; }

    // The table (or view) that posted edits update; its columns carry the
    // names of the query's fields. Empty: the query is read-only.
    void SetUpdateTable(const QString &table) { m_updateTable = table; }
    const QString &UpdateTable() const { return m_updateTable; }

protected:
    void DoOpen() override;
    // Updates the one row whose columns all still hold the original values;
    // no such row (changed meanwhile) or several alike are refused, unchanged.
    void DoPost(const std::vector<TFieldValue> &original, const std::vector<TFieldValue> &edited) override;

private:
    friend class TConnection;
    TConnection *m_connection;
    QString m_sql;
    QString m_updateTable;
};

} // namespace platform
