#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace platform {
class TRegistry;
}

namespace Mtools {

// Opens RegistryKey for reading, never creating it. A store that cannot be
// read (damaged, unreadable) is reported in the error box with the store's own
// message (the store raises that once) and is taken as a missing key, so a
// window never stops on it.
bool OpenKeyForReading(platform::TRegistry &registry);

// Writes the values (integers and strings) under RegistryKey, creating it.
// A store that cannot take them (damaged, read-only, locked) is treated as a
// key that cannot be created: nothing is written and nothing is said.
void StoreValues(const QList<QPair<QString, QVariant>> &values);

// The same, but a store that can be written and still does not take the
// values (its lock held elsewhere past the writer's wait, a failing write)
// raises "Fehler beim Setzen der Daten für '%s'" with the value's name. A
// store that cannot be written at all stays a key that cannot be created:
// nothing is written and nothing is said.
void StoreValuesOrFail(const QList<QPair<QString, QVariant>> &values);

} // namespace Mtools
