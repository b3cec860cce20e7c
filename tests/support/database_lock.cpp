// Another program holding an SQLite database under an exclusive lock.
//   database_lock FILE SECONDS   takes the lock, says "held" and keeps it
//                                until its input closes or SECONDS pass
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#include <poll.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QSqlQuery query(db);
    if (!db.open() || !query.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        std::fprintf(stderr, "%s\n", qPrintable(db.isOpen() ? query.lastError().text() : db.lastError().text()));
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int waitMs = QByteArray(argv[2]).toInt() * 1000;
    char byte;
    while (::poll(&input, 1, waitMs) > 0 && ::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
