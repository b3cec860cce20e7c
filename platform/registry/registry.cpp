#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

// Store layout: { "keys": { "<key path>": { "<value>": {"type": "integer"|"string", "data": ...} } } }
const QString kKeys = QStringLiteral("keys");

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

QJsonObject LoadStore()
{
    const QString path = TRegistry::StoreFileName();
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw ERegistryException(QStringLiteral("Registrierungsdatei '%1' kann nicht gelesen werden: %2")
                                     .arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || !doc.object().value(kKeys).isObject())
        throw ERegistryException(
            QStringLiteral("Registrierungsdatei '%1' ist beschädigt und wird nicht verändert: %2")
                .arg(path, error.error != QJsonParseError::NoError ? error.errorString()
                                                                   : QStringLiteral("unerwarteter Aufbau")));
    return doc.object().value(kKeys).toObject();
}

// The stored spelling of a name, found without regard to case; empty when absent.
QString FindName(const QJsonObject &object, const QString &name)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return QString();
}

// Runs a change of the store under the store's lock: reload, change, replace.
template <typename Change>
bool Update(Change change)
{
    const QString path = TRegistry::StoreFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return false;
    QJsonObject keys = LoadStore();
    if (!change(keys))
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{kKeys, keys}}).toJson());
    return file.commit();
}

} // namespace

QString TRegistry::StoreFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/quorvi/registry.json");
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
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
    CloseKey();
    m_current = FindName(LoadStore(), path);
    m_open = true;
    m_readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    const QString path = Normalise(key);
    const QString stored = FindName(LoadStore(), path);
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
    return !FindName(LoadStore(), Normalise(key)).isEmpty();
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
    const QJsonObject keys = LoadStore();
    const QString key = FindName(keys, m_current);
    if (key.isEmpty())
        return {};
    const QJsonObject values = keys.value(key).toObject();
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
