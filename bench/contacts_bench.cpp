// Contact search on a large CRM: 100,000 contacts through the SQLite ODBC
// driver. Measures opening the CRM source, one search keystroke's locate and
// the peak memory, and prints them beside their goals.
#include "contacts/daten.h"
#include "tests/contacts/contactfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Number of contacts written to the CRM file; main exits with code 1 unless the opened source's
// RecordCount equals it.
constexpr int kContacts = 100000;

// Names with umlauts, ß, ë and hyphens, so the case-insensitive partial locates in main also meet
// non-ASCII letters.
const char *const kFirst[] = {"Hans", "Jürgen", "Anna", "Maria", "Peter", "Klaus", "Sabine", "Ute", "Jörg",
                              "Björn", "Ännchen", "Günther", "Lena", "Sven", "Zoë", "Karl-Heinz"};
const char *const kLast[] = {"Müller", "Meier", "Schulz", "Schäfer", "Becker", "Hoffmann", "Koch", "Weiß",
                             "Krüger", "Lang", "Öztürk", "Zander", "Albrecht", "Neumann", "Vogel", "Ißler"};

// The entry is chosen uniformly by bounded(count), so count must not exceed the list's length;
// callers pass std::size of the array.
QString Pick(QRandomGenerator &random, const char *const *list, int count)
{
    return QString::fromUtf8(list[random.bounded(count)]);
}

// Rows are made one at a time, so the peak memory stays the search's own.
bool WriteCrm(const QString &path)
{
    // The fixed seed 4711 makes every run generate the same contacts, so timings compare across
    // runs.
    QRandomGenerator random(4711);
    try {
        // The generator is called with the row index i. A std::exception from writing is printed
        // and turned into false, and main then exits with 1.
        contactfixtures::WriteCrmDatabase(path, kContacts, [&random](int i) {
            contactfixtures::CrmRow row;
            row.firstname = Pick(random, kFirst, std::size(kFirst));
            // One of 16 stems plus a number below 5000 gives up to 80,000 distinct last names;
            // e.g. "Meier" and 4999 give "Meier4999".
            row.lastname = Pick(random, kLast, std::size(kLast)) + QString::number(random.bounded(5000));
            // i % 3000 repeats company names: rows 5 and 3005 both get "Firma 5 GmbH".
            row.firma = QStringLiteral("Firma %1 GmbH").arg(i % 3000);
            row.fullName = row.lastname + QStringLiteral(", ") + row.firstname;
            row.email = QStringLiteral("kontakt%1@example.de").arg(i);
            row.fax = QStringLiteral("0511 %1-9").arg(i);
            row.mobile = QStringLiteral("+49 (171) %1").arg(1000000 + i);
            row.tel1 = QStringLiteral("0511 %1").arg(i);
            // Only rows whose index is divisible by 3 get a second telephone; the others get a
            // null QString.
            row.tel2 = i % 3 ? QString() : QStringLiteral("05 11/%1").arg(i);
            return row;
        });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    return true;
}

// Returns VmHWM, the process's peak resident set in kB from Linux /proc; -1 when the file cannot
// be opened or has no such line.
long PeakMemoryKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sorts a copy, so the caller's order is kept. For even sizes it takes the upper middle; 5 values
// give index 2. Empty gives 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

const char *Verdict(bool ok)
{
    return ok ? "ok" : "ABOVE GOAL";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString crm = dir.filePath("crm.db");
    std::printf("Generating %d CRM contacts ...\n", kContacts);
    if (!WriteCrm(crm))
        return 1;
    QFile ini(dir.filePath("quorvi.ini"));
    ini.open(QIODevice::WriteOnly);
    // Writes the ini and the query file into the same folder that TData is given below, with a
    // trailing slash.
    ini.write(("[Datenbank]\r\nSQL=Driver=SQLite3;Database=" + crm + ";NoCreat=1;StepAPI=1\r\n").toUtf8());
    ini.close();
    QFile query(dir.filePath("crmkontakte.sql"));
    query.open(QIODevice::WriteOnly);
    query.write(contacts::TData::CrmStatement().toUtf8());
    query.close();

    contacts::TData data(dir.path() + "/");
    data.DataModuleCreate();

    // As the contact window's grid does: the source it shows is read whole.
    data.telefonliste.AttachDisplay();
    std::vector<double> opens;
    // Five close-then-open cycles. The first is printed apart because it starts cold; the median
    // of all five meets the 1000 ms goal.
    for (int run = 0; run < 5; ++run) {
        data.CloseContacts();
        QElapsedTimer timer;
        timer.start();
        data.OpenContacts(false);
        // Nanoseconds divided by 1e6 keeps fractions of a millisecond, e.g. 1,234,567 ns becomes
        // 1.234567 ms.
        opens.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (data.telefonliste.RecordCount() != kContacts) {
        std::fprintf(stderr, "expected %d rows, got %d\n", kContacts, data.telefonliste.RecordCount());
        return 1;
    }

    // Typing names letter by letter, as a person searches; some find nothing.
    QStringList typed;
    // Two strings per stem: the whole stem in lower case, and its first three letters in upper
    // case plus "9", e.g. "Müller" gives "müller" and "MÜL9". That makes 32 strings, then 3 more.
    for (const char *name : kLast)
        typed << QString::fromUtf8(name).toLower() << QString::fromUtf8(name).toUpper().left(3) + "9";
    typed << "xyz" << "meier4999, " << "zander1";
    std::vector<double> keystrokes;
    int found = 0;
    for (const QString &name : typed)
        for (int length = 1; length <= name.size(); ++length) {
            QElapsedTimer timer;
            timer.start();
            // Locate's result is added to found, so found counts the prefixes that hit a row.
            found += data.telefonliste.Locate("fullname", name.left(length),
                                              platform::loCaseInsensitive | platform::loPartialKey);
            keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }

    const double openMedian = Median(opens);
    const double openFirst = opens.front();
    const double locateMedian = Median(keystrokes);
    // typed is never empty, so keystrokes holds at least one value and max_element has a range to
    // dereference.
    const double locateMax = *std::max_element(keystrokes.begin(), keystrokes.end());
    const double peakMb = PeakMemoryKb() / 1024.0;
    std::printf("CRM contacts:                 %d\n", kContacts);
    std::printf("open CRM source (first run):  %8.1f ms\n", openFirst);
    std::printf("open CRM source (median of %zu): %6.1f ms   goal < 1000 ms  %s\n", opens.size(), openMedian,
                Verdict(openMedian < 1000));
    std::printf("keystroke locate (median of %zu, %d found): %.3f ms   goal < 10 ms  %s\n", keystrokes.size(),
                found, locateMedian, Verdict(locateMedian < 10));
    std::printf("keystroke locate (slowest, folds the key column once): %.1f ms\n", locateMax);
    std::printf("peak memory (VmHWM):          %8.1f MB   goal < 200 MB  %s\n", peakMb, Verdict(peakMb < 200));
    return 0;
}
