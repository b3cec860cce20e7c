// The application object and the save dialog as the programs see them,
// without the test seam.

#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// m_dirs is an IsolatedUserDirs member and lives as long as the test object, so it stays in place
// for every slot.
class TestDialogs : public QObject {
    Q_OBJECT
    testsupport::IsolatedUserDirs m_dirs;

private slots:
    // A box shows its text as it stands, also when it looks like markup.
    void messageBoxTextIsPlain()
    {
        QString shown;
        // The check below passes only if the box really reported PlainText, because the value
        // starts at AutoText.
        Qt::TextFormat format = Qt::AutoText;
        // The blocking call below opens a modal box, and this zero-delay timer fires inside that
        // box's own event loop, so activeModalWidget is the box. If it is not a QMessageBox,
        // nothing is read and nothing is closed.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            format = box->textFormat();
            box->accept();
        });
        platform::ShowMessage(QStringLiteral("<b>0815</b> ausgeführt."));
        QCOMPARE(shown, QStringLiteral("<b>0815</b> ausgeführt."));
        QCOMPARE(format, Qt::PlainText);
    }

    void questionIsAnsweredYesOrNo_data()
    {
        QTest::addColumn<int>("key"); // pressed in the box; 0: the Yes button clicked
        QTest::addColumn<bool>("yes");
        QTest::newRow("Ja") << 0 << true;
        // Return and Escape are expected to pick Ja and Nein, so Ja must be the default button and
        // Nein the escape button.
        QTest::newRow("Enter takes Ja") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape takes Nein") << int(Qt::Key_Escape) << false;
    }

    // The question box: its caption and text, the buttons Ja and Nein, and
    // the answer the user gives.
    void questionIsAnsweredYesOrNo()
    {
        QFETCH(int, key);
        QFETCH(bool, yes);
        QString caption;
        QString text;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            // Key 0 stands for clicking Yes directly; any other value is sent to the box as a key
            // press.
            if (key == 0)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key(key));
        });
        QCOMPARE(platform::AskConfirmation(QStringLiteral("Datensatz löschen?")), yes);
        QCOMPARE(caption, QStringLiteral("Bestätigen"));
        QCOMPARE(text, QStringLiteral("Datensatz löschen?"));
        // The order of the buttons follows the platform's layout, so both lists are sorted before
        // they are compared.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"&Ja", "&Nein"}));
    }

    // The programs count their parameters as given, Qt's own options too.
    void commandLineIsCountedAsGiven()
    {
        // mid(1) drops the program name. CommandLine still holds -reverse even though QApplication
        // removes it from arguments(), which the next check confirms.
        QCOMPARE(platform::TApplication::CommandLine().mid(1), QStringList({"-reverse", "0511"}));
        QVERIFY(!QCoreApplication::arguments().contains("-reverse"));
    }

    // It starts in the user's own folder, not the working folder, and
    // replaces an existing file without asking.
    void saveDialogStartsAtHomeAndReplacesWithoutAsking()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // HOME is saved so it can be restored before the checks; a failing check would otherwise
        // leave it changed.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        // An existing file means a replace prompt would appear if the dialog asked. confirms
        // starts true, so it ends false only when the dialog was found and had
        // DontConfirmOverwrite set.
        testsupport::WriteFile(home.filePath("Müller.vcf"), "old");
        // The working folder is moved away from HOME, so a dialog opening there would fail the
        // directory check.
        QDir::setCurrent(QDir::tempPath());

        QString directory;
        bool confirms = true;
        QStringList shown;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            directory = dialog->directory().absolutePath();
            confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            // fileTypeCombo and fileNameEdit are object names inside Qt's widget-based file
            // dialog, so lookups by these names succeed only on that dialog.
            if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < types->count(); ++i)
                    shown << types->itemText(i);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString chosen = platform::PromptSaveFile(nullptr, QString::fromUtf8("Müller.vcf"),
                                                        QStringLiteral("Visitenkarte|*.vcf"), QStringLiteral(".vcf"));
        qputenv("HOME", oldHome);
        QCOMPARE(directory, QDir(home.path()).absolutePath());
        QVERIFY(!confirms);
        // The filter is shown by its name only.
        QCOMPARE(shown, QStringList{"Visitenkarte"});
        QCOMPARE(chosen, home.filePath(QString::fromUtf8("Müller.vcf")));
    }

    // A name typed without an extension is given the default one, where the
    // caller names one.
    void openDialogAddsTheDefaultExtension_data()
    {
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("without extension") << ".xls" << "kontakte" << "kontakte.xls";
        QTest::newRow("with extension") << ".xls" << "kontakte.xlsx" << "kontakte.xlsx";
        // The suffix is defaultExt without its dot. For example, .xls gives xls, so kontakte
        // becomes kontakte.xls while kontakte.xlsx stays as typed; an empty default gives no
        // suffix, and tk stays tk.
        QTest::newRow("no default") << "" << "tk" << "tk";
    }
    void openDialogAddsTheDefaultExtension()
    {
        QFETCH(QString, defaultExt);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        // A placeholder value, so a dialog that never appears fails the suffix check instead of
        // matching an empty default.
        QString suffix = QStringLiteral("<no dialog>");
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                return;
            suffix = dialog->defaultSuffix();
            // A full path is typed, so the result lands in the temporary folder without browsing
            // to it.
            name->setText(folder.filePath(typed));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString result = platform::PromptOpenFile(nullptr, QStringLiteral("Excel - Dateien|*.xls"), defaultExt);
        QCOMPARE(suffix, defaultExt.mid(1));
        QCOMPARE(result, folder.filePath(chosen));
    }

    // The filter shows its name only, and still lists every file it names.
    void openDialogShowsTheFilterByItsName()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The filter names two patterns; notiz.txt must stay out of the list.
        for (const char *name : {"alt.xls", "neu.xlsx", "notiz.txt"})
            testsupport::WriteFile(folder.filePath(name), "x");
        QStringList shown{"<no dialog>"};
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *types = dialog ? dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")) : nullptr;
            auto *view = dialog ? dialog->findChild<QListView *>(QStringLiteral("listView")) : nullptr;
            if (!types || !view)
                return;
            shown.clear();
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
            dialog->setDirectory(folder.path());
            // The folder's listing comes from a worker thread.
            const auto rows = [view] { return view->model()->rowCount(view->rootIndex()); };
            // Waits up to ten seconds, handling events meanwhile, for both matching files. If they
            // never arrive, listed stays empty and the final comparison fails.
            const bool filled = QTest::qWaitFor([&] { return rows() >= 2; }, 10000);
            for (int row = 0; filled && row < rows(); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            // Rejecting makes PromptOpenFile return an empty string, which the next call checks.
            dialog->reject();
        });
        QCOMPARE(platform::PromptOpenFile(nullptr, QStringLiteral("Excel - Dateien|*.xls;*.xlsx"), ".xls"), QString());
        QCOMPARE(shown, QStringList{"Excel - Dateien"});
        listed.sort();
        QCOMPARE(listed, (QStringList{"alt.xls", "neu.xlsx"}));
    }
};

int main(int argc, char *argv[])
{
    // Started as a program would be, with an option that Qt takes for itself.
    QByteArray reverse("-reverse");
    QByteArray number("0511");
    // argv-style array with a null end; count is 3 without it. Qt needs argc and argv to stay
    // valid while the application exists, so all of them live in main.
    char *args[] = {argv[0], reverse.data(), number.data(), nullptr};
    int count = 3;
    platform::TApplication app(count, args);
    TestDialogs test;
    // QTest gets only the program name, so it never reads the program's parameters as its own
    // options or test names.
    char *testArgs[] = {argv[0], nullptr};
    Q_UNUSED(argc)
    return QTest::qExec(&test, 1, testArgs);
}
#include "tst_dialogs.moc"
