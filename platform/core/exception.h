#pragma once

#include <QString>
#include <exception>

namespace platform {

// Base of every error the platform layers raise. The message is the text the
// error box shows, in the system's own words.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Files that cannot be created, read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
