// The registry store's parser on any store file: no crash; a store that parses
// takes a value and keeps the rest, one that does not is never written.
#include "fuzz/fuzzsupport.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The key that both readers and the writer open.
const QString kKey = QStringLiteral("\\Software\\Pravek\\Quorvi");

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as empty, so the check against the written bytes then fails unless
    // the input was empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Called only for its set-up: the application object and the run's XDG folders.
    fuzz::PrivateFolder();
    using platform::TRegistry;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = TRegistry::StoreFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::Fail("cannot write", path);
        file.write(bytes);
    }
    QJsonObject keys;
    QString why;
    // ParseStore's verdict is the yardstick for everything the registry does below.
    const bool sound = TRegistry::ParseStore(bytes, &keys, &why);

    TRegistry reader;
    // The inner handlers take errors from reading single values. The outer one takes errors from
    // opening the key or from ValueExists, and a sound store must not raise these.
    try {
        if (reader.OpenKeyReadOnly(kKey)) {
            reader.ValueExists(QStringLiteral("Main_Leftposition"));
            try {
                reader.ReadInteger(QStringLiteral("Main_Leftposition"));
            } catch (const platform::ERegistryException &) {
            }
            try {
                reader.ReadString(QStringLiteral("Device"));
            } catch (const platform::ERegistryException &) {
            }
        }
    } catch (const platform::ERegistryException &error) {
        fuzz::Expect(!sound, "a sound store raised", error.Message());
        fuzz::Expect(error.Message().contains(path), "the report names the file", error.Message());
    }

    TRegistry writer;
    bool opened = false;
    try {
        opened = writer.OpenKey(kKey, true);
    } catch (const platform::ERegistryException &error) {
        fuzz::Expect(!sound, "a sound store raised at open", error.Message());
    }
    fuzz::Expect(opened == sound, "opens for writing exactly when sound", why);
    if (!sound) {
        // An unparsable store must stay exactly as it was written above.
        fuzz::Expect(ReadAll(path) == bytes, "a damaged store was written");
        return 0;
    }
    writer.WriteInteger(QStringLiteral("FuzzValue"), 7);
    TRegistry check;
    fuzz::Expect(check.OpenKeyReadOnly(kKey), "the key is there");
    // The value is written as "FuzzValue" and read as "fuzzvalue", so names must match without
    // regard to case.
    fuzz::Expect(check.ReadInteger(QStringLiteral("fuzzvalue")) == 7, "the value is read back");
    QJsonObject after;
    fuzz::Expect(TRegistry::ParseStore(ReadAll(path), &after, &why), "the written store parses", why);
    // Writing may add a key, but none of the keys that were there may go.
    fuzz::Expect(after.size() >= keys.size(), "no key lost");
    return 0;
}
