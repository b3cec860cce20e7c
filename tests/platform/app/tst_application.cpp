/*
 * Tests the application object and the dialog functions it offers: errors thrown in handlers
 * wrapped by Guarded, errors that reach the event loop, the captions of the boxes, the seam driven
 * by environment variables that logs boxes and answers save prompts, the German texts on Qt's own
 * buttons, and Terminate. The in-process tests collect the boxes shown through
 * testsupport::DialogRecorder. The title set with SetTitle is shared application state, so every
 * test that checks a caption sets it first. main creates the TApplication before QTest::qExec runs
 * the slots, because they all reach it through Application().
 */
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/core/exception.h"
#include "tests/support/dialogrecorder.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace platform;

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void errorInAHandlerShowsTheErrorBoxWithTheTitle()
    {
        testsupport::DialogRecorder boxes;
        Application()->SetTitle(QString::fromUtf8("Quorvi Wähler"));
        QPushButton button;
        // A checkable button passes its new toggled state to clicked, so the first click delivers
        // true and the second false; that is how the list compared below tells the two runs apart.
        button.setCheckable(true);
        QList<bool> seen;
        QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&](bool checked) {
            seen << checked;
            throw Exception("LINEERR_INVALADDRESS");
        }));
        button.click();
        // The error ends the handler, not its connection: the next click runs it again.
        button.click();
        QCOMPARE(seen, (QList<bool>{true, false}));
        // One box is expected for each throw, so two clicks give two boxes.
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].kind, DialogKind::Error);
        QCOMPARE(boxes.boxes[0].caption, QString::fromUtf8("Quorvi Wähler"));
        QCOMPARE(boxes.boxes[0].text, QString("LINEERR_INVALADDRESS"));
    }

    void errorThatReachesTheEventLoopShowsTheErrorBox()
    {
        testsupport::DialogRecorder boxes;
        Application()->SetTitle(QString());
        // The throw comes from a plain timer slot with no Guarded wrapper, so it reaches the event
        // loop; QTRY_COMPARE keeps the loop running until the box arrives or its timeout ends.
        QTimer::singleShot(0, [] { throw std::runtime_error("Ungültige Eingabe"); });
        QTRY_COMPARE(boxes.boxes.size(), 1);
        // Without a title the program's name captions the box.
        QCOMPARE(boxes.boxes[0].caption, QString("tst_application"));
        QCOMPARE(boxes.boxes[0].text, QString::fromUtf8("Ungültige Eingabe"));
    }

    void boxesHaveTheirCaptions()
    {
        testsupport::DialogRecorder boxes;
        Application()->SetTitle("Titel");
        ShowMessage("Keine Aktive Verbindung gefunden");
        // ShowMessage takes the application title as its caption, while ShowInformation is
        // expected to use the fixed caption Information whatever the title is.
        ShowInformation("Version");
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].kind, DialogKind::Message);
        QCOMPARE(boxes.boxes[0].caption, QString("Titel"));
        QCOMPARE(boxes.boxes[1].kind, DialogKind::Information);
        QCOMPARE(boxes.boxes[1].caption, QString("Information"));
    }

    void outOfProcessSeamLogsAndAnswers()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("boxes.jsonl");
        // With the log variable set, each box is appended to the file as one JSON line, and a save
        // prompt is answered with the save directory joined to the suggested name, as the
        // comparison of chosen below shows.
        qputenv("QUORVI_DIALOG_LOG", log.toUtf8());
        qputenv("QUORVI_DIALOG_SAVE_DIR", dir.path().toUtf8());
        Application()->SetTitle("T");
        ShowErrorBox("kaputt");
        const QString chosen = PromptSaveFile(nullptr, "Müller.vcf", "Visitenkarte|*.vcf", ".vcf");
        // The variables are cleared before any check, because a failing QCOMPARE returns at once
        // and would otherwise leave the seam on for later tests.
        qunsetenv("QUORVI_DIALOG_LOG");
        qunsetenv("QUORVI_DIALOG_SAVE_DIR");
        QCOMPARE(chosen, dir.filePath("Müller.vcf"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // trimmed drops the final newline so the split gives one entry per record: the error box,
        // then the save prompt.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(first.value("kind").toString(), QString("error"));
        QCOMPARE(first.value("caption").toString(), QString("T"));
        QCOMPARE(first.value("text").toString(), QString("kaputt"));
    }

    void qtsOwnDialogsSpeakGerman()
    {
        QMessageBox box(QMessageBox::Question, "T", "Datei ersetzen?",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("&Ja"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QString("&Nein"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Abbrechen"));

        QFileDialog dialog(nullptr, QString(), QString(), "Visitenkarte (*.vcf)");
        // Only the widget-based dialog has a QDialogButtonBox child for findChild to find; a
        // native dialog has none.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QString("S&peichern"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString("Abbrechen"));
    }

    void terminateTakesEffectWhenTheLoopRuns()
    {
        // Terminate only records the request at once; exec must then return 0 as soon as the loop
        // runs. The guard exits with 3 after five seconds, so a request that goes unheeded fails
        // the check instead of hanging.
        Application()->Terminate();
        QVERIFY(Application()->Terminated());
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(5000);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
