#include "crmlist/connection.h"
#include "crmlist/crmmain.h"
#include "platform/data/datasetmodel.h"
#include "tests/contacts/contactfixtures.h"
#include "tests/support/dialogrecorder.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

using namespace mirvola;
using namespace contactfixtures;

namespace {

// Grid order (last name, first name): Meister (last name Aaron) stands first,
// though other full names beginning with "mei" sort before it.
QList<CrmRow> Contacts()
{
    return {
        {"Meier, Hans", "Hans", "Meier", "hans@example.de", "0171 1", "0511 1234", "", "", "Meier Immobilien", "0511 9"},
        {"Meister, Zed", "Zed", "Aaron", "", "", "040 1", "", "", "", ""},
        {"MEIBAUM, Kurt", "Kurt", "Meibaum", "", "", "030 2", "", "", "Meibaum AG", ""},
        {"Albers, Anna", "Anna", "Albers", "anna@example.de", "", "05 11/22", "", "", "Albers & Co", ""},
        {"Meinert, Eva", "Eva", "Meinert", "", "", "", "030 123", "", "", ""},
        {"Öztürk, Ayşe", "Ayşe", "Öztürk", "", "", "0551 3939", "", "", "", ""},
        {"Zander, Ulf", "Ulf", "Zander", "ulf@example.de", "", "040 777", "", "", "Zander KG", ""},
    };
}

// One value read straight from the database file, "<null>" for NULL.
QString Stored(const QString &path, const QString &statement)
{
    const QString name = QUuid::createUuid().toString();
    QString result = QStringLiteral("<no row>");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (!q.exec(statement))
                result = q.lastError().text();
            else if (q.next())
                result = q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

void Type(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

platform::TDataSetModel *Model(TForm1 *w)
{
    return qobject_cast<platform::TDataSetModel *>(w->DBGrid1->model());
}

int Column(TForm1 *w, const QString &field)
{
    const auto &columns = Model(w)->Columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).field == field)
            return i;
    return -1;
}

QString CurrentName(TForm1 *w)
{
    return w->telefonliste.FieldByName(QStringLiteral("fullName")).AsString();
}

// The grid's rows as "name/column 3", top to bottom.
QStringList GridRows(TForm1 *w)
{
    QStringList rows;
    for (int row = 0; row < Model(w)->rowCount(); ++row)
        rows << Model(w)->index(row, 0).data().toString() + "/" + Model(w)->index(row, 3).data().toString();
    return rows;
}

int RowOf(TForm1 *w, const QString &fullName)
{
    const int field = w->telefonliste.FieldIndex(QStringLiteral("fullName"));
    for (int row = 0; row < w->telefonliste.RecordCount(); ++row)
        if (w->telefonliste.Value(row, field) == fullName)
            return row;
    return -1;
}

} // namespace

class TestMirvola : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString db;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<testsupport::DialogRecorder> boxes;

    // The window, shown and active so that keys reach it; null (the test
    // failed) when it does not become active.
    TForm1 *Open()
    {
        window = std::make_unique<TForm1>(OdbcConnectionString(db));
        window->show();
        if (!QTest::qWaitForWindowActive(window.get())) {
            QTest::qFail("the window did not become active", __FILE__, __LINE__);
            return nullptr;
        }
        return window.get();
    }

    // Changes a cell as a user does: the cell editor, the text, Enter.
    void EditCell(TForm1 *w, const QString &fullName, const QString &field, const QString &text, bool enter = true)
    {
        EditCellAt(w, RowOf(w, fullName), field, text, enter);
    }

    void EditCellAt(TForm1 *w, int row, const QString &field, const QString &text, bool enter = true)
    {
        const QModelIndex index = Model(w)->index(row, Column(w, field));
        QVERIFY(index.isValid());
        w->DBGrid1->setFocus();
        w->DBGrid1->setCurrentIndex(index);
        w->DBGrid1->edit(index);
        auto *editor = qobject_cast<QLineEdit *>(w->DBGrid1->indexWidget(index));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        if (enter) {
            QTest::keyClick(editor, Qt::Key_Return);
            // The delegate commits and closes its editor from the event loop.
            QTRY_VERIFY(!w->DBGrid1->indexWidget(index));
        }
    }

    // Makes the row current in the grid, as a click on its first cell does.
    void Select(TForm1 *w, int row)
    {
        w->DBGrid1->setFocus();
        w->DBGrid1->setCurrentIndex(Model(w)->index(row, 0));
    }

    // Every contact in the database, by rowid: full name and telephone1.
    QString Database()
    {
        return Stored(db, "select group_concat(n, ';') from (select coalesce(fullName, '<null>') || '/'"
                          " || coalesce(telephone1, '<null>') as n from FilteredContact order by rowid)");
    }

    QString Telephone1(const QString &fullName)
    {
        return Stored(db, QStringLiteral("select telephone1 from FilteredContact where fullName = '%1'").arg(fullName));
    }

