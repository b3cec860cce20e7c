#include "platform/data/odbcfetch.h"

#include "platform/data/dataset.h"

#include <QSqlDriver>
#include <QVariant>
#include <sql.h>
#include <sqlext.h>

namespace platform::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16 here");

namespace {

constexpr int kMaxBoundChars = 4000;
constexpr SQLULEN kRowsPerFetch = 256;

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

struct Statement {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~Statement()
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

bool IsCharacterType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
        return true;
    default:
        return false;
    }
}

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

FetchResult FetchBound(const QSqlDatabase &db, const QString &statement,
                       const std::function<std::vector<int>(const QStringList &)> &beginResult,
                       const std::function<void(QStringView, bool)> &cell)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // QODBC hands out its connection handle as a void* (SQLHANDLE).
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<void *>())
        return FetchResult::NotSuitable;
    SQLHDBC dbc = *static_cast<const SQLHDBC *>(handle.constData());
    if (!dbc)
        return FetchResult::NotSuitable;

    Statement stmt;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt.handle))) {
        stmt.handle = SQL_NULL_HSTMT;
        return FetchResult::NotSuitable;
    }
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    const bool arrays = SQL_SUCCEEDED(SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROW_ARRAY_SIZE,
                                                     reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0));
    const SQLULEN rowsPerFetch = arrays ? kRowsPerFetch : 1;
    SQLSetStmtAttr(stmt.handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);

    const SQLRETURN executed = SQLExecDirectW(
        stmt.handle, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(statement.utf16())), SQL_NTS);
    if (!SQL_SUCCEEDED(executed) && executed != SQL_NO_DATA)
        stmt.Fail();

    SQLSMALLINT columnCount = 0;
    SQLNumResultCols(stmt.handle, &columnCount);
    QStringList names;
    std::vector<SQLSMALLINT> types(columnCount);
    std::vector<SQLULEN> sizes(columnCount);
    for (SQLSMALLINT c = 0; c < columnCount; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt.handle, SQLUSMALLINT(c + 1), name, 256, &nameLength,
                                           &types[c], &sizes[c], &digits, &nullable)))
            stmt.Fail();
        names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name), qMin<int>(nameLength, 255));
    }

    const std::vector<int> wanted = beginResult(names);
    struct Column {
        int index;
        SQLULEN width; // characters per value, terminator included
        std::vector<SQLWCHAR> buffer;
        std::vector<SQLLEN> indicator;
    };
    std::vector<Column> columns;
    for (int index : wanted) {
        const SQLSMALLINT type = types[index];
        SQLULEN chars = sizes[index];
        if (IsLongType(type) || chars == 0 || chars > kMaxBoundChars)
            return FetchResult::NotSuitable;
        if (!IsCharacterType(type))
            chars = qMax<SQLULEN>(chars, 40); // numbers and dates as text
        columns.push_back(Column{index, chars + 1, {}, {}});
    }
    for (Column &column : columns) {
        column.buffer.resize(column.width * rowsPerFetch);
        column.indicator.resize(rowsPerFetch);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt.handle, SQLUSMALLINT(column.index + 1), SQL_C_WCHAR,
                                      column.buffer.data(), SQLLEN(column.width * sizeof(SQLWCHAR)),
                                      column.indicator.data())))
            return FetchResult::NotSuitable;
    }

    for (;;) {
        fetched = 0;
        const SQLRETURN r = SQLFetch(stmt.handle);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            stmt.Fail();
        for (const Column &column : columns)
            for (SQLULEN row = 0; row < fetched; ++row) {
                const SQLLEN length = column.indicator[row];
                if (length == SQL_NO_TOTAL
                    || (length >= 0 && SQLULEN(length) / sizeof(SQLWCHAR) >= column.width))
                    return FetchResult::NotSuitable;
            }
        for (SQLULEN row = 0; row < fetched; ++row)
            for (const Column &column : columns) {
                const SQLLEN length = column.indicator[row];
                if (length == SQL_NULL_DATA) {
                    cell(QStringView(), true);
                    continue;
                }
                const auto *text = reinterpret_cast<const char16_t *>(column.buffer.data() + row * column.width);
                cell(QStringView(text, qsizetype(length / qsizetype(sizeof(SQLWCHAR)))), false);
            }
    }
    return FetchResult::Done;
}

} // namespace platform::odbc
