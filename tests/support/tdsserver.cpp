/*
 * Serves a minimal TDS dialogue on a loopback port from a background thread. The constructor binds
 * a port chosen by the system and starts Serve, which accepts clients one at a time until the
 * deadline or the stop pipe. Talk reads each client message with its packets joined, and answers
 * prelogin, login, attention and other requests with fixed replies built by the helpers. Send
 * splits each reply into packets. The destructor writes to the stop pipe so that every wait in the
 * thread returns, then joins the thread.
 */
#include "tests/support/tdsserver.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Packet types.
constexpr char kReply = 0x04;
constexpr char kAttention = 0x06;
constexpr char kLogin = 0x10;
constexpr char kPrelogin = 0x12;

void AppendLe16(QByteArray &out, quint16 value)
{
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    out.append(char(value & 0xFF)).append(char(value >> 8));
}

QByteArray Utf16(const QString &text)
{
    // Two bytes per UTF-16 unit, in host byte order; "ab" gives four bytes.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray ByteLengthText(const QString &text)
{
    // The single length byte counts UTF-16 units, not bytes. char(size) keeps only the low byte,
    // so the text must stay under 256 units.
    return QByteArray(1, char(text.size())) + Utf16(text);
}

// The end of a request's answer, with the count of its rows.
QByteArray Done(quint16 status, quint16 command = 0, quint64 rows = 0)
{
    // A token byte, then status and command as 16-bit little-endian values and the row count as 8
    // little-endian bytes: 13 bytes in all.
    QByteArray out(1, char(0xFD));
    AppendLe16(out, status);
    AppendLe16(out, command);
    for (int i = 0; i < 8; ++i)
        out.append(char((rows >> (8 * i)) & 0xFF));
    return out;
}

QByteArray Prelogin()
{
    // VERSION at 11 (6 bytes), ENCRYPTION at 17 (1 byte: not supported).
    static const char options[] = {0x00, 0x00, 11, 0x00, 6, 0x01, 0x00, 17, 0x00, 1, char(0xFF),
                                   15, 0, 0x07, char(0xD0), 0, 0, 0x02};
    return QByteArray(options, sizeof options);
}

QByteArray LoginAck()
{
    QByteArray body(1, char(1)); // T-SQL
    body.append("\x74\x00\x00\x04", 4); // TDS 7.4
    body += ByteLengthText(QStringLiteral("Microsoft SQL Server"));
    body.append("\x0F\x00\x07\xD0", 4);
    QByteArray out(1, char(0xAD));
    // The length counts only the body that follows, not the token or the length field itself.
    AppendLe16(out, quint16(body.size()));
    return out + body + Done(0);
}

// A result of text columns and its rows; a null text is NULL.
QByteArray Result(const QStringList &columns, const QList<QStringList> &rows)
{
    QByteArray out(1, char(0x81));
    AppendLe16(out, quint16(columns.size()));
    for (const QString &column : columns) {
        out.append(4, '\0'); // user type
        AppendLe16(out, 0x0001); // nullable
        out.append(char(0xE7)); // NVARCHAR(100)
        AppendLe16(out, 200);
        out.append("\x09\x04\xD0\x00\x34", 5); // collation
        out += ByteLengthText(column);
    }
    for (const QStringList &row : rows) {
        out.append(char(0xD1));
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // value(c) gives a null QString past the end of a short row, so missing columns are
            // sent as NULL.
            const QString value = row.value(c);
            if (value.isNull()) {
                AppendLe16(out, 0xFFFF);
                continue;
            }
            // The length is in bytes, two per UTF-16 unit, so "abc" gives 6; 0xFFFF above stands
            // for NULL instead.
            AppendLe16(out, quint16(value.size() * 2));
            out += Utf16(value);
        }
    }
    // The done carries the number of rows sent.
    return out + Done(0x0010, 0xC1, quint64(rows.size()));
}

// A request's text: its UTF-16 read from either byte on, as a parameter's
// text need not start at an even place.
QString Text(const QByteArray &payload)
{
    // Both readings are joined with a newline so that contains() finds the text whichever byte it
    // starts on; the misaligned half is meaningless bytes. size / 2 drops an odd last byte.
    const QByteArray shifted = payload.mid(1);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(payload.constData()), payload.size() / 2)
           + QLatin1Char('\n')
           + QString::fromUtf16(reinterpret_cast<const char16_t *>(shifted.constData()), shifted.size() / 2);
}

// Waits until fd can be read; false once stop can be read or time is up.
bool Readable(int fd, int stop, Clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out again on each round, so retries after EINTR do not stretch
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A readable stop pipe wins even when fd is ready too. Any poll error other than EINTR
        // also ends the wait.
        if (ready < 0 || fds[1].revents)
            return false;
        if (fds[0].revents)
            return true;
    }
}

