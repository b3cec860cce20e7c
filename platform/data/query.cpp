#include "platform/data/query.h"

#include "platform/data/odbcfetch.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <sqlite3.h>

namespace platform {

QString DriverText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unbekannter Datenbankfehler") : text;
}

namespace {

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
    m_transaction = false;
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
    BeforeStatement(nullptr);
    QSqlQuery query(Database());
    if (!query.exec(statement))
        throw EDatabaseError(DriverText(query.lastError()));
}

bool TConnection::InTransaction() const
{
    const QSqlDatabase db = Database();
    if (!db.isOpen())
        return false;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        if (sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data()))
            return sqlite3_get_autocommit(connection) == 0;
    return m_transaction;
}

void TConnection::StartTransaction()
{
    BeforeStatement(nullptr);
    QSqlDatabase db = Database();
    if (!db.transaction())
        throw EDatabaseError(DriverText(db.lastError()));
    m_transaction = true;
}

void TConnection::Commit()
{
    QSqlDatabase db = Database();
    if (!db.commit())
        throw EDatabaseError(DriverText(db.lastError()));
    m_transaction = false;
}

void TConnection::Rollback()
{
    QSqlDatabase db = Database();
    if (!db.rollback())
        throw EDatabaseError(DriverText(db.lastError()));
    m_transaction = false;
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

void TConnection::BeforeStatement(TQuery *query)
{
    const std::vector<Attached> attached = m_queries;
    for (const Attached &each : attached) {
        TQuery *other = qobject_cast<TQuery *>(each.dataSet);
        if (!other || other == query || !other->Active() || !other->Pending())
            continue;
        if (other->FetchedCount() == 0)
            other->Park();
        else
            other->FetchAll();
    }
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
    Execute();
}

void TQuery::Execute()
{
    m_connection->BeforeStatement(this);
    const QSqlDatabase db = m_connection->Database();
    if (db.driverName() == QLatin1String("QODBC")) {
        m_bound = odbc::Cursor::Execute(db, m_sql);
        if (m_bound) {
            m_map = BeginResult(m_bound->ColumnNames());
            if (m_bound->Bind(m_map))
                return;
            // Columns without a usable width: read the statement's result the plain way.
            m_bound.reset();
        }
    }
    ExecuteQuery();
}

void TQuery::ExecuteQuery()
{
    m_connection->BeforeStatement(this);
    m_query = std::make_unique<QSqlQuery>(m_connection->Database());
    m_query->setForwardOnly(true);
    if (!m_query->exec(m_sql)) {
        const QString text = DriverText(m_query->lastError());
        m_query.reset();
        throw EDatabaseError(text);
    }
    const QSqlRecord record = m_query->record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    m_map = BeginResult(columns);
}

void TQuery::Park()
{
    m_bound.reset();
    m_query.reset();
    m_parked = true;
}

bool TQuery::DoFetch()
{
    if (m_parked) {
        // Nobody saw a row of the first result: this one stands in for it.
        m_parked = false;
        Execute();
    }
    if (m_bound) {
        const odbc::Cursor::Block block
            = m_bound->Fetch([this](QStringView text, bool isNull) { AppendValue(text, isNull); });
        if (block == odbc::Cursor::Block::Rows)
            return true;
        m_bound.reset();
        if (block == odbc::Cursor::Block::End)
            return false;
        // A value longer than its column claims: run the statement again the
        // plain way and go on after the rows already read.
        const int read = FetchedCount();
        ExecuteQuery();
        for (int row = 0; row < read; ++row)
            if (!m_query->next())
                break;
    }
    return m_query && FetchQuery();
}

bool TQuery::FetchQuery()
{
    constexpr int kRowsPerBlock = 256;
    for (int row = 0; row < kRowsPerBlock; ++row) {
        if (!m_query->next()) {
            const QSqlError error = m_query->lastError();
            m_query.reset();
            if (error.isValid())
                throw EDatabaseError(DriverText(error));
            return row > 0;
        }
        for (int column : m_map) {
            const QVariant value = m_query->value(column);
            AppendValue(value.toString(), value.isNull());
        }
    }
    return true;
}

void TQuery::DoClose()
{
    m_bound.reset();
    m_query.reset();
    m_parked = false;
}

int TQuery::DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited)
{
    if (m_updateTable.isEmpty())
        return TDataSet::DoPost(row, original, edited);
    if (!m_connection || !m_connection->Connected())
        throw EDatabaseError(QStringLiteral("%1: Verbindung fehlt").arg(Name()));
    // The update is a statement of its own: no result, this one's included,
    // may stay pending on the connection.
    m_connection->BeforeStatement(nullptr);

    QSqlDatabase db = m_connection->Database();
    const QSqlDriver *driver = db.driver();
    const QStringList fields = FieldNames();
    const auto name = [&](const QString &identifier, QSqlDriver::IdentifierType type) {
        return driver->escapeIdentifier(identifier, type);
    };
    // Values travel as parameters, never inside the statement's text.
    const auto bound = [](const TFieldValue &value) {
        return value.isNull ? QVariant(QMetaType::fromType<QString>()) : QVariant(value.text);
    };
    QStringList assignments;
    QStringList conditions;
    QVariantList values;
    // Empty text is written as a constant: some ODBC drivers pass an empty
    // parameter as NULL.
    for (int i = 0; i < fields.size(); ++i)
        if (!(edited[std::size_t(i)] == original[std::size_t(i)])) {
            const TFieldValue &value = edited[std::size_t(i)];
            if (!value.isNull && value.text.isEmpty()) {
                assignments << name(fields.at(i), QSqlDriver::FieldName) + QStringLiteral(" = ''");
            } else {
                assignments << name(fields.at(i), QSqlDriver::FieldName) + QStringLiteral(" = ?");
                values << bound(value);
            }
        }
    if (assignments.isEmpty())
        return row;
    for (int i = 0; i < fields.size(); ++i) {
        if (original[std::size_t(i)].isNull) {
            conditions << name(fields.at(i), QSqlDriver::FieldName) + QStringLiteral(" IS NULL");
        } else if (original[std::size_t(i)].text.isEmpty()) {
            conditions << name(fields.at(i), QSqlDriver::FieldName) + QStringLiteral(" = ''");
        } else {
            conditions << name(fields.at(i), QSqlDriver::FieldName) + QStringLiteral(" = ?");
            values << bound(original[std::size_t(i)]);
        }
    }
    const QString statement = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                  .arg(name(m_updateTable, QSqlDriver::TableName),
                                       assignments.join(QStringLiteral(", ")),
                                       conditions.join(QStringLiteral(" AND ")));

    const bool transaction = driver->hasFeature(QSqlDriver::Transactions) && db.transaction();
    const auto refuse = [&](const QString &text) {
        if (transaction)
            db.rollback();
        throw EDatabaseError(text);
    };
    int affected = -1;
    {
        QSqlQuery query(db);
        if (!query.prepare(statement))
            refuse(DriverText(query.lastError()));
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            refuse(DriverText(query.lastError()));
        affected = query.numRowsAffected();
    }
    if (affected == 0)
        refuse(QStringLiteral("%1: Die Zeile wurde nicht gefunden; sie wurde seit dem Lesen geändert oder gelöscht.")
                   .arg(Name()));
    if (affected > 1) {
        if (transaction)
            refuse(QStringLiteral("%1: Die Zeile ist nicht eindeutig (%2 gleiche Zeilen); nichts wurde geändert.")
                       .arg(Name())
                       .arg(affected));
        throw EDatabaseError(
            QStringLiteral("%1: Die Zeile ist nicht eindeutig; %2 gleiche Zeilen wurden geändert.").arg(Name()).arg(affected));
    }
    if (transaction && !db.commit())
        refuse(DriverText(db.lastError()));
    return row;
}

} // namespace platform
