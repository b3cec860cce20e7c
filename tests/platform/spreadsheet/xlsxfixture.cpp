/*
 * Collects a workbook description as JSON through chained calls and hands it to the xlsx_fixture
 * helper program to write. Sheet and ChartSheet append entries to m_sheets, and every cell method
 * goes through Add, which puts the cell into the last entry, so cells must follow the sheet they
 * belong to. Write combines m_layout with the sheets, stores the result in a temporary file and
 * runs the helper on it.
 */
#include "xlsxfixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

namespace spreadsheetfixture {

XlsxFixture::XlsxFixture(bool inlineStrings)
{
    m_layout.insert("inlineStrings", inlineStrings);
}

XlsxFixture &XlsxFixture::Sheet(const QString &name)
{
    m_sheets.append(QJsonObject{{"name", name}, {"cells", QJsonArray()}});
    return *this;
}

XlsxFixture &XlsxFixture::ChartSheet(const QString &name, const QString &range)
{
    m_sheets.append(QJsonObject{{"name", name}, {"chart", range}});
    return *this;
}

XlsxFixture &XlsxFixture::Add(int row, int column, QJsonObject cell)
{
    // A cell added before any sheet creates a default worksheet first.
    if (m_sheets.isEmpty())
        Sheet("Tabelle1");
    cell.insert("row", row);
    cell.insert("column", column);
    // The array hands out copies, so the last sheet and its cells are read out, extended and put
    // back in place.
    QJsonObject sheet = m_sheets.last().toObject();
    QJsonArray cells = sheet.value("cells").toArray();
    cells.append(cell);
    sheet.insert("cells", cells);
    m_sheets.replace(m_sheets.size() - 1, sheet);
    return *this;
}

XlsxFixture &XlsxFixture::Text(int row, int column, const QString &text)
{
    return Add(row, column, {{"text", text}});
}

XlsxFixture &XlsxFixture::Number(int row, int column, double number)
{
    return Add(row, column, {{"number", number}});
}

XlsxFixture &XlsxFixture::Boolean(int row, int column, bool value)
{
    return Add(row, column, {{"boolean", value}});
}

XlsxFixture &XlsxFixture::Date(int row, int column, const QDate &date)
{
    return Add(row, column, {{"date", date.toString(Qt::ISODate)}});
}

XlsxFixture &XlsxFixture::Formula(int row, int column, const QString &formula, double result)
{
    return Add(row, column, {{"formula", formula}, {"number", result}});
}

XlsxFixture &XlsxFixture::FormulaText(int row, int column, const QString &formula, const QString &result)
{
    return Add(row, column, {{"formula", formula}, {"text", result}});
}

XlsxFixture &XlsxFixture::Blank(int row, int column)
{
    return Add(row, column, {{"blank", true}});
}

bool XlsxFixture::Write(const QString &path, QString *error) const
{
    QJsonObject layout = m_layout;
    layout.insert("sheets", m_sheets);
    // The Xs are replaced by a unique part; the file is removed when layoutFile goes out of scope,
    // after the helper has finished.
    QTemporaryFile layoutFile(QDir::tempPath() + "/xlsx-fixture-XXXXXX.json");
    // The flush puts the whole description on disk before the helper reads it.
    if (!layoutFile.open() || layoutFile.write(QJsonDocument(layout).toJson()) < 0 || !layoutFile.flush()) {
        if (error)
            *error = "cannot write the fixture's description";
        return false;
    }
    QProcess helper;
    helper.start(QStringLiteral(XLSX_FIXTURE_HELPER), {layoutFile.fileName(), path});
    // The helper gets up to 60 seconds; a timeout, a crash or a nonzero exit code all count as
    // failure.
    const bool ok = helper.waitForFinished(60000) && helper.exitStatus() == QProcess::NormalExit
        && helper.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(helper.readAllStandardError()) + helper.errorString();
    return ok;
}

} // namespace spreadsheetfixture
