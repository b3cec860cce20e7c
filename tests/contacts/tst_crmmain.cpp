/*
 * Tests the contact window Tfcrm against small SQLite contact databases built once in
 * initTestCase: a CRM source reached over ODBC and a private source in the program folder. A
 * FakeDialer takes the place of the dialer window, a DialogRecorder collects every message box and
 * file dialog, and a replaced URL opener collects the mail links. Each test opens windows through
 * Open, drives them with QTest key and mouse events, and then checks the shared Data sources, the
 * global fcrm pointer, the dialer's number box and the registry store. init and cleanup reset the
 * store file, the fake dialer and the dialogs, delete every open Tfcrm and close the sources, so
 * state does not carry from one test into the next.
 */
#include "contacts/crmmain.h"
#include "contacts/daten.h"
#include "contacts/dialerlink.h"
#include "platform/app/application.h"
#include "platform/data/datasetmodel.h"
#include "platform/registry/registry.h"
#include "tests/contacts/contactfixtures.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"
#include "tools/mtools.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace contacts;
using namespace contactfixtures;

namespace {

// Registry key that holds the window bounds (crm_Leftposition, crm_Topposition, crm_width,
// crm_height) next to the dialer's own values; WriteBounds and the closing tests read and write
// it.
const QString kKey = QStringLiteral("\\Software\\Pravek\\Quorvi");

// Stands in for the dialer window.
struct FakeDialer : IDialerWindow {
    // The sentinel "unchanged" lets a test tell a window that never called SetNummerText from one
    // that set an empty text.
    QString nummer = QStringLiteral("unchanged");
    // Counts NummerChange calls. A finished close makes one, and so does a number key that closes
    // the window.
    int changes = 0;
    // Last Sender passed to NummerChange; numberKeysHandTheNumberOver compares it with the window
    // that closed.
    QObject *sender = nullptr;
    // Held as QPointer so that a menu destroyed with its window reads as null afterwards, which
    // firstWindowOfTheRunLendsItsMenu relies on.
    QList<QPointer<QMenu>> lent;
    void SetNummerText(const QString &text) override { nummer = text; }
    void LendNumberBoxMenu(QMenu *menu) override { lent << menu; }
    void NummerChange(QObject *Sender) override
    {
        ++changes;
        sender = Sender;
    }
};

// Returns null when the grid's model is not a TDataSetModel.
platform::TDataSetModel *Model(Tfcrm *w)
{
    return qobject_cast<platform::TDataSetModel *>(w->teltab->model());
}

// Returns -1 when the grid has no current index.
int CurrentRow(Tfcrm *w)
{
    return w->teltab->currentIndex().row();
}

// Types a character the way a keyboard does, also for letters keyClicks refuses.
void Type(QWidget *w, const QString &text)
{
    // Each character goes out as a click with Key_unknown and the character as its text, so
    // letters that have no Qt key code, such as "ä", still reach the edit's text handling.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

// The slots run in declaration order, so firstWindowOfTheRunLendsItsMenu sees the run's first
// window.
class TestCrmMain : public QObject {
    Q_OBJECT
    testsupport::IsolatedUserDirs dirs;
    // Holds the CRM database, the program folder and the exported cards for the whole run.
    QTemporaryDir tmp;
    FakeDialer dialer;
    // URLs handed to the replaced opener in initTestCase, in call order.
    QList<QUrl> opened;
    // Recreated in init, so each test sees only its own dialogs.
    std::unique_ptr<testsupport::DialogRecorder> boxes;

    // Creates and shows the window through ShowContactWindow. A window that is not exposed in time
    // is recorded as a failure, and w is still returned.
    Tfcrm *Open(bool privateSource, const QString &caption = QString(),
                Tfcrm::DesignButton pressed = Tfcrm::DesignButton::Privat)
    {
        Tfcrm *w = ShowContactWindow(privateSource, caption, pressed);
        if (!QTest::qWaitForWindowExposed(w))
            QTest::qFail("window not exposed", __FILE__, __LINE__);
        return w;
    }

    // Typing moves the current contact through the search. The edit is then emptied so that later
    // typing starts from scratch.
    void SelectRow(Tfcrm *w, const QString &name)
    {
        QTest::keyClicks(w->suche, name);
        w->suche->clear();
    }

    // Opens the key and creates it when it is missing. Int variants are written as integers and
    // every other variant as a string, which is how the "top not an integer" row stores "50" as a
    // string and provokes the type error.
    void WriteBounds(const QList<QPair<QString, QVariant>> &values)
    {
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, true));
        for (const auto &[name, value] : values) {
            if (value.typeId() == QMetaType::Int)
                reg.WriteInteger(name, value.toInt());
            else
                reg.WriteString(name, value.toString());
        }
    }

private slots:
    void initTestCase()
    {
        // The private database lies under the program folder at daten/adressbuch.db. ACCESS names
        // it relative to that folder, while SQL carries an ODBC connection string to crm.db
        // outside the folder.
        const QString folder = tmp.filePath("bin");
        QDir().mkpath(folder + "/daten");
        WriteCrmDatabase(tmp.filePath("crm.db"), SampleCrmRows());
        WritePrivateDatabase(folder + "/daten/adressbuch.db", SamplePrivateRows());
        // The three true values ask for both query files and for quorvi.ini.
        WriteProgramFolder(folder, {OdbcConnectionString(tmp.filePath("crm.db")), "daten\\adressbuch.db", true, true,
                                    true});
        // Reads the program folder just written; the check below stops the run early if either
        // source could not be reached.
        CreateData(folder);
        QVERIFY(!Data->CrmUnavailable && !Data->AccessUnavailable);
        // dialer is a member, so the reassignment in init replaces its contents in place and this
        // pointer stays valid for the whole run.
        FQuorvimain = &dialer;
        // The opener reports success without starting any program.
        Mtools::SetUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }

