#pragma once

#include "platform/data/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace platform {

class TQuery;
class TTable;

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

    // Transactions and savepoints; each raises EDatabaseError on failure.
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

    QString m_name;
    QString m_sqlName; // QSqlDatabase connection name, unique per object
    Driver m_driver;
    QString m_connectionString;
    bool m_readOnly = false;
    struct Attached {
        TDataSet *dataSet;
        TConnection **link;
    };
    std::vector<Attached> m_queries;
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

protected:
    void DoOpen() override;

private:
    friend class TConnection;
    TConnection *m_connection;
    QString m_sql;
};

} // namespace platform
