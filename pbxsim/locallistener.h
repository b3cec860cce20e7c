#pragma once

// The PBX's listening socket. QLocalServer closes itself for good when an
// accept fails (out of file descriptors), and takes its socket file with it;
// this one keeps listening: programs that come meanwhile wait in the socket's
// queue and are taken in once a descriptor is free again.

#include <QObject>
#include <QString>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace pbxsim {

class LocalListener : public QObject {
    Q_OBJECT
public:
    explicit LocalListener(QObject *parent = nullptr);
    ~LocalListener() override;

    // Listens on path, reachable by this user only, replacing a file that is
    // there. False with the reason.
    bool Listen(const QString &path, QString *error);

signals:
    // A program connected; the socket is a child of the listener.
    void Accepted(QLocalSocket *socket);

private:
    // Stops listening and removes the socket file (when it is still this one's).
    void Close();
    void AcceptAll();
    void Starved(int error);

    int m_fd = -1;
    QString m_path;
    ino_t m_inode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    bool m_starved = false;
};

} // namespace pbxsim
