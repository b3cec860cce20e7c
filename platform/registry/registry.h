#pragma once

#include "platform/core/exception.h"

#include <QJsonObject>
#include <QString>

namespace platform {

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The current user's registry: keys ("\Software\Pravek\Quorvi" and any other)
// holding typed values (integer, string). Keys and value names are compared
// without regard to case. The store is one JSON file per user under the XDG
// config folder; every write replaces it atomically under a lock, so programs
// writing at the same time never leave a torn file. A store that cannot be
// parsed raises an error naming the file and is never overwritten.
class TRegistry {
public:
    TRegistry() = default;

    // Opens a key, creating it when canCreate is set. False when it is missing
    // and not created.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool KeyExists(const QString &key) const;
    bool DeleteKey(const QString &key);

    bool ValueExists(const QString &name) const;
    // Missing: "Fehler beim Holen der Daten für '%s'"; other type: "Ungültiger Datentyp für '%s'".
    int ReadInteger(const QString &name) const;
    // Missing reads as empty; other type: "Ungültiger Datentyp für '%s'".
    QString ReadString(const QString &name) const;
    // Failure: "Fehler beim Setzen der Daten für '%s'".
    void WriteInteger(const QString &name, int value);
    void WriteString(const QString &name, const QString &value);
    bool DeleteValue(const QString &name);

    // The store file of the current user.
    static QString StoreFileName();

private:
    void WriteValue(const QString &name, const QJsonObject &value);
    QJsonObject CurrentValue(const QString &name, bool &found) const;

    QString m_current; // normalised key path, empty when no key is open
    bool m_open = false;
    bool m_readOnly = false;
};

} // namespace platform
