/*
 * Builds tagged cell values and turns them into text. The factories set a kind and one payload:
 * numbers and booleans share m_number, while texts and error codes share m_text. ToString
 * dispatches on the kind and sends numbers through GeneralNumberText, which rewrites a
 * 15-significant-digit scientific rendering as plain digits or E notation. CellName turns a column
 * number into letters.
 */
#include "platform/spreadsheet/cellvalue.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

namespace platform::spreadsheet {

TCellValue TCellValue::Number(double value)
{
    TCellValue v;
    v.m_kind = Kind::Number;
    v.m_number = value;
    return v;
}

TCellValue TCellValue::Text(QString text)
{
    TCellValue v;
    v.m_kind = Kind::Text;
    v.m_text = std::move(text);
    return v;
}

TCellValue TCellValue::Boolean(bool value)
{
    TCellValue v;
    v.m_kind = Kind::Boolean;
    // Stored as 1 or 0, so AsBoolean's nonzero test and AsNumber both read it.
    v.m_number = value ? 1 : 0;
    return v;
}

TCellValue TCellValue::Error(QString code)
{
    TCellValue v;
    v.m_kind = Kind::Error;
    v.m_text = std::move(code);
    return v;
}

QString TCellValue::ToString(const QString &decimalSeparator) const
{
    switch (m_kind) {
    case Kind::Empty:
        return QString();
    case Kind::Number:
        return GeneralNumberText(m_number, decimalSeparator);
    case Kind::Text:
        return m_text;
    case Kind::Boolean:
        return m_number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Error:
        break;
    }
    // Only Kind::Error leaves the switch, so only an error value raises, and its code is named in
    // the message.
    throw ESpreadsheetError(QStringLiteral("Der Zellwert %1 ist ein Fehlerwert und lässt sich nicht als Text lesen.")
                                .arg(m_text));
}

QString TCellValue::ToString() const
{
    return ToString(QLocale().decimalPoint());
}

QString GeneralNumberText(double value, const QString &decimalSeparator)
{
    // Zero, NaN and infinities all print as "0".
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");

    // 15 significant digits, rounded: "d.dddddddddddddde+XX".
    char buf[64];
    // One digit before the point and 14 after give 15 significant digits, rounded by snprintf. For
    // example, 1234.5 gives "1.23450000000000e+03": the digits become "12345" and the exponent is
    // 3.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const QString text = QString::fromLatin1(buf);
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString body = negative ? text.mid(1) : text;
    const qsizetype e = body.indexOf(QLatin1Char('e'));
    QString digits = body.left(e).remove(QLatin1Char('.'));
    const int exponent = body.mid(e + 1).toInt(); // value = d.ddd * 10^exponent
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    // Digits before the separator; below 1 it counts the zeros after it, negatively.
    const int intDigits = exponent + 1;
    QString out;
    // 1234.5 has intDigits 4, which is less than its 5 digits, so the last branch gives "1234,5".
    // 0.00015 has exponent -4 and intDigits -3, so the middle branch gives "0,00015". 1.5e-10 has
    // intDigits -9 and takes E form, "1,5E-10".
    if (intDigits > 15 || intDigits < -3) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += decimalSeparator + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (intDigits <= 0) {
        out = QLatin1Char('0') + decimalSeparator + QString(-intDigits, QLatin1Char('0')) + digits;
    } else if (digits.size() <= intDigits) {
        // 123000 has digits "123" and intDigits 6, so three zeros are appended.
        out = digits + QString(intDigits - digits.size(), QLatin1Char('0'));
    } else {
        out = digits.left(intDigits) + decimalSeparator + digits.mid(intDigits);
    }
    return negative ? QLatin1Char('-') + out : out;
}

QString CellName(int row, int column)
{
    QString letters;
    // Bijective base 26: column 28 first gives 'B' and then c = 1 gives 'A', so the result is
    // "AB". A column of 0 or less yields no letters.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QLatin1Char(char('A' + (c - 1) % 26)));
    return letters + QString::number(row);
}

} // namespace platform::spreadsheet
