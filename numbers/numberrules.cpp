#include "numbers/numberrules.h"

namespace numbers {

namespace {

const QLatin1String Plus49("+49");

// Only ASCII digits count; other characters that look like digits do not.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Blanks and control characters, as the single-byte code page sees them.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

QString TrimBlanksAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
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

QString PbxDialNumber(const QString &S)
{
    QString text = TrimBlanksAndControls(S);
    RemoveFirstPlus49(text);

    // An area code in parentheses gets its trunk "0" back; a trailing "("
    // counts as not followed by "0".
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren >= 0) {
        const qsizetype next = paren + 1;
        if (next >= text.size() || text.at(next) != QLatin1Char('0'))
            text.insert(next, QLatin1Char('0'));
    }

    QString result(QStringLiteral("0"));
    for (const QChar c : std::as_const(text)) {
        if (IsDigit(c))
            result += c;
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
