#include "numbers/numberrules.h"

namespace numbers {

namespace {

const QLatin1String Plus49("+49");

// Only ASCII digits count; other characters that look like digits do not.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Removes the first "+49" only; true when there was one.
bool RemoveFirstPlus49(QString &text)
{
    const qsizetype at = text.indexOf(Plus49);
    if (at < 0)
        return false;
    text.remove(at, Plus49.size());
    return true;
}

} // namespace

// One pass and one allocation: the caller lookup cleans every number of the
// CRM. Trimming changes nothing here (blanks and control characters are no
// digits, nor "0" after a "("), so the text is read as it stands.
QString PbxDialNumber(QStringView S)
{
    // The text without its first "+49", read as if that were cut out.
    const qsizetype plus = S.indexOf(Plus49);
    const qsizetype size = plus < 0 ? S.size() : S.size() - Plus49.size();
    const auto at = [&](qsizetype i) { return plus < 0 || i < plus ? S[i] : S[i + Plus49.size()]; };

    QString result;
    result.reserve(size + 2);
    result += QLatin1Char('0');
    bool paren = false;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = at(i);
        if (IsDigit(c)) {
            result += c;
        } else if (c == QLatin1Char('(') && !paren) {
            // An area code in parentheses gets its trunk "0" back; a trailing
            // "(" counts as not followed by "0".
            paren = true;
            if (i + 1 >= size || at(i + 1) != QLatin1Char('0'))
                result += QLatin1Char('0');
        }
    }
    if (result.size() == 1)
        return QString();
    return result;
}

QString PasteRuleNumber(const QString &T)
{
    QString text = T;
    if (RemoveFirstPlus49(text))
        text.prepend(QLatin1Char('0'));

    QString result(QStringLiteral("0"));
    for (const QChar c : std::as_const(text)) {
        if (IsDigit(c) || c == QLatin1Char('#') || c == QLatin1Char('*'))
            result += c;
    }
    return result;
}

} // namespace numbers
