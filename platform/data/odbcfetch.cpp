/*
 * Reads a statement's result on a QODBC connection a block of rows at a time through ODBC column
 * binding. Execute borrows the connection's ODBC handle, allocates its own statement and sets it
 * to forward-only, column-wise binding, up to 256 rows per fetch and a rows-fetched counter in
 * State. It then runs the statement and records each column's name, type and size. Bind gives each
 * wanted column a text buffer sized for a whole block, and Fetch fills those buffers and hands the
 * cells to a callback row by row. State owns the statement handle, and the calls must come in the
 * order Execute, Bind, then Fetch.
 */
#include "platform/data/odbcfetch.h"

#include "platform/data/dataset.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <limits>
#include <sql.h>
#include <sqlext.h>

namespace platform::odbc {

// Buffers of SQLWCHAR are read directly as char16_t for QString and QStringView, which holds only
// while the two sizes match.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16 here");

namespace {

// A column wider than this is not bound. Each bound buffer holds width times rows per fetch, for
// example 4001 × 256 characters.
constexpr int kMaxBoundChars = 4000;
// If the driver refuses this array size, rowsPerFetch stays 1.
constexpr SQLULEN kRowsPerFetch = 256;

// Gathers diagnostic records from number 1 until SQLGetDiagRecW stops succeeding. A length beyond
// the buffer means the message was cut, so at most 1023 characters are taken.
QString Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList parts;
    SQLWCHAR state[6];
    SQLWCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length)); ++i)
        parts << QString::fromUtf16(reinterpret_cast<const char16_t *>(message), qMin<int>(length, 1023));
    return parts.join(QLatin1Char(' ')).trimmed();
}

// Types that are not character types are bound as text with at least 40 characters.
bool IsCharacterType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
        return true;
    default:
        return false;
    }
}

// Bind refuses these types, so such results are read the plain way.
bool IsLongType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: case SQL_LONGVARBINARY:
    case SQL_BINARY: case SQL_VARBINARY:
        return true;
    default:
        return false;
    }
}

} // namespace

struct Cursor::State {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    std::vector<SQLSMALLINT> types;
    std::vector<SQLULEN> sizes;
    struct Column {
        int index;
        SQLULEN width; // characters per value, terminator included
        std::vector<SQLWCHAR> buffer;
        std::vector<SQLLEN> indicator;
    };
    std::vector<Column> columns;
    // Stays 1 unless the driver accepted kRowsPerFetch.
    SQLULEN rowsPerFetch = 1;
    // The driver writes here through SQL_ATTR_ROWS_FETCHED_PTR. State lives on the heap behind a
    // unique_ptr, so this address stays fixed.
    SQLULEN fetched = 0;
    // Once set, Fetch returns End without calling the driver again.
    bool ended = false;

    ~State()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
    [[noreturn]] void Fail() const
    {
        const QString text = Diagnostics(SQL_HANDLE_STMT, handle);
        throw EDatabaseError(text.isEmpty() ? QStringLiteral("Unbekannter Datenbankfehler") : text);
    }
};

namespace {

// QODBC hands out its connection and statement handles as a void* (SQLHANDLE).
SQLHANDLE OdbcHandle(const QVariant &handle)
{
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<void *>())
        return SQL_NULL_HANDLE;
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

SQLHDBC ConnectionHandle(const QSqlDatabase &db)
{
    return OdbcHandle(db.driver() ? db.driver()->handle() : QVariant());
}

// Bounds the statement by seconds; 0 (or less) sets no bound.
void SetStatementTimeout(SQLHSTMT stmt, int seconds)
{
    // A negative value becomes 0, which sets no bound; the return value is ignored.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(qMax(0, seconds))), 0);
}

} // namespace

