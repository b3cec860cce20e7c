#include "platform/data/query.h"

#include "platform/data/odbcfetch.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace platform {

namespace {

QString DriverText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unbekannter Datenbankfehler") : text;
}

QString UniqueConnectionName(const QString &component)
{
    static QAtomicInt counter;
    return QStringLiteral("quorvi:%1:%2").arg(component).arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

TConnection::TConnection(QString componentName, Driver driver)
    : m_name(std::move(componentName)), m_sqlName(UniqueConnectionName(m_name)), m_driver(driver)
{
    QSqlDatabase::addDatabase(driver == Driver::Odbc ? QStringLiteral("QODBC") : QStringLiteral("QSQLITE"),
                              m_sqlName);
}

TConnection::~TConnection()
{
    Close();
    for (const Attached &attached : m_queries)
        *attached.link = nullptr;
    QSqlDatabase::removeDatabase(m_sqlName);
}

QSqlDatabase TConnection::Database() const
{
    return QSqlDatabase::database(m_sqlName, false);
}

bool TConnection::Connected() const
{
    return Database().isOpen();
}

void TConnection::Open()
{
    QSqlDatabase db = Database();
    if (db.isOpen())
        return;
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("%1: Datenbanktreiber nicht geladen").arg(m_name));
    db.setDatabaseName(m_connectionString);
    if (m_driver == Driver::SQLite)
        db.setConnectOptions(m_readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    if (!db.open())
        throw EDatabaseError(DriverText(db.lastError()));
}

void TConnection::Close()
{
    // Copy: closing a query does not detach it, but be safe against changes.
    const std::vector<Attached> queries = m_queries;
    for (const Attached &attached : queries)
        attached.dataSet->Close();
    QSqlDatabase db = Database();
    if (db.isOpen())
        db.close();
}

void TConnection::Attach(TDataSet *dataSet, TConnection **link)
{
    m_queries.push_back(Attached{dataSet, link});
}

void TConnection::Detach(TDataSet *dataSet)
{
    m_queries.erase(std::remove_if(m_queries.begin(), m_queries.end(),
                                   [dataSet](const Attached &a) { return a.dataSet == dataSet; }),
                    m_queries.end());
}

void TConnection::Execute(const QString &statement)
{
    QSqlQuery query(Database());
    if (!query.exec(statement))
        throw EDatabaseError(DriverText(query.lastError()));
}

void TConnection::StartTransaction()
{
    QSqlDatabase db = Database();
    if (!db.transaction())
        throw EDatabaseError(DriverText(db.lastError()));
}

void TConnection::Commit()
{
    QSqlDatabase db = Database();
    if (!db.commit())
        throw EDatabaseError(DriverText(db.lastError()));
}

void TConnection::Rollback()
{
    QSqlDatabase db = Database();
    if (!db.rollback())
        throw EDatabaseError(DriverText(db.lastError()));
}

void TConnection::Savepoint(const QString &name)
{
    Execute(QStringLiteral("SAVEPOINT \"%1\"").arg(name));
}

void TConnection::ReleaseSavepoint(const QString &name)
{
    Execute(QStringLiteral("RELEASE SAVEPOINT \"%1\"").arg(name));
}

void TConnection::RollbackToSavepoint(const QString &name)
{
    Execute(QStringLiteral("ROLLBACK TO SAVEPOINT \"%1\"").arg(name));
}

TQuery::TQuery(QString componentName, TConnection *connection, QObject *parent)
    : TDataSet(std::move(componentName), parent), m_connection(connection)
{
    if (m_connection)
        m_connection->Attach(this, &m_connection);
}

TQuery::~TQuery()
{
    if (m_connection)
        m_connection->Detach(this);
}

void TQuery::SetSQL(const QString &statement)
{
    Close();
    m_sql = statement;
}

void TQuery::DoOpen()
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("%1: Verbindung fehlt").arg(Name()));
    m_connection->Open();

    const QSqlDatabase db = m_connection->Database();
    if (db.driverName() == QLatin1String("QODBC")) {
        const auto result = odbc::FetchBound(
            db, m_sql, [this](const QStringList &columns) { return BeginResult(columns); },
            [this](QStringView text, bool isNull) { AppendValue(text, isNull); });
        if (result == odbc::FetchResult::Done)
            return;
        ResetRows();
    }

    QSqlQuery query(m_connection->Database());
    query.setForwardOnly(true);
    if (!query.exec(m_sql))
        throw EDatabaseError(DriverText(query.lastError()));

    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    const std::vector<int> map = BeginResult(columns);

    while (query.next()) {
        for (int column : map) {
            const QVariant value = query.value(column);
            AppendValue(value.toString(), value.isNull());
        }
    }
    if (query.lastError().isValid())
        throw EDatabaseError(DriverText(query.lastError()));
}

} // namespace platform
