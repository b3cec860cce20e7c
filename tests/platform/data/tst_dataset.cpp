#include "platform/data/query.h"
#include "tests/support/sqlfile.h"
#include "tests/support/tdsserver.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

using testsupport::Sql;
using testsupport::SqlRows;

template <typename Fn>
QString ErrorOf(Fn fn)
{
    try {
        fn();
    } catch (const EDatabaseError &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

QStringList Column(TDataSet &ds, const QString &field)
{
    QStringList values;
    for (ds.First(); !ds.Eof(); ds.Next())
        values << ds.FieldByName(field).AsString();
    return values;
}

// Numbered rows handed over a hundred at a time, with the row changes open
// to the test.
class NumberedRows : public TDataSet {
public:
    explicit NumberedRows(int total) : TDataSet("rows"), m_total(total) {}
    using TDataSet::InsertRow;
    using TDataSet::RemoveRow;
    using TDataSet::ReplaceRow;

protected:
    void DoOpen() override
    {
        m_next = 0;
        BeginResult({"nr", "name"});
    }
    bool DoFetch() override
    {
        for (int i = 0; i < 100 && m_next < m_total; ++i, ++m_next) {
            AppendValue(QString::number(m_next), false);
            AppendValue(QStringLiteral("Name %1").arg(m_next), false);
        }
        return m_next < m_total;
    }

private:
    int m_total;
    int m_next = 0;
};

} // namespace

class TestDataSet : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString db;

    QString Odbc() const { return "Driver=SQLite3;Database=" + db + ";NoCreat=1"; }

    // The people, open for editing through the query, in the order of their rows.
    struct EditablePeople {
        explicit EditablePeople(const QString &connection)
        {
            conn.SetConnectionString(connection);
            q.SetSQL("select fullName, city, note from people order by rowid");
            q.SetUpdateTable("people");
            q.Open();
        }
        TConnection conn{"conn", TConnection::Driver::Odbc};
        TQuery q{"people", &conn};
    };
    // Rows come from the driver as they are fetched, as from a database server.
    QString OdbcStepping() const { return Odbc() + ";StepAPI=1"; }

    // A view of numbered people, in order of their number, whose reading fails
    // at the given number; the rows before it read well.
    void ManyPeopleFailingAt(int count, int failing)
    {
        QStringList statements{"create table many (nr integer, fullName nvarchar(20))",
                               "create index manynr on many (nr)",
                               QStringLiteral("create view manyview as select nr, case when nr = %1"
                                              " then abs(-9223372036854775808) else fullName end as fullName"
                                              " from many")
                                   .arg(failing)};
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << QStringLiteral("(%1, 'Person %1')").arg(i);
        statements << "insert into many values " + values.join(',');
        Sql(db, statements);
    }

private slots:
    void init()
    {
        db = dir.filePath("people.db");
        QFile::remove(db);
        Sql(db, {"create table people (fullName nvarchar(20), city nvarchar(20), note text)",
                 "insert into people values ('Meinert, Eva', 'Köln', 'a')",
                 "insert into people values ('müller, Jörg', 'Hannover', null)",
                 "insert into people values ('Meier, Hans', 'Berlin', '')",
                 "insert into people values ('Albers, Anna', 'Bremen', 'x')",
                 "insert into people values ('MÜLLER, Ute', 'Celle', 'y')"});
    }

    // Both drivers deliver the same rows, umlauts intact, fields by name without regard to case.
    void readsRowsThroughOdbcAndSqlite_data()
    {
        QTest::addColumn<int>("driver");
        QTest::newRow("odbc") << int(TConnection::Driver::Odbc);
        QTest::newRow("sqlite") << int(TConnection::Driver::SQLite);
    }
    void readsRowsThroughOdbcAndSqlite()
    {
        QFETCH(int, driver);
        TConnection conn("conn", TConnection::Driver(driver));
        conn.SetConnectionString(driver == int(TConnection::Driver::Odbc) ? Odbc() : db);
        TQuery q("people", &conn);
        q.SetSQL("select\r\n  fullName, city, note\r\nfrom people\r\norder by rowid");
        q.Open();
        QVERIFY(conn.Connected());
        QCOMPARE(q.RecordCount(), 5);
        QCOMPARE(q.FieldNames(), QStringList({"fullName", "city", "note"}));
        QCOMPARE(q.FieldByName("FULLNAME").AsString(), QString("Meinert, Eva"));
        QCOMPARE(q.FieldByName("fullname").Index(), q.FieldByName("fullName").Index());
        QCOMPARE(Column(q, "City"), QStringList({"Köln", "Hannover", "Berlin", "Bremen", "Celle"}));
        q.First();
        q.Next();
        QCOMPARE(q.FieldByName("note").AsString(), QString()); // null reads as empty text
    }

    // Rows are read when the query opens; later changes show after reopening.
    void openQueryIsASnapshot()
    {
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("people", &conn);
        q.SetSQL("select fullName from people");
        q.Open();
        Sql(db, {"delete from people", "insert into people values ('Neu, Nina', '', '')"});
        QCOMPARE(q.RecordCount(), 5);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Meinert, Eva"));
        q.Close();
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Neu, Nina"));
    }

    // Values longer than their declared width and columns without a width are read whole.
    void longAndUnsizedValuesAreReadWhole()
    {
        const QString longName = QString("Sehr langer Name ").repeated(20);
        Sql(db, {"insert into people values ('" + longName + "', 'Ulm', '" + longName + longName + "')"});
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city from people order by rowid");
        q.Open();
        q.Last();
        QCOMPARE(q.FieldByName("fullName").AsString(), longName);
        q.Close();
        q.SetSQL("select note, fullName from people order by rowid");
        q.Open();
        q.Last();
        QCOMPARE(q.FieldByName("note").AsString(), longName + longName);
        QCOMPARE(q.FieldByName("fullName").AsString(), longName);
        QCOMPARE(q.RecordCount(), 6);
    }

    void navigationStopsAtBothEnds()
    {
        TConnection conn("conn", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery q("people", &conn);
        q.SetSQL("select fullName from people order by rowid limit 2");
        q.Open();
        QVERIFY(!q.Eof());
        QCOMPARE(q.RecNo(), 0);
        q.Prior();
        QCOMPARE(q.RecNo(), 0);
        q.Next();
        QCOMPARE(q.RecNo(), 1);
        QVERIFY(!q.Eof());
        q.Next();
        QVERIFY(q.Eof());
        QCOMPARE(q.RecNo(), 1);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("müller, Jörg"));
        q.First();
        QCOMPARE(q.RecNo(), 0);

        q.Close();
        q.SetSQL("select fullName from people where 0");
        q.Open();
        QVERIFY(q.Eof());
        QCOMPARE(q.RecNo(), -1);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString());
        q.Next();
        QVERIFY(q.Eof());
    }

    void closedDataSetRefusesMovesAndReadsEmpty()
    {
        TConnection conn("conn", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery q("telefonliste", &conn);
        q.SetFieldNames({"fullName"});
        q.SetSQL("select fullName from people");
        const QString closed = QString::fromUtf8("telefonliste: Operation bei geschlossener Datenmenge nicht ausführbar");
        QCOMPARE(ErrorOf([&] { q.First(); }), closed);
        QCOMPARE(ErrorOf([&] { q.Next(); }), closed);
        QCOMPARE(ErrorOf([&] { q.Prior(); }), closed);
        QCOMPARE(ErrorOf([&] { q.RecordCount(); }), closed);
        QCOMPARE(ErrorOf([&] { q.Locate("fullname", "M", loPartialKey); }), closed);
        QCOMPARE(q.FieldByName("FullName").AsString(), QString());
        QVERIFY(q.Eof());

        q.SetLocateWhenClosedRaises(false);
        QCOMPARE(ErrorOf([&] { QVERIFY(!q.Locate("fullname", "M", loPartialKey)); }), QString("<no error>"));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("row"); // expected current row; -1: not found, stays at start row 2

        const int ci = loCaseInsensitive, pk = loPartialKey;
        QTest::newRow("prefix any case, first in order") << "fullname" << "mei" << (ci | pk) << 0;
        QTest::newRow("prefix grows") << "fullname" << "MEIE" << (ci | pk) << 2;
        QTest::newRow("umlaut any case") << "FULLNAME" << "MÜL" << (ci | pk) << 1;
        QTest::newRow("case matters") << "fullName" << "MÜL" << pk << 4;
        QTest::newRow("case matters no match") << "fullName" << "mei" << pk << -1;
        QTest::newRow("no match keeps current") << "fullName" << "xyz" << (ci | pk) << -1;
        QTest::newRow("whole value") << "city" << "hannover" << ci << 1;
        QTest::newRow("whole value needs all") << "city" << "hann" << ci << -1;
        QTest::newRow("empty partial key is compared whole") << "fullName" << "" << (ci | pk) << -1;
        QTest::newRow("empty partial key finds empty or null value") << "note" << "" << (ci | pk) << 1;
        QTest::newRow("key order") << "fullName" << "mei" << (ci | pk | loKeyOrder) << 2;
        QTest::newRow("key order ignores case") << "fullName" << "mü" << (ci | pk | loKeyOrder) << 1;
    }
    void locate()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        QFETCH(int, options);
        QFETCH(int, row);
        TConnection conn("conn", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city, note from people order by rowid");
        q.Open();
        q.MoveTo(3);
        QCOMPARE(q.Locate(field, key, TLocateOptions(options)), row >= 0);
        QCOMPARE(q.RecNo(), row >= 0 ? row : 3);
    }

    void locateOnUnknownFieldNamesIt()
    {
        TConnection conn("conn", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery q("people", &conn);
        q.SetSQL("select fullName from people");
        q.Open();
        QCOMPARE(ErrorOf([&] { q.Locate("name", "M", loPartialKey); }), QString("people: Feld 'name' nicht gefunden"));
        QCOMPARE(ErrorOf([&] { q.FieldByName("name"); }), QString("people: Feld 'name' nicht gefunden"));
    }

    // Persistent fields: the result must deliver them; the dataset holds only
    // those, in their order, and other columns stay out.
    void persistentFieldsAreCheckedWhenOpening()
    {
        TConnection conn("conn", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("telefonliste", &conn);
        q.SetFieldNames({"city", "FULLNAME"});
        q.SetSQL("select fullName, note, city from people order by rowid");
        q.Open();
        QCOMPARE(q.FieldNames(), QStringList({"city", "FULLNAME"}));
        QCOMPARE(TField(&q, 1).AsString(), QString("Meinert, Eva"));
        QCOMPARE(q.FieldIndex("note"), -1);
        q.Close();

        q.SetSQL("select fullName from people");
        QCOMPARE(ErrorOf([&] { q.Open(); }), QString("telefonliste: Feld 'city' nicht gefunden"));
        QVERIFY(!q.Active());
        QVERIFY(conn.Connected()); // the connection stays established
    }

    void databaseErrorsCarryTheDriversText()
    {
        TConnection noDriver("crmDB", TConnection::Driver::Odbc);
        noDriver.SetConnectionString("Driver=NoSuchDriver;Database=x");
        const QString connectError = ErrorOf([&] { noDriver.Open(); });
        QVERIFY2(connectError.contains("NoSuchDriver") || connectError.contains("not found", Qt::CaseInsensitive),
                 qPrintable(connectError));

        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("telefonliste", &conn);
        q.SetSQL("select fullName from NoSuchView");
        const QString statementError = ErrorOf([&] { q.Open(); });
        QVERIFY2(statementError.contains("NoSuchView"), qPrintable(statementError));
        QVERIFY(!q.Active());
    }

    // Another program takes the database's lock after the connection opened:
    // a statement waits no longer than the command timeout, however long
    // connecting may wait. Without that bound it would wait until the lock
    // goes and then read.
    void aStatementWaitsForALockNoLongerThanTheCommandTimeout()
    {
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(OdbcStepping());
        conn.SetConnectionTimeout(90);
        conn.SetCommandTimeout(1);
        conn.Open();
        testsupport::DatabaseLock lock(db, 30);
        TQuery q("telefonliste", &conn);
        q.SetSQL("select fullName from people");
        const QString error = ErrorOf([&] {
            q.Open();
            Column(q, "fullName");
        });
        QVERIFY2(error.contains("locked"), qPrintable(error));
        q.Close();
        lock.Release();
        q.Open();
        QCOMPARE(Column(q, "fullName").size(), 5);
    }

    // A database server that takes the connection and never answers (the
    // production driver, FreeTDS): connecting gives up after the connection
    // timeout. Without it the driver would wait until the server goes.
    void connectingToAServerThatNeverAnswersGivesUp()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 4) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        // The kernel takes the connection; nobody ever answers it. The
        // server goes after a while, so that a connection without a bound
        // ends as well (with another error).
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread server([&] {
            std::unique_lock<std::mutex> guard(mutex);
            done.wait_for(guard, std::chrono::seconds(40), [&] { return finished; });
            ::close(listener);
        });
        const auto stop = qScopeGuard([&] {
            {
                std::lock_guard<std::mutex> guard(mutex);
                finished = true;
            }
            done.notify_one();
            server.join();
        });

        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;"
                                                "Database=crm;UID=quorvi;PWD=x")
                                     .arg(ntohs(address.sin_port)));
        conn.SetConnectionTimeout(1);
        const QString error = ErrorOf([&] { conn.Open(); });
        QVERIFY2(error.contains("Timeout expired", Qt::CaseInsensitive), qPrintable(error));
        QVERIFY(!conn.Connected());
    }

    // The production driver delivers a server's rows whole and in order, a
    // NULL as null, also past the rows of one fetch.
    void readsRowsThroughTheProductionDriver_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("few") << QList<QStringList>{{"Meinert, Eva", "Köln"},
                                                    {"Müller, Jörg", QString()},
                                                    {"Albers, Anna", ""}};
        QList<QStringList> many;
        for (int i = 0; i < 600; ++i)
            many << QStringList{QStringLiteral("Person %1").arg(i),
                                i % 7 ? QStringLiteral("Ort %1").arg(i) : QString()};
        QTest::newRow("many") << many;
    }
    void readsRowsThroughTheProductionDriver()
    {
        QFETCH(QList<QStringList>, rows);
        testsupport::TdsServer server({"fullName", "city"}, rows, QString());
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(server.ConnectionString());
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city from people");
        q.Open();
        q.FetchAll();
        QCOMPARE(q.FieldNames(), QStringList({"fullName", "city"}));
        QStringList served, read;
        for (const QStringList &row : rows)
            served << (row[0].isNull() ? "NULL" : row[0]) + '|' + (row[1].isNull() ? "NULL" : row[1]);
        for (int row = 0; row < q.RecordCount(); ++row)
            read << (q.ValueIsNull(row, 0) ? "NULL" : q.Value(row, 0)) + '|'
                        + (q.ValueIsNull(row, 1) ? "NULL" : q.Value(row, 1));
        QCOMPARE(read, served);
    }

    // The production driver on a server that never answers a new record's
    // insert: the insert gives up after the command timeout, however long
    // connecting may wait, and the record stays new with its value. Without
    // that bound it would wait until the server goes.
    void anInsertOnAServerThatStopsAnsweringGivesUp()
    {
        testsupport::TdsServer server({"fullName", "city"}, {}, "INSERT");
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(server.ConnectionString());
        conn.SetConnectionTimeout(90);
        conn.SetCommandTimeout(1);
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city from people");
        q.SetUpdateTable("people");
        q.Open();
        q.Append();
        q.SetFieldValue(0, "Neu, Nina");
        const QString error = ErrorOf([&] { q.Post(); });
        QVERIFY2(error.contains("Timeout expired", Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(q.State(), TDataSetState::dsInsert);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Neu, Nina"));
    }

    // The private database is opened read-only and never created.
    void sqliteFileOpensReadOnlyAndIsNeverCreated()
    {
        const QString missing = dir.filePath("missing.db");
        TConnection none("ACCdb", TConnection::Driver::SQLite);
        none.SetReadOnly(true);
        none.SetConnectionString(missing);
        QVERIFY(ErrorOf([&] { none.Open(); }) != "<no error>");
        QVERIFY(!QFile::exists(missing));

        TConnection conn("ACCdb", TConnection::Driver::SQLite);
        conn.SetReadOnly(true);
        conn.SetConnectionString(db);
        TQuery write("w", &conn);
        write.SetSQL("insert into people values ('x', 'y', 'z')");
        QVERIFY(ErrorOf([&] { write.Open(); }).contains("readonly", Qt::CaseInsensitive));
    }

    void closingTheConnectionClosesItsQueries()
    {
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery a("a", &conn), b("b", &conn);
        a.SetSQL("select fullName from people");
        b.SetSQL("select city from people");
        a.Open();
        b.Open();
        a.Next();
        a.Open(); // open already: the current row stays
        QCOMPARE(a.RecNo(), 1);
        conn.Close();
        QVERIFY(!a.Active() && !b.Active() && !conn.Connected());
        conn.Close();
    }

    // Opening runs the statement and reads nothing; each move reads only as
    // far as it needs. A failure while reading reaches the move that needed
    // the rows and closes the dataset, so that it never passes for complete.
    void rowsAreReadAsTheyAreNeeded()
    {
        ManyPeopleFailingAt(1000, 700);
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(OdbcStepping());
        TQuery q("many", &conn);
        q.SetSQL("select nr, fullName from manyview order by nr");
        q.Open();
        QCOMPARE(q.FetchedCount(), 0);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Person 0"));
        const int block = q.FetchedCount();
        QVERIFY(block > 0 && block < 700);
        while (q.RecNo() < 300)
            q.Next();
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Person 300"));
        QVERIFY(q.FetchedCount() < 700);
        // Back to the start reads nothing again.
        const int read = q.FetchedCount();
        q.First();
        QCOMPARE(q.FieldByName("nr").AsString(), QString("0"));
        QCOMPARE(q.FetchedCount(), read);

        const QString error = ErrorOf([&] {
            while (!q.Eof())
                q.Next();
        });
        QVERIFY2(error.contains("overflow"), qPrintable(error));
        QVERIFY(!q.Active());
        QCOMPARE(q.FetchedCount(), 0);
        QCOMPARE(ErrorOf([&] { q.Open(); q.RecordCount(); }), error);
        QVERIFY(!q.Active());

        // A search reads as far as its match.
        q.SetSQL("select nr, fullName from manyview where nr < 700 order by nr");
        q.Open();
        QVERIFY(q.Locate("fullName", "person 42", loCaseInsensitive));
        QCOMPARE(q.RecNo(), 42);
        QVERIFY(q.FetchedCount() < 700);
        QCOMPARE(q.RecordCount(), 700);
    }

    // A dataset that a display shows is read whole when it opens, and one that
    // is open already when the display comes; a failure then is the opening's.
    void displayedDataSetIsReadWhole()
    {
        ManyPeopleFailingAt(1000, 999);
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(OdbcStepping());
        TQuery q("many", &conn);
        q.SetSQL("select nr, fullName from manyview where nr < 999 order by nr");
        q.AttachDisplay();
        q.Open();
        QCOMPARE(q.FetchedCount(), 999);
        q.DetachDisplay();
        q.Close();
        q.Open();
        QCOMPARE(q.FetchedCount(), 0);
        q.AttachDisplay();
        QCOMPARE(q.FetchedCount(), 999);

        q.Close();
        q.SetSQL("select nr, fullName from manyview order by nr");
        QVERIFY(ErrorOf([&] { q.Open(); }).contains("overflow"));
        QVERIFY(!q.Active());
    }

    // Two queries on one connection: the one opened first and never read lets
    // its result go when the second runs, and runs again when first read; one
    // that has read some rows reads the rest before another statement runs.
    void oneResultPendingPerConnection()
    {
        ManyPeopleFailingAt(1000, -1);
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(OdbcStepping());
        TQuery a("a", &conn), b("b", &conn);
        a.SetSQL("select nr, fullName from manyview order by nr");
        b.SetSQL("select fullName from manyview order by nr desc");
        a.Open();
        b.Open();
        QCOMPARE(b.FieldByName("fullName").AsString(), QString("Person 999"));
        QVERIFY(b.FetchedCount() < 1000);
        QCOMPARE(a.FetchedCount(), 0);

        QCOMPARE(a.FieldByName("fullName").AsString(), QString("Person 0"));
        QCOMPARE(b.FetchedCount(), 1000);
        QCOMPARE(a.RecordCount(), 1000);
        b.Last();
        QCOMPARE(b.FieldByName("fullName").AsString(), QString("Person 0"));
        a.Last();
        QCOMPARE(a.FieldByName("nr").AsString(), QString("999"));
    }

    // Displays hear nothing while controls are disabled, and catch up once.
    void disabledControlsHoldBackNotifications()
    {
        TConnection conn("conn", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery q("people", &conn);
        q.SetSQL("select fullName from people");
        QSignalSpy active(&q, &TDataSet::ActiveChanged);
        QSignalSpy current(&q, &TDataSet::CurrentChanged);
        q.Open();
        QCOMPARE(active.count(), 1);
        current.clear();

        q.DisableControls();
        q.DisableControls();
        for (q.First(); !q.Eof(); q.Next()) {
        }
        q.EnableControls();
        QCOMPARE(current.count(), 0);
        q.EnableControls();
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.takeFirst().at(0).toInt(), 4);
        QCOMPARE(active.count(), 1);
    }

    // Editing works on a copy of the record: setting a field starts it,
    // others read the edited values, Cancel restores them, an unchanged edit
    // is dropped without writing, and a dataset without an update table
    // refuses to post.
    void editsAreHeldUntilPosted()
    {
        TConnection conn("conn", TConnection::Driver::Odbc);
        conn.SetConnectionString(Odbc());
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city, note from people order by rowid");
        q.Open();
        QVERIFY(!q.CanModify());
        q.SetFieldValue(1, "x");
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        QCOMPARE(q.FieldByName("city").AsString(), QString("x"));
        q.Cancel();
        QCOMPARE(q.FieldByName("city").AsString(), QString("Köln"));
        q.Next();
        QSignalSpy changed(&q, &TDataSet::RecordChanged);
        q.Edit();
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        q.SetFieldValue(2, ""); // a null note stays null when cleared
        QVERIFY(!q.Modified());
        q.SetFieldValue(1, "Hildesheim");
        QVERIFY(q.Modified());
        QCOMPARE(q.FieldByName("city").AsString(), QString("Hildesheim"));
        QCOMPARE(q.Value(1, 1), QString("Hildesheim"));
        QVERIFY(changed.count() >= 2);
        q.Cancel();
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.FieldByName("city").AsString(), QString("Hannover"));

        q.Edit();
        q.SetFieldValue(1, "Hannover");
        q.Next(); // unchanged: dropped, nothing to write even without an update table
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.RecNo(), 2);

        q.Edit();
        q.SetFieldValue(1, "Hameln");
        QCOMPARE(ErrorOf([&] { q.Next(); }), QString("people: Datenmenge kann nicht geändert werden"));
        QCOMPARE(q.RecNo(), 2);
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        QCOMPARE(ErrorOf([&] { q.Insert(); }), QString("people: Datenmenge kann nicht geändert werden"));
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        QCOMPARE(ErrorOf([&] { q.Delete(); }), QString("people: Datenmenge kann nicht geändert werden"));
        QCOMPARE(q.RecordCount(), 5);
        q.Close(); // drops the edit
        q.Open();
        QCOMPARE(Column(q, "city"), QStringList({"Köln", "Hannover", "Berlin", "Bremen", "Celle"}));
    }

    // Editing a query that reads as it goes: the record to edit is read
    // first, and a posted edit is what the rows hold afterwards, also beyond
    // the first rows read and for a search.
    void editsOfRowsReadAsNeeded()
    {
        ManyPeopleFailingAt(5000, -1);
        TConnection conn("crmDB", TConnection::Driver::Odbc);
        conn.SetConnectionString(OdbcStepping());
        TQuery q("many", &conn);
        q.SetSQL("select nr, fullName from many order by nr");
        q.SetUpdateTable("many");
        q.Open();
        QCOMPARE(q.FetchedCount(), 0);
        q.SetFieldValue(1, "Erste");
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        QVERIFY(q.FetchedCount() > 0 && q.FetchedCount() < 5000);
        QCOMPARE(q.RecNo(), 0);
        q.Post();
        QCOMPARE(q.Value(0, 1), QString("Erste"));

        q.MoveTo(4500);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Person 4500"));
        q.SetFieldValue(1, "Späte");
        q.Prior(); // posts
        QCOMPARE(q.RecNo(), 4499);
        QCOMPARE(q.Value(4500, 1), QString("Späte"));
        QCOMPARE(q.Value(4501, 1), QString("Person 4501"));
        QVERIFY(q.Locate("fullName", "späte", loCaseInsensitive));
        QCOMPARE(q.RecNo(), 4500);
        QCOMPARE(q.RecordCount(), 5000);

        q.Close();
        q.Open();
        QVERIFY(q.Locate("fullName", "Erste", {}));
        QCOMPARE(q.RecNo(), 0);
        QVERIFY(q.Locate("fullName", "Späte", {}));
        QCOMPARE(q.FieldByName("nr").AsString(), QString("4500"));
    }

    // Rows inserted, removed and replaced among rows read as needed: the rows
    // read later follow, values replaced many times stay right.
    void rowChangesAmongRowsReadAsNeeded()
    {
        NumberedRows rows(5000);
        rows.Open();
        rows.MoveTo(10);
        QVERIFY(rows.FetchedCount() < 5000);
        rows.InsertRow(5, {{"neu", false}, {{}, true}});
        QCOMPARE(rows.RecNo(), 5);
        QCOMPARE(rows.Value(5, 0), QString("neu"));
        QVERIFY(rows.ValueIsNull(5, 1));
        QCOMPARE(rows.Value(6, 0), QString("5"));
        rows.MoveTo(2);
        rows.RemoveRow(0);
        QCOMPARE(rows.RecNo(), 1);
        QCOMPARE(rows.FieldByName("nr").AsString(), QString("2"));
        for (int i = 0; i < 4; ++i)
            rows.ReplaceRow(0, {{"1", false}, {QString(40000 + i, QChar('a' + i)), false}});
        QCOMPARE(rows.Value(0, 1), QString(40003, QChar('d')));
        QCOMPARE(rows.Value(1, 1), QString("Name 2"));
        QCOMPARE(rows.Value(4, 0), QString("neu"));
        QCOMPARE(rows.RecordCount(), 5000);
        QCOMPARE(rows.Value(4999, 1), QString("Name 4999"));
        rows.Last();
        rows.RemoveRow(4999);
        QCOMPARE(rows.RecNo(), 4998);
        QCOMPARE(rows.FieldByName("nr").AsString(), QString("4998"));
        QVERIFY(rows.Locate("name", "name 2", loCaseInsensitive));
        QCOMPARE(rows.RecNo(), 1);
    }

    void postUpdatesTheOneMatchingRow_data()
    {
        QTest::addColumn<int>("driver");
        QTest::newRow("odbc") << int(TConnection::Driver::Odbc);
        QTest::newRow("sqlite") << int(TConnection::Driver::SQLite);
    }

    // A post updates the row whose columns all still hold what was read
    // (NULLs included), only the changed columns, and the values never become
    // part of the statement; moves, Locate and CheckBrowseMode post first.
    void postUpdatesTheOneMatchingRow()
    {
        QFETCH(int, driver);
        TConnection conn("conn", TConnection::Driver(driver));
        conn.SetConnectionString(driver == int(TConnection::Driver::Odbc) ? Odbc() : db);
        TQuery q("people", &conn);
        q.SetSQL("select fullName, city, note from people order by rowid");
        q.SetUpdateTable("people");
        q.Open();
        q.Next(); // müller, Jörg: note is NULL
        q.Edit();
        q.SetFieldValue(1, "Han'nover\"); DROP TABLE people; --");
        q.SetFieldValue(2, "neu");
        QVERIFY(q.Locate("fullName", "alb", loCaseInsensitive | loPartialKey));
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Albers, Anna"));
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.Value(1, 1), QString("Han'nover\"); DROP TABLE people; --"));

        q.Edit();
        q.SetFieldValue(0, "Albers-Lang, Anna");
        q.CheckBrowseMode();
        QVERIFY(q.Locate("fullName", "albers-", loCaseInsensitive | loPartialKey)); // the new name is searched
        QCOMPARE(q.RecNo(), 3);
        q.Close();
        q.Open();
        QCOMPARE(Column(q, "fullName"),
                 QStringList({"Meinert, Eva", "müller, Jörg", "Meier, Hans", "Albers-Lang, Anna", "MÜLLER, Ute"}));
        QCOMPARE(Column(q, "city"), QStringList({"Köln", "Han'nover\"); DROP TABLE people; --", "Berlin", "Bremen", "Celle"}));
        QCOMPARE(Column(q, "note"), QStringList({"a", "neu", "", "x", "y"}));
    }

    void postIsRefused_data()
    {
        QTest::addColumn<QString>("behind"); // statement run after the row was read
        QTest::addColumn<QString>("error");
        QTest::newRow("row changed meanwhile") << "update people set note = 'z' where city = 'Berlin'"
                                               << "people: Die Zeile wurde nicht gefunden";
        QTest::newRow("row deleted meanwhile") << "delete from people where city = 'Berlin'"
                                               << "people: Die Zeile wurde nicht gefunden";
        QTest::newRow("rows alike") << "insert into people values ('Meier, Hans', 'Berlin', '')"
                                    << "people: Die Zeile ist nicht eindeutig (2 gleiche Zeilen)";
        QTest::newRow("the database refuses")
            << "create trigger no before update on people begin select raise(abort, 'gesperrt'); end" << "gesperrt";
    }

    // A refused post changes nothing in the database, keeps the edit and the
    // current record, and can be retried or cancelled.
    void postIsRefused()
    {
        QFETCH(QString, behind);
        QFETCH(QString, error);
        EditablePeople people(Odbc());
        TQuery &q = people.q;
        q.MoveTo(2); // Meier, Hans
        q.Edit();
        q.SetFieldValue(1, "Bonn");
        Sql(db, {behind});
        const QString refusal = ErrorOf([&] { q.First(); });
        QVERIFY2(refusal.contains(error), qPrintable(refusal));
        QCOMPARE(q.RecNo(), 2);
        QCOMPARE(q.State(), TDataSetState::dsEdit);
        QCOMPARE(q.FieldByName("city").AsString(), QString("Bonn"));
        QCOMPARE(ErrorOf([&] { q.Locate("fullName", "alb", loCaseInsensitive | loPartialKey); }), refusal);
        QCOMPARE(q.RecNo(), 2);
        q.Cancel();
        q.First();
        q.Close();
        q.Open();
        QVERIFY(!Column(q, "city").contains("Bonn"));
    }

    void newRecordIsPostedWhereItWasMade_data()
    {
        QTest::addColumn<bool>("append");
        QTest::newRow("insert before the current record") << false;
        QTest::newRow("append after the last") << true;
    }

    // A new record is written with the fields given a value once it is left,
    // stays where it was made, and is searched and edited as any other; the
    // values never become part of the statement.
    void newRecordIsPostedWhereItWasMade()
    {
        QFETCH(bool, append);
        EditablePeople people(Odbc());
        TQuery &q = people.q;
        q.MoveTo(2);
        append ? q.Append() : q.Insert();
        const int at = append ? 5 : 2;
        QCOMPARE(q.State(), TDataSetState::dsInsert);
        QCOMPARE(q.RecNo(), at);
        QCOMPARE(q.RecordCount(), 6);
        QVERIFY(q.ValueIsNull(at, 0) && q.ValueIsNull(at, 1) && q.ValueIsNull(at, 2));
        QCOMPARE(q.Value(append ? 4 : 3, 0), QString(append ? "MÜLLER, Ute" : "Meier, Hans"));
        q.SetFieldValue(0, "Neumann, Nora");
        q.SetFieldValue(1, "Ort'); DROP TABLE people; --");
        q.SetFieldValue(2, ""); // left null
        q.First();
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.Value(at, 0), QString("Neumann, Nora"));
        QCOMPARE(SqlRows(db, "select city, note from people where fullName = 'Neumann, Nora'", "<null>"),
                 QStringList{"Ort'); DROP TABLE people; --|<null>"});

        QVERIFY(q.Locate("fullName", "NEU", loCaseInsensitive | loPartialKey));
        QCOMPARE(q.RecNo(), at);
        q.SetFieldValue(2, "neu");
        q.First();
        QCOMPARE(SqlRows(db, "select note from people where fullName = 'Neumann, Nora'"), QStringList{"neu"});
        QCOMPARE(SqlRows(db, "select count(*) from people"), QStringList{"6"});
    }

    void newRecordLeftEmptyIsDropped_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("current"); // full name afterwards
        QTest::newRow("inserted, next") << false << "next" << "Meier, Hans";
        QTest::newRow("inserted, prior") << false << "prior" << "müller, Jörg";
        QTest::newRow("inserted, a row below") << false << "move 4" << "Albers, Anna";
        QTest::newRow("inserted, a row above") << false << "move 0" << "Meinert, Eva";
        QTest::newRow("inserted, posted") << false << "post" << "Meier, Hans";
        QTest::newRow("inserted, cancelled") << false << "cancel" << "Meier, Hans";
        QTest::newRow("inserted, deleted") << false << "delete" << "Meier, Hans";
        QTest::newRow("inserted, searched") << false << "locate" << "Albers, Anna";
        QTest::newRow("inserted twice") << false << "insert" << "Meier, Hans";
        QTest::newRow("appended, next") << true << "next" << "MÜLLER, Ute";
        QTest::newRow("appended, prior") << true << "prior" << "MÜLLER, Ute";
        QTest::newRow("appended, cancelled") << true << "cancel" << "MÜLLER, Ute";
    }

    // A new record without a value is dropped however it is left: nothing
    // reaches the database, and a move lands on the record the user aimed at,
    // counted with the new row.
    void newRecordLeftEmptyIsDropped()
    {
        QFETCH(bool, append);
        QFETCH(QString, how);
        QFETCH(QString, current);
        EditablePeople people(Odbc());
        TQuery &q = people.q;
        q.MoveTo(2);
        append ? q.Append() : q.Insert();
        q.SetFieldValue(2, ""); // clearing a null field changes nothing
        if (how == "next")
            q.Next();
        else if (how == "prior")
            q.Prior();
        else if (how.startsWith("move"))
            q.MoveTo(how.mid(5).toInt());
        else if (how == "post")
            q.Post();
        else if (how == "cancel")
            q.Cancel();
        else if (how == "delete")
            q.Delete();
        else if (how == "locate")
            QVERIFY(q.Locate("fullName", "alb", loCaseInsensitive | loPartialKey));
        if (how == "insert") { // one new record, where the first stood
            q.Insert();
            QCOMPARE(q.RecNo(), 2);
            QCOMPARE(q.RecordCount(), 6);
            QCOMPARE(q.Value(3, 0), QString("Meier, Hans"));
            q.Cancel();
        }
        QCOMPARE(q.FieldByName("fullName").AsString(), current);
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.RecordCount(), 5);
        QCOMPARE(Column(q, "fullName"),
                 QStringList({"Meinert, Eva", "müller, Jörg", "Meier, Hans", "Albers, Anna", "MÜLLER, Ute"}));
        QCOMPARE(SqlRows(db, "select count(*) from people"), QStringList{"5"});
    }

    void newRecordIsRefused_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("a trigger refuses")
            << QStringList{"create trigger noinsert before insert on people"
                           " begin select raise(abort, 'keine neuen Kontakte'); end"}
            << "keine neuen Kontakte";
        QTest::newRow("a view without insert")
            << QStringList{"alter table people rename to base", "create view people as select * from base"}
            << "people";
    }

    // A refused new record changes nothing in the database, keeps its values
    // in insert state for another try, and Cancel gives back the rows as they were.
    void newRecordIsRefused()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, error);
        Sql(db, setup);
        EditablePeople people(Odbc());
        TQuery &q = people.q;
        q.MoveTo(1);
        q.Insert();
        q.SetFieldValue(0, "Neu, Nina");
        const QString refusal = ErrorOf([&] { q.Next(); });
        QVERIFY2(refusal.contains(error), qPrintable(refusal));
        QCOMPARE(q.State(), TDataSetState::dsInsert);
        QCOMPARE(q.RecNo(), 1);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Neu, Nina"));
        QCOMPARE(ErrorOf([&] { q.Locate("fullName", "alb", loCaseInsensitive | loPartialKey); }), refusal);
        QCOMPARE(q.RecNo(), 1);
        q.Cancel();
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("müller, Jörg"));
        QCOMPARE(Column(q, "fullName"),
                 QStringList({"Meinert, Eva", "müller, Jörg", "Meier, Hans", "Albers, Anna", "MÜLLER, Ute"}));
        QCOMPARE(SqlRows(db, "select count(*) from people"), QStringList{"5"});
    }

    void deleteRemovesTheRowAsRead_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("behind"); // statement run after the row was read
        QTest::addColumn<QString>("error"); // empty: deleted
        QTest::addColumn<QString>("next"); // current afterwards
        QTest::newRow("deleted, the next is current") << 2 << "" << "" << "Albers, Anna";
        QTest::newRow("found by its null") << 1 << "" << "" << "Meier, Hans";
        QTest::newRow("the last: the one before is current") << 4 << "" << "" << "Albers, Anna";
        QTest::newRow("changed meanwhile") << 2 << "update people set note = 'z' where city = 'Berlin'"
                                           << "people: Die Zeile wurde nicht gefunden" << "Meier, Hans";
        QTest::newRow("deleted meanwhile") << 2 << "delete from people where city = 'Berlin'"
                                           << "people: Die Zeile wurde nicht gefunden" << "Meier, Hans";
        QTest::newRow("rows alike") << 2 << "insert into people values ('Meier, Hans', 'Berlin', '')"
                                    << "people: Die Zeile ist nicht eindeutig (2 gleiche Zeilen)" << "Meier, Hans";
        QTest::newRow("the database refuses")
            << 2 << "create trigger no before delete on people begin select raise(abort, 'gesperrt'); end"
            << "gesperrt" << "Meier, Hans";
    }

    // Delete removes the one row whose columns all still hold what was read
    // (an edit in progress is dropped first); a refusal changes nothing.
    void deleteRemovesTheRowAsRead()
    {
        QFETCH(int, row);
        QFETCH(QString, behind);
        QFETCH(QString, error);
        QFETCH(QString, next);
        EditablePeople people(Odbc());
        TQuery &q = people.q;
        q.MoveTo(row);
        q.SetFieldValue(1, "Bonn");
        if (!behind.isEmpty())
            Sql(db, {behind});
        const QString name = q.FieldByName("fullName").AsString();
        const QStringList stored = SqlRows(db, "select * from people order by rowid");

        const QString refusal = ErrorOf([&] { q.Delete(); });
        QCOMPARE(q.State(), TDataSetState::dsBrowse);
        QCOMPARE(q.FieldByName("fullName").AsString(), next);
        if (error.isEmpty()) {
            QCOMPARE(refusal, QString("<no error>"));
            QCOMPARE(q.RecordCount(), 4);
            QVERIFY(!q.Locate("fullName", name, {}));
            QVERIFY(!Column(q, "fullName").contains(name));
            QCOMPARE(SqlRows(db, "select count(*) from people"), QStringList{"4"});
            QCOMPARE(SqlRows(db, "select count(*) from people where fullName = '" + name + "'"), QStringList{"0"});
        } else {
            QVERIFY2(refusal.contains(error), qPrintable(refusal));
            QCOMPARE(q.RecNo(), row);
            QCOMPARE(q.RecordCount(), 5);
            QCOMPARE(SqlRows(db, "select * from people order by rowid"), stored);
        }
    }
};

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
