// An incoming call on a large CRM: 100,000 contacts through the SQLite ODBC
// driver. Measures, against a real pbxsim and its "offer" command, the time
// to the caller's name in the dialer window, with the caller's number held
// by the last contact of the walk and by one among the first hundred; and
// what the contact window pays for the same view: opening the CRM source and
// the first search keystroke. Each figure stands beside the driver's own read
// of the same view, measured in the same run, as a ratio, and beside its goal.

#include "contacts/daten.h"
#include "tests/contacts/contactfixtures.h"
#include "tests/dialer/dialerfixture.h"
#include "tests/pbxsim/pbxfixture.h"

#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/data/datasetmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace {

constexpr int kContacts = 100000;
constexpr int kCalls = 15;
constexpr int kOpens = 7;
// Last in the view's order, the number only as mobile.
const QString kLastCaller = QStringLiteral("01719999999");
const QString kLastName = QStringLiteral("Zylla, Zora");
// The 50th contact in the view's order, by its telephone1 "0511 49-0".
const QString kEarlyCaller = QStringLiteral("0511490");
const QString kEarlyName = QStringLiteral("Name000049, Vorname");

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// One read of the view by the driver alone, on the source's own connection:
// every column bound at the width the driver describes, 256 rows a fetch,
// nothing kept. Also gives the time to its first rows, which the database
// needs to sort the view.
double DriverRead(const QSqlDatabase &db, double *firstRows = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    const SQLHDBC dbc = *static_cast<const SQLHDBC *>(db.driver()->handle().constData());
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    constexpr SQLULEN kRows = 256;
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    const QString statement = contacts::TData::CrmStatement();
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(statement.utf16())),
                                      SQL_NTS))) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return -1;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    std::vector<std::vector<SQLWCHAR>> buffers(columns);
    std::vector<std::vector<SQLLEN>> indicators(columns, std::vector<SQLLEN>(kRows));
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt, SQLUSMALLINT(c + 1), name, 256, &nameLength, &type, &size, &digits, &nullable);
        const SQLULEN width = size + 1;
        buffers[c].resize(width * kRows);
        SQLBindCol(stmt, SQLUSMALLINT(c + 1), SQL_C_WCHAR, buffers[c].data(), SQLLEN(width * sizeof(SQLWCHAR)),
                   indicators[c].data());
    }
    bool first = true;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        if (first && firstRows)
            *firstRows = Ms(clock);
        first = false;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return Ms(clock);
}

struct Figure {
    const char *what;
    std::vector<double> ms;
    double goalRatio; // 0: none
    double goalMs;    // 0: none
    // The driver's reads of the view taken right before each measurement, so
    // that the ratio holds when the machine's speed changes during the run.
    std::vector<double> reference;
};

void Print(const Figure &figure, double driver)
{
    const double median = Median(figure.ms);
    const double ratio = median / (figure.reference.empty() ? driver : Median(figure.reference));
    std::printf("%-58s median %8.1f ms  %5.2f x driver read  (min %.1f, max %.1f)", figure.what, median, ratio,
                *std::min_element(figure.ms.begin(), figure.ms.end()),
                *std::max_element(figure.ms.begin(), figure.ms.end()));
    if (figure.goalRatio > 0)
        std::printf("   goal <= %.1f x  %s", figure.goalRatio, ratio <= figure.goalRatio ? "ok" : "MISSED");
    if (figure.goalMs > 0)
        std::printf("   goal < %.0f ms  %s", figure.goalMs, median < figure.goalMs ? "ok" : "MISSED");
    std::printf("\n");
}

