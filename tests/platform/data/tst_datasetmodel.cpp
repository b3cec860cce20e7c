/*
 * Tests how TDataSetModel presents a dataset reached through a TDataSource to Qt item views. It
 * covers columns bound by field name, every row of a partly read query, and the view's current row
 * kept in step with the dataset's current record through an attached QItemSelectionModel. It also
 * covers edits that post when the row is left, and rows added or removed one at a time. Each test
 * builds its own connection, queries and data source over SQLite files in a temporary directory,
 * then sets columns, data source and selection. Post failures reach a handler lambda that collects
 * the messages, and two tests run QAbstractItemModelTester throughout.
 */
#include "platform/data/datasetmodel.h"
#include "platform/data/query.h"
#include "platform/data/table.h"
#include "tests/support/sqlfile.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;
using testsupport::Sql;

namespace {

// Collects the display text of column 0 for every row, so order checks also show a blank new row
// as an empty string.
QStringList Names(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

} // namespace

class TestDataSetModel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Built once in initTestCase and shared: editsPostWhenTheRowIsLeft writes into it, so tests
    // that read it rely on QtTest running slots in declaration order.
    QString db;

private slots:
    void initTestCase()
    {
        db = dir.filePath("m.db");
        // Table a spells the field "fullName" and table b "fullname", so one column set must bind
        // case-insensitively; Clausen's Firma is empty text.
        Sql(db, {"create table a (fullName text, Firma text)",
                 "insert into a values ('Albers', 'A AG'), ('Bäcker', 'B KG'), ('Clausen', '')",
                 "create table b (fullname text)", "insert into b values ('Xaver'), ('Yvonne')"});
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
        // An empty title, as for Firma, makes the header show the field name, as the header checks
        // below confirm.
        model.SetColumns({{"fullName", "Name", 150}, {"Firma", "", 200}});
        model.SetDataSource(&sa);
        // The source is set while the query is closed; opening it later fills the model without
        // setting the source again.
        QCOMPARE(model.rowCount(), 0); // closed
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Name"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Firma"));

        a.Open();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("Bäcker"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QString("B KG"));
        // SetEditable has not been called, so no cell is editable.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

        b.Open();
        // Column 0 binds to b's lower-case "fullname"; b has no Firma field, so column 1 yields an
        // empty QString rather than an error.
        model.SetDataSource(&sb);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("Yvonne"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QString());

        // Closing the connection closes the open queries, and the model drops to zero rows.
        conn.Close();
        QCOMPARE(model.rowCount(), 0);
    }

    // A grid shows every row of its dataset, however many are read at a time.
    void gridShowsEveryRow()
    {
        const QString many = dir.filePath("many.db");
        QStringList values;
        // Zero-padding to four digits makes text order match numeric order, e.g. i = 7 gives
        // "P0007", so the last sorted row is "P2999".
        for (int i = 0; i < 3000; ++i)
            values << QStringLiteral("('P%1')").arg(i, 4, 10, QLatin1Char('0'));
        Sql(many, {"create table many (fullName nvarchar(20))", "insert into many values " + values.join(',')});
        TConnection conn("c", TConnection::Driver::Odbc);
        // Through ODBC the query reads rows in portions, yet rowCount must already report all 3000
        // right after opening.
        conn.SetConnectionString("Driver=SQLite3;Database=" + many + ";NoCreat=1;StepAPI=1");
        TQuery a("a", &conn);
        a.SetSQL("select fullName from many order by fullName");
        TDataSource source(&a);
        {
            // The inner scope destroys the first model before the query is reopened, so the second
            // model meets a query that has read nothing.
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
        // Nothing is read yet; the model attached next must still report every row, so attaching
        // reads the rest.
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
        // Once attached, opening the query makes row 0 current and the selection follows every
        // later record move.
        model.AttachSelection(&selection);

        a.Open();
        QCOMPARE(selection.currentIndex().row(), 0);
        // The current record's vertical header shows a right-pointing triangle; other rows show
        // empty text.
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString("\u25B6"));

        // The partial, case-insensitive key "c" matches Clausen, record 2, so the selection, its
        // highlight and the header marker all move there.
        QVERIFY(a.Locate("fullname", "c", loCaseInsensitive | loPartialKey));
        QCOMPARE(selection.currentIndex().row(), 2);
        QVERIFY(selection.isSelected(model.index(2, 0)));
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString());
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString("\u25B6"));

        // The other direction: making view row 1 current moves the dataset to RecNo 1, so view
        // rows and RecNo count from zero alike.
        selection.setCurrentIndex(model.index(1, 1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(a.RecNo(), 1);
        a.Next();
        QCOMPARE(selection.currentIndex(), model.index(2, 1)); // the column stays

        // Walking with controls disabled leaves the view alone until enabled.
        QSignalSpy moved(&selection, &QItemSelectionModel::currentChanged);
        // While controls are disabled, First and Next emit no currentChanged; EnableControls then
        // emits exactly one, for the record they left current (row 1).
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
        // Ordering by fullName fixes the rows as Albers, Bäcker, Clausen; SetUpdateTable names the
        // table that posts write to.
        a.SetSQL("select fullName, Firma from a order by fullName");
        a.SetUpdateTable("a");
        a.Open();
        TDataSource source(&a);
        TDataSetModel model;
        // "missing" has no field in the query, so its column is never editable, even once the
        // model is.
        model.SetColumns({{"fullName", "", 150}, {"Firma", "", 200}, {"missing", "", 50}});
        model.SetDataSource(&source);
        QItemSelectionModel selection(&model);
        model.AttachSelection(&selection);
        QStringList errors;
        model.SetErrorHandler([&](const std::exception &e) { errors << QString::fromUtf8(e.what()); });

        // setData is refused while the model is not editable.
        QVERIFY(!model.setData(model.index(1, 1), "C KG")); // not editable yet
        model.SetEditable(true);
        QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(1, 2)) & Qt::ItemIsEditable));
        // Writing the value the cell already holds succeeds but leaves the dataset in browse, so
        // no edit starts.
        QVERIFY(model.setData(model.index(1, 0), "Bäcker")); // unchanged: no edit
        QCOMPARE(a.State(), TDataSetState::dsBrowse);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A changed value moves the dataset to record 1 and into dsEdit, emits dataChanged, and
        // the row header shows "I" until the edit ends.
        QVERIFY(model.setData(model.index(1, 1), "C KG"));
        QCOMPARE(a.RecNo(), 1);
        QCOMPARE(a.State(), TDataSetState::dsEdit);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toString(), QString("C KG"));
        QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString("I"));

        // Leaving the edited row posts it: the dataset returns to browse on the newly chosen
        // record, with no error.
        selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(a.State(), TDataSetState::dsBrowse);
        QCOMPARE(a.RecNo(), 2);
        QVERIFY(errors.isEmpty());
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString("\u25B6"));

        QVERIFY(model.setData(model.index(2, 1), "D GmbH"));
        // Renaming Clausen in the file behind the dataset makes the post on leaving the row fail
        // with "nicht gefunden". The dataset stays on record 2 in dsEdit, and the view is sent
        // back asynchronously, hence QTRY_COMPARE.
        Sql(db, {"update a set fullName = 'Clausen-Nord' where fullName = 'Clausen'"});
        selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).contains("nicht gefunden"), qPrintable(errors.at(0)));
        QCOMPARE(a.RecNo(), 2);
        QTRY_COMPARE(selection.currentIndex().row(), 2);
        QCOMPARE(a.State(), TDataSetState::dsEdit);
        // Cancel drops the refused edit so only the earlier post reaches the file.
        a.Cancel();

        a.Close();
        // Reopening reads the file again: Albers is unchanged and Bäcker, second by name, holds
        // the posted "C KG".
        a.Open();
        QCOMPARE(a.FieldByName("Firma").AsString(), QString("A AG"));
        a.Next();
        QCOMPARE(a.FieldByName("Firma").AsString(), QString("C KG"));
    }


    // Rows that come and go reach the view one by one (no reset), the view's
    // current row follows the new record and the deleted one's successor, the
    // row header marks a new record "*", and a view row chosen while an
    // untouched new row goes away lands on the record the user aimed at.
    void rowsComeAndGoOneByOne()
    {
        // A separate file keeps inserts, deletes and the blocking trigger below away from the
        // shared database.
        const QString path = dir.filePath("rows.db");
        Sql(path, {"create table t (fullName text, Firma text)",
                   "insert into t values ('Albers', 'A'), ('Bäcker', 'B'), ('Clausen', 'C'), ('Dorn', 'D')"});
        TConnection conn("c", TConnection::Driver::Odbc);
        conn.SetConnectionString("Driver=SQLite3;Database=" + path + ";NoCreat=1");
        TQuery q("t", &conn);
        q.SetSQL("select fullName, Firma from t order by fullName");
        q.SetUpdateTable("t");
        q.Open();
        TDataSource source(&q);
        TDataSetModel model;
        // Fatal reporting aborts the test on the first breach of Qt's model contract during any
        // change below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.SetColumns({{"fullName", "", 150}, {"Firma", "", 100}});
        model.SetEditable(true);
        model.SetDataSource(&source);
        QItemSelectionModel selection(&model);
        model.AttachSelection(&selection);
        QStringList errors;
        model.SetErrorHandler([&](const std::exception &e) { errors << QString::fromUtf8(e.what()); });
        // These spies show changes arrive as row insertions and removals; the reset count must
        // still be zero at the end.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        selection.setCurrentIndex(model.index(1, 1), QItemSelectionModel::ClearAndSelect);
        // With record 1 current, Insert places a blank record before Bäcker. The model announces
        // row 1 (rowsInserted's first-row argument), the current index stays at (1, 1) on the new
        // row, and its header shows "*".
        q.Insert();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(Names(model), QStringList({"Albers", "", "Bäcker", "Clausen", "Dorn"}));
        QCOMPARE(selection.currentIndex(), model.index(1, 1));
        QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString("*"));
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString());

        // Dorn stands in view row 4 while the new row is there.
        selection.setCurrentIndex(model.index(4, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(q.FieldByName("fullName").AsString(), QString("Dorn"));
        QCOMPARE(selection.currentIndex(), model.index(3, 0));
        QCOMPARE(model.headerData(3, Qt::Vertical).toString(), QString("\u25B6"));

        // Append adds a row after Dorn; naming it and then leaving the row posts it without error.
        q.Append();
        QVERIFY(model.setData(model.index(4, 0), "Ernst"));
        QCOMPARE(model.headerData(4, Qt::Vertical).toString(), QString("*"));
        selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QVERIFY(errors.isEmpty());
        QCOMPARE(Names(model), QStringList({"Albers", "Bäcker", "Clausen", "Dorn", "Ernst"}));

        // A refused new row: the view goes back to it, its value kept.
        Sql(path, {"create trigger no before insert on t begin select raise(abort, 'gesperrt'); end"});
        q.Insert();
        QVERIFY(model.setData(model.index(0, 1), "X"));
        // The refused post reports "gesperrt"; the view returns to the new row asynchronously and
        // the cell keeps "X" until Cancel removes the row.
        selection.setCurrentIndex(model.index(3, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).contains("gesperrt"), qPrintable(errors.at(0)));
        QTRY_COMPARE(selection.currentIndex().row(), 0);
        QCOMPARE(model.index(0, 1).data().toString(), QString("X"));
        q.Cancel();
        QCOMPARE(Names(model), QStringList({"Albers", "Bäcker", "Clausen", "Dorn", "Ernst"}));
        QCOMPARE(selection.currentIndex().row(), 0);

        selection.setCurrentIndex(model.index(2, 1), QItemSelectionModel::ClearAndSelect);
        // Deleting Clausen at row 2 makes its successor Dorn current at row 2 and keeps the
        // column.
        q.Delete();
        QCOMPARE(Names(model), QStringList({"Albers", "Bäcker", "Dorn", "Ernst"}));
        QCOMPARE(selection.currentIndex(), model.index(2, 1));
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QString("\u25B6"));
        QCOMPARE(resets.count(), 0);
    }

    // Qt's model checks hold across every change a grid sees: opening and
    // closing, another data source, other columns, edits posted and refused,
    // rows that come, go and move, display updates switched off and on.
    void modelKeepsQtsRules()
    {
        // A separate file holds tables a and b as before, plus p, whose autoincrement key lets
        // TTable keep a sorted table.
        const QString path = dir.filePath("rules.db");
        Sql(path, {"create table a (fullName text, Firma text)",
                   "insert into a values ('Albers', 'A AG'), ('Bäcker', 'B KG'), ('Clausen', '')",
                   "create table b (fullname text)", "insert into b values ('Xaver'), ('Yvonne')",
                   "create table p (ID integer primary key autoincrement, Lastname text)",
                   "insert into p (Lastname) values ('Berg'), ('Adler'), ('Crome')"});
        TConnection conn("c", TConnection::Driver::SQLite);
        conn.SetConnectionString(path);
        TQuery a("a", &conn), b("b", &conn);
        a.SetSQL("select fullName, Firma from a order by fullName");
        a.SetUpdateTable("a");
        b.SetSQL("select * from b");
        TTable p("p", &conn);
        p.SetTableName("p");
        p.SetFieldNames({"Lastname", "ID"});
        // With key ID and sorting on Lastname, p's rows show as Adler, Berg, Crome.
        p.SetKeyField("ID");
        p.SetSortFields({"Lastname"});
        TDataSource sa(&a), sb(&b), sp(&p);
        TDataSetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QItemSelectionModel selection(&model);
        model.AttachSelection(&selection);
        model.SetColumns({{"fullName", "", 150}, {"Firma", "", 200}});
        model.SetEditable(true);
        QStringList errors;
        model.SetErrorHandler([&](const std::exception &e) { errors << QString::fromUtf8(e.what()); });

        // Changing source and column set while queries are open must each keep the tester's checks
        // intact.
        model.SetDataSource(&sa);
        a.Open();
        b.Open();
        QCOMPARE(model.rowCount(), 3);
        model.SetDataSource(&sb);
        QCOMPARE(model.rowCount(), 2);
        model.SetDataSource(&sa);
        model.SetColumns({{"Firma", "", 200}});
        model.SetColumns({{"fullName", "", 150}, {"Firma", "", 200}});

        QVERIFY(model.setData(model.index(1, 1), "C KG"));
        selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
        a.Insert();
        QVERIFY(model.setData(model.index(2, 0), "Bauer"));
        a.Append();
        selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        a.Delete();
        // Albers is changed in the file before its edit is posted, so leaving the row brings the
        // single error counted below; the view returns to row 0.
        Sql(path, {"update a set Firma = 'Z' where fullName = 'Albers'"});
        QVERIFY(model.setData(model.index(0, 1), "Y"));
        selection.setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(errors.size(), 1); // Albers changed meanwhile
        QTRY_COMPARE(selection.currentIndex().row(), 0);
        a.Cancel();
        QCOMPARE(Names(model), QStringList({"Albers", "Bauer", "Clausen"}));

        // While controls are off, the model keeps the rows it told the view.
        a.DisableControls();
        a.Last();
        a.Delete();
        a.Append();
        a.SetFieldValue(0, "Dorn");
        a.Post();
        a.Insert();
        // With controls disabled, the model still reports the three rows it last told the view
        // about, whatever the dataset did meanwhile.
        QCOMPARE(model.rowCount(), 3);
        a.Cancel();
        a.EnableControls();
        // On EnableControls the model catches up: Clausen is deleted, Dorn posted, the cancelled
        // insert gone, and the view stands on the current record.
        QCOMPARE(Names(model), QStringList({"Albers", "Bauer", "Dorn"}));
        QCOMPARE(selection.currentIndex().row(), 2);

        // A table keeps its order: an edit moves the row, a new one goes to
        // its place; the row chosen is the record current afterwards.
        p.Open();
        model.SetColumns({{"Lastname", "", 150}});
        model.SetDataSource(&sp);
        QCOMPARE(Names(model), QStringList({"Adler", "Berg", "Crome"}));
        // Renaming Adler to Dahl and leaving the row posts it, so Dahl moves to the end. The row
        // chosen was view row 1 (Berg before the move), and Berg ends up current at row 0.
        QVERIFY(model.setData(model.index(0, 0), "Dahl"));
        selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(Names(model), QStringList({"Berg", "Crome", "Dahl"}));
        QCOMPARE(p.FieldByName("Lastname").AsString(), QString("Berg"));
        QCOMPARE(selection.currentIndex().row(), 0);
        // InsertRecord puts Anger at its sorted place and makes it current.
        p.InsertRecord({"Anger"});
        QCOMPARE(Names(model), QStringList({"Anger", "Berg", "Crome", "Dahl"}));
        QCOMPARE(selection.currentIndex().row(), 0);
        p.Delete();
        QCOMPARE(Names(model), QStringList({"Berg", "Crome", "Dahl"}));
        // Still one error: none of the table's changes since was refused.
        QCOMPARE(errors.size(), 1);

        conn.Close();
        QCOMPARE(model.rowCount(), 0);
        // Detaching the source after the connection closed must be accepted.
        model.SetDataSource(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDataSetModel)
#include "tst_datasetmodel.moc"
