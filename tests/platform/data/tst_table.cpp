/*
 * Tests TTable over the SQLite table Telefonliste: sorting by last, then first name in German
 * order, and case-insensitive Locate on one or more fields. Further slots cover NULL and empty
 * names, changes written to the file while the order holds, Cancel, a rolled-back savepoint, and a
 * closed table. init rebuilds the file and opens a fresh connection and table before every test;
 * cleanup destroys the table before its connection. Order walks from First to Eof and so moves the
 * current record. SqlRows shows what reached the file, joining columns with "|" and writing NULL
 * as "NULL".
 */
#include "platform/data/table.h"
#include "tests/support/sqlfile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;
using testsupport::Sql;
using testsupport::SqlRows;

namespace {

// Firma is not listed, so the table never writes it; it stays NULL for records the table inserts.
// InsertRecord values follow this order.
const QStringList kFields{"Firstname", "Lastname", "BusinessTelephoneNumber", "ID"};

} // namespace

class TestTable : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TConnection> connection;
    std::unique_ptr<TTable> table;

    // Yields "Lastname,Firstname" per record, so a NULL last name gives a leading comma; leaves
    // the table at Eof.
    QStringList Order()
    {
        QStringList names;
        for (table->First(); !table->Eof(); table->Next())
            names << table->FieldByName("Lastname").AsString() + "," + table->FieldByName("Firstname").AsString();
        return names;
    }

