/*
 * Runs real programs for end-to-end tests. The constructor copies a built program into its own
 * temporary folder and makes private config and runtime folders, keeping the first failure in
 * m_error instead of throwing. Environment() is built again at each Start, so StartPbx and
 * AddEnvironment must come before the Start they should affect. The started programs write dialogs
 * to a JSON-lines log, which Boxes() reads back. The free helpers find windows through xdotool and
 * close a program with SIGTERM.
 */
#include "tests/support/programsession.h"

#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tools/registrykey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

namespace testsupport {

ProgramSession::ProgramSession(const QString &name, const QString &copyName)
{
    // scripts/install-deps installs the display tools: without them this fails.
    if (!xvfbsession::Active()) {
        // Each failure returns at once, so Error() names only the first cause, and for the early
        // ones m_program stays empty.
        m_error = "needs Xvfb and xdotool (scripts/install-deps)";
        return;
    }
    const QString built = BinDir() + "/" + name;
    if (!QFile::exists(built)) {
        m_error = "no program " + built;
        return;
    }
    if (!m_home.isValid() || !m_folder.isValid()) {
        m_error = "cannot make the temporary folders";
        return;
    }
    // The runtime folder gets owner-only rights, as XDG_RUNTIME_DIR requires.
    if (!QDir().mkpath(m_home.path() + "/config") || !QDir().mkpath(m_home.path() + "/runtime")
        || !QFile::setPermissions(m_home.path() + "/runtime",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = "cannot make the user folders in " + m_home.path();
        return;
    }
    m_program = m_folder.path() + "/" + (copyName.isEmpty() ? name : copyName);
    if (!QFile::copy(built, m_program))
        m_error = "cannot copy " + built + " to " + m_program;
}

QString ProgramSession::UniqueName(const QString &name)
{
    // The upper bound is exclusive, so this always gives exactly eight digits. Six name
    // characters, the dash and the digits make at most 15: "dialer" becomes, say,
    // "dialer-48213907".
    const QString digits = QString::number(QRandomGenerator::global()->bounded(10000000, 99999999));
    return name.left(6) + QLatin1Char('-') + digits;
}

ProgramSession::~ProgramSession()
{
    // Each process still running is killed and waited on for up to 3 seconds. This happens before
    // any member is destroyed, so the processes end while the PBX still runs.
    for (const std::unique_ptr<QProcess> &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

bool ProgramSession::StartPbx(const QByteArray &config)
{
    m_pbx = std::make_unique<PbxSim>(config);
    if (m_pbx->Start())
        return true;
    m_error = m_pbx->Error();
    return false;
}

QList<QJsonObject> ProgramSession::Journal(const QString &op) const
{
    // Without a started PBX there is no journal, so the list is empty.
    return m_pbx ? m_pbx->Requests(op) : QList<QJsonObject>();
}

QProcessEnvironment ProgramSession::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", m_home.path() + "/runtime");
    // Without a PBX, the socket path points into the private runtime folder, where nothing
    // listens.
    env.insert("QUORVI_PBX_SOCKET", m_pbx ? m_pbx->SocketPath() : m_home.path() + "/runtime/pbx.sock");
    env.insert("QUORVI_DIALOG_LOG", m_home.path() + "/dialogs.jsonl");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Each entry is split at its first '=', so a value may itself hold '='. An entry without '='
    // gets an empty value. Entries override the defaults set above.
    for (const QString &entry : m_extraEnv)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    return env;
}

QProcess *ProgramSession::Start(const QStringList &args, const QString &program)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program.isEmpty() ? m_program : program, args);
    // The process is kept whatever waitForStarted returns, so the caller sees a failed start in
    // the returned process's state. The pointer stays valid until the session ends.
    process->waitForStarted();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QList<QJsonObject> ProgramSession::Boxes() const
{
    QList<QJsonObject> boxes;
    // The log holds one JSON object per line. Blank lines, such as the one after the final
    // newline, are skipped.
    for (const QByteArray &line : ReadFile(m_home.path() + "/dialogs.jsonl").split('\n'))
        if (!line.isEmpty())
            boxes << QJsonDocument::fromJson(line).object();
    return boxes;
}

QStringList ProgramSession::BoxTexts() const
{
    QStringList texts;
    for (const QJsonObject &box : Boxes())
        texts << box.value("text").toString();
    return texts;
}

QString ProgramSession::NoWindowReason(const QString &title) const
{
    // With box texts "A" and "B" this gives: no window "Dialer"; boxes shown: [A] [B]. With no
    // boxes, the brackets are empty.
    return QStringLiteral("no window \"%1\"; boxes shown: [%2]").arg(title, BoxTexts().join(QStringLiteral("] [")));
}

QString ProgramSession::LogFile() const
{
    // completeBaseName drops only the last suffix, so a copy named "x.bin" logs to "x.log".
    return m_folder.path() + "/" + QFileInfo(m_program).completeBaseName() + ".log";
}

QJsonObject ProgramSession::Registry() const
{
    const QJsonObject store =
        QJsonDocument::fromJson(ReadFile(m_home.path() + "/config/quorvi/registry.json")).object();
    // The store names keys without the leading backslash.
    return store.value("keys").toObject().value(QString::fromLatin1(Mtools::RegistryKey).mid(1)).toObject();
}

QJsonValue ProgramSession::Data(const QJsonObject &key, const char *name)
{
    // A missing value or a missing "data" gives an undefined QJsonValue rather than an error.
    return key.value(QLatin1String(name)).toObject().value("data");
}

QString XDoTool(const QStringList &args)
{
    QProcess tool;
    tool.start("xdotool", args);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QStringList WaitForWindows(const QString &title, int count, int timeoutMs)
{
    QStringList ids;
    // The wait's result is ignored. The last search is returned, so fewer than count ids means the
    // time ran out.
    [[maybe_unused]] const bool found = QTest::qWaitFor(
        [&] {
            // The anchors make the whole title match, so "Dialer" does not match "Dialer
            // Settings". The title goes into the pattern as it stands.
            ids = XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
            return ids.size() >= count;
        },
        timeoutMs);
    return ids;
}

bool Terminate(QProcess *process, int timeoutMs)
{
    ::kill(pid_t(process->processId()), SIGTERM);
    // A program with no SIGTERM handler dies by the signal, which gives CrashExit and so false.
    return process->waitForFinished(timeoutMs) && process->exitStatus() == QProcess::NormalExit
           && process->exitCode() == 0;
}

} // namespace testsupport
