// Mirvola on a large CRM: 100,000 contacts through the SQLite ODBC driver.
// Measures the start of the real program until its window shows the filled
// grid (the rows are read before the window is shown), on a private X display,
// and each search keystroke in the window; prints each figure beside its goal.
//
//   mirvola_bench [RUNS]        (default 5 starts; needs Xvfb and xev for the start)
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
#include <QThread>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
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

// CPU time (user and system) a process has used so far, in ms; -1 when unknown.
double CpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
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

// Start to shown window of the real program, in ms per run; empty when the
// display tools are missing or the program fails. xev on the root window of a
// private display reports the moment the window is mapped.
struct StartRun {
    double wallMs;
    double cpuMs;
};

std::vector<StartRun> MeasureStarts(const QString &program, const QString &connection, const QString &dialogLog, int runs)
{
    std::vector<StartRun> times;
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xev").isEmpty()) {
        std::printf("start: skipped, needs Xvfb and xev (scripts/install-deps)\n");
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
    QProcess xev;
    xev.setProcessEnvironment(env);
    xev.start("xev", {"-root", "-event", "substructure"});
    if (!xev.waitForStarted(10000)) {
        std::printf("start: skipped, xev did not start\n");
        return times;
    }
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("MIRVOLA_CONNECTION", connection);
    env.insert("QUORVI_DIALOG_LOG", dialogLog);
    QThread::msleep(300); // xev selects its events before the first program starts
    for (int run = 0; run <= runs; ++run) { // the first run warms the file cache
        xev.readAllStandardOutput();
        QProcess mirvola;
        mirvola.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        mirvola.start(program, {});
        QByteArray seen;
        while (!seen.contains("MapNotify") && mirvola.state() != QProcess::NotRunning && timer.elapsed() < 30000)
            if (xev.waitForReadyRead(100))
                seen += xev.readAllStandardOutput();
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = CpuMs(mirvola.processId());
        const bool shown = seen.contains("MapNotify");
        mirvola.terminate();
        mirvola.waitForFinished(10000);
        if (!shown) {
            std::printf("start: mirvola's window did not show (exit code %d)\n", mirvola.exitCode());
            times.clear();
            break;
        }
        if (run > 0)
            times.push_back(StartRun{ms, cpu});
    }
    xev.kill();
    xev.waitForFinished(5000);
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

    const std::vector<StartRun> starts = MeasureStarts(QCoreApplication::applicationDirPath() + "/mirvola", connection,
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
    double startMedian = 0;
    if (!starts.empty()) {
        std::vector<double> wall, cpu;
        for (const StartRun &run : starts) {
            wall.push_back(run.wallMs);
            cpu.push_back(run.cpuMs);
        }
        startMedian = Median(wall);
        std::printf("start to window with filled grid (median of %zu): %7.0f ms   goal < %.0f ms   %s\n",
                    starts.size(), startMedian, kStartGoalMs, Verdict(startMedian < kStartGoalMs));
        std::printf("start to window with filled grid (slowest):      %7.0f ms\n",
                    *std::max_element(wall.begin(), wall.end()));
        std::printf("CPU time of the program by then (median):        %7.0f ms   (less affected by other load)\n",
                    Median(cpu));
    }
    std::printf("in process: window created and grid painted:     %7.0f ms\n", createMs);
    const double keyMedian = Median(keystrokes);
    std::printf("search keystroke (median of %zu):               %7.2f ms   goal < %.0f ms   %s\n", keystrokes.size(),
                keyMedian, kKeystrokeGoalMs, Verdict(keyMedian < kKeystrokeGoalMs));
    std::printf("search keystroke (slowest; the first folds the names once): %.1f ms\n",
                *std::max_element(keystrokes.begin(), keystrokes.end()));
    double load = 0;
    if (getloadavg(&load, 1) == 1)
        std::printf("load average while measuring: %.1f on %d processors\n", load, QThread::idealThreadCount());
    return starts.empty() ? 2 : (startMedian < kStartGoalMs && keyMedian < kKeystrokeGoalMs ? 0 : 1);
}
