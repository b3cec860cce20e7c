// The dialer window when its PBX goes away: killed and started again, or
// frozen and let go on.

#include "tests/dialer/dialerfixture.h"
#include "tests/pbxsim/pbxfixture.h"

#include "platform/app/application.h"
#include "tests/support/dialogrecorder.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

using testsupport::DialogRecorder;

class TestPbxLoss : public QObject {
    Q_OBJECT

    testsupport::IsolatedUserDirs m_dirs;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<testsupport::PbxSim> m_pbx;
    std::unique_ptr<DialogRecorder> m_boxes;

    std::unique_ptr<TestDialer> Create()
    {
        return CreateIn<TestDialer>(*m_folder, QStringList{});
    }

    QStringList Journal(const QString &op) const
    {
        QStringList entries;
        for (const QJsonValue &entry : m_pbx->Journal()) {
            if (entry.toObject().value("op").toString() == op)
                entries << entry.toObject().value("args").toObject().value("address").toString();
        }
        return entries;
    }

    QString CallState() const
    {
        const QJsonArray calls = m_pbx->Calls();
        return calls.isEmpty() ? QString() : calls.first().toObject().value("state").toString();
    }

    // The window has its line again: open, the status bar shows its name and
    // no longer that it is gone.
    static bool LineBack(const TestDialer &form)
    {
        return form.TAPILine1->IsOpen() && form.StatusBar1->currentMessage().isEmpty()
               && form.StatusBar1->PanelText(1) == QLatin1String("Nebenstelle 22");
    }

    // A number typed and dialled as the user does it; true when the PBX got the call.
    bool DialByHand(TestDialer &form, const QString &number)
    {
        form.Nummer->setFocus();
        QTest::keyClicks(form.Nummer, number);
        if (!form.dialbutton->isEnabled())
            return false;
        QTest::keyClick(form.Nummer, Qt::Key_Return);
        return QTest::qWaitFor([&] { return Journal("makecall").contains(number); }, 5000);
    }

private slots:
    void init()
    {
        ClearRegistry();
        m_folder = std::make_unique<QTemporaryDir>();
        m_pbx = std::make_unique<testsupport::PbxSim>();
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        m_boxes = std::make_unique<DialogRecorder>();
    }

    void cleanup()
    {
        m_pbx.reset();
        m_boxes.reset();
    }

    void killedPbxTakesTheLineAndGivesItBack()
    {
        auto form = Create();
        QVERIFY(form->TAPILine1->IsOpen());
        QVERIFY(DialByHand(*form, "0511"));
        QTRY_COMPARE_WITH_TIMEOUT(CallState(), QString("connected"), 5000);

        m_pbx->Kill();
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusBar1->currentMessage(), dialer::TLineWindow::LineGoneText(), 10000);
        QVERIFY(!form->TAPILine1->IsOpen());
        QCOMPARE(form->Outboundcall->Handle(), -1); // the call went idle and was released
        QVERIFY(m_boxes->Texts().isEmpty());

        // Back again: the window takes its line by itself, and dialing works.
        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        QTRY_VERIFY_WITH_TIMEOUT(LineBack(*form), 15000);
        // Every device that came back re-initialises once: wait for the last.
        QTRY_COMPARE_WITH_TIMEOUT(Journal("open").size(), 3, 15000);
        QTRY_VERIFY(LineBack(*form));
        QVERIFY(DialByHand(*form, "0815"));
        QVERIFY2(m_boxes->Texts().isEmpty(), qPrintable(m_boxes->Texts().join('|')));
    }

    // Started before the PBX: the start reports it missing, and once it comes
    // the window opens line device 0 by itself, as "Neu initialisieren" would.
    void pbxStartedLaterIsPickedUp()
    {
        m_pbx->Stop();
        auto form = Create();
        QCOMPARE(m_boxes->Texts(), QStringList{"LINEERR_NODRIVER"});
        m_boxes->Clear();
        QVERIFY(!form->TAPILine1->IsOpen());

        QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
        // Every device the PBX announces re-initialises once: wait for the last.
        QTRY_COMPARE_WITH_TIMEOUT(Journal("open").size(), 3, 20000);
        QTRY_VERIFY(form->TAPILine1->IsOpen());
        QCOMPARE(form->TAPILineDevice1->ID(), 0u);
        QCOMPARE(form->StatusBar1->PanelText(1), QString("Nebenstelle 21"));
        QVERIFY(DialByHand(*form, "0815"));
        QVERIFY2(m_boxes->Texts().isEmpty(), qPrintable(m_boxes->Texts().join('|')));
    }

    void frozenPbxIsWaitedOnOnce()
    {
        auto form = Create();
        form->TAPILineService1->SetRequestTimeout(2000);
        QVERIFY(form->TAPILine1->IsOpen());
        QVERIFY(m_pbx->Pause());

        // Seven digits and Enter: the first digit's check of the line waits
        // for the bound, then the line is gone and nothing waits again.
        QElapsedTimer clock;
        clock.start();
        form->Nummer->setFocus();
        QTest::keyClicks(form->Nummer, "0511234");
        QTest::keyClick(form->Nummer, Qt::Key_Return);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 2000 && elapsed < 4000, qPrintable(QString::number(elapsed)));
        QCOMPARE(m_boxes->Texts(), (QStringList{"LINEERR_OPERATIONFAILED", "LINEERR_INVALLINEHANDLE"}));
        QVERIFY(!form->dialbutton->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusBar1->currentMessage(), dialer::TLineWindow::LineGoneText(), 10000);
        m_boxes->Clear();

        QVERIFY(m_pbx->Resume());
        QTRY_VERIFY_WITH_TIMEOUT(LineBack(*form), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Journal("open").size(), 4, 20000); // the start's and one per device
        QTRY_VERIFY(LineBack(*form));
        form->Nummer->setEditText(QString());
        QVERIFY(DialByHand(*form, "0815"));
        QVERIFY2(m_boxes->Texts().isEmpty(), qPrintable(m_boxes->Texts().join('|')));
    }
};

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    QLoggingCategory::setFilterRules("qt.core.qobject.connect=false");
    TestPbxLoss test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pbxloss.moc"
