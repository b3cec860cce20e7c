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

    // An editable model: a committed cell puts the record into edit, the row
    // shows the edited text and the edit indicator, leaving the row posts it;
    // a refused post goes to the error handler and the view returns to the row.
    void editsPostWhenTheRowIsLeft()
    {
        TConnection conn("c", TConnection::Driver::SQLite);
        conn.SetConnectionString(db);
        TQuery a("a", &conn);
        a.SetSQL("select fullName, Firma from a order by fullName");
        a.SetUpdateTable("a");
        a.Open();
        TDataSource source(&a);
        TDataSetModel model;
        model.SetColumns({{"fullName", "", 150}, {"Firma", "", 200}, {"missing", "", 50}});
        model.SetDataSource(&source);
        QItemSelectionModel selection(&model);
        model.AttachSelection(&selection);
        QStringList errors;
        model.SetErrorHandler([&](const std::exception &e) { errors << QString::fromUtf8(e.what()); });

        QVERIFY(!model.setData(model.index(1, 1), "C KG")); // not editable yet
        model.SetEditable(true);
        QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(1, 2)) & Qt::ItemIsEditable));
        QVERIFY(model.setData(model.index(1, 0), "Bäcker")); // unchanged: no edit
        QCOMPARE(a.State(), TDataSetState::dsBrowse);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(1, 1), "C KG"));
        QCOMPARE(a.RecNo(), 1);
        QCOMPARE(a.State(), TDataSetState::dsEdit);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toString(), QString("C KG"));
        QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString("I"));

        selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(a.State(), TDataSetState::dsBrowse);
        QCOMPARE(a.RecNo(), 2);
        QVERIFY(errors.isEmpty());
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString("\u25B6"));

        QVERIFY(model.setData(model.index(2, 1), "D GmbH"));
        {
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "behind");
            d.setDatabaseName(db);
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec("update a set fullName = 'Clausen-Nord' where fullName = 'Clausen'"));
        }
        QSqlDatabase::removeDatabase("behind");
        selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).contains("nicht gefunden"), qPrintable(errors.at(0)));
        QCOMPARE(a.RecNo(), 2);
        QTRY_COMPARE(selection.currentIndex().row(), 2);
        QCOMPARE(a.State(), TDataSetState::dsEdit);
        a.Cancel();

        a.Close();
        a.Open();
        QCOMPARE(a.FieldByName("Firma").AsString(), QString("A AG"));
        a.Next();
        QCOMPARE(a.FieldByName("Firma").AsString(), QString("C KG"));
    }
};

QTEST_GUILESS_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
