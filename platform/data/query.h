#pragma once

#include "platform/data/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <vector>

class QSqlQuery;

namespace platform {

namespace odbc {
class Cursor;
}

class TQuery;

// A database connection. ODBC takes the connection string as it stands
// (e.g. "Driver=FreeTDS;Server=...;" or "Driver=SQLite3;Database=..."); SQLite
// takes a database file. Never prompts for a login. Closing it closes every
// query that runs on it. At most one result is left pending on it, as many
// drivers allow no more (or read the others whole): before another statement
// runs, a query that has read some of its rows reads the rest, and one that
// has read none lets its result go and runs its statement again when it is
// first read.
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
    // Before a query runs its statement: frees the connection for it.
    void BeforeStatement(TQuery *query);

    QString m_name;
    QString m_sqlName; // QSqlDatabase connection name, unique per object
    Driver m_driver;
    QString m_connectionString;
    bool m_readOnly = false;
    std::vector<TQuery *> m_queries;
};

// A dataset whose rows are the result of a statement, run when it opens; rows
// are read as the dataset needs them.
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

    // Whether the result is held open with rows left to read.
    bool Pending() const { return m_bound || m_query; }

protected:
    void DoOpen() override;
    bool DoFetch() override;
    void DoClose() override;
    // Updates the one row whose columns all still hold the original values;
    // no such row (changed meanwhile) or several alike are refused, unchanged.
    void DoPost(const std::vector<TFieldValue> &original, const std::vector<TFieldValue> &edited) override;

private:
    friend class TConnection;
    void Execute();
    void ExecuteQuery();
    bool FetchQuery();
    // Lets the result go before any row of it was read.
    void Park();

    TConnection *m_connection;
    QString m_sql;
    QString m_updateTable;
    std::unique_ptr<odbc::Cursor> m_bound;
    std::unique_ptr<QSqlQuery> m_query;
    std::vector<int> m_map;
    bool m_parked = false;
};

} // namespace platform
