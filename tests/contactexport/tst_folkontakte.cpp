/*
 * Drives the contact-export window end to end against a throwaway program folder. Before each
 * test, init builds that folder with a SQLite phone table of six people, a contacts root of vCard
 * folders and an ini; Start then creates the window and points its folder picker at "Kontakte".
 * Tests click the window's buttons and check four things: the table, read through a separate
 * fixture connection (Sql/Table), the grid and list the window fills, the status line, and the
 * message boxes the DialogRecorder collects. Tests write the ini and files before Start, because
 * what they check is the window's state when it starts.
 */
#include "contactexport/dbnavigator.h"
#include "contactexport/folkontakte.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace pendrel;

namespace {

// ID is autoincrement, so ordering by ID gives insertion order, and Table relies on that to show a
// replaced record at the end.
const char *const kSchema =
    "create table Telefonliste (ID integer primary key autoincrement, Firstname varchar(255), Lastname varchar(255), "
    "BusinessTelephoneNumber varchar(255), MobileTelephoneNumber varchar(255), HomeTelephoneNumber varchar(255), "
    "Business2TelephoneNumber varchar(255), Home2TelephoneNumber varchar(255), Firma varchar(50), "
    "emailaddress1 varchar(70))";

// Runs the statements in order on a connection used only by the fixture, and stops at the first
// failure, which it logs. When rows is given, each result row is appended as its cells joined by
// '|', with SQL NULL written as "NULL" so it stays distinct from ''. Returns false if the open or
// any statement failed.
bool Sql(const QString &path, const QStringList &statements, QStringList *rows = nullptr)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &s : statements) {
            if (!ok)
                break;
            ok = q.exec(s);
            if (!ok)
                qWarning() << s << q.lastError().text();
            // Runs after every statement; for statements that return no rows next() is false at
            // once, so only selects add rows.
            while (rows && q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << (q.value(i).isNull() ? "NULL" : q.value(i).toString());
                *rows << cells.join('|');
            }
        }
    }
    QSqlDatabase::removeDatabase("fixture");
    return ok;
}

// Builds a minimal vCard 3.0 with CRLF line ends. A null work number leaves out the TEL line,
// while an empty or blank one still writes it. extra goes in verbatim before END, e.g.
// Card("Hans", "Meier", "1") holds "N:Meier;Hans;;;" and "TEL;TYPE=WORK:1".
QByteArray Card(const QString &first, const QString &last, const QString &work, const QString &extra = QString())
{
    QString text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\n";
    if (!work.isNull())
        text += "TEL;TYPE=WORK:" + work + "\r\n";
    text += extra + "END:VCARD\r\n";
    return text.toUtf8();
}

} // namespace

class TestFOLkontakte : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Program folder, removed and rebuilt by init for each test while dir lives for the whole run.
    QString bin;
    QString db;
    // Contacts root; the ini names it relative to the program folder as "kontakte".
    QString root;
    std::unique_ptr<testsupport::DialogRecorder> boxes;
    std::unique_ptr<TFOLkontakte> window;

    // Also sets the global FOLkontakte to this window. The picker returns the "Kontakte" folder,
    // so clicking olconnect opens it without a dialog.
    void Start()
    {
        window = std::make_unique<TFOLkontakte>(bin);
        FOLkontakte = window.get();
        window->Outlook.SetFolderPicker([this](const platform::TOpFolder &) {
            return window->Outlook.FindContactsFolder("Kontakte");
        });
    }
    // "<error>" marks a failed query, so a comparison fails visibly instead of matching an empty
    // table.
    QStringList Table(const QString &columns = "Firstname, Lastname, BusinessTelephoneNumber")
    {
        QStringList rows;
        if (!Sql(db, {"select " + columns + " from Telefonliste order by ID"}, &rows))
            rows << "<error>";
        return rows;
    }
    // The boxes shown, without the file dialogs.
    QStringList Messages()
    {
        QStringList texts;
        for (const auto &box : boxes->boxes)
            if (box.kind != platform::DialogKind::OpenFile && box.kind != platform::DialogKind::SaveFile)
                texts << box.text;
        return texts;
    }
    // Missing cells read as empty, so an empty grid row shows as "|".
    QStringList Grid()
    {
        QStringList rows;
        for (int r = 0; r < window->gitter->rowCount(); ++r) {
            const auto *a = window->gitter->item(r, 0);
            const auto *b = window->gitter->item(r, 1);
            rows << (a ? a->text() : "") + "|" + (b ? b->text() : "");
        }
        return rows;
    }

