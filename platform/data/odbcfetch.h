#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

namespace platform::odbc {

enum class FetchResult { Done, NotSuitable };

// Runs a statement on a QODBC connection and reads it through bound column
// buffers, which is about twice as fast as QSqlQuery's cell-by-cell reads.
// beginResult receives the result's column names and returns the columns to
// read, in order; cell receives each of them row by row.
// NotSuitable when a column has no usable width or a value is longer than its
// column claims: the caller drops what it received and reads another way.
// Raises EDatabaseError with the driver's text when the statement fails.
FetchResult FetchBound(const QSqlDatabase &db, const QString &statement,
                       const std::function<std::vector<int>(const QStringList &)> &beginResult,
                       const std::function<void(QStringView, bool)> &cell);

} // namespace platform::odbc
