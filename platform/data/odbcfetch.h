#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;

namespace platform::odbc {

// A statement's result on a QODBC connection, read a block of rows at a time
// through bound column buffers: about twice as fast as QSqlQuery's
// cell-by-cell reads, and nothing is read before it is asked for.
class Cursor {
public:
    enum class Block { Rows, End, NotSuitable };

    // Runs the statement, bounded by queryTimeout seconds (0: no bound).
    // nullptr when the connection has no usable ODBC handle (nothing was run
    // then). Raises EDatabaseError with the driver's text when the statement
    // fails.
    static std::unique_ptr<Cursor> Execute(const QSqlDatabase &db, const QString &statement, int queryTimeout);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    const QStringList &ColumnNames() const { return m_names; }
    // Binds the result columns to read, in order; false when one of them has
    // no usable width (the caller reads another way).
    bool Bind(const std::vector<int> &columns);
    // Reads the next block and hands its cells row by row. NotSuitable when a
    // value is longer than its column claims or the driver does not count the
    // rows it read: nothing of that block is handed over. Raises
    // EDatabaseError with the driver's text when reading fails.
    Block Fetch(const std::function<void(QStringView, bool)> &cell);

private:
    struct State;
    explicit Cursor(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
    QStringList m_names;
};

// Bounds the statement that a QODBC query has prepared by seconds (0: no
// bound); drivers that keep no such bound ignore it.
void SetQueryTimeout(const QSqlQuery &query, int seconds);

} // namespace platform::odbc
