// The ini reader on any file content: no crash, and a write is read back
// while the rest of the file keeps its meaning.
#include "fuzz/fuzzsupport.h"
#include "platform/inifile/inifile.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The fuzz input becomes the whole content of the ini file; the inner block closes the file
    // before the reader opens it.
    const QString path = fuzz::PrivateFolder() + QStringLiteral("/fuzz.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::Fail("cannot write", path);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    platform::TIniFile ini(path);
    // Values from another section and another key are read before the write, so the second reader
    // below can compare them.
    const QString zeile = ini.ReadString(QStringLiteral("Position"), QStringLiteral("Zeile"), QStringLiteral("-"));
    const int number = ini.ReadInteger(QStringLiteral("Fkey"), QStringLiteral("1nr"), -1);
    // An empty section and key must not crash; the result is not used.
    ini.ReadString(QString(), QString(), QString());

    ini.WriteString(QStringLiteral("Fkey"), QStringLiteral("1text"), QStringLiteral("Zentrale"));
    // The read uses a different letter case from the write, so it checks that section and key
    // names match without regard to case.
    fuzz::Expect(ini.ReadString(QStringLiteral("fkey"), QStringLiteral("1TEXT"), QString()) == QLatin1String("Zentrale"),
                 "written value read back");
    // A second reader, built from the file, checks that the write left the other section and key
    // as they were.
    const platform::TIniFile again(path);
    fuzz::Expect(again.ReadString(QStringLiteral("Position"), QStringLiteral("Zeile"), QStringLiteral("-")) == zeile,
                 "other section unchanged", zeile);
    fuzz::Expect(again.ReadInteger(QStringLiteral("Fkey"), QStringLiteral("1nr"), -1) == number,
                 "other key unchanged");
    return 0;
}
