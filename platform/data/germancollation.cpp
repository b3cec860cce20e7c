/*
 * Orders strings the German way and registers that order as a SQLite collation. Comparison runs in
 * two passes. First, each string is reduced to a sequence of case-folded base letters: accents
 * fall away, and ß, æ and œ expand to two letters. Only when those sequences are equal do the
 * case-folded characters themselves decide, accents included, and then the length.
 */
#include "platform/data/germancollation.h"

#include "platform/data/dataset.h"
#include "platform/data/sqlitehandle.h"

#include <sqlite3.h>

namespace platform {

namespace {

// Base letter of one character, case folded; ß gives a second 's' through `extra`.
char16_t PrimaryKey(char16_t c, char16_t &extra)
{
    extra = 0;
    // In ASCII only A to Z change, to lower case; every other character below 0x80 is its own key.
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c == u'ß' || c == 0x1E9E) { // ß and capital ẞ
        extra = u's';
        return u's';
    }
    const QChar folded = QChar(c).toCaseFolded();
    // A canonically decomposing letter takes its first part: Ä folds to ä, which decomposes to a
    // plus a combining diaeresis, giving a.
    if (folded.decompositionTag() == QChar::Canonical) {
        const QString decomposed = folded.decomposition();
        if (!decomposed.isEmpty())
            return decomposed.at(0).toCaseFolded().unicode();
    }
    // Letters Unicode does not decompose but Germans read as two.
    switch (folded.unicode()) {
    case u'æ': extra = u'e'; return u'a';
    case u'œ': extra = u'e'; return u'o';
    case u'ø': return u'o';
    case u'đ': return u'd';
    case u'ł': return u'l';
    default: return folded.unicode();
    }
}

// Walks a string as its sequence of primary keys.
class PrimaryCursor {
public:
    explicit PrimaryCursor(QStringView text) : m_text(text) {}
    // 0 at the end.
    char32_t Next()
    {
        if (m_pending) {
            const char16_t c = m_pending;
            m_pending = 0;
            return c;
        }
        if (m_at >= m_text.size())
            return 0;
        const QChar c = m_text[m_at++];
        // A surrogate pair is one code point. It is case folded but not reduced to a base letter,
        // and the char32_t result holds it whole.
        if (c.isHighSurrogate() && m_at < m_text.size() && m_text[m_at].isLowSurrogate())
            return QChar::toCaseFolded(QChar::surrogateToUcs4(c, m_text[m_at++]));
        return PrimaryKey(c.unicode(), m_pending);
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
    char16_t m_pending = 0;
};

int Sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CollateUtf16(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    // SQLite passes lengths in bytes; halving them gives UTF-16 code units.
    return GermanCompare(QStringView(static_cast<const char16_t *>(a), lengthA / 2),
                         QStringView(static_cast<const char16_t *>(b), lengthB / 2));
}

} // namespace

int GermanCompare(QStringView a, QStringView b)
{
    PrimaryCursor ca(a);
    PrimaryCursor cb(b);
    for (;;) {
        const char32_t x = ca.Next();
        const char32_t y = cb.Next();
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
    }
    // Same letters: the accents decide, case still ignored.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[i].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Sign takes the 64-bit difference, so a large one is not cut down to a wrong int.
    return Sign(a.size() - b.size());
}

void RegisterGermanCollation(const QSqlDatabase &db)
{
    sqlite3 *const connection = SqliteHandle(db);
    if (!connection)
        throw EDatabaseError(QStringLiteral("Sortierfolge %1: keine offene SQLite-Datenbank")
                                 .arg(QLatin1String(GermanCollationName)));
    // SQLITE_UTF16_ALIGNED makes SQLite hand CollateUtf16 native-order UTF-16 at aligned
    // addresses, as the char16_t cast needs. The collation belongs to this connection only.
    if (sqlite3_create_collation_v2(connection, GermanCollationName, SQLITE_UTF16_ALIGNED, nullptr,
                                    &CollateUtf16, nullptr)
        != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(connection)));
}

} // namespace platform
