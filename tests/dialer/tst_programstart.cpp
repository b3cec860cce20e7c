// The start of the dialing programs: the global objects it keeps go in the
// reverse order of their making, each with its reference cleared. What it
// does with termination requests is tested on the real programs (Calvexa's
// and Orlisk's end-to-end tests).

#include "dialer/programstart.h"
#include "platform/app/application.h"

#include <QTest>

namespace {

// Notes its end, and whether the object made before it is still there.
struct Tracked {
    Tracked(QStringList *log, QString name, Tracked **before)
        : m_log(log), m_name(std::move(name)), m_before(before)
    {
    }
    ~Tracked() { *m_log << m_name + (m_before && *m_before ? " before its elder" : ""); }

    QStringList *m_log;
    QString m_name;
    Tracked **m_before;
};

Tracked *g_data = nullptr;
Tracked *g_form = nullptr;
Tracked *g_taken = nullptr;

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

private slots:
    void keptObjectsGoInTheReverseOrder()
    {
        QStringList gone;
        {
            dialer::TProgramStart start(*platform::Application(), QStringLiteral("Titel"));
            start.Make(g_data, &gone, QStringLiteral("data"), nullptr);
            start.Make(g_form, &gone, QStringLiteral("form"), &g_data);
            g_taken = new Tracked(&gone, QStringLiteral("taken"), &g_form);
            QCOMPARE(start.Keep(g_taken), g_taken);
            QVERIFY(gone.isEmpty());
            // Nothing to show: the program ends without its loop.
            QCOMPARE(start.Run(), 0);
            QCOMPARE(platform::ApplicationTitle(), QStringLiteral("Titel"));
        }
        QCOMPARE(gone, (QStringList{"taken before its elder", "form before its elder", "data"}));
        QVERIFY(!g_data && !g_form && !g_taken);
    }
};

int main(int argc, char **argv)
{
    platform::TApplication app(argc, argv);
    TestProgramStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programstart.moc"