Cursor::Cursor(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Cursor::~Cursor() = default;

void SetQueryTimeout(const QSqlQuery &query, int seconds)
{
    if (const SQLHSTMT stmt = OdbcHandle(query.result() ? query.result()->handle() : QVariant()))
        SetStatementTimeout(stmt, seconds);
}

std::unique_ptr<Cursor> Cursor::Execute(const QSqlDatabase &db, const QString &statement, int queryTimeout)
{
    const SQLHDBC dbc = ConnectionHandle(db);
    // Returns nullptr before any statement was allocated, so nothing ran.
    if (!dbc)
        return nullptr;
    auto state = std::make_unique<State>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &state->handle))) {
        state->handle = SQL_NULL_HSTMT;
        return nullptr;
    }
    const SQLHSTMT stmt = state->handle;
    // Every attribute must be set before the statement runs, because the array size and the
    // counter pointer govern its fetches.
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0)))
        state->rowsPerFetch = kRowsPerFetch;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &state->fetched, 0);
    SetStatementTimeout(stmt, queryTimeout);

    const SQLRETURN executed = SQLExecDirectW(
        stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(statement.utf16())), SQL_NTS);
    // SQL_NO_DATA is accepted, as from a statement that touches no rows.
    if (!SQL_SUCCEEDED(executed) && executed != SQL_NO_DATA)
        state->Fail();

    SQLSMALLINT columnCount = 0;
    // If this call fails, columnCount stays 0 and the cursor has no columns.
    SQLNumResultCols(stmt, &columnCount);
    QStringList names;
    state->types.resize(columnCount);
    state->sizes.resize(columnCount);
    for (SQLSMALLINT c = 0; c < columnCount; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, SQLUSMALLINT(c + 1), name, 256, &nameLength, &state->types[c],
                                           &state->sizes[c], &digits, &nullable)))
            state->Fail();
        names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name), qMin<int>(nameLength, 255));
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Cursor> cursor(new Cursor(std::move(state)));
    cursor->m_names = names;
    return cursor;
}

// Indices are 0-based result columns; ODBC numbers from 1. For example, an integer column
// described with size 10 gets 40 characters, so width 41.
bool Cursor::Bind(const std::vector<int> &wanted)
{
    State &s = *m_state;
    s.columns.clear();
    for (int index : wanted) {
        const SQLSMALLINT type = s.types[index];
        SQLULEN chars = s.sizes[index];
        if (IsLongType(type) || chars == 0 || chars > kMaxBoundChars)
            return false;
        if (!IsCharacterType(type))
            chars = qMax<SQLULEN>(chars, 40); // numbers and dates as text
        s.columns.push_back(State::Column{index, chars + 1, {}, {}});
    }
    for (State::Column &column : s.columns) {
        // The vectors are sized before binding and never resized afterwards, so the pointers given
        // to the driver stay valid.
        column.buffer.resize(column.width * s.rowsPerFetch);
        column.indicator.resize(s.rowsPerFetch);
        if (!SQL_SUCCEEDED(SQLBindCol(s.handle, SQLUSMALLINT(column.index + 1), SQL_C_WCHAR, column.buffer.data(),
                                      SQLLEN(column.width * sizeof(SQLWCHAR)), column.indicator.data())))
            return false;
    }
    return true;
}

Cursor::Block Cursor::Fetch(const std::function<void(QStringView, bool)> &cell)
{
    State &s = *m_state;
    if (s.ended)
        return Block::End;
    // Stays above a block's rows when the driver leaves the count unset.
    s.fetched = std::numeric_limits<SQLULEN>::max();
    const SQLRETURN r = SQLFetch(s.handle);
    if (r == SQL_NO_DATA) {
        s.ended = true;
        // Done with the result: the statement goes, and with it what the
        // database holds for it.
        SQLFreeStmt(s.handle, SQL_CLOSE);
        return Block::End;
    }
    if (!SQL_SUCCEEDED(r))
        s.Fail();
    // A count still at the sentinel means the driver did not report how many rows it read.
    if (s.fetched > s.rowsPerFetch)
        return Block::NotSuitable;
    for (const State::Column &column : s.columns)
        for (SQLULEN row = 0; row < s.fetched; ++row) {
            const SQLLEN length = column.indicator[row];
            // The indicator counts bytes. With width 41, a 41-character value (82 bytes) leaves no
            // room for the terminator, so it was cut. The whole block is checked before any cell
            // goes out.
            if (length == SQL_NO_TOTAL || (length >= 0 && SQLULEN(length) / sizeof(SQLWCHAR) >= column.width))
                return Block::NotSuitable;
        }
    // Cells go out row by row, each row's cells in the order they were bound.
    for (SQLULEN row = 0; row < s.fetched; ++row)
        for (const State::Column &column : s.columns) {
            const SQLLEN length = column.indicator[row];
            if (length == SQL_NULL_DATA) {
                cell(QStringView(), true);
                continue;
            }
            // Row r's value starts r × width characters into the column's buffer.
            const auto *text = reinterpret_cast<const char16_t *>(column.buffer.data() + row * column.width);
            cell(QStringView(text, qsizetype(length / qsizetype(sizeof(SQLWCHAR)))), false);
        }
    return Block::Rows;
}

} // namespace platform::odbc
