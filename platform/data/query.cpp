#include "platform/data/query.h"

#include "platform/data/odbcfetch.h"
#include "platform/data/sqlitehandle.h"

#include <QAtomicInt>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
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

// The attributes of an ODBC connection string, keys in lower case; a value
// may be braced and then hold ';'.
QHash<QString, QString> ConnectionAttributes(const QString &text)
{
    QHash<QString, QString> attributes;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        qsizetype end = eq + 1;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        QString value;
        if (end < text.size() && text.at(end) == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), end);
            value = text.mid(end + 1, (close < 0 ? text.size() : close) - end - 1);
            end = close < 0 ? text.size() : close + 1;
            end = text.indexOf(QLatin1Char(';'), end);
        } else {
            end = text.indexOf(QLatin1Char(';'), eq + 1);
            value = text.mid(eq + 1, (end < 0 ? text.size() : end) - eq - 1).trimmed();
        }
        if (!key.isEmpty() && !attributes.contains(key))
            attributes.insert(key, value);
        if (end < 0)
            break;
        i = end + 1;
    }
    return attributes;
}

// The SQLite ODBC driver, by its registered name or its library. It ignores
// ODBC's timeouts; a lock makes it wait for its own "Timeout" (milliseconds,
// 100 s unless given), and that while connecting as well.
bool IsSqliteOdbc(const QHash<QString, QString> &attributes)
{
    const QString driver = attributes.value(QStringLiteral("driver")).trimmed();
    const QString file = driver.mid(driver.lastIndexOf(QLatin1Char('/')) + 1);
    return driver.compare(QLatin1String("SQLite3"), Qt::CaseInsensitive) == 0
           || driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0
           || file.startsWith(QLatin1String("libsqlite3odbc"), Qt::CaseInsensitive)
           || file.startsWith(QLatin1String("libsqliteodbc"), Qt::CaseInsensitive);
}

// A bound in seconds as SQLite's lock wait; 0 (no bound) waits as long as it can.
int LockWaitMs(int seconds)
{
    return seconds > 0 && seconds < std::numeric_limits<int>::max() / 1000 ? seconds * 1000
                                                                           : std::numeric_limits<int>::max();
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
    QString connectionString = m_connectionString;
    bool ownLockWait = false; // the SQLite ODBC driver's lock wait is ours to set
    if (m_driver == Driver::SQLite) {
        db.setConnectOptions(m_readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    } else {
        // The login, and every other request, bounded as ADO bounds them; a
        // statement gets its own bound when it runs. Spoken as ODBC 3, as
        // QODBC otherwise speaks ODBC 2, where FreeTDS hands over a row per
        // fetch without counting it, and the block reads find nothing.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;"
                                            "SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                                 .arg(qMax(0, m_connectionTimeout))
                                 .arg(qMax(0, m_commandTimeout)));
        const QHash<QString, QString> attributes = ConnectionAttributes(connectionString);
        if (IsSqliteOdbc(attributes) && !attributes.contains(QStringLiteral("timeout"))) {
            ownLockWait = true;
            if (!connectionString.trimmed().endsWith(QLatin1Char(';')))
                connectionString += QLatin1Char(';');
            connectionString += QStringLiteral("Timeout=%1").arg(LockWaitMs(m_connectionTimeout));
        }
    }
    db.setDatabaseName(connectionString);
    if (!db.open())
        throw EDatabaseError(DriverText(db.lastError()));
    if (ownLockWait) {
        // Connected: a read that steps through its rows (StepAPI) now waits
        // for a lock as long as a command may; other statements wait the
        // driver's Timeout set above, the connection's bound.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(LockWaitMs(m_commandTimeout)))) {
            const QString text = DriverText(query.lastError());
            db.close();
            throw EDatabaseError(text);
        }
    }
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
    if (!Run(query, statement))
        throw EDatabaseError(DriverText(query.lastError()));
}

bool TConnection::Prepare(QSqlQuery &query, const QString &statement) const
{
    if (!query.prepare(statement))
        return false;
    if (m_driver == Driver::Odbc)
        odbc::SetQueryTimeout(query, m_commandTimeout);
    return true;
}

bool TConnection::Run(QSqlQuery &query, const QString &statement) const
{
    // Over ODBC the statement is prepared first: only then is there a
    // statement to bound before it runs.
    if (m_driver != Driver::Odbc)
        return query.exec(statement);
    return Prepare(query, statement) && query.exec();
}