bool ReadAll(int fd, int stop, Clock::time_point deadline, char *data, qsizetype size)
{
    while (size > 0) {
        if (!Readable(fd, stop, deadline))
            return false;
        // A read of 0 means the client closed. Like an error, it ends the read.
        const ssize_t got = ::read(fd, data, size_t(size));
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

// The client's next message, its packets joined; false when none comes.
bool ReadMessage(int fd, int stop, Clock::time_point deadline, char &type, QByteArray &payload)
{
    payload.clear();
    for (;;) {
        char header[8];
        if (!ReadAll(fd, stop, deadline, header, 8))
            return false;
        // Bytes 2 and 3 hold the packet length big-endian, header included: 0x01 0x10 is 272,
        // leaving 264 payload bytes. A length under 8 cannot hold its own header, and it ends the
        // talk.
        const int length = (uchar(header[2]) << 8) | uchar(header[3]);
        if (length < 8)
            return false;
        QByteArray part(length - 8, '\0');
        if (!ReadAll(fd, stop, deadline, part.data(), part.size()))
            return false;
        // The type of the last packet is kept. Bit 0x01 of byte 1 marks the packet that ends the
        // message.
        type = header[0];
        payload += part;
        if (header[1] & 0x01)
            return true;
    }
}

// An answer in packets of the driver's default size.
bool Send(int fd, const QByteArray &payload)
{
    constexpr qsizetype kPacketSize = 4096;
    QByteArray out;
    // The at == 0 test still sends one packet for an empty payload. Each packet carries at most
    // 4088 bytes, so 5000 bytes go as 4088 and 912, with only the second marked last.
    for (qsizetype at = 0; at == 0 || at < payload.size(); at += kPacketSize - 8) {
        const QByteArray part = payload.mid(at, kPacketSize - 8);
        const qsizetype length = part.size() + 8;
        const bool last = at + part.size() >= payload.size();
        out.append(kReply).append(char(last ? 0x01 : 0x00));
        out.append(char(length >> 8)).append(char(length & 0xFF));
        out.append("\0\0\x01\0", 4);
        out += part;
    }
    // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE. A short send counts as a failure
    // and ends the talk.
    return ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL) == out.size();
}

} // namespace

TdsServer::TdsServer(QStringList columns, QList<QStringList> rows, QString silentOn, int maxSeconds)
    : m_columns(std::move(columns)), m_rows(std::move(rows)), m_silentOn(std::move(silentOn)),
      m_maxSeconds(maxSeconds)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::pipe2(m_stop, O_CLOEXEC) != 0 || m_listener < 0
        || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // errno is saved before close can change it. Descriptors not yet made are still -1 and are
        // skipped.
        const int error = errno;
        for (int fd : {m_listener, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error(std::string("TDS server cannot listen: ") + std::strerror(error));
    }
    m_port = ntohs(address.sin_port);
    // The thread starts only after every member is set, because Serve and Talk read them.
    m_thread = std::thread([this] { Serve(); });
}

TdsServer::~TdsServer()
{
    const char stop = 1;
    // One byte makes the pipe's read end readable, and every wait in Readable watches it. A
    // blocked wait for a client or a message therefore returns, and the join can finish.
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
    m_thread.join();
    for (int fd : {m_listener, m_stop[0], m_stop[1]})
        ::close(fd);
}

QString TdsServer::ConnectionString() const
{
    return QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;Database=crm;UID=quorvi;PWD=x")
        .arg(m_port);
}

void TdsServer::Serve()
{
    // One deadline covers all clients, so maxSeconds bounds the life of the whole server, not of
    // each connection.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_maxSeconds);
    while (Readable(m_listener, m_stop[0], deadline)) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped, and the wait starts again.
        if (client < 0)
            continue;
        Talk(client, deadline);
        ::close(client);
    }
}

void TdsServer::Talk(int client, std::chrono::steady_clock::time_point deadline)
{
    char type = 0;
    QByteArray payload;
    while (ReadMessage(client, m_stop[0], deadline, type, payload)) {
        QByteArray reply;
        if (type == kPrelogin) {
            reply = Prelogin();
        } else if (type == kLogin) {
            reply = LoginAck();
        } else if (type == kAttention) {
            reply = Done(0x0020); // the cancel done
        } else {
            const QString text = Text(payload);
            // A silenced request gets no reply. The client waits until it sends an attention,
            // which is answered with the cancel done.
            if (!m_silentOn.isEmpty() && text.contains(m_silentOn, Qt::CaseInsensitive))
                continue;
            // A request whose text holds SELECT, in any case, gets the fixed result; any other
            // request gets an empty done.
            reply = text.contains(QLatin1String("SELECT"), Qt::CaseInsensitive) ? Result(m_columns, m_rows)
                                                                                 : Done(0);
        }
        if (!Send(client, reply))
            return;
    }
}

} // namespace testsupport
