#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include "platform/core/filestamp.h"
#include "platform/core/savefile.h"

#include <algorithm>

#include <unistd.h>

namespace platform {

namespace {

// Store layout: { "keys": { "<key path>": { "<value>": {"type": "integer"|"string", "data": ...} } } }
const QString kKeys = QStringLiteral("keys");

// A writer gives up when the store and its lock show no progress for this long.
constexpr int kNoProgressMs = 5000;
// A lock older than this is broken even when its holder seems alive (another host).
constexpr int kStaleLockMs = 10000;

QString Normalise(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

// The store as this process last read it. Programs read the registry many
// times; the file is parsed again only when it changed.
struct Store {
    platform::FileReadOnce file;
    QJsonObject keys;
    QHash<QString, QString> index; // case-folded key path -> stored spelling (the first)
    QString problem;               // why the file cannot be used; empty when sound
    bool reported = false;         // the problem was raised once already

    void SetKeys(QJsonObject k)
    {
        keys = std::move(k);
        index.clear();
        index.reserve(keys.size());
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            const QString folded = it.key().toCaseFolded();
            if (!index.contains(folded))
                index.insert(folded, it.key());
        }
    }
};

Store &TheStore()
{
    static Store store;
    return store;
}

// The current store. A damaged or unreadable store raises its error once (per
// version of the file) and reads as empty afterwards.
Store &CurrentStore(bool report = true)
{
    Store &store = TheStore();
    const QString path = TRegistry::StoreFileName();
    if (store.file.Check(path) == platform::FileReadOnce::Changed) {
        store.SetKeys({});
        store.problem.clear();
        store.reported = false;
        if (!store.file.Error().isEmpty()) {
            store.problem = QStringLiteral("Registrierungsdatei '%1' kann nicht gelesen werden: %2")
                                .arg(path, store.file.Error());
        } else if (store.file.Exists()) {
            QString why;
            QJsonObject keys;
            if (TRegistry::ParseStore(store.file.TakeBytes(), &keys, &why))
                store.SetKeys(std::move(keys));
            else
                store.problem = QStringLiteral("Registrierungsdatei '%1' ist beschädigt und wird nicht verändert: %2")
                                    .arg(path, why);
        }
    }
    if (report && !store.problem.isEmpty() && !store.reported) {
        store.reported = true;
        throw ERegistryException(store.problem);
    }
    return store;
}

// The stored spelling of a name, found without regard to case; empty when absent.
QString FindName(const QJsonObject &object, const QString &name)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return QString();
}

QString FindKey(const Store &store, const QString &path)
{
    return store.index.value(path.toCaseFolded());
}

// Takes the store's lock. Waits as long as other writers make progress (the
// store or the lock changes hands); a lock left by a process that died is
// taken over at once (QLockFile sees that its holder is gone).
bool LockStore(QLockFile &lock, const QString &path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    lock.setStaleLockTime(kStaleLockMs);
    platform::FileStamp store = platform::FileStamp::Of(path);
    platform::FileStamp holder = platform::FileStamp::Of(lockPath);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int pauseMs = 2;
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        const platform::FileStamp nowStore = platform::FileStamp::Of(path);
        const platform::FileStamp nowHolder = platform::FileStamp::Of(lockPath);
        if (nowStore != store || nowHolder != holder) {
            store = nowStore;
            holder = nowHolder;
            sinceProgress.restart();
        } else if (sinceProgress.hasExpired(kNoProgressMs)) {
            return false;
        }
        // Short, uneven pauses, so that no writer keeps missing its turn.
        QThread::msleep(1 + QRandomGenerator::global()->bounded(pauseMs));
        pauseMs = std::min(pauseMs * 2, 40);
    }
}

// Runs a change of the store under the store's lock: reload, change, replace.
// False when the store cannot be written (lock, damaged store, I/O).
template <typename Change>
bool Update(Change change)
{
    const QString path = TRegistry::StoreFileName();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!LockStore(lock, path))
        return false;
    Store &store = CurrentStore();
    if (!store.problem.isEmpty())
        return false;
    QJsonObject keys = store.keys;
    if (!change(keys))
        return true;
    const QByteArray bytes = QJsonDocument(QJsonObject{{kKeys, keys}}).toJson();
    if (!platform::SaveWhole(path, bytes))
        return false;
    store.SetKeys(std::move(keys));
    store.file.Written(path, bytes);
    return true;
}

// Whether the folder exists or can be made, and files can be placed in it.
bool FolderWritable(QString path)
{
    // The nearest existing part of the path decides.
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return false;
        path = parent;
    }
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString TRegistry::StoreFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/quorvi/registry.json");
}

