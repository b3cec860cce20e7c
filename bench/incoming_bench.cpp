// An incoming call on a large CRM: 100,000 contacts through the SQLite ODBC
// driver, the caller's number held only by the last contact of the walk.
// Measures the time from "pbxsim offer" (the real command, against a real
// pbxsim) to the caller's name in the dialer window, and the parts of the
// lookup. Goal: median under 300 ms.

#include "contacts/daten.h"
#include "tests/contacts/contactfixtures.h"
#include "tests/dialer/dialerfixture.h"
#include "tests/pbxsim/pbxfixture.h"

#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/data/odbcfetch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <vector>

namespace {

constexpr int kContacts = 100000;
constexpr int kCalls = 15;
const QString kCaller = QStringLiteral("01719999999");
const QString kCallerName = QStringLiteral("Zylla, Zora");

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    target.fullName = kCallerName;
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
    const QString crm = folder + "crm.db";
    QElapsedTimer clock;
    clock.start();
    contactfixtures::WriteCrmDatabase(crm, Contacts());
    contactfixtures::ProgramFolderSetup setup;
    setup.sql = contactfixtures::OdbcConnectionString(crm);
    setup.privateQueryFile = false;
    contactfixtures::WriteProgramFolder(home.path(), setup);
    std::printf("CRM with %d contacts written in %lld ms\n", kContacts, clock.elapsed());

    testsupport::PbxSim pbx;
    if (!pbx.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(pbx.Error()));
        return 1;
    }
    ScopedData data(folder);

    // The two reads of one lookup: the CRM source and the lookup's own query.
    std::vector<double> openSource, openQuery;
    for (int i = 0; i < 5; ++i) {
        clock.restart();
        contacts::Data->OpenContacts(false);
        openSource.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        contacts::Data->telsuche.Open();
        openQuery.push_back(double(clock.nsecsElapsed()) / 1e6);
        contacts::Data->CloseContacts();
    }

    // The floor that the driver sets: one read of the contacts without a dataset.
    std::vector<double> driverRead;
    contacts::Data->crmDB.Open();
    for (int i = 0; i < 5; ++i) {
        clock.restart();
        platform::odbc::FetchBound(
            contacts::Data->crmDB.Database(), contacts::TData::CrmStatement(),
            [](const QStringList &names) {
                std::vector<int> all(std::size_t(names.size()));
                std::iota(all.begin(), all.end(), 0);
                return all;
            },
            [](QStringView, bool) {});
        driverRead.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    contacts::Data->CloseContacts();

    TestDialer *form = nullptr;
    dialer::CreateForm(form, folder, QStringList{});
    const QString expected = QStringLiteral("Anruf von ") + kCallerName;
    std::vector<double> announced;
    // Connected after the window's own handler, so it runs right after the name is set.
    double shownAt = -1;
    QObject::connect(form->InboundCall, &TTAPICall::OnStateOffering, form, [&] {
        if (form->callinfo->text() == expected)
            shownAt = double(clock.nsecsElapsed()) / 1e6;
    });
    for (int i = 0; i < kCalls; ++i) {
        form->callinfo->setText(QString());
        shownAt = -1;
        clock.restart();
        QProcess offer;
        offer.start(bin + "/pbxsim", {"offer", "1", kCaller});
        if (!QTest::qWaitFor([&] { return shownAt >= 0; }, 10000)) {
            std::fprintf(stderr, "call %d not announced: \"%s\"\n", i, qPrintable(form->callinfo->text()));
            return 1;
        }
        announced.push_back(shownAt);
        offer.waitForFinished(5000);
        const QByteArray answer = offer.readAllStandardOutput();
        const int call = answer.mid(answer.indexOf(':') + 1).trimmed().chopped(1).toInt();
        pbx.Control({"state", QString::number(call), "idle"});
        if (!QTest::qWaitFor([&] { return !form->HasCall(1); }, 5000))
            std::fprintf(stderr, "call %d not released\n", i);
    }
    delete form;

    std::printf("driver read of the contacts alone:        median %8.1f ms\n", Median(driverRead));
    std::printf("open the CRM source (%d contacts):    median %8.1f ms\n", kContacts, Median(openSource));
    std::printf("open the lookup's query (same contacts):  median %8.1f ms\n", Median(openQuery));
    const double median = Median(announced);
    std::printf("pbxsim offer to the caller's name shown:  median %8.1f ms, min %.1f, max %.1f   goal < 300 ms  %s\n",
                median, *std::min_element(announced.begin(), announced.end()),
                *std::max_element(announced.begin(), announced.end()), median < 300.0 ? "ok" : "MISSED");
    return 0;
}