private slots:
    // Seeds six people: three with the letterless business number "alt", Oma Brandt with only a
    // home number, Sophie Ährenfeld with business and mobile numbers, and Nur Zweite with only a
    // second business number.
    void init()
    {
        bin = dir.filePath("bin");
        QDir(bin).removeRecursively();
        QDir().mkpath(bin + "/daten");
        db = bin + "/daten/adressbuch.db";
        QVERIFY(Sql(db, {kSchema,
                         "insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber, "
                         "MobileTelephoneNumber, HomeTelephoneNumber, Business2TelephoneNumber, Firma) values "
                         "('Hans','Meier','alt','','','','Meier GmbH'), ('Luigi','Pizzeria','alt','','','',null),"
                         "('Hausarzt',null,'alt','','','',null), ('Oma','Brandt','','','05136 1234','',null),"
                         "('Sophie','Ährenfeld','0511 1111','0171 22','','',null), ('Nur','Zweite','','','','0511 2',null)"}));
        root = bin + "/kontakte";
        QDir().mkpath(root + "/Kontakte");
        // An empty folder, used by folderFailures.
        QDir().mkpath(root + "/Leer");
        testsupport::WriteFile(bin + "/pendrel.ini", "[Daten]\r\nkontakte=kontakte\r\n");
        // A fresh recorder per test, so Messages holds only this test's boxes.
        boxes = std::make_unique<testsupport::DialogRecorder>();
    }
    void cleanup()
    {
        // The window goes before the recorder it may still report to.
        window.reset();
        boxes.reset();
    }

    // tkanlage decides whether the speed-dial buttons and tab are shown. Only values read as zero
    // ("0", "0x0") hide them; a missing key, "2" and even "false" show them.
    void settings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("tk");
        QTest::newRow("none") << QByteArray() << true;
        QTest::newRow("0") << QByteArray("[Optionen]\ntkanlage=0\n") << false;
        QTest::newRow("0x0") << QByteArray("[Optionen]\ntkanlage=0x0\n") << false;
        QTest::newRow("2") << QByteArray("[Optionen]\ntkanlage=2\n") << true;
        QTest::newRow("false") << QByteArray("[Optionen]\ntkanlage=false\n") << true;
    }
    void settings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, tk);
        testsupport::WriteFile(bin + "/pendrel.ini", ini);
        Start();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The default "daten\adressbuch.mdb" finds the SQLite file beside it.
        QCOMPARE(window->MdbPath(), bin + "/daten/adressbuch.mdb");
        QVERIFY(window->Telefonliste.Active());
        QCOMPARE(window->Control->currentWidget(), window->tab_mdb);
        for (QToolButton *b : {window->bt_tkadressen, window->bt_dbexport, window->bt_tksave})
            QCOMPARE(b->isVisible(), tk);
        QVERIFY(window->olconnect->isVisible() && window->bt_dbopen->isVisible() && window->olexport->isVisible());
        window->Control->setCurrentWidget(window->tab_tkanlage);
        // Checked after making the tab current, since a page that is not current is hidden in any
        // case.
        QCOMPARE(window->tab_tkanlage->isVisible(), tk);
        QVERIFY(Messages().isEmpty());
    }

    void databaseIsFoundOrReported()
    {
        // The configured folder does not exist, and the database is moved into the program folder
        // under the configured file name.
        testsupport::WriteFile(bin + "/pendrel.ini", "[Daten]\nmdb=" + dir.filePath("anderswo\\adressbuch.mdb").toUtf8());
        QVERIFY(QFile::rename(db, bin + "/adressbuch.db"));
        Start();
        // At start only the configured path counts.
        QVERIFY(!window->Telefonliste.Active());
        QVERIFY(Messages().isEmpty());
        // "DB öffnen" also looks for a file of that name in the program folder.
        window->bt_dbopen->click();
        QVERIFY(window->Telefonliste.Active());
        QCOMPARE(window->Telefonliste.RecordCount(), 6);
        QVERIFY(Messages().isEmpty());
        QVERIFY(QFile::remove(bin + "/adressbuch.db"));
        window->bt_dbopen->click();
        // The message names the configured path with '/' in place of the ini's backslash.
        QCOMPARE(Messages(), QStringList{"Cannot find Database:\n" + dir.filePath("anderswo/adressbuch.mdb")});
        QVERIFY(!window->Telefonliste.Active());
    }

    void aRelativeDatabasePathCountsFromTheProgramFolder()
    {
        testsupport::WriteFile(bin + "/pendrel.ini", "[Daten]\r\nmdb=daten\\adressbuch.mdb\r\n");
        // If the working directory were the program folder, a path resolved against it would pass
        // too and the test would prove nothing.
        QVERIFY(QDir::currentPath() != QDir(bin).absolutePath());
        Start();
        QCOMPARE(window->MdbPath(), bin + "/daten/adressbuch.mdb");
        QVERIFY(window->Telefonliste.Active());
    }

    void missingDatabaseAtStartSaysNothing()
    {
        QFile::remove(db);
        Start();
        QVERIFY(!window->Telefonliste.Active());
        QVERIFY(Messages().isEmpty());
    }

    // A picker returning nullopt acts as a cancelled choice. The table is closed first to show
    // that connecting opens it again even when no folder is chosen.
    void folderButtonStates()
    {
        testsupport::WriteFile(root + "/Kontakte/a.vcf", Card("Neu", "Person", "1"));
        Start();
        window->Outlook.SetFolderPicker([](const platform::TOpFolder &) { return std::nullopt; });
        window->Telefonliste.Close();
        window->olconnect->click();
        QVERIFY(!window->olconnect->isChecked());
        QVERIFY(!window->olexport->isEnabled());
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner wird geöffnet"));
        QVERIFY(window->Telefonliste.Active()); // reopened
        QCOMPARE(window->olconnect->text(), QString("Outlook öffnen"));

        window->Outlook.SetFolderPicker([this](const platform::TOpFolder &) {
            return window->Outlook.FindContactsFolder("Kontakte");
        });
        // With the real picker the single card is loaded and the button stays down until the next
        // click closes the folder.
        window->olconnect->click();
        QVERIFY(window->olconnect->isChecked());
        QVERIFY(window->olexport->isEnabled());
        QCOMPARE(window->olconnect->text(), QString("Ordner schliessen"));
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner Kontakte ist offen"));
        QCOMPARE(window->kontakte.RecordCount(), 1);

        window->olconnect->click();
        QCOMPARE(window->olconnect->text(), QString("Outlook-Ordner öffnen"));
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner geschlossen"));
        QVERIFY(!window->olexport->isEnabled());
        QVERIFY(!window->olconnect->isChecked());
        QVERIFY(!window->kontakte.Active());
        QVERIFY(Messages().isEmpty());
    }

    // The unreadable cards are reported in one box, each with its reason, and the readable card is
    // still loaded.
    void unreadableCardsAreListed()
    {
        testsupport::WriteFile(root + "/Kontakte/a.vcf", Card("Gut", "Lesbar", "1"));
        testsupport::WriteFile(root + "/Kontakte/b.vcf", "");
        testsupport::WriteFile(root + "/Kontakte/c.vcf", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        Start();
        window->olconnect->click();
        QCOMPARE(Messages(), QStringList{"Diese Kontakte im Ordner Kontakte sind nicht lesbar und werden übergangen:\n"
                                         "b.vcf: Die Datei ist leer.\nc.vcf: Die Datei enthält keine Visitenkarte."});
        QCOMPARE(window->kontakte.RecordCount(), 1);
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner Kontakte ist offen"));
    }

    void folderFailures()
    {
        Start();
        // A folder without cards: the client stays attached, the next click closes.
        window->Outlook.SetFolderPicker([this](const platform::TOpFolder &) {
            return window->Outlook.Folders().Children.value(1); // "Leer"
        });
        window->olconnect->click();
        QCOMPARE(Messages(), QStringList{"Failed to connect to address list."});
        // After an empty folder the client stays connected and the button only closes, which the
        // second click shows.
        QVERIFY(window->Outlook.Connected());
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner wird geöffnet"));
        window->olconnect->click();
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner geschlossen"));

        boxes->Clear();
        // A root path that does not exist makes connecting itself fail, and the status line keeps
        // its opening text.
        window->Outlook.SetRootPath(dir.filePath("nirgends"));
        window->olconnect->click();
        QCOMPARE(Messages(), QStringList{"Failed to create Outlook instance."});
        QCOMPARE(window->StatusText(1), QString("Outlook-Ordner wird geöffnet"));
    }

    // Cards 02, 07 and 10 carry no number or only a blank one and leave no row. hans MEIER,
    // Pizzeria and Hausarzt take the place of the seeded Meier, Luigi Pizzeria and Hausarzt rows
    // and move to the end of ID order. Paula Peters 2 replaces Paula Peters 1 from the same run,
    // so only Paula, Nur Home2 and the nameless card count as new: 3.
    void importReplacesTheSamePerson()
    {
        const QString k = root + "/Kontakte/";
        testsupport::WriteFile(k + "01.vcf", Card("hans", "MEIER", " +49 (511) 12 34 "));
        testsupport::WriteFile(k + "02.vcf", Card("Ohne", "Nummer", QString(), "EMAIL:o@n.example\r\n"));
        testsupport::WriteFile(k + "03.vcf", Card("", "Pizzeria", "0511 808080"));
        testsupport::WriteFile(k + "04.vcf", Card("Hausarzt", "", "0511 7070"));
        testsupport::WriteFile(k + "05.vcf", Card("Paula", "Peters", "1"));
        testsupport::WriteFile(k + "06.vcf", Card("Paula", "Peters", "2"));
        testsupport::WriteFile(k + "07.vcf", Card("Nur", "Leer", "   "));
        // The first HOME number is empty, so the second one lands in Home2TelephoneNumber.
        testsupport::WriteFile(k + "08.vcf", Card("Nur", "Home2", QString(), "TEL;TYPE=HOME:\r\nTEL;TYPE=HOME:0511 9\r\n"));
        testsupport::WriteFile(k + "09.vcf", Card("", "", "0511 5", ""));
        testsupport::WriteFile(k + "10.vcf", Card("Letzter", "Ohne", QString()));
        Start();
        window->olconnect->click();
        window->olexport->click();
        QVERIFY2(Messages().isEmpty(), qPrintable(Messages().join('\n')));
        // Ten contacts, the last skipped: the message of the ninth stays.
        QCOMPARE(window->StatusText(1), QString("Datensatz 9 von 10 übertragen. (3 neu)"));
        QCOMPARE(Table("Firstname, Lastname, BusinessTelephoneNumber, Home2TelephoneNumber, Firma"),
                 QStringList({"Oma|Brandt||NULL|NULL", "Sophie|Ährenfeld|0511 1111|NULL|NULL", "Nur|Zweite||NULL|NULL",
                              // Empty values are stored as NULL, as a data-aware field stores ''.
                              "hans|MEIER| +49 (511) 12 34 |NULL|NULL", "NULL|Pizzeria|0511 808080|NULL|NULL",
                              "Hausarzt|NULL|0511 7070|NULL|NULL", "Paula|Peters|2|NULL|NULL",
                              "Nur|Home2|NULL|0511 9|NULL", "NULL|NULL|0511 5|NULL|NULL"}));
        // The grid shows the table in name order.
        window->Telefonliste.First();
        // Name order puts the record with no names first, then Hausarzt, whose last name is NULL.
        QCOMPARE(window->Telefonliste.FieldByName("BusinessTelephoneNumber").AsString(), QString("0511 5"));
        window->Telefonliste.Next();
        QCOMPARE(window->Telefonliste.FieldByName("Firstname").AsString(), QString("Hausarzt"));
        QCOMPARE(window->DBGrid1->model()->rowCount(), 9);

        // A second run replaces every record and adds none.
        window->olexport->click();
        // Every card now finds its own record from the first run, so the count of new records
        // drops to 0 and the table keeps 9 rows.
        QCOMPARE(window->StatusText(1), QString("Datensatz 9 von 10 übertragen. (0 neu)"));
        QCOMPARE(Table().size(), 9);
    }

    void aFailedInsertKeepsTheOldRecord()
    {
        // The trigger makes inserting Nur Zweite fail. The old Zweite row must still be there with
        // its Business2 number, which shows that a replacement restores the old record when the
        // insert fails.
        QVERIFY(Sql(db, {"create trigger stop before insert on Telefonliste when new.Lastname = 'Zweite' "
                         "begin select raise(abort, 'Schreiben verweigert'); end"}));
        testsupport::WriteFile(root + "/Kontakte/1.vcf", Card("Erst", "Neu", "1"));
        testsupport::WriteFile(root + "/Kontakte/2.vcf", Card("Nur", "Zweite", "2"));
        testsupport::WriteFile(root + "/Kontakte/3.vcf", Card("Nie", "Dran", "3"));
        Start();
        window->olconnect->click();
        window->olexport->click();
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().constFirst().contains("Schreiben verweigert"), qPrintable(Messages().join('\n')));
        QCOMPARE(Table("Firstname, Lastname, Business2TelephoneNumber").filter("Zweite"), QStringList{"Nur|Zweite|0511 2"});
        QCOMPARE(Table().filter("Neu"), QStringList{"Erst|Neu|1"});
        // The import stops at the failure, so the third card is never written.
        QVERIFY(Table().filter("Dran").isEmpty());
        // The data controls are enabled again after the error, and the cursor can still reach the
        // kept record.
        QVERIFY(!window->Telefonliste.ControlsDisabled());
        QVERIFY(window->Telefonliste.Locate("Firstname;Lastname", QStringList{"Nur", "Zweite"}, platform::loCaseInsensitive));
    }

    void importWithoutFolderOrTable()
    {
        Start();
        window->olexport->click();
        // Without an open folder, the error names the contacts data set.
        QCOMPARE(Messages(), QStringList{"kontakte: Operation bei geschlossener Datenmenge nicht ausführbar"});
        boxes->Clear();
        testsupport::WriteFile(root + "/Kontakte/1.vcf", Card("A", "B", "1"));
        window->olconnect->click();
        window->Telefonliste.Close();
        window->olexport->click();
        QCOMPARE(Messages(), QStringList{"Telefonliste: Operation bei geschlossener Datenmenge nicht ausführbar"});
        QCOMPARE(window->StatusText(1), QString("Datensatz 1 von 1 übertragen. (1 neu)"));
    }

    void speedDialListFromTheTable()
    {
        Start();
        // The status line ends on the last record processed, Nur Zweite.
        window->bt_dbexport->click();
        QCOMPARE(window->StatusText(1), QString("Zweite, Nur"));
        // "alt" has no digits: no entry. Ährenfeld sorts before Brandt.
        QCOMPARE(Grid(), QStringList({"|", "|", "|", "|", "|", "Ährenfeld, Sophie  F|005111111",
                                      "Ährenfeld, Sophie  M|0017122", "Brandt, Oma        P|0051361234"}));
        QCOMPARE(window->liste->count(), 3);
        // A row of the list holds "Ä" whole, marks and all, as a row of the grid does.
        const QRect row = window->liste->visualItemRect(window->liste->item(0));
        const QFontMetrics metrics(window->liste->font());
        const int ink = -metrics.tightBoundingRect(QStringLiteral("ÄÖÜ")).top();
        QVERIFY(row.height() >= window->gitter->rowHeight(5));
        QVERIFY2((row.height() - metrics.height()) / 2 + metrics.ascent() >= ink,
                 qPrintable(QString("row %1, font %2, ascent %3, ink %4")
                                .arg(row.height()).arg(metrics.height()).arg(metrics.ascent()).arg(ink)));
        // A second click keeps the grid at 8 rows and empties the list.
        window->bt_dbexport->click();
        QCOMPARE(window->gitter->rowCount(), 8);
        QCOMPARE(window->liste->count(), 0);
        window->Telefonliste.Close();
        window->bt_dbexport->click();
        QCOMPARE(Messages(), QStringList{"Telefonliste: Operation bei geschlossener Datenmenge nicht ausführbar"});
    }

    void speedDialFileRoundTrip()
    {
        Start();
        window->bt_dbexport->click();
        // A hand-made row with padding and a spaced number, at grid row 2.
        window->gitter->setItem(2, 0, new QTableWidgetItem("  von Hand "));
        window->gitter->setItem(2, 1, new QTableWidgetItem("0 12"));
        boxes->saveAnswer = dir.filePath("tk.csv");
        window->bt_tksave->click();
        // Empty grid rows are left out and the kept rows are numbered from 0. The typed name and
        // number are written as they stand, and Ä is a single byte because the file is single-byte
        // encoded.
        const QByteArray expected = "System Speed Dialling Number;Name (20 characters);CO Line Access Number + "
                                    "Telephone Number (32 digits)\r\n"
                                    "0;  von Hand ;Dial=0 12;\r\n"
                                    "1;\xc4hrenfeld, Sophie  F;Dial=005111111;\r\n"
                                    "2;\xc4hrenfeld, Sophie  M;Dial=0017122;\r\n"
                                    "3;Brandt, Oma        P;Dial=0051361234;\r\n";
        QCOMPARE(testsupport::ReadFile(dir.filePath("tk.csv")), expected);

        boxes->openAnswer = dir.filePath("tk.csv");
        window->bt_tkadressen->click();
        // Reading adds the "Name|Nummer" title row, sorts the entries, trims the name and keeps
        // only the digits of the number, so "0 12" becomes "012".
        QCOMPARE(Grid(), QStringList({"Name|Nummer", "Ährenfeld, Sophie  F|005111111", "Ährenfeld, Sophie  M|0017122",
                                      "Brandt, Oma        P|0051361234", "von Hand|012"}));
        QCOMPARE(window->StatusText(1), QString("4 Einträge"));
        boxes->saveAnswer = dir.filePath("tk2.csv");
        window->bt_tksave->click();
        // Saving the read grid again renumbers the rows: the hand-made row, now sorted last,
        // becomes 3 and the others move up by one.
        QCOMPARE(testsupport::ReadFile(dir.filePath("tk2.csv")),
                 QByteArray(expected).replace("0;  von Hand ;Dial=0 12;\r\n", "").append("3;von Hand;Dial=012;\r\n")
                     .replace("1;\xc4", "0;\xc4").replace("2;\xc4", "1;\xc4").replace("3;Brandt", "2;Brandt"));
        QVERIFY(Messages().isEmpty());
    }

    void aFileWithoutEntriesLeavesTheTitleRow()
    {
        Start();
        testsupport::WriteFile(dir.filePath("leer.csv"), "nur die Kopfzeile\r\n0;ohne Namen\r\n");
        boxes->openAnswer = dir.filePath("leer.csv");
        window->bt_tkadressen->click();
        QCOMPARE(Grid(), QStringList{"Name|Nummer"});
        QCOMPARE(window->StatusText(1), QString("0 Einträge"));
        // Lines without a name are passed over without a word.
        QVERIFY(Messages().isEmpty());

        // A file that does not exist: nothing happens.
        boxes->Clear();
        boxes->openAnswer = dir.filePath("fehlt.csv");
        window->bt_tkadressen->click();
        QVERIFY(Messages().isEmpty());
        QCOMPARE(window->StatusText(1), QString("0 Einträge"));
    }

    void aFullDiskLeavesTheOldSpeedDialFile()
    {
        Start();
        window->bt_dbexport->click();
        const QString file = dir.filePath("voll.csv");
        testsupport::WriteFile(file, "alt");
        boxes->saveAnswer = file;
        {
            // Caps the size of any file written inside the block at 100 bytes, so the save runs
            // out of room.
            testsupport::FileSizeLimit full(100);
            window->bt_tksave->click();
        }
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().constFirst().startsWith("Datei \"" + file + "\" kann nicht geschrieben werden. Datenträger voll"),
                 qPrintable(Messages().join('\n')));
        // The old content survives, so a failed save does not overwrite the target file.
        QCOMPARE(testsupport::ReadFile(file), QByteArray("alt"));
    }

    // The database's file cannot grow: the import's own error, alone.
    void anImportOnAFullDiskShowsItsError()
    {
        // Three hundred cards with 60-digit numbers, e.g. card 7 has sixty '7's, so the import
        // needs far more than the 4096 bytes of growth the limit allows.
        for (int i = 0; i < 300; ++i)
            testsupport::WriteFile(root + QStringLiteral("/Kontakte/%1.vcf").arg(i, 3, 10, QLatin1Char('0')),
                                   Card(QString("Vorname%1").arg(i), "Voll", QString(60, QChar('0' + i % 10))));
        Start();
        window->olconnect->click();
        const QStringList before = Table();
        {
            testsupport::FileSizeLimit full(QFileInfo(db).size() + 4096);
            window->olexport->click();
        }
        QCOMPARE(Messages().size(), 1);
        QVERIFY2(Messages().constFirst().contains("disk"), qPrintable(Messages().join(QLatin1Char(10))));
        // The table is unchanged, so the failed import is undone as a whole, not only up to the
        // failing card.
        QCOMPARE(Table(), before);
        QVERIFY(!window->Telefonliste.ControlsDisabled());
        QCOMPARE(window->Telefonliste.RecordCount(), before.size());
    }

    // Empty names are stored as NULL, and a record whose empty names an older
    // edit stored as '' is still the same person.
    void emptyNamesAreOneValue()
    {
        // A person whose names were stored as '' rather than NULL.
        QVERIFY(Sql(db, {"insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber) values ('', '', 'alt')"}));
        testsupport::WriteFile(root + "/Kontakte/a.vcf", Card("", "", "0511 5"));
        Start();
        window->olconnect->click();
        window->olexport->click();
        // The card with empty names matches the '' row and replaces it, so nothing is new. The
        // three "alt" rows left are Meier, Pizzeria and Hausarzt.
        QCOMPARE(window->StatusText(1), QString("Datensatz 1 von 1 übertragen. (0 neu)"));
        QCOMPARE(Table().filter("0511 5"), QStringList{"NULL|NULL|0511 5"});
        QVERIFY(Table().filter("alt").size() == 3);

        auto *model = window->DBGrid1->model();
        QVERIFY(window->Telefonliste.Locate("Firstname;Lastname", QStringList{"Sophie", "Ährenfeld"},
                                            platform::loCaseInsensitive));
        // The grid row of the located record is taken to be RecNo.
        const int row = window->Telefonliste.RecNo();
        QVERIFY(model->setData(model->index(row, 0), ""));
        window->DBNavigator1->BtnClick(TDBNavigator::nbPost);
        // Clearing a name in the grid stores NULL, not ''.
        QCOMPARE(Table().filter("0511 1111"), QStringList{"NULL|Ährenfeld|0511 1111"});
        QVERIFY(Messages().isEmpty());
    }

    void gridEditsAndDeletesGoToTheTable()
    {
        Start();
        auto *model = window->DBGrid1->model();
        // Hausarzt comes first in name order, because its last name is NULL; column 1 is Lastname.
        window->Telefonliste.First(); // Hausarzt
        QVERIFY(model->setData(model->index(0, 1), "Dr. Gut"));
        window->DBNavigator1->BtnClick(TDBNavigator::nbPost);
        QCOMPARE(Table().filter("Hausarzt"), QStringList{"Hausarzt|Dr. Gut|alt"});
        QCOMPARE(window->Telefonliste.FieldByName("Lastname").AsString(), QString("Dr. Gut"));
        // Delete removes the current record, the one just edited.
        window->DBNavigator1->BtnClick(TDBNavigator::nbDelete);
        QVERIFY(Table().filter("Hausarzt").isEmpty());
        QVERIFY(Messages().isEmpty());
    }
};

QTEST_MAIN(TestFOLkontakte)
#include "tst_folkontakte.moc"
