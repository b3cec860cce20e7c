#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace spreadsheetfixture {

// An .xlsx workbook for tests, written by libxlsxwriter. The writing runs in
// the helper program xlsx_fixture: libxlsxwriter's minizip and QuaZip's
// export the same symbols, so the two cannot share one process.
// Rows and columns count from 1, as the cells are read.
class XlsxFixture {
public:
    // Strings inline in the sheet instead of in the shared string table.
    explicit XlsxFixture(bool inlineStrings = false);

    // Appends a worksheet; the cells that follow go there.
    XlsxFixture &Sheet(const QString &name);
    // Appends a chart sheet with a column chart of the range, e.g. "=Kontakte!$C$2:$C$4".
    XlsxFixture &ChartSheet(const QString &name, const QString &range);

    XlsxFixture &Text(int row, int column, const QString &text);
    XlsxFixture &Number(int row, int column, double number);
    XlsxFixture &Boolean(int row, int column, bool value);
    // A date cell with a date format.
    XlsxFixture &Date(int row, int column, const QDate &date);
    // A formula with its cached result.
    XlsxFixture &Formula(int row, int column, const QString &formula, double result);
    XlsxFixture &FormulaText(int row, int column, const QString &formula, const QString &result);
    // A formatted cell without a value.
    XlsxFixture &Blank(int row, int column);

    // False (with the helper's complaint in *error) when it could not be written.
    bool Write(const QString &path, QString *error = nullptr) const;

private:
    XlsxFixture &Add(int row, int column, QJsonObject cell);

    QJsonObject m_layout;
    QJsonArray m_sheets;
};

} // namespace spreadsheetfixture