private slots:
    void init()
    {
        path = dir.filePath("t.db");
        // Removing the file makes each test start from the same six rows instead of failing on the
        // existing table.
        QFile::remove(path);
        Sql(path, {"create table Telefonliste (ID integer primary key autoincrement, Firstname varchar(255), "
                   "Lastname varchar(255), BusinessTelephoneNumber varchar(255), Firma varchar(50))",
                   "insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber, Firma) values "
                   "('Olaf','Zyska','1','Z GmbH'), ('Sophie','Ährenfeld','2',null), ('Hans','meier','3',null),"
                   "('Greta','Meier','4',null), ('Hausarzt',null,'5',null), ('Anna','Meier','6',null)"});
        // The table goes first because it holds a raw pointer to the connection that the next line
        // destroys.
        table.reset();
        connection = std::make_unique<TConnection>("Database", TConnection::Driver::SQLite);
        connection->SetConnectionString(path);
        table = std::make_unique<TTable>("Telefonliste", connection.get());
        table->SetTableName("Telefonliste");
        table->SetFieldNames(kFields);
        table->SetKeyField("ID");
        table->SetSortFields({"Lastname", "Firstname"});
        table->Open();
    }
    void cleanup()
    {
        table.reset();
        connection.reset();
    }

    void sortsByLastThenFirstNameInGermanOrder()
    {
        // The NULL last name comes first, Ä sorts with A, and the three Meier spellings compare
        // equal, so first names decide: Anna, Greta, Hans.
        QCOMPARE(Order(), QStringList({",Hausarzt", "Ährenfeld,Sophie", "Meier,Anna", "Meier,Greta", "meier,Hans",
                                       "Zyska,Olaf"}));
    }

    void locateFindsTheFirstMatchInTableOrder_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("found"); // "Lastname,Firstname" or empty
        QTest::newRow("last name, other case") << "Lastname" << QStringList{"MEIER"} << "Meier,Anna";
        QTest::newRow("last name with umlaut, other case") << "Lastname" << QStringList{"ährenfeld"} << "Ährenfeld,Sophie";
        QTest::newRow("umlaut is not its base letter") << "Lastname" << QStringList{"Ahrenfeld"} << "";
        QTest::newRow("both names") << "Firstname;Lastname" << QStringList{"hans", "MEIER"} << "meier,Hans";
        QTest::newRow("both names, no such") << "Firstname;Lastname" << QStringList{"Paul", "Meier"} << "";
        QTest::newRow("first name alone") << "Firstname" << QStringList{"GRETA"} << "Meier,Greta";
        QTest::newRow("empty last name matches a missing one") << "Lastname" << QStringList{""} << ",Hausarzt";
        // A trailing space is not trimmed, so "Meier " matches nothing.
        QTest::newRow("names untrimmed") << "Lastname" << QStringList{"Meier "} << "";
    }
    void locateFindsTheFirstMatchInTableOrder()
    {
        QFETCH(QString, fields);
        QFETCH(QStringList, values);
        QFETCH(QString, found);
        // Starting at the last record shows Locate searches from the top. A failed Locate leaves
        // the record where it was, Zyska.
        table->Last();
        const bool ok = table->Locate(fields, values, loCaseInsensitive);
        QCOMPARE(ok, !found.isEmpty());
        if (ok)
            QCOMPARE(table->FieldByName("Lastname").AsString() + "," + table->FieldByName("Firstname").AsString(), found);
        else
            QCOMPARE(table->FieldByName("Lastname").AsString(), QString("Zyska"));
    }

    // Older files hold empty names as NULL and as '': lookups take both for
    // empty and find them where the database's order puts them (NULL first).
    void emptyNamesEitherWayAreFound_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("found"); // Firstname of the record found
        QTest::newRow("first name alone") << "Firstname" << QStringList{"Anna"} << "Anna";
        QTest::newRow("first name, last name empty text") << "Firstname;Lastname" << QStringList{"Anna", ""} << "Anna";
        QTest::newRow("first name, last name missing") << "Firstname;Lastname" << QStringList{"Zed", ""} << "Zed";
        QTest::newRow("last name empty: the first in order") << "Lastname" << QStringList{""} << "Hausarzt";
        // "9" is the telephone number of the record with neither name, because its empty first
        // name cannot identify it.
        QTest::newRow("no name at all, stored as empty text") << "Firstname;Lastname" << QStringList{"", ""} << "9";
    }
    void emptyNamesEitherWayAreFound()
    {
        QFETCH(QString, fields);
        QFETCH(QStringList, values);
        QFETCH(QString, found);
        QCOMPARE(SqlRows(path, "insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber) values "
                            "('Zed', null, '7'), ('Anna', '', '8'), ('', '', '9')"),
                 QStringList());
        table->Refresh();
        // NULL last names (Hausarzt, Zed) sort before empty ones, and among those the empty first
        // name precedes Anna.
        QCOMPARE(Order(), QStringList({",Hausarzt", ",Zed", ",", ",Anna", "Ährenfeld,Sophie", "Meier,Anna",
                                       "Meier,Greta", "meier,Hans", "Zyska,Olaf"}));
        table->Last();
        QVERIFY(table->Locate(fields, values, loCaseInsensitive));
        const QString first = table->FieldByName("Firstname").AsString();
        QCOMPARE(first.isEmpty() ? table->FieldByName("BusinessTelephoneNumber").AsString() : first, found);
    }

    void aLookupLandsOnTheRecordItFinds()
    {
        QCOMPARE(SqlRows(path, "delete from Telefonliste"), QStringList());
        // Zed (NULL) sorts before Anna (''), so Locate must land on the record it matched, not on
        // a position.
        QCOMPARE(SqlRows(path, "insert into Telefonliste (Firstname, Lastname) values ('Zed', null), ('Anna', '')"),
                 QStringList());
        table->Refresh();
        QVERIFY(table->Locate("Firstname", QStringList{"Anna"}, loCaseInsensitive));
        QCOMPARE(table->FieldByName("Firstname").AsString(), QString("Anna"));
        QVERIFY(table->Locate("Firstname", QStringList{"Zed"}, loCaseInsensitive));
        QCOMPARE(table->FieldByName("Firstname").AsString(), QString("Zed"));
    }

    void aClearedNameIsStoredAsNull()
    {
        QVERIFY(table->Locate("Firstname;Lastname", QStringList{"Greta", "Meier"}, loCaseInsensitive));
        // Clearing a name stores NULL, as does the empty first name given to InsertRecord; the
        // query below shows no '' stored.
        table->SetFieldValue(table->FieldIndex("Lastname"), "");
        table->Post();
        table->InsertRecord({"", "Leer", "1"});
        QCOMPARE(SqlRows(path, "select Firstname, Lastname from Telefonliste where Firstname is null or Lastname is null "
                            "or Firstname = '' or Lastname = '' order by ID"),
                 QStringList({"Greta|NULL", "Hausarzt|NULL", "NULL|Leer"}));
        // Greta, now with a NULL last name, sorts before Hausarzt by first name, which makes
        // Hausarzt record 1.
        QCOMPARE(Order().mid(0, 2), QStringList({",Greta", ",Hausarzt"}));
        QVERIFY(table->Locate("Firstname;Lastname", QStringList{"greta", ""}, loCaseInsensitive));
        QVERIFY(table->Locate("Firstname", QStringList{"Hausarzt"}, loCaseInsensitive));
        QCOMPARE(table->RecNo(), 1);
    }

    void insertDeleteAndEditGoToTheFileAndKeepTheOrder()
    {
        table->InsertRecord({"Bernd", "Ärger", "0511"});
        QCOMPARE(table->FieldByName("Firstname").AsString(), QString("Bernd"));
        QCOMPARE(table->RecNo(), 2); // "Ärger" after "Ährenfeld": r after h
        QVERIFY(table->Locate("Firstname", QStringList{"bernd"}, loCaseInsensitive)); // index kept up to date
        QVERIFY(table->Locate("Lastname", QStringList{"Zyska"}, loCaseInsensitive));
        table->Delete();
        QVERIFY(!table->Locate("Firstname", QStringList{"Olaf"}, loCaseInsensitive));
        QVERIFY(table->Locate("Firstname;Lastname", QStringList{"Anna", "Meier"}, loCaseInsensitive));
        // Setting a field on a browsed record starts an edit; Post then moves Anna to her new
        // place, record 1 after Hausarzt.
        table->SetFieldValue(table->FieldIndex("Lastname"), "Adler");
        QCOMPARE(table->State(), TDataSetState::dsEdit);
        table->Post();
        QCOMPARE(table->RecNo(), 1);
        QVERIFY(table->Locate("Lastname", QStringList{"adler"}, loCaseInsensitive));
        QVERIFY(!table->Locate("Firstname;Lastname", QStringList{"Anna", "Meier"}, loCaseInsensitive));

        const QStringList expected{",Hausarzt", "Adler,Anna", "Ährenfeld,Sophie", "Ärger,Bernd", "Meier,Greta",
                                   "meier,Hans"};
        QCOMPARE(Order(), expected);
        // What another reader of the file sees; columns without a field stay.
        QCOMPARE(SqlRows(path, "select Lastname, Firstname, Firma from Telefonliste where Firstname in ('Anna','Bernd') "
                            "order by ID"),
                 QStringList({"Adler|Anna|NULL", "Ärger|Bernd|NULL"}));
        QCOMPARE(SqlRows(path, "select count(*) from Telefonliste where Firstname = 'Olaf'"), QStringList{"0"});
        // Refresh rereads the file and must give the same order as the rows kept in memory.
        table->Refresh();
        QCOMPARE(Order(), expected);
    }

    void cancelDropsTheEdit()
    {
        table->First();
        // Cancel restores the value read from the file.
        table->SetFieldValue(table->FieldIndex("Firstname"), "Doktor");
        QCOMPARE(table->FieldByName("Firstname").AsString(), QString("Doktor"));
        table->Cancel();
        QCOMPARE(table->FieldByName("Firstname").AsString(), QString("Hausarzt"));
        table->SetFieldValue(table->FieldIndex("Firstname"), "Doktor");
        table->Next(); // leaving the record posts it
        QCOMPARE(SqlRows(path, "select Firstname from Telefonliste where Lastname is null"), QStringList{"Doktor"});
    }

    void aSavepointRolledBackRestoresTheFileAndRefreshRestoresTheRows()
    {
        connection->StartTransaction();
        connection->Savepoint("kontakt");
        QVERIFY(table->Locate("Lastname", QStringList{"Zyska"}, loCaseInsensitive));
        // The rollback restores Zyska in the file, but the table's rows only show it again after
        // Refresh.
        table->Delete();
        connection->RollbackToSavepoint("kontakt");
        connection->ReleaseSavepoint("kontakt");
        connection->Commit();
        table->Refresh();
        QVERIFY(table->Locate("Lastname", QStringList{"Zyska"}, loCaseInsensitive));
    }

    void closedTableRaises()
    {
        table->Close();
        try {
            // A closed table throws EDatabaseError naming the table, for InsertRecord as for
            // First.
            table->InsertRecord({"A", "B"});
            QFAIL("no error");
        } catch (const EDatabaseError &error) {
            QCOMPARE(error.Message(), QString("Telefonliste: Operation bei geschlossener Datenmenge nicht ausführbar"));
        }
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->First());
    }
};

QTEST_GUILESS_MAIN(TestTable)
#include "tst_table.moc"
