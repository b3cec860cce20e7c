// Settings files read by a starting program: a registry store of about 50 MB
// and a large ini file. Measures the first read (parse) and the reads that
// follow on the unchanged files, and prints them beside their goals.
#include "platform/inifile/inifile.h"
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// kKeys of 120,000 keys with four string values each is what makes the store large; its real size
// is printed and never checked against a goal.
constexpr int kKeys = 120000;
constexpr int kReads = 50;
// ReadPlace opens this key; WriteStore writes the three values it reads under the same path
// without the leading backslash.
const QString kKey = QStringLiteral("\\Software\\Pravek\\Quorvi");

// Builds the whole store in memory as {"keys": {path: {name: {type, data}}}} and reports its size
// through bytes, which is set even when the write then fails. Returns false if opening, writing or
// committing fails.
bool WriteStore(const QString &path, qint64 *bytes)
{
    QJsonObject keys;
    for (int k = 0; k < kKeys; ++k) {
        QJsonObject values;
        for (int v = 0; v < 4; ++v)
            values.insert(QStringLiteral("Value%1").arg(v),
                          QJsonObject{{"type", "string"}, {"data", QStringLiteral("Text %1 of key %2 ........").arg(v).arg(k)}});
        // k % 97 spreads the keys over 97 vendor names: k = 200 gives Vendor6\Program200.
        keys.insert(QStringLiteral("Software\\Vendor%1\\Program%2").arg(k % 97).arg(k), values);
    }
    keys.insert(QStringLiteral("Software\\Pravek\\Quorvi"),
                QJsonObject{{"Main_Leftposition", QJsonObject{{"type", "integer"}, {"data", 10}}},
                            {"Main_Topposition", QJsonObject{{"type", "integer"}, {"data", 20}}},
                            {"Device", QJsonObject{{"type", "string"}, {"data", "Nebenstelle 22"}}}});
    const QByteArray data = QJsonDocument(QJsonObject{{"keys", keys}}).toJson();
    *bytes = data.size();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The short circuit reaches commit only after a complete write, and a QSaveFile destroyed
    // without commit discards its temporary file, so a failed run leaves no partial store.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

// What the dialer's start reads.
void ReadPlace()
{
    platform::TRegistry registry;
    // A key that cannot be opened ends the run rather than timing reads that found nothing.
    if (!registry.OpenKeyReadOnly(kKey))
        std::abort();
    registry.ReadInteger(QStringLiteral("Main_Leftposition"));
    registry.ReadInteger(QStringLiteral("Main_Topposition"));
    registry.ReadString(QStringLiteral("Device"));
}

void Row(const char *what, double value, const char *unit, const char *goal, bool met)
{
    std::printf("%-52s %10.2f %-3s goal %-22s %s\n", what, value, unit, goal, met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    // Set before the application object is created, so the whole process sees the temporary
    // directory as its configuration folder.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    qint64 bytes = 0;
    if (!WriteStore(platform::TRegistry::StoreFileName(), &bytes))
        return 1;
    QString ini;
    // 2,000 sections of 20 keys each, with CRLF line ends, and the section that is read is placed
    // after all of them.
    for (int s = 0; s < 2000; ++s) {
        ini += QStringLiteral("[Section%1]\r\n").arg(s);
        for (int k = 0; k < 20; ++k)
            ini += QStringLiteral("Key%1=Value %1 of section %2\r\n").arg(k).arg(s);
    }
    ini += QStringLiteral("[Fkey]\r\n1text=Zentrale\r\n");
    const QString iniPath = dir.filePath("big.ini");
    {
        QFile file(iniPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // QFile closes the file at the end of this block, before the wait and before TIniFile
        // opens it.
        file.write(ini.toUtf8());
    }
    // Files a program starts on were written before; a file changed within
    // the last second is checked by content as well.
    QThread::msleep(1100);

    QElapsedTimer timer;
    timer.start();
    ReadPlace();
    const double first = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < kReads; ++i)
        ReadPlace();
    // Average of one further read: total milliseconds divided by the 50 reads.
    const double next = timer.nsecsElapsed() / 1e6 / kReads;

    const platform::TIniFile file(iniPath);
    timer.restart();
    file.ReadString("Fkey", "1text", QString());
    const double iniFirst = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < kReads; ++i)
        file.ReadString("Fkey", "1text", QString());
    const double iniNext = timer.nsecsElapsed() / 1e6 / kReads;

    std::printf("registry store %.1f MB, ini file %.1f MB\n", bytes / 1e6, ini.toUtf8().size() / 1e6);
    Row("registry: first start read (parses the store)", first, "ms", "-", true);
    // Example: a first read of 400 ms meets the goal only if each further read takes at most 8 ms.
    Row("registry: each further start read", next, "ms", "<= 2% of the first", next <= first * 0.02);
    Row("ini: first read", iniFirst, "ms", "-", true);
    // Example: a first read of 20 ms needs each further read at or below 1 ms.
    Row("ini: each further read", iniNext, "ms", "<= 5% of the first", iniNext <= iniFirst * 0.05);
    return 0;
}
