// Pendrel: a folder of 10,000 contacts into a table of 10,000 records (half of
// them replaced), then the speed-dial list from the table. Each goal: under 3 s.
// And one card with a 1 MB photo, read and written back: under 1 s.

#include "contactexport/folkontakte.h"
#include "platform/app/application.h"
#include "platform/mailclient/vcardcard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Number of cards written and records inserted. Main exits with 0 only if the import leaves
// kContacts + kContacts / 2 = 15,000 records.
constexpr int kContacts = 10000;

// Cycles 32 stems and appends i / 32, e.g. i = 33 gives "Schmidt1". Each i gets its own name,
// since the pair (i % 32, i / 32) identifies i.
QString Last(int i)
{
    static const char *const stems[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
                                        "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf",
                                        "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann",
                                        "Hartmann", "Lange", "Schmitt", "Werner", "Schmitz", "Krause", "Meier", "Ährens", "Öztürk"};
    return QString::fromUtf8(stems[i % 32]) + QString::number(i / 32);
}

// Creates, under bin, pendrel.ini naming the folder kontakte, one vcf per contact in
// kontakte/Kontakte, and the table in daten/adressbuch.db. Returns false at the first file or SQL
// failure.
bool Prepare(const QString &bin)
{
    QDir().mkpath(bin + "/daten");
    QDir().mkpath(bin + "/kontakte/Kontakte");
    QFile ini(bin + "/pendrel.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Daten]\r\nkontakte=kontakte\r\n");
    ini.close();
    for (int i = 0; i < kContacts; ++i) {
        // Even contacts meet a record of the same name, odd ones are new.
        const QString last = i % 2 == 0 ? Last(i) : Last(i) + "x";
        // File names are five digits with leading zeros, e.g. "00042.vcf".
        QFile card(bin + QStringLiteral("/kontakte/Kontakte/%1.vcf").arg(i, 5, 10, QLatin1Char('0')));
        if (!card.open(QIODevice::WriteOnly))
            return false;
        card.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;Vorname%2;;;\r\nFN:Vorname%2 %1\r\n"
                                  "TEL;TYPE=WORK,VOICE:+49 (511) %2-0\r\nTEL;TYPE=CELL:0171 %2\r\n"
                                  "EMAIL;TYPE=INTERNET:v%2@example.org\r\nEND:VCARD\r\n")
                       .arg(last)
                       .arg(i)
                       .toUtf8());
    }
    bool ok = true;
    {
        // The named connection "bench" is used only inside this block. q and db are destroyed
        // before removeDatabase, which Qt requires for a connection no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(bin + "/daten/adressbuch.db");
        ok = db.open();
        QSqlQuery q(db);
        ok = ok
             && q.exec("create table Telefonliste (ID integer primary key autoincrement, Firstname varchar(255), "
                       "Lastname varchar(255), BusinessTelephoneNumber varchar(255), MobileTelephoneNumber "
                       "varchar(255), HomeTelephoneNumber varchar(255), Business2TelephoneNumber varchar(255), "
                       "Home2TelephoneNumber varchar(255), Firma varchar(50), emailaddress1 varchar(70))");
        // A single transaction for all inserts, so SQLite commits once instead of once per row.
        ok = ok && db.transaction();
        ok = ok && q.prepare("insert into Telefonliste (Firstname, Lastname, BusinessTelephoneNumber, "
                             "HomeTelephoneNumber) values (?, ?, ?, ?)");
        // Testing ok in the condition stops at the first failed insert and leaves ok false.
        for (int i = 0; ok && i < kContacts; ++i) {
            // Records 0, 2, 4, ... carry the names of the even contacts.
            q.bindValue(0, QStringLiteral("Vorname%1").arg(i % 2 == 0 ? i : i + 100000));
            q.bindValue(1, Last(i));
            q.bindValue(2, QStringLiteral("0511 %1").arg(i));
            q.bindValue(3, QStringLiteral("0511 9%1").arg(i));
            ok = q.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase("bench");
    return ok;
}

void Report(const char *what, double seconds, double goal)
{
    std::printf("%-58s %7.2f s   goal < %.0f s   %s\n", what, seconds, goal, seconds < goal ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char *argv[])
{
    // Uses the offscreen platform unless the caller chose one, so the window can be shown without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::TApplication app(argc, argv);
    QTemporaryDir dir;
    const QString bin = dir.filePath("bin");
    if (!Prepare(bin)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    pendrel::TFOLkontakte window(bin);
    // The picker returns the "Kontakte" folder directly, so no dialog interrupts the timing.
    window.Outlook.SetFolderPicker(
        [&window](const platform::TOpFolder &) { return window.Outlook.FindContactsFolder("Kontakte"); });
    window.show();
    // Timing starts only once the table is open with all seeded records.
    if (!window.Telefonliste.Active() || window.Telefonliste.RecordCount() != kContacts) {
        std::fprintf(stderr, "table not open\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    window.olconnectClick();
    // Nanoseconds divided by 1e9 give seconds, the unit Report compares against the 3 s goals.
    const double open = timer.nsecsElapsed() / 1e9;

    timer.restart();
    window.olexportClick();
    const double import = timer.nsecsElapsed() / 1e9;
    const int records = window.Telefonliste.RecordCount();

    timer.restart();
    window.bt_dbexportClick();
    const double list = timer.nsecsElapsed() / 1e9;
    const int rows = window.gitter->rowCount();

    std::printf("%d contacts, table of %d records; after the import %d records, %s\n", kContacts, kContacts, records,
                qPrintable(window.StatusText(1)));
    Report("open the folder of 10,000 contacts", open, 3);
    Report("import 10,000 contacts into 10,000 records (5,000 replaced)", import, 3);
    Report("speed-dial list from 15,000 records", list, 3);

    // Folded at 75 characters as writers do; the number comes after the photo.
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Foto;Eva;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    // Each round adds 74 characters, CRLF and a leading space (77 bytes) until the card reaches 1
    // MiB. The space marks a folded continuation line.
    while (card.size() < 1024 * 1024)
        card += QByteArray(74, 'Q') + "\r\n ";
    card += "Q==\r\nTEL;TYPE=CELL:0171 1\r\nEND:VCARD\r\n";
    platform::TContactFields fields;
    QString reason;
    timer.restart();
    const bool read = platform::ReadContactCard(card, fields, reason);
    const double readCard = timer.nsecsElapsed() / 1e9;
    fields.MobileTelephoneNumber = QStringLiteral("0171 2");
    QByteArray written;
    timer.restart();
    // "0171 1" and "0171 2" have the same length, so the card written back must have exactly the
    // original size, which is checked below.
    const bool wrote = platform::UpdateContactCard(card, fields, written, reason);
    const double writeCard = timer.nsecsElapsed() / 1e9;
    Report("read a card with a 1 MB photo", readCard, 1);
    Report("write it back with another mobile number", writeCard, 1);
    if (!read || !wrote || written.size() != card.size()) {
        std::fprintf(stderr, "card not read or written back: %s\n", qPrintable(reason));
        return 1;
    }
    std::printf("speed-dial grid: %d rows\n", rows);
    return records == kContacts + kContacts / 2 ? 0 : 1;
}