QList<contactfixtures::CrmRow> Contacts()
{
    QList<contactfixtures::CrmRow> rows;
    rows.reserve(kContacts);
    for (int i = 0; i < kContacts - 1; ++i) {
        contactfixtures::CrmRow row;
        row.lastname = QStringLiteral("Name%1").arg(i, 6, 10, QLatin1Char('0'));
        row.firstname = QStringLiteral("Vorname");
        row.fullName = row.lastname + QStringLiteral(", ") + row.firstname;
        row.firma = QStringLiteral("Firma %1 GmbH").arg(i % 3000);
        row.email = QStringLiteral("kontakt%1@example.de").arg(i);
        row.tel1 = QStringLiteral("0511 %1-0").arg(i);
        row.tel2 = i % 2 ? QString() : QStringLiteral("05 11/%1").arg(i);
        row.tel3 = i % 5 ? QString() : QStringLiteral("0511 %1-99").arg(i);
        row.mobile = QStringLiteral("+49 (171) %1").arg(1000000 + i);
        rows << row;
    }
    // Last in the order by last name, first name; the number only as mobile.
    contactfixtures::CrmRow target;
    target.lastname = QStringLiteral("Zylla");
    target.firstname = QStringLiteral("Zora");
    target.fullName = kLastName;
    target.tel1 = QStringLiteral("0511 1");
    target.mobile = QStringLiteral("+49 (171) 999 99 99");
    rows.prepend(target);
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::TApplication app(argc, argv);
    // Boxes would block the measurement; report them instead.
    platform::SetDialogHandler([](const platform::DialogRequest &request) {
        std::fprintf(stderr, "box: %s\n", qPrintable(request.text));
        return platform::DialogAnswer{};
    });
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    const QString bin = qEnvironmentVariable("QUORVI_BIN_DIR", QCoreApplication::applicationDirPath());
    qputenv("QUORVI_BIN_DIR", bin.toUtf8());

    const QString folder = home.path() + "/";
    const QString crmFile = folder + "crm.db";
    QElapsedTimer clock;
    clock.start();
    contactfixtures::WriteCrmDatabase(crmFile, Contacts());
    // QUORVI_BENCH_NAME_INDEX=1: a CRM that keeps the view's order in an index,
    // so that its first rows come without a sort.
    if (qEnvironmentVariableIntValue("QUORVI_BENCH_NAME_INDEX") == 1)
        contactfixtures::Execute(crmFile, "create index FilteredContactName on FilteredContact (lastname, firstname)");
    contactfixtures::ProgramFolderSetup setup;
    setup.sql = contactfixtures::OdbcConnectionString(crmFile);
    setup.privateQueryFile = false;
    contactfixtures::WriteProgramFolder(home.path(), setup);
    std::printf("CRM with %d contacts written in %lld ms\n", kContacts, clock.elapsed());

    testsupport::PbxSim pbx;
    if (!pbx.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(pbx.Error()));
        return 1;
    }
    ScopedData data(folder);
    contacts::TData &crm = *contacts::Data;

    // Reads of the view are slower for the first second or so of a run; the
    // measuring starts once three reads in a row agree within 5 %.
    {
        crm.crmDB.Open();
        std::vector<double> warmUp;
        while (warmUp.size() < 20) {
            warmUp.push_back(DriverRead(crm.crmDB.Database()));
            if (warmUp.size() >= 3) {
                const auto last = warmUp.end() - 3;
                const auto [low, high] = std::minmax_element(last, warmUp.end());
                if (*high <= *low * 1.05)
                    break;
            }
        }
        crm.CloseContacts();
        std::printf("warm-up: %zu reads of the view, the last %.1f ms\n", warmUp.size(), warmUp.back());
    }

    // The reference: one read of the view by the driver, taken before each
    // measurement that is compared with it.
    std::vector<double> driverRead;
    Figure driverFirst{"driver's first rows of the view (the sort)", {}, 0, 0, {}};
    const auto referenceRead = [&] {
        crm.crmDB.Open();
        double first = 0;
        driverRead.push_back(DriverRead(crm.crmDB.Database(), &first));
        driverFirst.ms.push_back(first);
        crm.CloseContacts();
        return driverRead.back();
    };

    // What the lookup opens: the CRM source, which nobody reads then, and its own query.
    Figure openUnread{"open the CRM source, nothing read (the lookup's)", {}, 0, 0, {}};
    Figure openLookupQuery{"open the lookup's query telsuche, nothing read", {}, 0, 0, {}};
    for (int i = 0; i < kOpens; ++i) {
        QElapsedTimer clock;
        clock.start();
        crm.OpenContacts(false);
        openUnread.ms.push_back(Ms(clock));
        clock.restart();
        crm.telsuche.Open();
        openLookupQuery.ms.push_back(Ms(clock));
        crm.CloseContacts();
    }

    // What the contact window pays: its grid reads the source whole, then the
    // first letter typed searches a folded name column that does not exist yet.
    // "z" finds the last contact: the whole column is searched.
    Figure openForWindow{"open the CRM source for the contact window (grid)", {}, 1.3, 0, {}};
    Figure firstKeystroke{"first search keystroke \"z\" in a fresh window", {}, 0, 20, {}};
    {
        platform::TDataSetModel grid;
        grid.SetDataSource(&crm.CRMSource);
        for (int i = 0; i < kOpens; ++i) {
            openForWindow.reference.push_back(referenceRead());
            QElapsedTimer clock;
            clock.start();
            crm.OpenContacts(false);
            openForWindow.ms.push_back(Ms(clock));
            if (grid.rowCount() != kContacts) {
                std::fprintf(stderr, "grid shows %d contacts\n", grid.rowCount());
                return 1;
            }
            clock.restart();
            crm.telefonliste.Locate("fullname", "z", platform::loCaseInsensitive | platform::loPartialKey);
            firstKeystroke.ms.push_back(Ms(clock));
            if (crm.telefonlistefullName.AsString() != kLastName) {
                std::fprintf(stderr, "search found \"%s\"\n", qPrintable(crm.telefonlistefullName.AsString()));
                return 1;
            }
            crm.CloseContacts();
        }
    }

    TestDialer *form = nullptr;
    dialer::CreateForm(form, folder, QStringList{});
    QString expected;
    // The call is awaited in an event loop, as the program runs: QTest's waits
    // sleep 10 ms between their rounds, which would add up to 10 ms to each
    // step of the call's way from pbxsim to the window.
    QEventLoop waiting;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.setInterval(10000);
    QObject::connect(&giveUp, &QTimer::timeout, &waiting, &QEventLoop::quit);
    // Connected after the window's own handler, so it runs right after the name is set.
    double shownAt = -1;
    QObject::connect(form->InboundCall, &TTAPICall::OnStateOffering, form, [&] {
        if (form->callinfo->text() == expected) {
            shownAt = Ms(clock);
            waiting.quit();
        }
    });
    const auto calls = [&](const QString &caller, const QString &name, Figure &figure) {
        expected = QStringLiteral("Anruf von ") + name;
        for (int i = 0; i < kCalls; ++i) {
            figure.reference.push_back(referenceRead());
            form->callinfo->setText(QString());
            shownAt = -1;
            clock.restart();
            QProcess offer;
            offer.start(bin + "/pbxsim", {"offer", "1", caller});
            giveUp.start();
            waiting.exec();
            giveUp.stop();
            if (shownAt < 0) {
                std::fprintf(stderr, "call %d not announced: \"%s\"\n", i, qPrintable(form->callinfo->text()));
                return false;
            }
            figure.ms.push_back(shownAt);
            offer.waitForFinished(5000);
            const QByteArray answer = offer.readAllStandardOutput();
            const int call = answer.mid(answer.indexOf(':') + 1).trimmed().chopped(1).toInt();
            pbx.Control({"state", QString::number(call), "idle"});
            if (!QTest::qWaitFor([&] { return !form->HasCall(1); }, 5000))
                std::fprintf(stderr, "call %d not released\n", i);
        }
        return true;
    };
    Figure lastShown{"pbxsim offer to the name shown, match at the end", {}, 1.3, 0, {}};
    Figure earlyShown{"pbxsim offer to the name shown, match in the first 100", {}, 0, 50, {}};
    Figure noLookup{"pbxsim offer to the number shown, CRM not searched", {}, 0, 0, {}};
    if (!calls(kLastCaller, kLastName, lastShown) || !calls(kEarlyCaller, kEarlyName, earlyShown))
        return 1;
    // The floor that the call's own way sets.
    crm.CrmUnavailable = true;
    if (!calls(kEarlyCaller, kEarlyCaller, noLookup))
        return 1;
    crm.CrmUnavailable = false;
    delete form;

    const double driver = Median(driverRead);
    std::printf("\n%d CRM contacts, medians; the reference read %zu times, min %.1f, max %.1f\n", kContacts,
                driverRead.size(), *std::min_element(driverRead.begin(), driverRead.end()),
                *std::max_element(driverRead.begin(), driverRead.end()));
    std::printf("%-58s median %8.1f ms  %5.2f x driver read\n", "driver's own read of the view (reference)", driver, 1.0);
    for (const Figure *figure : {&lastShown, &earlyShown, &openForWindow, &firstKeystroke, &openUnread,
                                 &openLookupQuery, &driverFirst, &noLookup})
        Print(*figure, driver);
    // Nothing of the lookup is in this bound: the command's way to the window
    // and the database's sort of the view before it gives its first row.
    std::printf("%-58s median %8.1f ms  (call's own way + the sort)\n",
                "lowest a match in the first 100 can be shown on this view",
                Median(noLookup.ms) + Median(driverFirst.ms));
    return 0;
}
