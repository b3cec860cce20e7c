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
// config folder; every write replaces it whole (or not at all, when the disk
// is full) under a lock, so programs writing at the same time never leave a
// torn file and lose no write. The file
// is parsed again only when it changed. A store that cannot be read or parsed
// is never overwritten: reading it raises an error naming the file once (for
// each version of the file) and reads as empty afterwards; opening a key for
// writing says false without a word. Use from the main thread.
class TRegistry {
public:
    TRegistry() = default;

    // Opens a key for reading and writing, creating it when canCreate is set.
    // False when it is missing and not created, and when the store cannot be
    // written (see StoreWritable), without a word.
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
    // Failure: "Fehler beim Setzen der Daten für '%s'". A writer waits while
    // other programs write; it fails when the lock shows no progress for 5 s.
    void WriteInteger(const QString &name, int value);
    void WriteString(const QString &name, const QString &value);
    bool DeleteValue(const QString &name);

    // The store file of the current user.
    static QString StoreFileName();
    // Whether values can be stored: the store is sound and readable (or
    // missing), the user may change it, and its folder can be written. Never raises.
    static bool StoreWritable();
    // The store's parser: the keys of a store file's content, or false with why not.
    static bool ParseStore(const QByteArray &bytes, QJsonObject *keys, QString *why);

private:
    void WriteValue(const QString &name, const QJsonObject &value);
    QJsonObject CurrentValue(const QString &name, bool &found) const;

    QString m_current; // normalised key path, empty when no key is open
    bool m_open = false;
    bool m_readOnly = false;
};

} // namespace platform
