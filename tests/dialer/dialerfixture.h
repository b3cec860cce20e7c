#pragma once

#include "contacts/daten.h"
#include "tests/pbxsim/pbxfixture.h"
#include "tests/support/dialogrecorder.h"
#include "dialer/fquorvimain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QThread;

namespace pbxsim {
class PbxServer;
}

// A simulated PBX on a thread of its own (the components wait for answers
// without running the event loop), listening on a private socket that
// QUORVI_PBX_SOCKET names.
class PbxFixture : public testsupport::PbxControl {
public:
    // Default lines "Nebenstelle 21", "Nebenstelle 22", "Fax 30"; outgoing
    // calls get their make-call reply only, the states come from Control().
    explicit PbxFixture(const QByteArray &configJson = DefaultConfig());
    ~PbxFixture();
    PbxFixture(const PbxFixture &) = delete;
    PbxFixture &operator=(const PbxFixture &) = delete;

    static QByteArray DefaultConfig();
    // A socket path where no PBX listens.
    static QString NowhereSocket();

    bool Listening() const { return m_listening; }
    QString SocketPath() const override { return m_path; }

private:
    QString m_path;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    pbxsim::PbxServer *m_server = nullptr;
    bool m_listening = false;
    QString m_error;
};

// A fixture step that did not come off fails the test that needs it.
void Require(bool ok, const QString &what);

// Lets every PBX event sent before now reach the window: a synchronous round
// trip on the window's own connection (events arrive in order ahead of its
// answer), then the queue of delivered events handed to the handlers.
void Settle(dialer::TLineWindow &form);

// Makes contacts::Data, as the program start does, for the given program
// folder, and puts back the module before it when it goes.
class ScopedData {
public:
    explicit ScopedData(const QString &programFolder);
    ~ScopedData();
    ScopedData(const ScopedData &) = delete;
    ScopedData &operator=(const ScopedData &) = delete;

private:
    contacts::TData *m_previous;
};

// A data module without contact sources, for dialers whose test sets none.
void EnsureDataModule();

// A program's build of the dialer window on a test's folder: its per-user
// settings file and start log live there, and its command line is the given
// one. The shared window's behaviour is tested once, through Quorvi's build;
// another program's tests use the same fixture with its own window class.
template <typename Form>
class TestForm : public Form {
public:
    template <typename... Args>
    TestForm(const QString &folder, const QStringList &params, Args &&...args)
        : Form(std::forward<Args>(args)...)
        , m_folder(folder)
    {
        this->SetParams(params);
    }
    QString SettingsFolder() const override { return m_folder; }
    // Window tests act as if a tray host ran; the tray tests on a real X
    // server have one.
    bool TrayAvailable() const override { return TrayHost; }
    bool TrayHost = true;

private:
    QString m_folder;
};

// A program's window made as the program makes it, on a test's folder.
template <typename Form, typename... Args>
std::unique_ptr<Form> CreateIn(const QTemporaryDir &folder, const QStringList &params, Args &&...args)
{
    Form *form = nullptr;
    dialer::CreateForm(form, folder.path() + "/", params, std::forward<Args>(args)...);
    return std::unique_ptr<Form>(form);
}

// Quorvi's build without the single-instance wait.
dialer::TDialerBuild TestBuild();

// Quorvi's window, with a data module made when the test has none.
class TestDialer : public TestForm<quorvi::TFQuorvimain> {
public:
    TestDialer(const QString &folder, const QStringList &params, const dialer::TDialerBuild &build = TestBuild())
        : TestForm(folder, params, (EnsureDataModule(), build))
    {
    }
};

// Registry values of the dialer under its key; Left/Top -2 and Device
// "<missing>" when absent.
struct StoredPlace {
    bool keyExists = false;
    int left = -2;
    int top = -2;
    QString device = QStringLiteral("<missing>");
};
StoredPlace ReadStoredPlace();
void ClearRegistry();
// Writes the given values under the dialer's key (creating it).
void StoreRegistry(const QList<QPair<QString, QVariant>> &values);

// What one window test needs: a fresh registry, an empty program folder, a
// simulated PBX (a test may put another in its place) and a recorder that
// answers every box.
struct WindowTestWorld {
    explicit WindowTestWorld(const QByteArray &pbxConfig = PbxFixture::DefaultConfig());

    // The program folder with its trailing '/'.
    QString Folder() const { return folder.path() + "/"; }
    // Ends the PBX (its end may still raise boxes), then gives the texts of
    // the boxes that no test took.
    QStringList Finish();

    QTemporaryDir folder;
    std::unique_ptr<PbxFixture> pbx;
    testsupport::DialogRecorder boxes;
};

// A test's cleanup: finishes the world, lets it go and fails the test for
// the boxes that no test took.
void EndWorld(std::unique_ptr<WindowTestWorld> &world);