private slots:
    void init()
    {
        db = dir.filePath(QStringLiteral("crm.db"));
        WriteCrmDatabase(db, Contacts());
        boxes = std::make_unique<testsupport::DialogRecorder>();
    }

    void cleanup()
    {
        window.reset();
        boxes.reset();
    }

    // The window as designed: components, captions, the columns titled by
    // field name in their widths, all contacts by last name, the grid focused.
    void showsEveryContactInTheDesignedGrid()
    {
        TForm1 *w = Open();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Form1"));
        QCOMPARE(w->findChild<QLabel *>("Label1")->text(), QString("Name?"));
        QVERIFY(w->findChild<QLineEdit *>("suche"));
        QVERIFY(w->findChild<QWidget *>("Panel1"));
        QTableView *grid = w->findChild<QTableView *>("DBGrid1");
        QVERIFY(grid);
        const QStringList fields{"fullName",   "fax",        "mobilephone",   "telephone1",
                                 "telephone2", "telephone3", "emailaddress1", "parentcustomeridname"};
        const QList<int> widths{150, 120, 120, 120, 120, 120, 200, 201};
        QCOMPARE(grid->model()->columnCount(), int(fields.size()));
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(grid->model()->headerData(i, Qt::Horizontal).toString(), fields.at(i));
            QCOMPARE(grid->columnWidth(i), widths.at(i));
        }
        QCOMPARE(grid->model()->rowCount(), 7);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QString("Meister, Zed"));
        QCOMPARE(grid->model()->index(0, Column(w, "parentcustomeridname")).data().toString(), QString());
        QCOMPARE(grid->model()->index(1, Column(w, "parentcustomeridname")).data().toString(), QString("Albers & Co"));
        QCOMPARE(grid->model()->index(3, Column(w, "fax")).data().toString(), QString("0511 9"));
        QVERIFY(w->telefonliste.FieldIndex("firstname") >= 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
        QCOMPARE(CurrentName(w), QString("Meister, Zed"));
        QCOMPARE(grid->currentIndex().row(), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed"); // "\b" deletes a character
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("more"); // further full names in the view
        QTest::newRow("three letters, first in name order") << "mei" << "MEIBAUM, Kurt" << QStringList();
        QTest::newRow("narrowed") << "meie" << "Meier, Hans" << QStringList();
        QTest::newRow("upper case typed") << "MEIN" << "Meinert, Eva" << QStringList();
        QTest::newRow("umlaut in any case") << "öZ" << "Öztürk, Ayşe" << QStringList();
        QTest::newRow("comma and blank belong to the name") << "zander, u" << "Zander, Ulf" << QStringList();
        QTest::newRow("no full name begins so: unchanged") << "albx" << "Albers, Anna" << QStringList();
        QTest::newRow("text deleted: unchanged") << "alb\b\b\b" << "Albers, Anna" << QStringList();
        QTest::newRow("text deleted: an empty full name is found") << "alb\b\b\b" << "" << QStringList{""};
        QTest::newRow("nothing found from the start") << "q" << "Meister, Zed" << QStringList();
        // German order: a letter with umlaut sorts with its base letter.
        QTest::newRow("ä with a") << "gr" << "Gräf, Anna" << QStringList{"Greif, Bernd", "Gräf, Anna"};
        QTest::newRow("ä before a later letter") << "z" << "Zähler, Ida" << QStringList{"Ziegler, Udo", "Zähler, Ida"};
        QTest::newRow("ß as ss") << "stra" << "Straß, Olga" << QStringList{"Strat, Ina", "Straß, Olga"};
    }

    // The search goes by full names in their own order, not the grid's, and
    // the grid's current row follows.
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(QString, current);
        QFETCH(QStringList, more);
        for (const QString &name : more)
            Execute(db, QStringLiteral("insert into FilteredContact (fullName, lastname) values ('%1', 'Aaa')").arg(name));
        TForm1 *w = Open();
        QVERIFY(w);
        for (const QChar c : typed) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(w->suche, Qt::Key_Backspace);
            else
                Type(w->suche, QString(c));
        }
        QCOMPARE(CurrentName(w), current);
        QCOMPARE(w->DBGrid1->currentIndex().row(), w->telefonliste.RecNo());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // Setting the search text from program code runs no search.
    void programmaticTextRunsNoSearch()
    {
        TForm1 *w = Open();
        QVERIFY(w);
        w->suche->setText("zan");
        QCOMPARE(CurrentName(w), QString("Meister, Zed"));
    }

    void postedEdit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("leaving the row") << "row";
        QTest::newRow("searching") << "search";
        QTest::newRow("closing the window") << "close";
        QTest::newRow("closing with the cell editor open") << "close-open-editor";
    }

    // A changed row reaches the database once it is left, searched away from
    // or the window closes; only that row and that column change.
    void postedEdit()
    {
        QFETCH(QString, how);
        TForm1 *w = Open();
        QVERIFY(w);
        EditCell(w, "Meier, Hans", "telephone1", "0511 4711", how != "close-open-editor");
        if (how != "close-open-editor") {
            QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
            QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsEdit);
            QCOMPARE(Telephone1("Meier, Hans"), QString("0511 1234"));
        }
        if (how == "row") {
            QTest::keyClick(w->DBGrid1, Qt::Key_Down);
            QCOMPARE(CurrentName(w), QString("Meinert, Eva"));
        } else if (how == "search") {
            Type(w->suche, "zan");
            QCOMPARE(CurrentName(w), QString("Zander, Ulf"));
        } else {
            QVERIFY2(w->close(), qPrintable(boxes->Texts().join('\n')));
        }
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
        QCOMPARE(Telephone1("Meier, Hans"), QString("0511 4711"));
        QCOMPARE(Stored(db, "select count(*) from FilteredContact where telephone1 = '0511 4711'"), QString("1"));
        QCOMPARE(Stored(db, "select fax from FilteredContact where fullName = 'Meier, Hans'"), QString("0511 9"));
        if (how == "row" || how == "search") {
            QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsBrowse);
            QCOMPARE(w->DBGrid1->model()->index(RowOf(w, "Meier, Hans"), Column(w, "telephone1")).data().toString(),
                     QString("0511 4711"));
            // The new full name is searched as it is now.
            EditCell(w, "Zander, Ulf", "fullName", "Adler, Ulf");
            QTest::keyClick(w->DBGrid1, Qt::Key_Up);
            w->suche->clear();
            Type(w->suche, "adl");
            QCOMPARE(CurrentName(w), QString("Adler, Ulf"));
            QCOMPARE(Stored(db, "select count(*) from FilteredContact where fullName = 'Adler, Ulf'"), QString("1"));
        }
    }

    // A row whose values changed in the database since they were read is not
    // overwritten: the refusal is reported, the row stays current and in edit,
    // a search does not run, and Escape drops the change.
    void editOfAChangedRowIsRefused()
    {
        TForm1 *w = Open();
        QVERIFY(w);
        EditCell(w, "Meier, Hans", "telephone1", "0511 4711");
        Execute(db, "update FilteredContact set telephone2 = '0511 2' where fullName = 'Meier, Hans'");
        const int meier = RowOf(w, "Meier, Hans");

        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.at(0).kind, platform::DialogKind::Error);
        QVERIFY2(boxes->boxes.at(0).text.contains("nicht gefunden"), qPrintable(boxes->boxes.at(0).text));
        QCOMPARE(w->telefonliste.RecNo(), meier);
        QTRY_COMPARE(w->DBGrid1->currentIndex().row(), meier);
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsEdit);

        Type(w->suche, "z"); // each change of the text tries again
        QCOMPARE(boxes->boxes.size(), 2);
        QCOMPARE(CurrentName(w), QString("Meier, Hans"));

        w->DBGrid1->setFocus();
        QTest::keyClick(w->DBGrid1, Qt::Key_Escape);
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsBrowse);
        QCOMPARE(w->DBGrid1->model()->index(meier, Column(w, "telephone1")).data().toString(), QString("0511 1234"));
        QCOMPARE(Telephone1("Meier, Hans"), QString("0511 1234"));
        QCOMPARE(Stored(db, "select telephone2 from FilteredContact where fullName = 'Meier, Hans'"), QString("0511 2"));
        QCOMPARE(boxes->boxes.size(), 2);
    }

    // The database's own refusal reaches the error box with its text; closing
    // the window with the refused edit keeps the window open.
    void databaseRefusalIsReported()
    {
        Execute(db, "create trigger readonly before update on FilteredContact"
                    " begin select raise(abort, 'Kontakte sind schreibgeschützt'); end");
        TForm1 *w = Open();
        QVERIFY(w);
        EditCell(w, "Albers, Anna", "fax", "05 11/99");
        QVERIFY(!w->close());
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes.at(0).text.contains("Kontakte sind schreibgeschützt"), qPrintable(boxes->boxes.at(0).text));
        QVERIFY(w->isVisible());
        QCOMPARE(Stored(db, "select fax from FilteredContact where fullName = 'Albers, Anna'"), QString(""));
    }

    // Two rows alike in every column: posting one would change both, so
    // nothing is changed.
    void rowsAlikeAreNotChanged()
    {
        Execute(db, "insert into FilteredContact select * from FilteredContact where fullName = 'Zander, Ulf'");
        TForm1 *w = Open();
        QVERIFY(w);
        QCOMPARE(w->telefonliste.RecordCount(), 8);
        EditCell(w, "Zander, Ulf", "telephone1", "040 888");
        QTest::keyClick(w->DBGrid1, Qt::Key_Up);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes.at(0).text.contains("nicht eindeutig"), qPrintable(boxes->boxes.at(0).text));
        QCOMPARE(Stored(db, "select count(*) from FilteredContact where telephone1 = '040 777'"), QString("2"));
    }

    // NULL in every column: the row shows empty, and an edit of it finds it
    // in the database by its NULLs.
    void nullsShowEmptyAndCanBeEdited()
    {
        Execute(db, "insert into FilteredContact default values");
        TForm1 *w = Open();
        QVERIFY(w);
        QCOMPARE(w->telefonliste.RecordCount(), 8);
        QCOMPARE(CurrentName(w), QString()); // NULL last names sort first
        for (int c = 0; c < w->DBGrid1->model()->columnCount(); ++c)
            QCOMPARE(w->DBGrid1->model()->index(0, c).data().toString(), QString());
        Type(w->suche, "mei");
        QCOMPARE(CurrentName(w), QString("MEIBAUM, Kurt"));

        EditCell(w, QString(), "fax", "0511 1");
        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
        QCOMPARE(Stored(db, "select fax from FilteredContact where fullName is null"), QString("0511 1"));
        QCOMPARE(Stored(db, "select telephone1 from FilteredContact where fullName is null"), QString("<null>"));
    }

    void newRowIsPosted_data()
    {
        QTest::addColumn<QString>("made"); // "insert": the Insert key; "down": Down on the last row
        QTest::addColumn<QString>("left"); // "up", "search" or "close"
        QTest::newRow("Insert, then Up") << "insert" << "up";
        QTest::newRow("Insert, then a search") << "insert" << "search";
        QTest::newRow("Down past the last row, then Up") << "down" << "up";
        QTest::newRow("Down past the last row, window closed") << "down" << "close";
    }

    // Insert adds an empty row before the current one, Down on the last row
    // one after it; what is typed into it goes to the database when the row
    // is left, and the new contact is searched and edited as any other.
    void newRowIsPosted()
    {
        QFETCH(QString, made);
        QFETCH(QString, left);
        TForm1 *w = Open();
        QVERIFY(w);
        const int at = made == "insert" ? RowOf(w, "Meier, Hans") : 7;
        Select(w, made == "insert" ? at : 6);
        QTest::keyClick(w->DBGrid1, made == "insert" ? Qt::Key_Insert : Qt::Key_Down);
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsInsert);
        QCOMPARE(Model(w)->rowCount(), 8);
        QCOMPARE(w->DBGrid1->currentIndex().row(), at);
        QCOMPARE(Model(w)->headerData(at, Qt::Vertical).toString(), QString("*"));
        if (made == "insert")
            QCOMPARE(Model(w)->index(at + 1, 0).data().toString(), QString("Meier, Hans"));

        EditCellAt(w, at, "fullName", "Neumann, Nora");
        EditCellAt(w, at, "telephone1", "0511 5555");
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsInsert);
        QCOMPARE(Stored(db, "select count(*) from FilteredContact"), QString("7"));
        if (left == "up") {
            QTest::keyClick(w->DBGrid1, Qt::Key_Up);
            QCOMPARE(w->DBGrid1->currentIndex().row(), at - 1);
        } else if (left == "search") {
            Type(w->suche, "neu");
            QCOMPARE(CurrentName(w), QString("Neumann, Nora"));
        } else {
            QVERIFY2(w->close(), qPrintable(boxes->Texts().join('\n')));
        }
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
        QCOMPARE(Stored(db, "select count(*) from FilteredContact"), QString("8"));
        QCOMPARE(Stored(db, "select telephone1 || '/' || coalesce(fax, '<null>') from FilteredContact"
                            " where fullName = 'Neumann, Nora'"),
                 QString("0511 5555/<null>"));
        if (left == "close")
            return;
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsBrowse);
        QCOMPARE(Model(w)->index(at, 0).data().toString(), QString("Neumann, Nora"));

        w->suche->clear();
        Type(w->suche, "neu");
        QCOMPARE(CurrentName(w), QString("Neumann, Nora"));
        QCOMPARE(w->DBGrid1->currentIndex().row(), at);
        EditCell(w, "Neumann, Nora", "fax", "0511 6");
        QTest::keyClick(w->DBGrid1, Qt::Key_Up);
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
        QCOMPARE(Stored(db, "select fax from FilteredContact where fullName = 'Neumann, Nora'"), QString("0511 6"));
    }

    // A new row left without a value is dropped, and Down on it at the end
    // makes no second one; Escape drops a new row with its values. Nothing
    // reaches the database, and a row clicked meanwhile is the one current.
    void newRowWithoutValuesOrEscapedIsDropped()
    {
        TForm1 *w = Open();
        QVERIFY(w);
        const QString before = Database();
        Select(w, 6);
        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        QCOMPARE(Model(w)->rowCount(), 8);
        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        QCOMPARE(Model(w)->rowCount(), 8);
        QCOMPARE(w->DBGrid1->currentIndex().row(), 7);
        QTest::keyClick(w->DBGrid1, Qt::Key_Up);
        QCOMPARE(Model(w)->rowCount(), 7);
        QCOMPARE(CurrentName(w), QString("Öztürk, Ayşe")); // last: the database orders bytes
        QCOMPARE(w->DBGrid1->currentIndex().row(), 6);

        Select(w, 2);
        QTest::keyClick(w->DBGrid1, Qt::Key_Insert);
        EditCellAt(w, 2, "fax", "0511 0");
        QTest::keyClick(w->DBGrid1, Qt::Key_Escape);
        QCOMPARE(Model(w)->rowCount(), 7);
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsBrowse);
        QCOMPARE(CurrentName(w), QString("MEIBAUM, Kurt"));

        QTest::keyClick(w->DBGrid1, Qt::Key_Insert);
        Select(w, 5); // Meinert while the new row stands at 2
        QCOMPARE(Model(w)->rowCount(), 7);
        QCOMPARE(CurrentName(w), QString("Meinert, Eva"));
        QCOMPARE(w->DBGrid1->currentIndex().row(), 4);
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->Texts().join('\n')));
        QCOMPARE(Database(), before);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }

    // Ctrl+Delete asks "Datensatz löschen?"; Ja deletes the contact in the
    // database and the grid, the next row becomes current and the search
    // no longer finds it; Nein changes nothing. Delete alone deletes nothing.
    void deleteAsksFirst()
    {
        QFETCH(bool, yes);
        TForm1 *w = Open();
        QVERIFY(w);
        const int meier = RowOf(w, "Meier, Hans");
        Select(w, meier);
        QTest::keyClick(w->DBGrid1, Qt::Key_Delete);
        QVERIFY(boxes->boxes.isEmpty());
        boxes->confirmAnswer = yes;
        QTest::keyClick(w->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.at(0).kind, platform::DialogKind::Confirmation);
        QCOMPARE(boxes->boxes.at(0).text, QString("Datensatz löschen?"));
        QCOMPARE(Stored(db, "select count(*) from FilteredContact where fullName = 'Meier, Hans'"),
                 QString(yes ? "0" : "1"));
        QCOMPARE(Stored(db, "select count(*) from FilteredContact"), QString(yes ? "6" : "7"));
        QCOMPARE(Model(w)->rowCount(), yes ? 6 : 7);
        QCOMPARE(CurrentName(w), QString(yes ? "Meinert, Eva" : "Meier, Hans"));
        QCOMPARE(w->DBGrid1->currentIndex().row(), meier);
        Type(w->suche, "meie"); // "mei" finds Meibaum, "meie" only Meier
        QCOMPARE(CurrentName(w), QString(yes ? "MEIBAUM, Kurt" : "Meier, Hans"));
        QCOMPARE(boxes->boxes.size(), 1);
    }

    void refusalChangesNothing_data()
    {
        QTest::addColumn<QString>("action"); // "insert" or "delete" (of Zander)
        QTest::addColumn<QStringList>("before"); // statements before the window opens
        QTest::addColumn<QString>("behind"); // a statement once the rows are read
        QTest::addColumn<QString>("error");
        const QStringList view{"alter table FilteredContact rename to contact",
                               "create view FilteredContact as select * from contact"};
        QTest::newRow("new row refused by the database")
            << "insert"
            << QStringList{"create trigger ro before insert on FilteredContact"
                           " begin select raise(abort, 'Kontakte sind schreibgeschützt'); end"}
            << "" << "Kontakte sind schreibgeschützt";
        QTest::newRow("new row into a view") << "insert" << view << "" << "view";
        QTest::newRow("deletion refused by the database")
            << "delete"
            << QStringList{"create trigger ro before delete on FilteredContact"
                           " begin select raise(abort, 'Kontakte sind schreibgeschützt'); end"}
            << "" << "Kontakte sind schreibgeschützt";
        QTest::newRow("deletion from a view") << "delete" << view << "" << "view";
        QTest::newRow("deletion of a row changed meanwhile")
            << "delete" << QStringList() << "update FilteredContact set fax = '1' where fullName = 'Zander, Ulf'"
            << "nicht gefunden";
        QTest::newRow("deletion of one of two rows alike")
            << "delete"
            << QStringList{"insert into FilteredContact select * from FilteredContact where fullName = 'Zander, Ulf'"}
            << "" << "nicht eindeutig";
    }

    // What the database refuses reaches the error box and nothing else
    // changes: the database and the grid keep their rows; a refused new row
    // stays with its values until Escape drops it.
    void refusalChangesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, before);
        QFETCH(QString, behind);
        QFETCH(QString, error);
        for (const QString &statement : before)
            Execute(db, statement);
        TForm1 *w = Open();
        QVERIFY(w);
        if (!behind.isEmpty())
            Execute(db, behind);
        const QString stored = Database();
        const QStringList rows = GridRows(w);
        const int zander = RowOf(w, "Zander, Ulf");
        Select(w, zander);

        if (action == "insert") {
            QTest::keyClick(w->DBGrid1, Qt::Key_Insert);
            EditCellAt(w, zander, "fullName", "Neu, Nina");
            QTest::keyClick(w->DBGrid1, Qt::Key_Up);
            QCOMPARE(boxes->boxes.size(), 1);
        } else {
            QTest::keyClick(w->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(boxes->boxes.size(), 2);
            QCOMPARE(boxes->boxes.at(0).kind, platform::DialogKind::Confirmation);
        }
        const platform::DialogRequest &refusal = boxes->boxes.last();
        QCOMPARE(refusal.kind, platform::DialogKind::Error);
        QVERIFY2(refusal.text.contains(error), qPrintable(refusal.text));
        QTRY_COMPARE(w->DBGrid1->currentIndex().row(), zander);
        QCOMPARE(Database(), stored);
        if (action == "insert") {
            QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsInsert);
            QCOMPARE(Model(w)->index(zander, 0).data().toString(), QString("Neu, Nina"));
            QCOMPARE(Model(w)->rowCount(), int(rows.size()) + 1);
            QTest::keyClick(w->DBGrid1, Qt::Key_Escape);
        }
        QCOMPARE(w->telefonliste.State(), platform::TDataSetState::dsBrowse);
        QCOMPARE(CurrentName(w), QString("Zander, Ulf"));
        QCOMPARE(GridRows(w), rows);
        QCOMPARE(Database(), stored);
    }

    // MIRVOLA_CONNECTION overrides the built-in string, also when empty.
    void connectionStringComesFromTheVariableOrTheBuild()
    {
        qunsetenv("MIRVOLA_CONNECTION");
        QCOMPARE(ConnectionString(), BuiltinConnectionString());
        qputenv("MIRVOLA_CONNECTION", "Driver=SQLite3;Database=/x.db");
        QCOMPARE(ConnectionString(), QString("Driver=SQLite3;Database=/x.db"));
        qputenv("MIRVOLA_CONNECTION", "");
        QCOMPARE(ConnectionString(), QString());
        qunsetenv("MIRVOLA_CONNECTION");
    }

    void creationFails_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("database unreachable") << "missing" << "" << "";
        QTest::newRow("view missing") << "db" << "drop table FilteredContact" << "FilteredContact";
        QTest::newRow("view lacks a column") << "db" << "alter table FilteredContact drop column fax" << "fax";
        QTest::newRow("not a connection string") << "Das ist keine Verbindung" << "" << "";
    }

    // A database that cannot be read: the creation fails with the database's
    // error and leaves no window.
    void creationFails()
    {
        QFETCH(QString, connection);
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        if (!setup.isEmpty())
            Execute(db, setup);
        if (connection == "missing")
            connection = OdbcConnectionString(dir.filePath("nirgends.db"));
        else if (connection == "db")
            connection = OdbcConnectionString(db);
        QString error;
        try {
            TForm1 w(connection);
        } catch (const platform::EDatabaseError &e) {
            error = e.Message();
        }
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(expected), qPrintable(error));
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!top->isVisible());
    }
};

QTEST_MAIN(TestMirvola)
#include "tst_mirvola.moc"
