// Mirvola on a large CRM: 100,000 contacts through the SQLite ODBC driver.
// Measures the start of the real program until its window shows the filled
// grid (the rows are read before the window is shown), on a private X display,
// and each search keystroke in the window; prints each figure beside its goal.
//
//   mirvola_bench [RUNS]        (default 5 starts; needs Xvfb and xdotool for the start)
#include "crmlist/crmmain.h"
#include "platform/app/application.h"
#include "tests/contacts/contactfixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kContacts = 100000;
constexpr double kStartGoalMs = 1500;
constexpr double kKeystrokeGoalMs = 10;

const char *const kFirst[] = {"Hans", "Jürgen", "Anna", "Maria", "Peter", "Klaus", "Sabine", "Ute", "Jörg",
                              "Björn", "Ännchen", "Günther", "Lena", "Sven", "Zoë", "Karl-Heinz"};
const char *const kLast[] = {"Müller", "Meier", "Schulz", "Schäfer", "Becker", "Hoffmann", "Koch", "Weiß",
                             "Krüger", "Lang", "Öztürk", "Zander", "Albrecht", "Neumann", "Vogel", "Ißler"};

QList<contactfixtures::CrmRow> Contacts()
{
    QRandomGenerator random(4711);
    QList<contactfixtures::CrmRow> rows;
    rows.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        contactfixtures::CrmRow row;
        row.firstname = QString::fromUtf8(kFirst[random.bounded(int(std::size(kFirst)))]);
        row.lastname = QString::fromUtf8(kLast[random.bounded(int(std::size(kLast)))]) + QString::number(random.bounded(5000));
        row.fullName = row.lastname + QStringLiteral(", ") + row.firstname;
        row.firma = QStringLiteral("Firma %1 GmbH").arg(i % 3000);
        row.email = QStringLiteral("kontakt%1@example.de").arg(i);
        row.fax = QStringLiteral("0511 %1-9").arg(i);
        row.mobile = QStringLiteral("+49 (171) %1").arg(1000000 + i);
        row.tel1 = QStringLiteral("0511 %1").arg(i);
        row.tel2 = i % 3 ? QString() : QStringLiteral("05 11/%1").arg(i);
        rows << row;
    }
    return rows;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

const char *Verdict(bool ok)
{
    return ok ? "ok" : "ABOVE GOAL";
}

bool WindowShown(const QString &display)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    search.setProcessEnvironment(env);
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Form1$"});
    search.waitForFinished(5000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// Start to shown window of the real program, in ms per run; empty when the
// display tools are missing or the program fails.
std::vector<double> MeasureStarts(const QString &program, const QString &connection, const QString &dialogLog, int runs)
{
    std::vector<double> times;
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        std::printf("start: skipped, needs Xvfb and xdotool (scripts/install-deps)\n");
        return times;
    }
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb.waitForReadyRead(10000)) {
        std::printf("start: skipped, Xvfb did not start\n");
        return times;
    }
    const QString display = ":" + QString::fromLatin1(xvfb.readAllStandardOutput().trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("MIRVOLA_CONNECTION", connection);
    env.insert("QUORVI_DIALOG_LOG", dialogLog);
    for (int run = 0; run <= runs; ++run) { // the first run warms the file cache
        QProcess mirvola;
        mirvola.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        mirvola.start(program, {});
        bool shown = false;
        while (!shown && mirvola.state() != QProcess::NotRunning && timer.elapsed() < 30000)
            shown = WindowShown(display);
        const double ms = timer.nsecsElapsed() / 1e6;
        mirvola.terminate();
        mirvola.waitForFinished(10000);
        if (!shown) {
            std::printf("start: mirvola's window did not show (exit code %d)\n", mirvola.exitCode());
            times.clear();
            break;
        }
        if (run > 0)
            times.push_back(ms);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    const QString crm = dir.filePath("crm.db");
    std::printf("Generating %d CRM contacts ...\n", kContacts);
    std::fflush(stdout);
    contactfixtures::WriteCrmDatabase(crm, Contacts());
    const QString connection = contactfixtures::OdbcConnectionString(crm);

    const std::vector<double> starts = MeasureStarts(QCoreApplication::applicationDirPath() + "/mirvola", connection,
                                                     dir.filePath("dialogs.jsonl"), runs);

    // In the window itself: creation (connect, read every row) to the painted grid.
    QElapsedTimer created;
    created.start();
    mirvola::TForm1 window(connection);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QCoreApplication::processEvents();
    const double createMs = created.nsecsElapsed() / 1e6;
    if (window.DBGrid1->model()->rowCount() != kContacts) {
        std::fprintf(stderr, "expected %d rows, got %d\n", kContacts, window.DBGrid1->model()->rowCount());
        return 1;
    }

    // Names typed letter by letter, as a person searches; some find nothing.
    QStringList typed;
    for (const char *name : kLast)
        typed << QString::fromUtf8(name).toLower() + "12, " << QString::fromUtf8(name).toUpper().left(3) + "x";
    typed << "zander4999, zoë" << "qu";
    std::vector<double> keystrokes;
    for (const QString &name : typed) {
        window.suche->clear();
        for (const QChar c : name) {
            QElapsedTimer timer;
            timer.start();
            QTest::sendKeyEvent(QTest::Click, window.suche, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QCoreApplication::processEvents(); // the grid scrolls and repaints
            keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    std::printf("CRM contacts:                                  %d\n", kContacts);
    if (!starts.empty()) {
        const double median = Median(starts);
        std::printf("start to window with filled grid (median of %zu): %7.0f ms   goal < %.0f ms   %s\n",
                    starts.size(), median, kStartGoalMs, Verdict(median < kStartGoalMs));
        std::printf("start to window with filled grid (slowest):      %7.0f ms\n",
                    *std::max_element(starts.begin(), starts.end()));
    }
    std::printf("in process: window created and grid painted:     %7.0f ms\n", createMs);
    const double keyMedian = Median(keystrokes);
    std::printf("search keystroke (median of %zu):               %7.2f ms   goal < %.0f ms   %s\n", keystrokes.size(),
                keyMedian, kKeystrokeGoalMs, Verdict(keyMedian < kKeystrokeGoalMs));
    std::printf("search keystroke (slowest; the first folds the names once): %.1f ms\n",
                *std::max_element(keystrokes.begin(), keystrokes.end()));
    return starts.empty() ? 2 : (Median(starts) < kStartGoalMs && keyMedian < kKeystrokeGoalMs ? 0 : 1);
}