bool TRegistry::ParseStore(const QByteArray &bytes, QJsonObject *keys, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = error.errorString();
        return false;
    }
    if (!doc.isObject() || !doc.object().value(kKeys).isObject()) {
        *why = QStringLiteral("unerwarteter Aufbau");
        return false;
    }
    *keys = doc.object().value(kKeys).toObject();
    return true;
}

bool TRegistry::StoreWritable()
{
    if (!CurrentStore(false).problem.isEmpty())
        return false;
    // A store file the user may not change is never replaced either.
    const QFileInfo file(StoreFileName());
    if (file.exists() && !file.isWritable())
        return false;
    return FolderWritable(file.absolutePath());
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    // Opening for writing fails without a word where nothing can be written,
    // as it does for a key the user may not change; reading reports a damaged store.
    if (!StoreWritable())
        return false;
    const QString path = Normalise(key);
    if (!KeyExists(path)) {
        if (!canCreate)
            return false;
        const bool ok = Update([&](QJsonObject &keys) {
            if (!FindName(keys, path).isEmpty())
                return false;
            keys.insert(path, QJsonObject());
            return true;
        });
        if (!ok)
            return false;
    }
    const QString stored = FindKey(CurrentStore(), path);
    CloseKey();
    m_current = stored.isEmpty() ? path : stored;
    m_open = true;
    m_readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const QString stored = FindKey(CurrentStore(), Normalise(key));
    if (stored.isEmpty())
        return false;
    m_current = stored;
    m_open = true;
    m_readOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    m_current.clear();
    m_open = false;
    m_readOnly = false;
}

bool TRegistry::KeyExists(const QString &key) const
{
    return !FindKey(CurrentStore(), Normalise(key)).isEmpty();
}

bool TRegistry::DeleteKey(const QString &key)
{
    bool removed = false;
    const bool ok = Update([&](QJsonObject &keys) {
        const QString stored = FindName(keys, Normalise(key));
        if (stored.isEmpty())
            return false;
        keys.remove(stored);
        removed = true;
        return true;
    });
    return ok && removed;
}

QJsonObject TRegistry::CurrentValue(const QString &name, bool &found) const
{
    found = false;
    if (!m_open)
        return {};
    const Store &store = CurrentStore();
    const QString key = FindKey(store, m_current);
    if (key.isEmpty())
        return {};
    const QJsonObject values = store.keys.value(key).toObject();
    const QString stored = FindName(values, name);
    if (stored.isEmpty())
        return {};
    found = true;
    return values.value(stored).toObject();
}

bool TRegistry::ValueExists(const QString &name) const
{
    bool found = false;
    CurrentValue(name, found);
    return found;
}

int TRegistry::ReadInteger(const QString &name) const
{
    bool found = false;
    const QJsonObject value = CurrentValue(name, found);
    if (!found)
        throw ERegistryException(QStringLiteral("Fehler beim Holen der Daten für '%1'").arg(name));
    if (value.value("type").toString() != QLatin1String("integer") || !value.value("data").isDouble())
        throw ERegistryException(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
    return value.value("data").toInt();
}

QString TRegistry::ReadString(const QString &name) const
{
    bool found = false;
    const QJsonObject value = CurrentValue(name, found);
    if (!found)
        return QString();
    if (value.value("type").toString() != QLatin1String("string") || !value.value("data").isString())
        throw ERegistryException(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
    return value.value("data").toString();
}

void TRegistry::WriteValue(const QString &name, const QJsonObject &value)
{
    const auto failed = [&] {
        return ERegistryException(QStringLiteral("Fehler beim Setzen der Daten für '%1'").arg(name));
    };
    if (!m_open || m_readOnly)
        throw failed();
    const bool ok = Update([&](QJsonObject &keys) {
            QString key = FindName(keys, m_current);
            if (key.isEmpty())
                key = m_current; // removed from outside meanwhile: written anew
            QJsonObject values = keys.value(key).toObject();
            const QString stored = FindName(values, name);
            values.insert(stored.isEmpty() ? name : stored, value);
            keys.insert(key, values);
            return true;
        });
    if (!ok)
        throw failed();
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    WriteValue(name, QJsonObject{{"type", "integer"}, {"data", value}});
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    WriteValue(name, QJsonObject{{"type", "string"}, {"data", value}});
}

bool TRegistry::DeleteValue(const QString &name)
{
    if (!m_open || m_readOnly)
        return false;
    bool removed = false;
    const bool ok = Update([&](QJsonObject &keys) {
        const QString key = FindName(keys, m_current);
        QJsonObject values = keys.value(key).toObject();
        const QString stored = FindName(values, name);
        if (key.isEmpty() || stored.isEmpty())
            return false;
        values.remove(stored);
        keys.insert(key, values);
        removed = true;
        return true;
    });
    return ok && removed;
}

} // namespace platform
