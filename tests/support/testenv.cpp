/*
 * Gives tests isolated surroundings: user folders set in this process's environment, file helpers,
 * a scoped limit on file size, and a database lock held by a separate helper program.
 * FileSizeLimit and DatabaseLock undo their effect in their destructors, so the object's lifetime
 * is the span of the effect.
 */
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

namespace testsupport {

IsolatedUserDirs::IsolatedUserDirs()
{
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
}

QString BinDir()
{
    return qEnvironmentVariable("QUORVI_BIN_DIR");
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is not checked; a folder that cannot be made shows up as the open
    // failure below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, not as an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FileSizeLimit::FileSizeLimit(long long limitBytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot read the file size limit");
    m_oldSoft = limit.rlim_cur;
    limit.rlim_cur = rlim_t(limitBytes);
    // SIGXFSZ is ignored before the limit is set, so a write that crosses the limit returns short
    // instead of killing the process. If setting the limit fails, the old handler is put back.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, m_oldHandler);
        throw std::runtime_error("cannot set the file size limit");
    }
}

FileSizeLimit::~FileSizeLimit()
{
    // Only the soft limit is restored; the hard limit that was read back is kept as it is.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

DatabaseLock::DatabaseLock(const QString &path, int maxSeconds)
    : m_holder(std::make_unique<QProcess>())
{
    m_holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_holder->start(QStringLiteral(QUORVI_DATABASE_LOCK), {path, QString::number(maxSeconds)});
    // The holder prints "held" only after BEGIN EXCLUSIVE succeeds, so the lock is taken once that
    // line arrives. Up to 60 seconds are allowed for it.
    if (!m_holder->waitForReadyRead(60000) || m_holder->readLine().trimmed() != "held") {
        m_holder->kill();
        m_holder->waitForFinished();
        throw std::runtime_error(QStringLiteral("cannot lock %1").arg(path).toStdString());
    }
}

DatabaseLock::~DatabaseLock()
{
    Release();
}

void DatabaseLock::Release()
{
    if (m_holder->state() == QProcess::NotRunning)
        return;
    // Closing the holder's input ends its read loop, and the process exits. A holder still running
    // after 60 seconds is killed.
    m_holder->closeWriteChannel();
    if (!m_holder->waitForFinished(60000)) {
        m_holder->kill();
        m_holder->waitForFinished();
    }
}

} // namespace testsupport