    void init()
    {
        // Without the store file every test starts with no stored bounds; the tests that need
        // values write them with WriteBounds.
        QFile::remove(platform::TRegistry::StoreFileName());
        // Resets nummer to "unchanged", changes to 0 and the lent menus, keeping the object's
        // address.
        dialer = FakeDialer();
        opened.clear();
        boxes = std::make_unique<testsupport::DialogRecorder>();
    }

    void cleanup()
    {
        // Windows are gathered as QPointers first, so a window destroyed while another is deleted
        // becomes null, and deleting null does nothing.
        QList<QPointer<Tfcrm>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<Tfcrm *>(w))
                windows << window;
        qDeleteAll(windows);
        // Destroying every window must leave fcrm cleared.
        QCOMPARE(fcrm, nullptr);
        // Some tests leave a source open, for example by switching sources or closing them under a
        // window.
        Data->CloseContacts();
        boxes.reset();
    }

    // Runs first: only the run's first contact window lends its popup menu to
    // the dialer's number box, for as long as that window lives.
    void firstWindowOfTheRunLendsItsMenu()
    {
        QPointer<Tfcrm> first = Open(false);
        QPointer<Tfcrm> second = Open(false);
        // The second window lends nothing while the first one is alive.
        QCOMPARE(dialer.lent.size(), 1);
        QCOMPARE(dialer.lent.first().data(), first->PopupMenu1);
        second->close();
        first->close();
        QTRY_VERIFY(first.isNull());
        // The lent menu died with the first window.
        QVERIFY(dialer.lent.first().isNull());
        QPointer<Tfcrm> third = Open(false);
        // The third window also lends nothing, although the first window is gone: lending happens
        // once per run.
        QCOMPARE(dialer.lent.size(), 1);
        third->close();
        QTRY_VERIFY(third.isNull());
    }

    void windowAsDesigned()
    {
        Tfcrm *w = Open(true);
        QCOMPARE(fcrm, w);
        QCOMPARE(w->windowTitle(), QString("CRM Kontakte"));
        // Outer bounds, frame included.
        QCOMPARE(w->frameGeometry(), QRect(254, 82, 926, 640));
        // Window decoration makes the frame larger than the client geometry.
        QVERIFY(w->geometry() != w->frameGeometry());
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(w->findChild<QLabel *>("Label1")->text(), QString("Name?"));
        QCOMPARE(w->findChild<QLineEdit *>("suche"), w->suche);
        QCOMPARE(w->findChild<QToolButton *>("btc")->text(), QString("CRM"));
        QCOMPARE(w->findChild<QToolButton *>("bta")->text(), QString("privat"));
        QVERIFY(w->bta->isChecked() && !w->btc->isChecked());
        QCOMPARE(w->findChild<QWidget *>("Panel1")->height(), 31);
        QCOMPARE(w->findChild<QMenu *>("PopupMenu1")->actions().value(0)->text(),
                 QString("als &Visitenkarte exportieren"));

        auto *grid = w->findChild<QTableView *>("teltab");
        const QStringList titles{"Name", "Telefon 1 (F1)", "Mobiltelefon (F2)", "Telefon 2 (F3)", "Telefon 3 (F4)",
                                 "Firma", "Email - Adresse (F5)"};
        const QList<int> widths{150, 120, 120, 120, 120, 200, 200};
        QCOMPARE(grid->model()->columnCount(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(grid->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
            QCOMPARE(grid->columnWidth(i), widths[i]);
        }
        // The private contacts, opened by the show handling, fill the grid.
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QString("Meister, Heinz"));
        // Column 4 is "Telefon 3 (F4)" of the second private contact.
        QCOMPARE(grid->model()->index(1, 4).data().toString(), QString("089 3"));
        QVERIFY(boxes->boxes.isEmpty());

        // Calvexa's build has "CRM" pressed; a CRM window keeps it.
        Tfcrm *c = Open(false, QString(), Tfcrm::DesignButton::Crm);
        QVERIFY(c->btc->isChecked() && !c->bta->isChecked());
        // The CRM source holds the five sample rows.
        QCOMPARE(Model(c)->rowCount(), 5);
        QCOMPARE(fcrm, c);
    }

    // Typing moves to the first contact in list order whose full name begins
    // with the text, ignoring case; each change searches again.
    void searchFollowsTheTypedText()
    {
        Tfcrm *w = Open(false);
        // A freshly opened window stands on the first contact.
        QCOMPARE(CurrentRow(w), 0);
        QTest::keyClicks(w->suche, "mei");
        // RecNo counts from 0, like the grid row: "mei" matches Meier at position 2 before
        // Meinert.
        QCOMPARE(Data->telefonliste.RecNo(), 2);
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Meier, Hans"));
        QCOMPARE(CurrentRow(w), 2);
        QTest::keyClicks(w->suche, "N");
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Meinert, Eva"));
        // Backspace brings back "mei", and the search runs again from the top of the list.
        QTest::keyClick(w->suche, Qt::Key_Backspace);
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Meier, Hans"));
        QTest::keyClicks(w->suche, "q");
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Meier, Hans")); // no match: stays
        w->suche->clear();
        // keyClicks does not send "ä", so Type does it. The match ignores case: "bä" finds
        // "Bäcker, Jörg".
        Type(w->suche, "bä");
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Bäcker, Jörg"));
        QCOMPARE(CurrentRow(w), 1);
        QVERIFY(boxes->boxes.isEmpty());

        // The private contacts search their own full name.
        QTest::mouseClick(w->bta, Qt::LeftButton);
        w->suche->clear();
        QTest::keyClicks(w->suche, "PE");
        // StringField2 holds the private full name; "PE" finds Peters at grid row 2.
        QCOMPARE(Data->StringField2.AsString(), QString("Peters, Paula"));
        QCOMPARE(CurrentRow(w), 2);
    }

    // F1 to F4 hand the cleaned number over and close the window; an empty
    // field does nothing. Modifiers do not matter.
    void numberKeysHandTheNumberOver_data()
    {
        QTest::addColumn<bool>("privateSource");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("nummer"); // "unchanged": the window stays open

        // The expected values show the cleaning: "0511 1234" keeps its digits and gets one 0 in
        // front, giving "005111234", and "+49 (171) 1234567" becomes "001711234567".
        QTest::newRow("F1 Telefon 1") << false << "meier" << int(Qt::Key_F1) << 0 << "005111234";
        QTest::newRow("F2 mobile with +49 and area code in brackets")
            << false << "meier" << int(Qt::Key_F2) << 0 << "001711234567";
        QTest::newRow("F3 Telefon 2") << false << "meinert" << int(Qt::Key_F3) << 0 << "0030123";
        QTest::newRow("F4 Telefon 3") << false << "meier" << int(Qt::Key_F4) << 0 << "0051199";
        QTest::newRow("Shift+F1 acts as F1") << false << "meier" << int(Qt::Key_F1) << int(Qt::ShiftModifier)
                                             << "005111234";
        QTest::newRow("Alt+F4 takes Telefon 3") << false << "meier" << int(Qt::Key_F4) << int(Qt::AltModifier)
                                                << "0051199";
        // Bäcker's Telefon 1 is empty, so F1 changes nothing and the window stays open.
        QTest::newRow("empty field: nothing") << false << "bä" << int(Qt::Key_F1) << 0 << "unchanged";
        // Unlike a cell click, F1 on a field without digits still hands over the empty result and
        // closes the window.
        QTest::newRow("text without digits empties the box") << false << "meinert" << int(Qt::Key_F1) << 0 << "";
        QTest::newRow("slashes and dashes") << false << "albers" << int(Qt::Key_F1) << 0 << "0051122334";
        QTest::newRow("private F3") << true << "must" << int(Qt::Key_F3) << 0 << "00892";
        QTest::newRow("private F2 empty") << true << "must" << int(Qt::Key_F2) << 0 << "unchanged";
    }
    void numberKeysHandTheNumberOver()
    {
        QFETCH(bool, privateSource);
        QFETCH(QString, contact);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, nummer);
        QPointer<Tfcrm> w = Open(privateSource);
        Type(w->suche, contact);
        // The key goes to the search edit and then to the grid, so a window that stays open is
        // checked from both widgets. A key that closes the window ends the loop after the edit.
        for (QWidget *target : {static_cast<QWidget *>(w->suche), static_cast<QWidget *>(w->teltab)}) {
            // The window may already be destroyed; the QPointer is null then.
            if (!w)
                break;
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(dialer.nummer, nummer);
            if (nummer != "unchanged")
                break; // closed by the first key
        }
        if (nummer == "unchanged") {
            QVERIFY(w && w->isVisible());
            QCOMPARE(dialer.changes, 0);
            QCOMPARE(fcrm, w.data());
            return;
        }
        QCOMPARE(dialer.changes, 1);
        QCOMPARE(dialer.sender, static_cast<QObject *>(w.data()));
        QCOMPARE(fcrm, nullptr);
        // A close by number key shuts both contact sources.
        QVERIFY(!Data->telefonliste.Active() && !Data->ACCtelefonliste.Active());
        // The window is destroyed only once events are processed, so QTRY waits for it.
        QTRY_VERIFY(w.isNull());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // F5 starts the mail program and leaves the window open and the number box alone.
    void f5StartsTheMailProgram()
    {
        Tfcrm *w = Open(false);
        QTest::keyClicks(w->suche, "meier");
        QTest::keyClick(w->suche, Qt::Key_F5);
        // "meierx" matches nobody, so Meier stays current and the key only tests the no-match
        // path.
        QTest::keyClicks(w->suche, "x"); // no match, current stays
        w->suche->clear();
        QTest::keyClicks(w->suche, "B"); // Bäcker has no address
        QTest::keyClick(w->teltab, Qt::Key_F5);
        // Each link is wrapped by Mtools::CommandUrl. Bäcker has no address, which yields a bare
        // "mailto:".
        QCOMPARE(opened, QList<QUrl>({Mtools::CommandUrl("mailto:hans.meier@example.de"),
                                     Mtools::CommandUrl("mailto:")}));
        QVERIFY(w->isVisible());
        QCOMPARE(fcrm, w);
        QCOMPARE(dialer.nummer, QString("unchanged"));
        QCOMPARE(dialer.changes, 0);
    }

    // One key press of Up or Down moves exactly one contact, in the search
    // edit and in the grid alike.
    void upAndDownMoveOneContact_data()
    {
        QTest::addColumn<bool>("inGrid");
        QTest::addColumn<bool>("privateSource");
        QTest::newRow("search edit") << false << false;
        QTest::newRow("grid") << true << false;
        QTest::newRow("grid, private") << true << true;
    }
    void upAndDownMoveOneContact()
    {
        QFETCH(bool, inGrid);
        QFETCH(bool, privateSource);
        Tfcrm *w = Open(privateSource);
        // The dataset behind the grid: telefonliste for CRM, ACCtelefonliste for the private
        // contacts.
        platform::TDataSet &ds = privateSource ? static_cast<platform::TDataSet &>(Data->ACCtelefonliste)
                                               : Data->telefonliste;
        QWidget *target = inGrid ? static_cast<QWidget *>(w->teltab) : w->suche;
        // Focus moves to the grid so its own key handling receives the arrows.
        if (inGrid)
            w->teltab->setFocus();
        QCOMPARE(ds.RecNo(), 0);
        QTest::keyClick(target, Qt::Key_Down);
        QCOMPARE(ds.RecNo(), 1);
        QCOMPARE(CurrentRow(w), 1);
        QTest::keyClick(target, Qt::Key_Down);
        QCOMPARE(ds.RecNo(), 2);
        QTest::keyClick(target, Qt::Key_Up);
        QCOMPARE(ds.RecNo(), 1);
        QCOMPARE(CurrentRow(w), 1);
        QTest::keyClick(target, Qt::Key_Up);
        // The first Up goes from 1 to 0; the second finds no earlier contact and changes nothing.
        QTest::keyClick(target, Qt::Key_Up); // at the first contact: stays
        QCOMPARE(ds.RecNo(), 0);
        QVERIFY(boxes->boxes.isEmpty());
    }

    // A left click on a cell takes its cleaned text when that has digits.
    void cellClickTakesTheCell_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("nummer");
        QTest::newRow("company 4U GmbH") << "meier" << 5 << int(Qt::LeftButton) << "04";
        QTest::newRow("mobile") << "meier" << 2 << int(Qt::LeftButton) << "001711234567";
        QTest::newRow("name without digits") << "bä" << 0 << int(Qt::LeftButton) << "unchanged";
        QTest::newRow("text without digits") << "meinert" << 1 << int(Qt::LeftButton) << "unchanged";
        QTest::newRow("right click") << "meier" << 2 << int(Qt::RightButton) << "unchanged";
    }
    void cellClickTakesTheCell()
    {
        QFETCH(QString, contact);
        QFETCH(int, column);
        QFETCH(int, button);
        QFETCH(QString, nummer);
        QPointer<Tfcrm> w = Open(false);
        Type(w->suche, contact);
        // The typed contact's row, remembered before Up moves the current contact away.
        const int row = Data->telefonliste.RecNo();
        QTest::keyClick(w->suche, Qt::Key_Up); // the click makes its row current
        const QModelIndex index = w->teltab->model()->index(row, column);
        // The columns add up to 1030 pixels, wider than the 926-pixel window, so column 5 may lie
        // outside the viewport until scrolled in.
        w->teltab->scrollTo(index);
        // Clicks at the centre of the cell, in viewport coordinates.
        QTest::mouseClick(w->teltab->viewport(), Qt::MouseButton(button), {}, w->teltab->visualRect(index).center());
        QCOMPARE(dialer.nummer, nummer);
        if (nummer == "unchanged") {
            QVERIFY(w && w->isVisible());
            // Even a click that hands nothing over, the right click included, makes the clicked
            // row current again.
            QCOMPARE(Data->telefonliste.RecNo(), row);
            return;
        }
        QCOMPARE(dialer.changes, 1);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(fcrm, nullptr);
    }

    // The source buttons switch grid, source and caption; the source left
    // behind stays open and the search is not repeated.
    void sourceButtonsSwitch()
    {
        Tfcrm *w = Open(true);
        QTest::keyClicks(w->suche, "mus");
        // Mustermann is row 1 among the private contacts.
        QCOMPARE(CurrentRow(w), 1);

        QTest::mouseClick(w->btc, Qt::LeftButton);
        QVERIFY(!w->PrivateSource);
        QVERIFY(w->btc->isChecked() && !w->bta->isChecked());
        QCOMPARE(w->windowTitle(), QString("CRM Kontakte"));
        QCOMPARE(w->DataSource(), &Data->CRMSource);
        QCOMPARE(Model(w)->rowCount(), 5);
        // The CRM grid starts at row 0 although "mus" stays in the edit, because the search is not
        // repeated after a switch.
        QCOMPARE(CurrentRow(w), 0);
        QCOMPARE(w->suche->text(), QString("mus"));
        // The private source left behind stays active.
        QVERIFY(Data->ACCtelefonliste.Active());

        QTest::mouseClick(w->bta, Qt::LeftButton);
        QVERIFY(w->PrivateSource);
        QCOMPARE(w->windowTitle(), QString("private Kontakte"));
        QCOMPARE(Model(w)->rowCount(), 3);
        // Returning to the private source keeps its position at Mustermann.
        QCOMPARE(CurrentRow(w), 1); // still at Mustermann

        // Overwriting the caption shows whether clicking the pressed button runs the switch again.
        w->setWindowTitle("x");
        QTest::mouseClick(w->bta, Qt::LeftButton); // pressed already: stays pressed, runs again
        QVERIFY(w->bta->isChecked());
        QCOMPARE(w->windowTitle(), QString("private Kontakte"));
    }

    void boundsComeFromTheRegistry_data()
    {
        QTest::addColumn<QVariantList>("stored"); // left, top, width, height; invalid: value left out
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QString>("error");
        const QRect designed(254, 82, 926, 640);
        QTest::newRow("no key") << QVariantList() << designed << "";
        QTest::newRow("stored") << QVariantList{100, 50, 700, 400} << QRect(100, 50, 700, 400) << "";
        // A left value of 4 is applied as stored, unlike -8, which marks a maximised window.
        QTest::newRow("small left applied") << QVariantList{4, 20, 700, 400} << QRect(4, 20, 700, 400) << "";
        QTest::newRow("partly on the screen") << QVariantList{700, 500, 700, 400} << QRect(700, 500, 700, 400) << "";
        // Stored on a larger desktop: onto the 800 by 800 screen, size kept.
        QTest::newRow("off every screen") << QVariantList{2500, 1400, 700, 400} << QRect(100, 400, 700, 400) << "";
        QTest::newRow("off and larger than the screen")
            << QVariantList{2500, 1400, 1000, 900} << QRect(0, 0, 1000, 900) << "";
        QTest::newRow("left -8 (maximised)") << QVariantList{-8, -8, 1300, 900} << designed << "";
        // Bounds never stored (a fresh profile: the dialer made the key) are no failure.
        QTest::newRow("only the dialer's values")
            << QVariantList{QVariant(), QVariant(), QVariant(), QVariant()} << designed << "";
        // A single missing value is enough to fall back on the designed bounds.
        QTest::newRow("height missing") << QVariantList{100, 50, 700, QVariant()} << designed << "";
        QTest::newRow("top not an integer") << QVariantList{100, "50", 700, 400} << designed
                                            << QString::fromUtf8("Ungültiger Datentyp für 'crm_Topposition'");
    }
    void boundsComeFromTheRegistry()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QRect, bounds);
        QFETCH(QString, error);
        // An empty list writes no key at all.
        if (!stored.isEmpty()) {
            const QStringList names{"crm_Leftposition", "crm_Topposition", "crm_width", "crm_height"};
            // Unrelated values always go in, so the key exists even when none of the four bounds
            // does.
            QList<QPair<QString, QVariant>> values{{"Main_Leftposition", 10}, {"Device", "Leitung 1"}};
            for (int i = 0; i < 4; ++i)
                if (stored[i].isValid())
                    values.append({names[i], stored[i]});
            WriteBounds(values);
        }
        // The expected rows assume this test screen's available area.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
        QPointer<Tfcrm> w = Open(true);
        QCOMPARE(w->frameGeometry(), bounds);
        // Only the row with a string value produces a box.
        QCOMPARE(boxes->Texts(), error.isEmpty() ? QStringList() : QStringList{error});
        if (!error.isEmpty())
            QCOMPARE(boxes->boxes.first().kind, platform::DialogKind::Error);
        // The window works after a failed restore.
        QTest::keyClick(w->suche, Qt::Key_Down);
        QCOMPARE(Data->ACCtelefonliste.RecNo(), 1);

        // Closing stores the outer bounds; the next window takes them.
        w->move(120, 60);
        // Subtracts the decoration so the frame, not the client area, comes to 640 by 480.
        w->resize(QSize(640, 480) - (w->frameGeometry().size() - w->size()));
        w->close();
        QTRY_VERIFY(w.isNull());
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, false));
        // The stored values are the frame geometry set above.
        QCOMPARE(reg.ReadInteger("crm_Leftposition"), 120);
        QCOMPARE(reg.ReadInteger("crm_Topposition"), 60);
        QCOMPARE(reg.ReadInteger("crm_width"), 640);
        QCOMPARE(reg.ReadInteger("crm_height"), 480);
        Tfcrm *next = Open(true);
        QCOMPARE(next->frameGeometry(), QRect(120, 60, 640, 480));
    }

    // A window closed while maximised: the next one takes the designed bounds.
    void maximisedWindowLeavesTheDesignedBoundsToTheNext()
    {
        QPointer<Tfcrm> w = Open(true);
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QTRY_VERIFY(w->frameGeometry() != QRect(254, 82, 926, 640));
        const QRect maximised = w->frameGeometry();
        w->close();
        QTRY_VERIFY(w.isNull());
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(kKey, false));
        // The maximised frame is stored widened by 8 on each side. For example, a frame at x 0 and
        // width 800 stores -8 and 816, and a left of -8 makes the next window take the designed
        // bounds.
        QCOMPARE(reg.ReadInteger("crm_Leftposition"), maximised.x() - 8);
        QCOMPARE(reg.ReadInteger("crm_width"), maximised.width() + 16);
        reg.CloseKey();
        Tfcrm *next = Open(true);
        QCOMPARE(next->frameGeometry(), QRect(254, 82, 926, 640));
        QVERIFY(!next->isMaximized());
    }

    // Closing: sources closed, bounds stored, the dialer refreshed, fcrm
    // cleared. A store that cannot be written is passed over: the close goes on.
    void closingProtocolAndAStoreThatCannotBeWritten()
    {
        // The bounds are then written into an existing key.
        WriteBounds({{"Main_Leftposition", 10}});
        QPointer<Tfcrm> w = Open(false);
        w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(boxes->Texts().isEmpty());
        QVERIFY(!Data->telefonliste.Active());
        QCOMPARE(dialer.changes, 1);
        QCOMPARE(dialer.nummer, QString("unchanged"));
        QCOMPARE(fcrm, nullptr);
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKeyReadOnly(kKey));
            // The first window kept the designed bounds, so the designed width is stored.
            QCOMPARE(reg.ReadInteger("crm_width"), 926);
        }

        // A damaged store: the close goes on, nothing is written over it.
        const QByteArray damaged = "{ \"keys\": ";
        testsupport::WriteFile(platform::TRegistry::StoreFileName(), damaged);
        w = Open(false);
        boxes->Clear();
        w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(boxes->Texts().isEmpty());
        QCOMPARE(dialer.changes, 2);
        // The store file is left byte for byte as it was.
        QCOMPARE(testsupport::ReadFile(platform::TRegistry::StoreFileName()), damaged);

        // A store whose folder cannot be made: a key that can be neither
        // opened nor created; nothing stored, the close goes on.
        const QString folder = QFileInfo(platform::TRegistry::StoreFileName()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        // A file in place of the store's folder, so the folder cannot be created.
        testsupport::WriteFile(folder, "not a folder");
        w = Open(false);
        w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(boxes->Texts().isEmpty());
        QCOMPARE(dialer.changes, 3);
        QCOMPARE(fcrm, nullptr);
        // Removing the file lets later tests create the folder again.
        QVERIFY(QFile::remove(folder));
    }

    // Another program holds the store's lock past the writer's wait: the
    // close reports the write and is abandoned, with the sources closed, the
    // dialer not refreshed and fcrm kept; closing again stores the bounds.
    void aWriteThatTimesOutKeepsTheWindowOpen_data()
    {
        QTest::addColumn<bool>("keyExists");
        QTest::newRow("key there") << true;
        QTest::newRow("key to be created") << false;
    }
    void aWriteThatTimesOutKeepsTheWindowOpen()
    {
        QFETCH(bool, keyExists);
        if (keyExists)
            WriteBounds({{"Main_Leftposition", 10}});
        QPointer<Tfcrm> w = Open(false);
        boxes->Clear();
        {
            // The test holds the store's lock file itself, so the registry's writer waits and
            // times out.
            QLockFile lock(platform::TRegistry::StoreFileName() + ".lock");
            QVERIFY(lock.tryLock(0));
            // The close runs while the lock is held; the lock is released when the block ends.
            w->close();
        }
        QCOMPARE(boxes->Texts(), QStringList{QString::fromUtf8("Fehler beim Setzen der Daten für 'crm_Leftposition'")});
        QCOMPARE(boxes->boxes.first().kind, platform::DialogKind::Error);
        // Processes pending events, so a deferred delete would already have happened.
        QTest::qWait(0);
        QVERIFY(!w.isNull());
        QVERIFY(w->isVisible());
        QVERIFY(!Data->telefonliste.Active());
        QCOMPARE(dialer.changes, 0);
        QCOMPARE(fcrm, w.data());
        // Without the key before, the failed write leaves it still uncreated.
        QCOMPARE(platform::TRegistry().OpenKeyReadOnly(kKey), keyExists);

        boxes->Clear();
        w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(boxes->Texts().isEmpty());
        QCOMPARE(dialer.changes, 1);
        QCOMPARE(fcrm, nullptr);
        platform::TRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kKey));
        // The second close writes the designed height.
        QCOMPARE(reg.ReadInteger("crm_height"), 640);
    }

    // Several windows share the sources and fcrm: closing any closes both
    // sources under the others and clears fcrm.
    void twoWindowsShareSourcesAndFcrm()
    {
        QPointer<Tfcrm> first = Open(true);
        // The second window is opened with a caption.
        QPointer<Tfcrm> second = Open(true, "private Kontakte");
        // fcrm names the window opened last.
        QCOMPARE(fcrm, second.data());
        QCOMPARE(Model(first)->rowCount(), 3);

        second->close();
        QTRY_VERIFY(second.isNull());
        QCOMPARE(fcrm, nullptr);
        // Closing the second window closed the shared source under the first one, and its grid is
        // empty.
        QCOMPARE(Model(first)->rowCount(), 0);

        QTest::mouseClick(first->btc, Qt::LeftButton);
        // Clicking CRM fills the first window's grid from the CRM source with five rows.
        QCOMPARE(Model(first)->rowCount(), 5);
        QCOMPARE(first->windowTitle(), QString("CRM Kontakte"));

        // Closing the older window also clears fcrm, though it names the newer one.
        QPointer<Tfcrm> third = Open(false);
        QCOMPARE(fcrm, third.data());
        first->close();
        QTRY_VERIFY(first.isNull());
        QCOMPARE(fcrm, nullptr);
        QCOMPARE(Model(third)->rowCount(), 0);
        QVERIFY(third->isVisible());
    }

    // A source closed under the window: moves are refused with the data
    // layer's error, typing complains only for the CRM contacts, the number
    // keys read empty values.
    void closedSourceUnderTheWindow()
    {
        Tfcrm *crm = Open(false);
        Tfcrm *priv = Open(true);
        // Both sources close while both windows stay open.
        Data->CloseContacts();
        boxes->Clear();

        QTest::keyClick(crm->suche, Qt::Key_Down);
        QTest::keyClicks(crm->suche, "m");
        QTest::keyClicks(priv->suche, "m");
        QTest::keyClick(priv->teltab, Qt::Key_Up);
        const QString crmClosed = QString::fromUtf8("telefonliste: Operation bei geschlossener Datenmenge nicht ausführbar");
        const QString privClosed =
            QString::fromUtf8("ACCtelefonliste: Operation bei geschlossener Datenmenge nicht ausführbar");
        // Three messages: CRM Down, CRM typing, and private Up. Typing in the private window
        // raises none.
        QCOMPARE(boxes->Texts(), QStringList({crmClosed, crmClosed, privClosed}));

        QTest::keyClick(crm->suche, Qt::Key_F1);
        QTest::keyClick(crm->suche, Qt::Key_F5);
        QCOMPARE(dialer.nummer, QString("unchanged"));
        // With no current contact, F5 opens an empty mail link and F1 hands nothing over.
        QCOMPARE(opened, QList<QUrl>{Mtools::CommandUrl("mailto:")});
        QVERIFY(crm->isVisible());

        // With no current contact the card proposes ".vcf" and holds empty values.
        const QString file = tmp.filePath("leer.vcf");
        boxes->saveAnswer = file;
        crm->alsVisitenkarteexportieren1->trigger();
        // The proposed name is the full name plus ".vcf"; an empty name leaves only the extension.
        QCOMPARE(boxes->boxes.last().fileName, QString(".vcf"));
        QCOMPARE(testsupport::ReadFile(file),
                 QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\r\nTEL;WORK;VOICE:\r\nTEL;CELL;VOICE:\r\n"
                            "TEL;HOME;VOICE:\r\nEMAIL;TYPE=internet:\r\nEND:VCARD\r\n"));
    }

    // The popup entry writes the current CRM contact; the row right-clicked
    // becomes current first.
    void vCardExportOfTheCurrentCrmContact()
    {
        Tfcrm *w = Open(false);
        QTest::keyClicks(w->suche, "meier");
        const QString file = tmp.filePath("export/Meier, Hans.vcf");
        QDir().mkpath(tmp.filePath("export"));
        // 300 bytes of filler, longer than the card, show that the old file is replaced entirely.
        testsupport::WriteFile(file, QByteArray(300, 'x')); // replaced without a question

        boxes->saveAnswer = file;
        w->alsVisitenkarteexportieren1->trigger();
        QCOMPARE(boxes->boxes.size(), 1);
        const platform::DialogRequest &save = boxes->boxes.first();
        QCOMPARE(save.kind, platform::DialogKind::SaveFile);
        QCOMPARE(save.fileName, QString("Meier, Hans.vcf"));
        // The filter gives a description and a pattern, separated by "|".
        QCOMPARE(save.filter, QString("Visitenkarte|*.vcf"));
        QCOMPARE(save.defaultExt, QString(".vcf"));
        // Telefon 3 and company are not part of the card.
        QCOMPARE(testsupport::ReadFile(file),
                 QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Meier, Hans\r\nTEL;WORK;VOICE:0511 1234\r\n"
                            "TEL;CELL;VOICE:+49 (171) 1234567\r\nTEL;HOME;VOICE:\r\n"
                            "EMAIL;TYPE=internet:hans.meier@example.de\r\nEND:VCARD\r\n"));

        // Right click on another row, then the popup entry.
        const QModelIndex zander = w->teltab->model()->index(4, 0);
        const QPoint at = w->teltab->visualRect(zander).center();
        // Press and release make the row current before the menu appears.
        QTest::mousePress(w->teltab->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(w->teltab->viewport(), Qt::RightButton, {}, at);
        // QTest mouse clicks do not raise a context menu event, so one is sent to the viewport by
        // hand.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->teltab->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w->teltab->viewport(), &menu);
        QTRY_VERIFY(w->PopupMenu1->isVisible());
        w->PopupMenu1->close();
        QCOMPARE(Data->telefonlistefullName.AsString(), QString("Zander, Ulf"));
        // An empty answer stands for a cancelled save dialog: nothing is written.
        boxes->saveAnswer.clear(); // cancelled: nothing written
        w->alsVisitenkarteexportieren1->trigger();
        QCOMPARE(boxes->boxes.last().fileName, QString("Zander, Ulf.vcf"));
        QVERIFY(!QFile::exists(tmp.filePath("export/Zander, Ulf.vcf")));

        // The private contacts: no dialog.
        QTest::mouseClick(w->bta, Qt::LeftButton);
        boxes->Clear();
        w->alsVisitenkarteexportieren1->trigger();
        QVERIFY(boxes->boxes.isEmpty());
        QVERIFY(w->isVisible());
    }

    // A card that cannot be written is reported; the window stays.
    void vCardWriteFailureIsReported()
    {
        Tfcrm *w = Open(false);
        // The folders in this path do not exist, so the card cannot be written.
        boxes->saveAnswer = tmp.filePath("no/such/folder/x.vcf");
        w->alsVisitenkarteexportieren1->trigger();
        QCOMPARE(boxes->Texts().last(), QString::fromUtf8("Ungültiger Dateiname"));
        QCOMPARE(boxes->boxes.last().kind, platform::DialogKind::Error);
        QVERIFY(w->isVisible());
    }
};

int main(int argc, char **argv)
{
    // The platform's application object must exist before the test object and its widgets.
    platform::TApplication app(argc, argv);
    TestCrmMain test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_crmmain.moc"
