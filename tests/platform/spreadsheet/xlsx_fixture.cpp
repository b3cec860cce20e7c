// Writes an .xlsx workbook from a JSON description with libxlsxwriter:
//   xlsx_fixture <description.json> <workbook.xlsx>
// {"inlineStrings": bool, "sheets": [{"name": ..., "chart": "=Sheet!$A$1:$A$3"} |
//   {"name": ..., "cells": [{"row": 1, "column": 1, "text"|"number"|"boolean"|"date"|"blank": ...,
//                             "formula": "=..." (with "number" or "text" as its result)}]}]}
// Rows and columns count from 1. Cells are written in the order given; with
// inline strings the rows must come in order.

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xlsxwriter.h>

#include <cstdio>

// Reads the JSON workbook description named by the first argument and writes it with libxlsxwriter
// to the path in the second, one worksheet or chart sheet per entry of "sheets". For each cell,
// the first key found in the order formula, text, number, boolean, date, blank chooses the writer;
// a cell with none of them is skipped. A failed write does not stop the loop: the first error is
// kept and reported only after the workbook is closed. Wrong arguments exit with 2; an unreadable
// file, a failed create or any write or close error exits with 1.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xlsx_fixture <description.json> <workbook.xlsx>\n");
        return 2;
    }
    QFile layoutFile(QString::fromLocal8Bit(argv[1]));
    if (!layoutFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // Text that is not a JSON object gives an empty layout, so the workbook gets no sheets rather
    // than an error.
    const QJsonObject layout = QJsonDocument::fromJson(layoutFile.readAll()).object();

    lxw_workbook_options options{};
    // libxlsxwriter's constant-memory mode is what stores strings inline instead of in the shared
    // string table.
    options.constant_memory = layout.value("inlineStrings").toBool() ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *workbook = workbook_new_opt(argv[2], &options);
    if (!workbook) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    // Both formats are made once and shared by every date cell and every blank cell.
    lxw_format *dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    lxw_format *blankFormat = workbook_add_format(workbook);
    // libxlsxwriter writes nothing for a blank cell without a format, so the bold format is what
    // makes the cell exist.
    format_set_bold(blankFormat);

    lxw_error failed = LXW_NO_ERROR;
    for (const QJsonValue &sheetValue : layout.value("sheets").toArray()) {
        const QJsonObject sheet = sheetValue.toObject();
        const QByteArray name = sheet.value("name").toString().toUtf8();
        if (sheet.contains("chart")) {
            lxw_chartsheet *chartsheet = workbook_add_chartsheet(workbook, name.constData());
            lxw_chart *chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
            // The category range is null, so the series has values only; the temporary UTF-8 array
            // lives until the call returns.
            chart_add_series(chart, nullptr, sheet.value("chart").toString().toUtf8().constData());
            chartsheet_set_chart(chartsheet, chart);
            continue;
        }
        lxw_worksheet *ws = workbook_add_worksheet(workbook, name.constData());
        for (const QJsonValue &cellValue : sheet.value("cells").toArray()) {
            const QJsonObject cell = cellValue.toObject();
            // The description counts from 1 and libxlsxwriter from 0, so row 1, column 1 becomes
            // (0, 0), cell A1.
            const lxw_row_t row = lxw_row_t(cell.value("row").toInt() - 1);
            const lxw_col_t col = lxw_col_t(cell.value("column").toInt() - 1);
            const QByteArray text = cell.value("text").toString().toUtf8();
            lxw_error result = LXW_NO_ERROR;
            if (cell.contains("formula")) {
                const QByteArray formula = cell.value("formula").toString().toUtf8();
                // A "text" key stores a string result; otherwise the cached result is the number,
                // 0 when "number" is missing.
                result = cell.contains("text")
                    ? worksheet_write_formula_str(ws, row, col, formula.constData(), nullptr, text.constData())
                    : worksheet_write_formula_num(ws, row, col, formula.constData(), nullptr,
                                                  cell.value("number").toDouble());
            } else if (cell.contains("text")) {
                result = worksheet_write_string(ws, row, col, text.constData(), nullptr);
            } else if (cell.contains("number")) {
                result = worksheet_write_number(ws, row, col, cell.value("number").toDouble(), nullptr);
            } else if (cell.contains("boolean")) {
                result = worksheet_write_boolean(ws, row, col, cell.value("boolean").toBool(), nullptr);
            } else if (cell.contains("date")) {
                const QDate date = QDate::fromString(cell.value("date").toString(), Qt::ISODate);
                // Hours, minutes and seconds are 0, so the cell holds the whole day.
                lxw_datetime when = {date.year(), date.month(), date.day(), 0, 0, 0};
                result = worksheet_write_datetime(ws, row, col, &when, dateFormat);
            } else if (cell.contains("blank")) {
                result = worksheet_write_blank(ws, row, col, blankFormat);
            }
            // Only the first failure is kept, so later errors never mask the one that started
            // them.
            if (result != LXW_NO_ERROR && failed == LXW_NO_ERROR)
                failed = result;
        }
    }
    // Close runs even after failed writes; it writes the file and frees the workbook.
    const lxw_error closed = workbook_close(workbook);
    if (failed != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        // A write error is reported in preference to a close error.
        std::fprintf(stderr, "libxlsxwriter: %s\n", lxw_strerror(failed != LXW_NO_ERROR ? failed : closed));
        return 1;
    }
    return 0;
}
