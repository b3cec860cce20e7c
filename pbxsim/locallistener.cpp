#include "pbxsim/locallistener.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pbxsim {

namespace {

constexpr int kBacklog = 50;
// While out of descriptors, accepting is tried again this often.
constexpr int kRetryMs = 100;

bool FitsAddress(const QByteArray &name)
{
    return name.size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

bool Address(const QString &path, sockaddr_un *address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (!FitsAddress(name))
        return false;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    return true;
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LocalListener::LocalListener(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        AcceptAll();
    });
}

LocalListener::~LocalListener()
{
    Close();
}

bool LocalListener::Listen(const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, why);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    // Made in a private folder beside its place and moved there, so that no
    // one else can reach it before it is this user's only, and a stale file is
    // replaced in one step.
    QTemporaryDir staging(QFileInfo(path).absolutePath() + QStringLiteral("/.pbxsim-"));
    if (!staging.isValid())
        return fail(staging.errorString());
    const QString stagingPath = staging.filePath(QStringLiteral("s"));
    // Bound under the staging path; programs connect to path, so both must fit.
    sockaddr_un address;
    if (!FitsAddress(QFile::encodeName(path)) || !Address(stagingPath, &address))
        return fail(QStringLiteral("path too long"));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return fail(SystemError(errno));
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, kBacklog) != 0
        || ::rename(address.sun_path, QFile::encodeName(path).constData()) != 0)
        return fail(SystemError(errno));
    struct stat placed {};
    m_inode = ::lstat(QFile::encodeName(path).constData(), &placed) == 0 ? placed.st_ino : 0;
    m_path = path;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalListener::AcceptAll);
    return true;
}

void LocalListener::Close()
{
    m_retry->stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    // Another PBX may have taken the place meanwhile: its file stays.
    struct stat now {};
    if (::lstat(QFile::encodeName(m_path).constData(), &now) == 0 && now.st_ino == m_inode)
        QFile::remove(m_path);
}

void LocalListener::AcceptAll()
{
    while (m_fd >= 0) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Starved(errno);
            return;
        }
        if (m_starved) {
            m_starved = false;
            std::fprintf(stderr, "pbxsim: accepting programs again\n");
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(client, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(client);
            delete socket;
            continue;
        }
        emit Accepted(socket);
    }
}

void LocalListener::Starved(int error)
{
    // Out of descriptors (or memory): the programs wait in the queue; the
    // notifier would fire at once again, so it rests until the next try.
    if (!m_starved) {
        m_starved = true;
        std::fprintf(stderr, "pbxsim: cannot accept programs (%s); they wait until it can again\n",
                     qUtf8Printable(SystemError(error)));
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_retry->start(kRetryMs);
}

} // namespace pbxsim
