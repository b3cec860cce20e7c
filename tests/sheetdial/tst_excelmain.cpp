// The spreadsheet window and Calvexa's dialer window behind it, against a
// simulated PBX: selectors and cells, the settings file, the dial through the
// clipboard, the hidden dialer window's life, and bad workbooks.

#include "tests/sheetdial/calvexasetup.h"

#include "platform/app/application.h"
#include "platform/inifile/inifile.h"
#include "sheetdial/updown.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using calvexa::TUDBtnType;

class TestExcelMain : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<WindowTestWorld> m_world;
    std::unique_ptr<CalvexaWindows> m_calvexa;
    QString m_workbook; // the contacts workbook of every test

    QString Folder() const { return m_world->Folder(); }
    QString Ini() const { return Folder() + "calvexa.ini"; }

    calvexa::TexcelMain &Sheet() { return *m_calvexa->sheet; }
    CalvexaDialer &Dialer() { return *m_calvexa->dialer; }

    // The program's two windows; the spreadsheet window shown as at start.
    void Start(const QStringList &params = {})
    {
        m_calvexa = std::make_unique<CalvexaWindows>(Folder(), params);
        Sheet().show();
        Require(QTest::qWaitForWindowExposed(&Sheet()), "spreadsheet window not exposed");
    }

    void WriteSettings(int row, int c1, int c2, int c3, const QString &last)
    {
        platform::TIniFile ini(Ini());
        ini.WriteInteger("Position", "zeile", row);
        ini.WriteInteger("Position", "spalte1", c1);
        ini.WriteInteger("Position", "spalte2", c2);
        ini.WriteInteger("Position", "spalte3", c3);
        ini.WriteString("Datei", "zuletzt", last);
    }

    QStringList Results()
    {
        return {Sheet().Ergebnis1->text(), Sheet().Ergebnis2->text(), Sheet().Ergebnis3->text()};
    }

    QStringList Positions()
    {
        return {Sheet().Edit2->text(), Sheet().Edit1->text(), Sheet().Edit3->text(), Sheet().Edit5->text()};
    }

    QStringList Dialled() const
    {
        QStringList addresses;
        for (const QJsonObject &entry : m_world->pbx->Requests("makecall"))
            addresses << entry.value("args").toObject().value("address").toString();
        return addresses;
    }

    // The boxes shown so far, forgotten.
    QStringList TakeBoxes()
    {
        const QStringList texts = m_world->boxes.Texts();
        m_world->boxes.Clear();
        return texts;
    }

    void Type(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

private slots:
    void init()
    {
        m_world = std::make_unique<WindowTestWorld>();
        m_workbook = Folder() + "kontakte.xlsx";
        WriteContactsWorkbook(m_workbook);
        QGuiApplication::clipboard()->clear();
    }

    void cleanup()
    {
        m_calvexa.reset();
        EndWorld(m_world);
    }

    void windowAsDesigned()
    {
        WriteSettings(1, 1, 2, 3, m_workbook);
        Start();
        QCOMPARE(Sheet().windowTitle(), QString("Telefonieren aus Excel"));
        QCOMPARE(Sheet().objectName(), QString("excelMain"));
        QVERIFY(!(Sheet().windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(Sheet().windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Sheet().minimumSize(), Sheet().maximumSize());
        QCOMPARE(Sheet().oeffnen->text(), QString::fromUtf8("Datei öffnen"));
        QCOMPARE(Sheet().CloseBtn->text(), QString::fromUtf8("S&chließen"));
        QCOMPARE(Sheet().calling->text(), QString("Anrufen"));
        QVERIFY(Sheet().inhalt->text().isEmpty());
        for (const char *name : {"Edit2", "zeile", "Edit1", "spalte1", "Edit3", "spalte2", "Edit5", "spalte3",
                                 "Ergebnis1", "Ergebnis2", "Ergebnis3", "oeffnen", "CloseBtn", "inhalt", "calling"})
            QVERIFY2(Sheet().findChild<QWidget *>(name), name);
        QCOMPARE(Sheet().zeile->Max(), 1000);
        QCOMPARE(Sheet().spalte3->Max(), 32000);
        // Centred on the screen (the frame is known only once shown).
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(Sheet().frameGeometry().center().x() - screen.center().x()) <= 3);
        QVERIFY(qAbs(Sheet().frameGeometry().center().y() - screen.center().y()) <= 3);
        // The dialer window is made hidden, behind the spreadsheet window.
        QVERIFY(!Dialer().isVisible());
        QCOMPARE(dialer::MainForm(), &Sheet());
        QCOMPARE(Dialer().windowTitle(), QString("22: Telefon-Steuerung"));
        QCOMPARE(Results(), (QStringList{"Name", "Firma", "Telefon"}));
    }

    void cellsOfTheChosenRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("text number") << 2 << QStringList{"1", "2", "3"}
                                     << QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"};
        // Stored as a number, a phone number stays all digits.
        QTest::newRow("number") << 3 << QStringList{"3", "1", "3"}
                                << QStringList{"4951198760", QString::fromUtf8("Jörg Bäcker"), "4951198760"};
        QTest::newRow("formula, boolean, date") << 4 << QStringList{"1", "2", "3"} << QStringList{"5", "True", "45366"};
        QTest::newRow("blank, cached text") << 5 << QStringList{"2", "3", "1"}
                                            << QStringList{"", "Sabine Albrecht", "Helga Fischer"};
        QTest::newRow("beyond the used part") << 1000 << QStringList{"1", "16384", "300"} << QStringList{"", "", ""};
    }
    void cellsOfTheChosenRow()
    {
        QFETCH(int, row);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, texts);
        WriteSettings(1, 1, 1, 1, m_workbook);
        Start();
        // Typed numbers count at the next reading.
        Type(Sheet().Edit2, QString::number(row));
        Type(Sheet().Edit1, columns[0]);
        Type(Sheet().Edit3, columns[1]);
        Type(Sheet().Edit5, columns[2]);
        QCOMPARE(Results(), (QStringList{"Name", "Name", "Name"}));
        Sheet().inhalt->click();
        QCOMPARE(Results(), texts);
    }

    void firstWorksheetOfTheCommittedXls()
    {
        WriteSettings(3, 1, 2, 3, CommittedXls());
        Start();
        // The chart sheet in front is passed over.
        QCOMPARE(Results(), (QStringList{QString::fromUtf8("Jörg Bäcker"), QString::fromUtf8("Bäckerei Brötchen & Co. KG"),
                                         "5119876"}));
        Sheet().calling->click();
        QTRY_COMPARE(Dialled(), QStringList{"05119876"});
    }

    void arrowsStepWithinTheLimits()
    {
        WriteSettings(999, 1, 2, 3, m_workbook);
        Start();
        QCOMPARE(Results(), (QStringList{"", "", ""}));
        Sheet().Ergebnis1->setText("x");
        // Up from 999 reads row 1000.
        QTest::keyClick(Sheet().Edit2, Qt::Key_Up);
        QCOMPARE(Sheet().Edit2->text(), QString("1000"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString());
        // At the limit nothing changes and nothing is read.
        Sheet().Ergebnis1->setText("x");
        QTest::keyClick(Sheet().Edit2, Qt::Key_Up);
        Sheet().zeile->UpButton()->click();
        QCOMPARE(Sheet().Edit2->text(), QString("1000"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString("x"));
        // A typed row, then an arrow: the step goes from the typed number.
        Type(Sheet().Edit2, "1");
        Sheet().zeile->DownButton()->click();
        QCOMPARE(Sheet().Edit2->text(), QString("1"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString("x"));
        Sheet().zeile->UpButton()->click();
        QCOMPARE(Sheet().Edit2->text(), QString("2"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString("Sabine Albrecht"));
        // A column's arrow reads the cells too.
        QTest::keyClick(Sheet().Edit1, Qt::Key_Down);
        QCOMPARE(Sheet().Edit1->text(), QString("1"));
        QTest::keyClick(Sheet().Edit1, Qt::Key_Up);
        QCOMPARE(Sheet().Ergebnis1->text(), QString("Albrecht Maschinenbau GmbH"));
        // A column at its limit: column 32000 is beyond the workbook's format,
        // so a reading would put up a box.
        Sheet().Ergebnis1->setText("x");
        Type(Sheet().Edit5, "32000");
        Sheet().spalte3->UpButton()->click();
        QTest::keyClick(Sheet().Edit5, Qt::Key_Up);
        QCOMPARE(Sheet().Edit5->text(), QString("32000"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString("x"));
    }

    // A typed position is read within the selector's range, and the edit
    // then shows what was read.
    void typedPositionIsShownAsRead_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("row beyond the range") << "Edit2" << "5000" << "1000" << QStringList{"", "", ""};
        QTest::newRow("row below the range") << "Edit2" << "0" << "1" << QStringList{"Name", "Firma", "Telefon"};
        QTest::newRow("no number") << "Edit2" << "drei" << "2"
                                   << QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"};
        QTest::newRow("blanks around") << "Edit1" << " 3 " << "3"
                                       << QStringList{"+49 (0)511 4477-12", "Albrecht Maschinenbau GmbH",
                                                      "+49 (0)511 4477-12"};
        QTest::newRow("column beyond the range") << "Edit1" << "99999" << "32000"
                                                 << QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH",
                                                                "+49 (0)511 4477-12"};
    }
    void typedPositionIsShownAsRead()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, results);
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        auto *field = Sheet().findChild<QLineEdit *>(edit);
        QVERIFY(field);
        Type(field, typed);
        Sheet().inhalt->click();
        QCOMPARE(field->text(), shown);
        // Column 32000 is beyond what the workbook's format holds.
        QCOMPARE(TakeBoxes().size(), shown == "32000" ? 1 : 0);
        QCOMPARE(Results(), results);
    }

    void settingsFileRoundTrip()
    {
        // First start: no settings file, the open dialog is cancelled.
        Start();
        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::OpenFile);
        QCOMPARE(m_world->boxes.boxes[0].filter, calvexa::TexcelMain::OpenFilter);
        QCOMPARE(m_world->boxes.boxes[0].defaultExt, QString(".xls"));
        TakeBoxes();
        QCOMPARE(Positions(), (QStringList{"1", "1", "1", "1"}));
        QCOMPARE(Results(), (QStringList{"", "", ""}));
        Sheet().close();
        QVERIFY(!Sheet().isVisible());
        {
            const platform::TIniFile ini(Ini());
            for (const char *key : {"zeile", "spalte1", "spalte2", "spalte3"})
                QCOMPARE(ini.ReadInteger("Position", key, -1), 1);
            QCOMPARE(ini.ReadString("Datei", "zuletzt", "<missing>"), QString());
        }
        m_calvexa.reset();

        // The empty name is no "none" mark: it is opened and fails.
        Start();
        QCOMPARE(TakeBoxes(), QStringList{"Es wurde keine Arbeitsmappe angegeben (der Dateiname ist leer)."});
        QVERIFY(Sheet().isVisible());
        m_world->boxes.openAnswer = m_workbook;
        Sheet().oeffnen->click();
        TakeBoxes();
        QCOMPARE(Results(), (QStringList{"Name", "Name", "Name"}));
        Type(Sheet().Edit2, "3");
        Type(Sheet().Edit1, "2");
        Type(Sheet().Edit3, "1");
        Type(Sheet().Edit5, "3");
        Sheet().CloseBtn->click();
        QVERIFY(!Sheet().isVisible());
        m_calvexa.reset();

        // The next start shows the row and the workbook of the last close.
        m_world->boxes.openAnswer.clear();
        Start();
        QCOMPARE(Positions(), (QStringList{"3", "2", "1", "3"}));
        QCOMPARE(Results(), (QStringList{QString::fromUtf8("Bäckerei Brötchen & Co. KG"), QString::fromUtf8("Jörg Bäcker"),
                                         "4951198760"}));
        QCOMPARE(Sheet().LastFile(), m_workbook);
        // Nothing is saved before the close.
        Type(Sheet().Edit2, "4");
        QCOMPARE(platform::TIniFile(Ini()).ReadInteger("Position", "zeile", -1), 3);
    }

    // A workbook named as on Windows, relative to the program folder, opens
    // whatever the working folder; the name is written back as it stood.
    void windowsNameOfTheLastWorkbook()
    {
        QVERIFY(QDir().mkpath(Folder() + "daten"));
        QVERIFY(QFile::copy(m_workbook, Folder() + "daten/kontakte.xlsx"));
        const QString before = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
        WriteSettings(2, 1, 2, 3, "daten\\kontakte.xlsx");
        Start();
        QCOMPARE(TakeBoxes(), QStringList());
        QCOMPARE(Results(), (QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"}));
        Sheet().close();
        QCOMPARE(platform::TIniFile(Ini()).ReadString("Datei", "zuletzt", QString()), QString("daten\\kontakte.xlsx"));
        m_calvexa.reset();

        // One that is not there is named as it was looked for.
        WriteSettings(2, 1, 2, 3, "daten\\fehlt.xlsx");
        Start();
        QCOMPARE(TakeBoxes(),
                 QStringList{QString("Die Arbeitsmappe „%1daten/fehlt.xlsx“ wurde nicht gefunden.").arg(Folder())});
    }

    void noneMarkAsksForAWorkbook()
    {
        WriteSettings(2, 1, 1, 3, "*");
        m_world->boxes.openAnswer = m_workbook;
        Start();
        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::OpenFile);
        TakeBoxes();
        QCOMPARE(Results(), (QStringList{"Sabine Albrecht", "Sabine Albrecht", "+49 (0)511 4477-12"}));
    }

    // A name chosen in the open dialog is the file's own: a '\\' in it is
    // no folder separator. It is written back as chosen.
    void chosenNameIsTakenAsItIs()
    {
        const QString chosen = Folder() + "a\\b.xlsx";
        QVERIFY(QFile::copy(m_workbook, chosen));
        QVERIFY(!QFile::exists(Folder() + "a/b.xlsx"));
        WriteSettings(2, 1, 2, 3, "*");
        m_world->boxes.openAnswer = chosen;
        Start();
        QCOMPARE(m_world->boxes.boxes.size(), 1);
        QCOMPARE(m_world->boxes.boxes[0].kind, platform::DialogKind::OpenFile);
        TakeBoxes();
        QCOMPARE(Results(), (QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"}));
        QCOMPARE(Sheet().LastFile(), chosen);
        Sheet().close();
        QCOMPARE(platform::TIniFile(Ini()).ReadString("Datei", "zuletzt", QString()), chosen);
    }

    void showingAgainRestoresTheLastClose()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        Type(Sheet().Edit2, "3");
        Sheet().inhalt->click();
        QCOMPARE(Sheet().Ergebnis1->text(), QString::fromUtf8("Jörg Bäcker"));
        // The application minimised: the spreadsheet window goes into the tray.
        Sheet().showMinimized();
        QTRY_VERIFY(!Sheet().isVisible());
        QVERIFY(!Dialer().isVisible());
        // The tray icon brings it back with the values of the last close.
        Dialer().CoolTrayIcon1MouseDown(Dialer().CoolTrayIcon1, Qt::LeftButton);
        QVERIFY(Sheet().isVisible());
        QVERIFY(!Dialer().isVisible());
        QCOMPARE(Sheet().Edit2->text(), QString("2"));
        QCOMPARE(Sheet().Ergebnis1->text(), QString("Sabine Albrecht"));
    }

    void dialsTheThirdResult_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboardBefore");
        QTest::addColumn<QString>("address");
        QTest::newRow("paste rule") << "+49 511 1234" << "" << "005111234";
        QTest::newRow("a number's digits") << "4951198760" << "" << "04951198760";
        QTest::newRow("star and hash") << "*31# 12" << "" << "0*31#12";
        // Empty: the earlier clipboard text is not dialled.
        QTest::newRow("empty") << "" << "0511 999" << "0";
        QTest::newRow("no digits") << "Zentrale" << "0511 999" << "0";
    }
    void dialsTheThirdResult()
    {
        QFETCH(QString, text);
        QFETCH(QString, clipboardBefore);
        QFETCH(QString, address);
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        QGuiApplication::clipboard()->setText(clipboardBefore);
        Sheet().Ergebnis3->setText(text);
        QVERIFY(!Dialer().isVisible());
        Sheet().calling->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QTRY_COMPARE(Dialled(), QStringList{address});
        QVERIFY(Dialer().isVisible());
        QCOMPARE(Dialer().callinfo->text(), QString::fromUtf8("Wähle ") + address);
        QCOMPARE(Dialer().Nummer->currentText(), QString());
        QCOMPARE(Dialer().nummer2->itemText(0), address);
    }

    // A dialer creation that fails half-way leaves the spreadsheet window
    // usable; a dial then fails in the error box with the dialer shown.
    void dialerCreationFailureKeepsTheSpreadsheetWindow()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        StoreRegistry({{"Device", QString()}});
        Start();
        QCOMPARE(TakeBoxes(), QStringList{QString::fromUtf8("Fehler beim Holen der Daten für 'Main_Leftposition'")});
        QVERIFY(Sheet().isVisible());
        QCOMPARE(Sheet().Ergebnis3->text(), QString("+49 (0)511 4477-12"));
        Sheet().calling->click();
        QVERIFY(Dialer().isVisible());
        const QStringList boxes = TakeBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("LINEERR_"), qPrintable(boxes[0]));
        QVERIFY(Dialled().isEmpty());
    }

    void hiddenDialerWindowLife()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        // The creation stored the place and an empty line.
        StoredPlace stored = ReadStoredPlace();
        QCOMPARE(stored.device, QString());
        QVERIFY(!Dialer().isVisible());

        Sheet().calling->click();
        QVERIFY(Dialer().isVisible());
        Dialer().move(321, 222);
        // Closing only hides it, storing place and line.
        QVERIFY(Dialer().close());
        QVERIFY(!Dialer().isVisible());
        QVERIFY(Sheet().isVisible());
        stored = ReadStoredPlace();
        QCOMPARE(stored.left, 321);
        QCOMPARE(stored.top, 222);
        QCOMPARE(stored.device, QString("Nebenstelle 22"));
        // The next dial shows it again where it was closed.
        Sheet().calling->click();
        QVERIFY(Dialer().isVisible());
        QCOMPARE(Dialer().frameGeometry().topLeft(), QPoint(321, 222));
        QTRY_COMPARE(Dialled().size(), 2);
        // Its minimise box minimises only itself.
        Dialer().showMinimized();
        Settle(Dialer());
        QVERIFY(Sheet().isVisible());
        QVERIFY(!Sheet().isMinimized());
        // A dial brings it back from minimised.
        QVERIFY(Dialer().isMinimized());
        Sheet().calling->click();
        QVERIFY(!Dialer().isMinimized());
        QVERIFY(Dialer().isVisible());
        QTRY_COMPARE(Dialled().size(), 3);

        // The program ends through the spreadsheet window: the dialer's close
        // does not run, its place and line of this run are not stored again.
        Dialer().showNormal();
        Dialer().move(400, 300);
        Sheet().close();
        stored = ReadStoredPlace();
        QCOMPARE(stored.left, 321);
        QCOMPARE(platform::TIniFile(Ini()).ReadInteger("Position", "zeile", -1), 2);
        // Its destruction closes the line and TAPI.
        m_calvexa.reset();
        QCOMPARE(m_world->pbx->Requests("shutdown").size(), 1);
    }

    void secondRunStartsWhereTheFirstClosed()
    {
        // A run whose dialer window is never closed leaves the line empty.
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        Sheet().close();
        m_calvexa.reset();
        StoredPlace stored = ReadStoredPlace();
        QCOMPARE(stored.device, QString());
        StoreRegistry({{"Main_Leftposition", 50}, {"Main_Topposition", 60}, {"Device", "Nebenstelle 21"}});
        Start();
        QCOMPARE(Dialer().frameGeometry().topLeft(), QPoint(50, 60));
        QCOMPARE(Dialer().windowTitle(), QString("21: Telefon-Steuerung"));
    }

    void commandLineNumbers_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("number");
        QTest::newRow("/nr through the clipboard") << QStringList{"/nr:05111234"} << "005111234";
        QTest::newRow("/nr with +49") << QStringList{"/log", "/nr:+49 511 1234"} << "005111234";
        // Calvexa takes no lone number.
        QTest::newRow("lone number") << QStringList{"05111234"} << "";
    }
    void commandLineNumbers()
    {
        QFETCH(QStringList, params);
        QFETCH(QString, number);
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start(params);
        QCOMPARE(Dialer().Nummer->currentText(), number);
        QVERIFY(!Dialer().isVisible());
        QVERIFY(Dialled().isEmpty());
        // The first dial replaces it.
        Sheet().calling->click();
        QTRY_COMPARE(Dialled(), QStringList{"000511447712"});
    }

    void offeredCallBringsTheSpreadsheetWindowForward()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        Dialer().ApplicationEvents1Minimize(&Dialer());
        QVERIFY(!Sheet().isVisible());
        const int call = m_world->pbx->Control({"offer", "1", "05111234"}).value("call").toInt(-1);
        QVERIFY(call >= 0);
        QTRY_COMPARE(Dialer().callinfo->text(), QString("Anruf von 05111234"));
        QVERIFY(Sheet().isVisible());
        // The dialer window holds the call but stays hidden.
        QVERIFY(!Dialer().isVisible());
        QVERIFY(Dialer().Annahme->isVisibleTo(&Dialer()));
    }

    void buildOfTheDialerWindow()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        testsupport::WriteFile(dialer::PerUserSettingsFile(Folder()), "[Fkey]\r\n1text=Eins\r\n1nr=0511 1\r\n");
        Start();
        QVERIFY(!Dialer().SpeedButton1);
        QVERIFY(!Dialer().Popup);
        QVERIFY(!Dialer().findChild<QAction *>("Funktion11"));
        QVERIFY(Dialer().insertnumber);
        QCOMPARE(Dialer().CoolTrayIcon1->toolTip(), QString("Quorvi Client"));
        QCOMPARE(Dialer().telbutton->text(), QString("&Telefonbuch"));
        QVERIFY(!Dialer().Refused());
        QVERIFY(Dialer().Build().CrmPhoneBook);
        QVERIFY(!Dialer().Build().SingleInstance);
        QVERIFY(!Dialer().Build().FunctionEntries);
        QVERIFY(!Dialer().Build().LoneNumber);
        // No per-user settings file is read.
        QVERIFY(quorvi::FkeyText[1].isEmpty());
    }

    // Every bad input gives a clear German error box; the window stays usable.
    void badInputKeepsTheWindowUsable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a workbook") << "text.xlsx" << QString::fromUtf8("keine Excel-Arbeitsmappe");
        QTest::newRow("damaged") << "damaged.xlsx" << QString::fromUtf8("beschädigt");
        QTest::newRow("password") << "locked" << QString::fromUtf8("kennwortgeschützt");
        QTest::newRow("vanished") << "vanished.xlsx" << QString::fromUtf8("wurde nicht gefunden");
        QTest::newRow("folder") << "folder" << QString::fromUtf8("ist ein Ordner");
    }
    void badInputKeepsTheWindowUsable()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QString path = Folder() + file;
        if (file == "text.xlsx") {
            testsupport::WriteFile(path, "Name;Telefon\r\nMeier;0511 1234\r\n");
        } else if (file == "damaged.xlsx") {
            QFile whole(m_workbook);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            QByteArray bytes = whole.readAll();
            // The central directory survives, the parts' contents do not.
            for (qsizetype i = 100; i < bytes.size() / 2; ++i)
                bytes[i] = char(0x5a);
            testsupport::WriteFile(path, bytes);
        } else if (file == "locked") {
            path = CommittedLockedXlsx();
        } else if (file == "folder") {
            path = Folder();
        }
        WriteSettings(2, 1, 2, 3, path);
        Start();
        QStringList boxes = TakeBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(message), qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(QFileInfo(path).fileName()), qPrintable(boxes[0]));
        QVERIFY(Sheet().isVisible());
        QCOMPARE(Results(), (QStringList{"", "", ""}));
        // No worksheet yet: reading the cells reports it.
        Sheet().inhalt->click();
        QCOMPARE(TakeBoxes(), QStringList{"Kein Tabellenblatt verbunden."});
        // Still usable: another workbook opens and dials.
        m_world->boxes.openAnswer = m_workbook;
        Sheet().oeffnen->click();
        TakeBoxes();
        QCOMPARE(Sheet().Ergebnis3->text(), QString("+49 (0)511 4477-12"));
        Sheet().calling->click();
        QTRY_COMPARE(Dialled(), QStringList{"000511447712"});
        // The failed name is what the next start tries, until another opens.
        Sheet().close();
        QCOMPARE(platform::TIniFile(Ini()).ReadString("Datei", "zuletzt", QString()), m_workbook);
    }

    void failingCellEndsTheReading()
    {
        const QString errors = Folder() + "fehler.xlsx";
        WriteErrorWorkbook(errors);
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        QCOMPARE(Results(), (QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"}));
        m_world->boxes.openAnswer = errors;
        Type(Sheet().Edit2, "1");
        Sheet().oeffnen->click();
        QCOMPARE(m_world->boxes.boxes.size(), 2);
        QCOMPARE(m_world->boxes.boxes[1].text,
                 QString::fromUtf8("Die Zelle B1 enthält den Fehlerwert #DIV/0! und lässt sich nicht als Text lesen."));
        TakeBoxes();
        // The first cell was read, the third keeps its old text.
        QCOMPARE(Results(), (QStringList{"Fehler", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"}));
        // Other columns read on.
        Type(Sheet().Edit3, "3");
        Sheet().inhalt->click();
        QCOMPARE(Results(), (QStringList{"Fehler", "5111234", "5111234"}));
        // A column beyond what the format holds.
        Type(Sheet().Edit5, "20000");
        Sheet().inhalt->click();
        QCOMPARE(TakeBoxes(), QStringList{QString::fromUtf8(
                                  "Spalte 20000 liegt außerhalb des Tabellenblatts „Fehler“ (Spalten 1 bis 16384).")});
        QCOMPARE(Results(), (QStringList{"Fehler", "5111234", "5111234"}));
    }

    void workbookClosingSwitchesAlertsOff()
    {
        WriteSettings(2, 1, 2, 3, m_workbook);
        Start();
        QVERIFY(Sheet().ExcelApplication1->DisplayAlerts(Sheet().Lcid()));
        // Another program quits the shared application; a third keeps its
        // workbooks open. The announcement reaches the window on the way.
        platform::spreadsheet::TExcelApplication keeper;
        keeper.Connect();
        connect(&keeper, &platform::spreadsheet::TExcelApplication::WorkbookBeforeClose, this,
                [](const platform::spreadsheet::WorkbookRef &, bool &cancel) { cancel = true; });
        platform::spreadsheet::TExcelApplication other;
        other.Connect();
        other.Disconnect();
        QVERIFY(!Sheet().ExcelApplication1->DisplayAlerts(Sheet().Lcid()));
        // The window does not keep the workbook open itself.
        Sheet().inhalt->click();
        QCOMPARE(Results(), (QStringList{"Sabine Albrecht", "Albrecht Maschinenbau GmbH", "+49 (0)511 4477-12"}));

        // Once the application has quit, reading reports it and the window stays.
        keeper.disconnect(this);
        other.Connect();
        other.Disconnect();
        Sheet().inhalt->click();
        const QStringList boxes = TakeBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains("nicht mehr"), qPrintable(boxes[0]));
        QVERIFY(Sheet().isVisible());
    }
};

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    TestExcelMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_excelmain.moc"
