#pragma once

#include <QString>

// The two rules that turn a number as people store or copy it into the PBX
// dial string: the outside-line digit "0" followed by the number's digits.
// Every window that cleans numbers calls these, so they never drift apart.
namespace numbers {

// Number clean-up for stored contacts and command-line numbers: trims, drops
// the first "+49", puts a "0" after the first "(" unless one follows, keeps
// only the digits. A text without digits gives the empty string.
QString PbxDialNumber(QStringView S);

// Rule for numbers pasted from the clipboard: a first "+49" becomes a leading
// "0"; digits, "#" and "*" survive. Never empty: nothing left gives "0".
QString PasteRuleNumber(const QString &T);

} // namespace numbers
