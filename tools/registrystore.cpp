#include "tools/registrystore.h"

#include "platform/core/messages.h"
#include "platform/registry/registry.h"
#include "tools/registrykey.h"

namespace Mtools {

bool OpenKeyForReading(platform::TRegistry &registry)
{
    // The store raises its damage once per state of the file; after that it
    // reads as empty, so the report needs no bookkeeping here.
    try {
        return registry.OpenKeyReadOnly(QString::fromLatin1(RegistryKey));
    } catch (const platform::ERegistryException &error) {
        platform::ShowErrorBox(error.Message());
        return false;
    }
}

namespace {

void WriteAll(platform::TRegistry &registry, const QList<QPair<QString, QVariant>> &values)
{
    for (const auto &[name, value] : values) {
        if (value.typeId() == QMetaType::QString)
            registry.WriteString(name, value.toString());
        else
            registry.WriteInteger(name, value.toInt());
    }
    registry.CloseKey();
}

} // namespace

void StoreValues(const QList<QPair<QString, QVariant>> &values)
{
    try {
        StoreValuesOrFail(values);
    } catch (const platform::ERegistryException &) {
        // The store cannot take them: as a key that cannot be created.
    }
}

void StoreValuesOrFail(const QList<QPair<QString, QVariant>> &values)
{
    if (!platform::TRegistry::StoreWritable())
        return;
    platform::TRegistry registry;
    // In a store that can be written, a key that is not created failed as a
    // write does (the lock, the disk): left unopened, the first write raises
    // the store's own error.
    registry.OpenKey(QString::fromLatin1(RegistryKey), true);
    WriteAll(registry, values);
}

} // namespace Mtools
