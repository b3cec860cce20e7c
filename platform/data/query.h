#pragma once

#include "platform/data/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class QSqlError;
class QSqlQuery;

namespace platform {

namespace odbc {
class Cursor;
}

class TQuery;
class TTable;

// The driver's text of an error, never empty.
QString DriverText(const QSqlError &error);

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

    // ODBC only: how long connecting and each statement may wait, in seconds
    // (a locked or unreachable database fails then with the driver's text).
    // The defaults are ADO's: 15 s to connect, 30 s for a command; 0 sets no
    // bound. A change takes effect at the next opening.
    void SetConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void SetCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int CommandTimeout() const { return m_commandTimeout; }

    // Raises EDatabaseError with the driver's text when the connection fails.
    void Open();
    void Close();
    bool Connected() const;
    QSqlDatabase Database() const;

    // Transactions and savepoints; each raises EDatabaseError on failure.
    // InTransaction tells whether one is open: SQLite ends it by itself when a
    // statement fails for a full disk; other drivers are taken at their word.
    bool InTransaction() const;
    void StartTransaction();
    void Commit();
    void Rollback();
    void Savepoint(const QString &name);
    void ReleaseSavepoint(const QString &name);
    void RollbackToSavepoint(const QString &name);

private:
    friend class TQuery;
    friend class TTable;
    // A dataset on this connection; its pointer to the connection is cleared
    // when the connection goes first.
    void Attach(TDataSet *dataSet, TConnection **link);
    void Detach(TDataSet *dataSet);
    void Execute(const QString &statement);
    // Runs a statement on query, bounded by the command timeout; false with
    // the query's error as QSqlQuery::exec gives it.
    bool Run(QSqlQuery &query, const QString &statement) const;
    // Prepares a statement on query, binds values to its parameters in
    // order and runs it, bounded by the command timeout; false as Run.
    bool Run(QSqlQuery &query, const QString &statement, const QVariantList &values) const;
    // Prepares a statement on query and bounds it by the command timeout.
    bool Prepare(QSqlQuery &query, const QString &statement) const;
    // Before a statement runs on the connection: frees it of every pending
    // result but that of the given query (none: of all).
    void BeforeStatement(TQuery *query);

    QString m_name;
    QString m_sqlName; // QSqlDatabase connection name, unique per object
    Driver m_driver;
    QString m_connectionString;
    bool m_readOnly = false;
    int m_connectionTimeout = 15;
    int m_commandTimeout = 30;
    bool m_transaction = false;
    struct Attached {
        TDataSet *dataSet;
        TConnection **link;
    };
    std::vector<Attached> m_queries;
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
    bool CanModify() const override { return !m_updateTable.isEmpty(); }

    // Whether the result is held open with rows left to read.
    bool Pending() const { return m_bound || m_query; }

protected:
    void DoOpen() override;
    bool DoFetch() override;
    void DoClose() override;
    // Updates (or deletes) the one row whose columns all still hold the
    // values read; no such row (changed meanwhile) or several alike are
    // refused, unchanged. The record keeps its row.
    int DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited) override;
    void DoDelete(int row) override;
    // Inserts the fields given a value; the record stays where it was made.
    int DoInsert(int row, std::vector<TFieldValue> &values) override;

private:
    friend class TConnection;
    void Execute();
    void ExecuteQuery();
    bool FetchQuery();
    // Lets the result go before any row of it was read.
    void Park();
    // The open connection, free of pending results, for a statement that writes.
    QSqlDatabase WriteDatabase();
    QString ColumnName(int field) const;
    QString TableName() const;
    // The condition that finds the row by every column as it was read.
    QString RowAsRead(const std::vector<TFieldValue> &original, QVariantList &values) const;
    // Runs an update or deletion on db (WriteDatabase) that must reach
    // exactly one row; refuses, changing nothing, when it reaches none or
    // several.
    void WriteOneRow(QSqlDatabase &db, const QString &statement, const QVariantList &values);

    TConnection *m_connection;
    QString m_sql;
    QString m_updateTable;
    std::unique_ptr<odbc::Cursor> m_bound;
    std::unique_ptr<QSqlQuery> m_query;
    std::vector<int> m_map;
    bool m_parked = false;
};

} // namespace platform
