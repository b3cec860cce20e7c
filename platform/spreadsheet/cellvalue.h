#pragma once

#include "platform/core/exception.h"

#include <QString>

namespace platform::spreadsheet {

// Every failure of the spreadsheet automation: a workbook that cannot be
// opened, a cell that cannot be read or converted, a missing connection.
class ESpreadsheetError : public platform::Exception {
public:
    using Exception::Exception;
};

// A cell's value as the automation hands it over: empty, a number (dates are
// numbers: their serial day count), a text, a boolean or an error value such
// as "#DIV/0!".
class TCellValue {
public:
    enum class Kind { Empty, Number, Text, Boolean, Error };

    TCellValue() = default;
    static TCellValue Number(double value);
    static TCellValue Text(QString text);
    static TCellValue Boolean(bool value);
    static TCellValue Error(QString code);

    Kind Type() const { return m_kind; }
    bool IsEmpty() const { return m_kind == Kind::Empty; }
    double AsNumber() const { return m_number; }
    bool AsBoolean() const { return m_number != 0; }
    // The text, or the error value's code.
    const QString &AsText() const { return m_text; }

    // The value as text, the way the programs' variant conversion gives it:
    // empty for an empty cell, a number in its general form (see
    // GeneralNumberText), a text as it stands, "True" or "False". An error
    // value cannot be converted and raises ESpreadsheetError.
    QString ToString(const QString &decimalSeparator) const;
    // With the decimal separator of the user's locale (QLocale()).
    QString ToString() const;

    bool operator==(const TCellValue &other) const = default;

private:
    Kind m_kind = Kind::Empty;
    double m_number = 0;
    QString m_text;
};

// A number in the general form of the Windows float conversion: at most 15
// significant digits, trailing zeros dropped, plain digits while the number has
// at most 15 digits before the separator and is not below 0.0001, otherwise
// "1,5E-10" / "1,23456789012346E15". So a phone number stored as a number
// stays all digits.
QString GeneralNumberText(double value, const QString &decimalSeparator);

// "A1" for row 1, column 1; "XFD1048576" at the far corner.
QString CellName(int row, int column);

} // namespace platform::spreadsheet
