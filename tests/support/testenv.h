#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace testsupport {

// A private XDG_CONFIG_HOME (registry store) and XDG_RUNTIME_DIR for one test
// binary, removed when it ends.
class IsolatedUserDirs {
public:
    IsolatedUserDirs();
    QString ConfigHome() const { return m_config.path(); }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
};

// Folder of the built programs (set by CTest), for end-to-end tests.
QString BinDir();

// Writes bytes into a file; creates folders. A file that cannot be written
// throws std::runtime_error, which fails the test.
void WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// While it lives, files this process writes cannot grow past limitBytes: the
// write that crosses the limit writes up to it and returns a short count
// without an error, as on a disk that fills partway; later writes fail with
// "File too large". SIGXFSZ is ignored meanwhile. Throws std::runtime_error
// when the limit cannot be set.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long limitBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long m_oldSoft;
    void (*m_oldHandler)(int);
};

// Another program holding an SQLite database file under an exclusive lock
// while the object lives, for at most maxSeconds. Throws std::runtime_error
// when the lock cannot be taken.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString &path, int maxSeconds = 120);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;
    // Lets the lock go and waits until the holder has ended.
    void Release();

private:
    std::unique_ptr<QProcess> m_holder;
};

} // namespace testsupport
