#pragma once

#include <QString>
#include <QStringView>

class QSqlDatabase;

namespace platform {

// The order of names a German user expects: letters with umlauts and accents
// sort with their base letter ("Ä" with "A"), "ß" as "ss", case ignored.
// Where two names are equal so, the one without the accent comes first; two
// names that differ only in case compare equal.
int GermanCompare(QStringView a, QStringView b);

// Name under which RegisterGermanCollation makes the order known to SQLite:
// "ORDER BY Lastname COLLATE GERMAN".
inline constexpr char GermanCollationName[] = "GERMAN";

// Registers the collation on an open QSQLITE connection (its driver handle).
// Needed after every open: a new handle knows nothing of the old one's
// collations. Raises EDatabaseError when the connection is not an open SQLite one.
void RegisterGermanCollation(const QSqlDatabase &db);

} // namespace platform
