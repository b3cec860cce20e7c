#include "platform/data/datasetmodel.h"
#include "platform/data/query.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestDataSetModel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString db;

private slots:
    void initTestCase()
    {
        db = dir.filePath("m.db");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "fixture");
            d.setDatabaseName(db);
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec("create table a (fullName text, Firma text)"));
            QVERIFY(q.exec("insert into a values ('Albers', 'A AG'), ('Bäcker', 'B KG'), ('Clausen', '')"));
            QVERIFY(q.exec("create table b (fullname text)"));
            QVERIFY(q.exec("insert into b values ('Xaver'), ('Yvonne')"));
        }
        QSqlDatabase::removeDatabase("fixture");
    }

    // Columns bound by name serve datasets whose fields differ in case; a
    // column whose field is missing stays empty; titles default to the field.
    void columnsBindByNameAcrossSources()
    {
        TConnection conn("c", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery a("a", &conn), b("b", &conn);
        a.SetSQL("select * from a");
        b.SetSQL("select * from b");
        TDataSource sa(&a), sb(&b);
        TDataSetModel model;
        model.SetColumns({{"fullName", "Name", 150}, {"Firma", "", 200}});
        model.SetDataSource(&sa);
        QCOMPARE(model.rowCount(), 0); // closed
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Name"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Firma"));

        a.Open();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("Bäcker"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QString("B KG"));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

        b.Open();
        model.SetDataSource(&sb);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("Yvonne"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QString());

        conn.Close();
        QCOMPARE(model.rowCount(), 0);
    }

    // A grid shows every row of its dataset, however many are read at a time.
    void gridShowsEveryRow()
    {
        const QString many = dir.filePath("many.db");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "fixture");
            d.setDatabaseName(many);
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec("create table many (fullName nvarchar(20))"));
            QStringList values;
            for (int i = 0; i < 3000; ++i)
                values << QStringLiteral("('P%1')").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(q.exec("insert into many values " + values.join(',')));
        }
        QSqlDatabase::removeDatabase("fixture");
        TConnection conn("c", TConnection::Driver::Odbc);
        conn.SetConnectionString("Driver=SQLite3;Database=" + many + ";NoCreat=1;StepAPI=1");
        TQuery a("a", &conn);
        a.SetSQL("select fullName from many order by fullName");
        TDataSource source(&a);
        {
            TDataSetModel model;
            model.SetColumns({{"fullName", "Name", 150}});
            model.SetDataSource(&source);
            a.Open();
            QCOMPARE(model.rowCount(), 3000);
            QCOMPARE(model.data(model.index(2999, 0)).toString(), QString("P2999"));
        }
        // Opened and unread, then shown.
        a.Close();
        a.Open();
        QCOMPARE(a.FetchedCount(), 0);
        TDataSetModel model;
        model.SetColumns({{"fullName", "Name", 150}});
        model.SetDataSource(&source);
        QCOMPARE(model.rowCount(), 3000);
    }

    // The view's current row and the dataset's current record follow each other.
    void currentRowFollowsBothWays()
    {
        TConnection conn("c", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery a("a", &conn);
        a.SetSQL("select * from a");
        TDataSource source(&a);
        TDataSetModel model;
        model.SetColumns({{"fullName", "Name", 150}, {"Firma", "", 200}});
        model.SetDataSource(&source);
        QItemSelectionModel selection(&model);
        model.AttachSelection(&selection);

        a.Open();
        QCOMPARE(selection.currentIndex().row(), 0);
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString("\u25B6"));

        QVERIFY(a.Locate("fullname", "c", loCaseInsensitive | loPartialKey));
        QCOMPARE(selection.currentIndex().row(), 2);
        QVERIFY(selection.isSelected(model.index(2, 0)));
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString());
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString("\u25B6"));

        selection.setCurrentIndex(model.index(1, 1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(a.RecNo(), 1);
        a.Next();
        QCOMPARE(selection.currentIndex(), model.index(2, 1)); // the column stays

        // Walking with controls disabled leaves the view alone until enabled.
        QSignalSpy moved(&selection, &QItemSelectionModel::currentChanged);
        a.DisableControls();
        a.First();
        a.Next();
        QCOMPARE(moved.count(), 0);
        a.EnableControls();
        QCOMPARE(moved.count(), 1);
        QCOMPARE(selection.currentIndex().row(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
