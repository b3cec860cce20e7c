#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <thread>

namespace testsupport {

// A database server on the loopback that speaks just enough of TDS 7.4
// (unencrypted) for the production ODBC driver, FreeTDS: it takes any login,
// answers a request holding "SELECT" with a result of the given text columns
// and rows (a null text is NULL) and any other request with an empty result,
// but never answers a request holding `silentOn` when it is given (it
// acknowledges the driver's cancel of it).
// It serves one connection at a time, for at most maxSeconds; then it goes,
// so that a client without a bound ends as well. Throws std::runtime_error
// when it cannot listen.
class TdsServer {
public:
    TdsServer(QStringList columns, QList<QStringList> rows, QString silentOn, int maxSeconds = 30);
    ~TdsServer();
    TdsServer(const TdsServer &) = delete;
    TdsServer &operator=(const TdsServer &) = delete;

    // Connection string of the FreeTDS driver for this server.
    QString ConnectionString() const;

private:
    void Serve();
    // One client's requests until it goes, the server stops or time is up.
    void Talk(int client, std::chrono::steady_clock::time_point deadline);

    QStringList m_columns;
    QList<QStringList> m_rows;
    QString m_silentOn;
    int m_maxSeconds;
    int m_listener = -1;
    int m_stop[2] = {-1, -1}; // written to when the server is to go
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace testsupport
