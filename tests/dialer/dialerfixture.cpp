/*
 * Shared fixtures for dialer window tests. PbxFixture runs a simulated PBX on its own thread
 * behind a fresh socket path exported in QUORVI_PBX_SOCKET. Registry helpers clear, seed and read
 * the dialer's key, and ScopedData swaps the global contacts::Data for a module built from a
 * folder. WindowTestWorld bundles the registry, folder, PBX and dialog recorder. A fixture step
 * that fails throws through Require.
 */
#include "tests/dialer/dialerfixture.h"

#include "contacts/crmmain.h"
#include "dialer/dialerwindow.h"
#include "pbxsim/pbxcontrol.h"
#include "pbxsim/pbxserver.h"
#include "platform/registry/registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <stdexcept>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace {
QString TempSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QStringLiteral("/tmp"));
    // Twelve characters of a dashless UUID keep the path short and distinct for each call, e.g.
    // "/tmp/pbx-" plus 12 hex digits plus ".sock".
    return runtime + QStringLiteral("/pbx-") + QUuid::createUuid().toString(QUuid::Id128).left(12) + ".sock";
}
} // namespace

PbxFixture::PbxFixture(const QByteArray &configJson)
    : m_path(TempSocketPath())
{
    // Set before the server starts, so every dialer created later in the test connects to this
    // PBX; the next fixture overwrites it.
    qputenv("QUORVI_PBX_SOCKET", m_path.toUtf8());
    pbxsim::PbxConfig config;
    QString error;
    if (!pbxsim::PbxConfig::FromJson(configJson, &config, &error)) {
        Require(false, QStringLiteral("bad PBX configuration: ") + error);
    }
    m_thread = new QThread;
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    // The server is created and listens on the worker thread. The blocking call returns only after
    // Listen, so m_listening and m_error are set when they are checked below.
    QMetaObject::invokeMethod(
        m_context,
        [this, config] {
            m_server = new pbxsim::PbxServer(config);
            QString listenError;
            m_listening = m_server->Listen(m_path, &listenError);
            if (!m_listening)
                m_error = listenError;
        },
        Qt::BlockingQueuedConnection);
    Require(m_listening, QStringLiteral("PBX does not listen: ") + m_error);
}

PbxFixture::~PbxFixture()
{
    if (m_thread) {
        // The server and its context are deleted on their own thread before that thread is stopped
        // and joined.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_server->Close();
                delete m_server;
                delete m_context;
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

QByteArray PbxFixture::DefaultConfig()
{
    return R"({"outgoing": [], "lines": [
        {"name": "Nebenstelle 21"}, {"name": "Nebenstelle 22"},
        {"name": "Fax 30", "voice": false, "makecall": false}]})";
}

QString PbxFixture::NowhereSocket()
{
    return TempSocketPath();
}

StoredPlace ReadStoredPlace()
{
    StoredPlace place;
    platform::TRegistry registry;
    // If the key cannot be opened, the defaults are returned with keyExists false; absent values
    // also keep their defaults, which tells missing values apart from stored zeros.
    if (!registry.OpenKeyReadOnly(QString::fromLatin1(dialer::RegistryKey)))
        return place;
    place.keyExists = true;
    if (registry.ValueExists("Main_Leftposition"))
        place.left = registry.ReadInteger("Main_Leftposition");
    if (registry.ValueExists("Main_Topposition"))
        place.top = registry.ReadInteger("Main_Topposition");
    if (registry.ValueExists("Device"))
        place.device = registry.ReadString("Device");
    return place;
}

void ClearRegistry()
{
    QFile::remove(platform::TRegistry::StoreFileName());
}

void StoreRegistry(const QList<QPair<QString, QVariant>> &values)
{
    platform::TRegistry registry;
    registry.OpenKey(QString::fromLatin1(dialer::RegistryKey), true);
    for (const auto &[name, value] : values) {
        // Int variants are written as integers and everything else as strings, so a test can store
        // "x" where an integer is expected.
        if (value.typeId() == QMetaType::Int)
            registry.WriteInteger(name, value.toInt());
        else
            registry.WriteString(name, value.toString());
    }
}

ScopedData::ScopedData(const QString &programFolder)
    : m_previous(contacts::Data)
{
    // The global is cleared so the module CreateData makes becomes contacts::Data; the destructor
    // deletes it and restores the saved one.
    contacts::Data = nullptr;
    contacts::CreateData(programFolder);
}

ScopedData::~ScopedData()
{
    delete contacts::Data;
    contacts::Data = m_previous;
}

void Require(bool ok, const QString &what)
{
    if (!ok)
        throw std::runtime_error(what.toStdString());
}

void Settle(dialer::TLineWindow &form)
{
    form.TAPILineDevice1->Caps();
    // One event is handed on per pass of the event loop; far fewer than this
    // many are ever queued in a test.
    for (int pass = 0; pass < 200; ++pass)
        QCoreApplication::processEvents();
}

dialer::TDialerBuild TestBuild()
{
    dialer::TDialerBuild build = quorvi::TFQuorvimain::QuorviBuild();
    build.SingleInstance = false;
    return build;
}

void EnsureDataModule()
{
    // An existing module, such as one from a test's ScopedData, is left in place.
    if (contacts::Data)
        return;
    // A folder without "quorvi.ini": both sources unavailable.
    static QTemporaryDir empty;
    // The static directory lasts for the whole run, so the module's folder never disappears under
    // it.
    contacts::CreateData(empty.path() + "/");
}

WindowTestWorld::WindowTestWorld(const QByteArray &pbxConfig)
{
    ClearRegistry();
    Require(folder.isValid(), QStringLiteral("no program folder"));
    pbx = std::make_unique<PbxFixture>(pbxConfig);
}

QStringList WindowTestWorld::Finish()
{
    pbx.reset();
    return boxes.Texts();
}

void EndWorld(std::unique_ptr<WindowTestWorld> &world)
{
    // The texts are taken before the world goes, and the check comes after the reset, so a failing
    // check still leaves no world behind.
    const QStringList unexpected = world->Finish();
    world.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('|')));
}