bool TConnection::Run(QSqlQuery &query, const QString &statement, const QVariantList &values) const
{
    if (!Prepare(query, statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

bool TConnection::InTransaction() const
{
    const QSqlDatabase db = Database();
    if (!db.isOpen())
        return false;
    if (sqlite3 *connection = SqliteHandle(db))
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
        m_bound = odbc::Cursor::Execute(db, m_sql, m_connection->CommandTimeout());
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
    if (!m_connection->Run(*m_query, m_sql)) {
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
        // A value longer than its column claims, or rows not counted: run the
        // statement again the plain way and go on after the rows already read.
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

namespace {

// A value's place in a statement: a parameter, whose value joins values
// (null stays null), or, for empty text, a constant, as some ODBC drivers
// pass an empty parameter as NULL.
QString Placeholder(const TFieldValue &value, QVariantList &values)
{
    if (!value.isNull && value.text.isEmpty())
        return QStringLiteral("''");
    values << (value.isNull ? QVariant(QMetaType::fromType<QString>()) : QVariant(value.text));
    return QStringLiteral("?");
}

} // namespace

QSqlDatabase TQuery::WriteDatabase()
{
    if (!m_connection || !m_connection->Connected())
        throw EDatabaseError(QStringLiteral("%1: Verbindung fehlt").arg(Name()));
    // A write is a statement of its own: no result, this one's included, may
    // stay pending on the connection.
    m_connection->BeforeStatement(nullptr);
    return m_connection->Database();
}

QString TQuery::ColumnName(int field) const
{
    return m_connection->Database().driver()->escapeIdentifier(FieldNames().at(field), QSqlDriver::FieldName);
}

QString TQuery::TableName() const
{
    return m_connection->Database().driver()->escapeIdentifier(m_updateTable, QSqlDriver::TableName);
}

QString TQuery::RowAsRead(const std::vector<TFieldValue> &original, QVariantList &values) const
{
    QStringList conditions;
    for (int i = 0; i < FieldCount(); ++i) {
        const TFieldValue &value = original[std::size_t(i)];
        if (value.isNull)
            conditions << ColumnName(i) + QStringLiteral(" IS NULL");
        else
            conditions << ColumnName(i) + QStringLiteral(" = ") + Placeholder(value, values);
    }
    return conditions.join(QStringLiteral(" AND "));
}

void TQuery::WriteOneRow(QSqlDatabase &db, const QString &statement, const QVariantList &values)
{
    const bool transaction = db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
    const auto refuse = [&](const QString &text) {
        if (transaction)
            db.rollback();
        throw EDatabaseError(text);
    };
    int affected = -1;
    {
        QSqlQuery query(db);
        if (!m_connection->Run(query, statement, values))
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
}

int TQuery::DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited)
{
    if (m_updateTable.isEmpty())
        return TDataSet::DoPost(row, original, edited);
    QSqlDatabase db = WriteDatabase();
    // Values travel as parameters, never inside the statement's text.
    QStringList assignments;
    QVariantList values;
    for (int i = 0; i < FieldCount(); ++i)
        if (!(edited[std::size_t(i)] == original[std::size_t(i)]))
            assignments << ColumnName(i) + QStringLiteral(" = ") + Placeholder(edited[std::size_t(i)], values);
    if (assignments.isEmpty())
        return row;
    const QString where = RowAsRead(original, values);
    WriteOneRow(db,
                QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(TableName(), assignments.join(QStringLiteral(", ")), where),
                values);
    return row;
}

int TQuery::DoInsert(int row, std::vector<TFieldValue> &values)
{
    if (m_updateTable.isEmpty())
        return TDataSet::DoInsert(row, values);
    QSqlDatabase db = WriteDatabase();
    // Only the fields given a value: the database fills the others as it does.
    QStringList columns;
    QStringList placeholders;
    QVariantList bound;
    for (int i = 0; i < FieldCount(); ++i)
        if (!values[std::size_t(i)].isNull) {
            columns << ColumnName(i);
            placeholders << Placeholder(values[std::size_t(i)], bound);
        }
    const QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(TableName(), columns.join(QStringLiteral(", ")),
                                       placeholders.join(QStringLiteral(", ")));
    QSqlQuery query(db);
    if (!m_connection->Run(query, statement, bound))
        throw EDatabaseError(DriverText(query.lastError()));
    return row;
}

void TQuery::DoDelete(int row)
{
    if (m_updateTable.isEmpty())
        return TDataSet::DoDelete(row);
    QSqlDatabase db = WriteDatabase();
    QVariantList values;
    const QString where = RowAsRead(RecordAt(row), values);
    WriteOneRow(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(TableName(), where), values);
    RemoveRow(row);
}

} // namespace platform
