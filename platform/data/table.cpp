/*
 * Keeps an SQLite table in memory as a dataset whose rows stay ordered by up to two sort fields
 * under the German collation, NULL first, then by the integer key. DoOpen loads the rows with a
 * matching ORDER BY. InsertRecord, DoPost and DoDelete write each change to the database first,
 * then put the in-memory row at the place LowerBound finds. Locate searches the sort fields by
 * binary search and other field sets through hash indexes built on first use and kept current by
 * IndexAdd and IndexRemove; DoOpen and DoClose drop those indexes.
 */
#include "platform/data/table.h"

#include "platform/data/germancollation.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

namespace platform {

namespace {

// A row as text per field, and back; an empty value is stored as NULL.
QStringList RowTexts(const std::vector<TFieldValue> &values)
{
    QStringList row;
    for (const TFieldValue &value : values)
        row << (value.isNull ? QString() : value.text);
    return row;
}

std::vector<TFieldValue> FieldValues(const QStringList &row)
{
    std::vector<TFieldValue> values;
    // An empty text turns into a null value, matching the NULL that Bound sends to the database
    // for it.
    for (const QString &text : row)
        values.push_back(TFieldValue{text.isEmpty() ? QString() : text, text.isEmpty()});
    return values;
}

QVariant Bound(const QString &value)
{
    // A null QVariant typed as QString binds as SQL NULL; a plain empty QString would store an
    // empty text instead.
    return value.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value);
}

// NULL first, as SQLite orders it; texts in German order.
int CompareSort(QStringView a, bool aNull, QStringView b, bool bNull)
{
    // Two NULLs are equal and a NULL sorts before any text, e.g. (NULL, "Aal") gives -1, matching
    // SQLite's ascending order.
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    return GermanCompare(a, b);
}

void AppendFoldedKey(QString &out, QStringView value)
{
    out.append(value.toString().toCaseFolded());
    // The 0x1F separator ends each value so keys of several fields cannot run together: ("ab","c")
    // gives "ab\x1Fc\x1F" while ("a","bc") gives "a\x1Fbc\x1F".
    out.append(QChar(0x1F));
}

} // namespace

TTable::TTable(QString componentName, TConnection *connection, QObject *parent)
    : TDataSet(std::move(componentName), parent), m_connection(connection)
{
    if (m_connection)
        m_connection->Attach(this, &m_connection);
}

TTable::~TTable()
{
    Close();
    if (m_connection)
        m_connection->Detach(this);
}

void TTable::SetTableName(const QString &name)
{
    // The field positions found in DoOpen and the cached statements reset in DoClose come from the
    // old name, so the table must not stay open across the change.
    Close();
    m_table = name;
}

void TTable::SetKeyField(const QString &name)
{
    Close();
    m_keyName = name;
}

void TTable::SetSortFields(const QStringList &names)
{
    Close();
    // Only the first two names are kept; a third would be neither in the ORDER BY nor in
    // CompareRow.
    m_sortNames = names.mid(0, 2);
}

QString TTable::QuotedName(const QString &name) const
{
    QString quoted = name;
    // Embedded double quotes are doubled, SQL's identifier escape: my"col becomes "my""col".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void TTable::DoOpen()
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("%1: Verbindung fehlt").arg(Name()));
    m_connection->Open();
    m_connection->BeforeStatement(nullptr);
    const QSqlDatabase db = m_connection->Database();
    // The collation must be registered on this connection before the statement, whose ORDER BY
    // names it.
    RegisterGermanCollation(db);

    QStringList columns;
    for (const QString &field : FieldNames())
        columns << QuotedName(field);
    QStringList order;
    for (const QString &field : m_sortNames)
        order << QuotedName(field) + QStringLiteral(" COLLATE ") + QLatin1String(GermanCollationName);
    // The key last breaks ties between equal sort values, the same order CompareRow uses, so the
    // binary searches work on the rows as loaded.
    if (!m_keyName.isEmpty())
        order << QuotedName(m_keyName);
    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), QuotedName(m_table));
    if (!order.isEmpty())
        statement += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));

    QSqlQuery query(db);
    // The rows are read once in sequence, so no scrollable cursor is needed.
    query.setForwardOnly(true);
    if (!query.exec(statement))
        throw EDatabaseError(DriverText(query.lastError()));
    const QSqlRecord record = query.record();
    QStringList resultColumns;
    for (int i = 0; i < record.count(); ++i)
        resultColumns << record.fieldName(i);
    // Values are appended in the order of BeginResult's list, each entry naming the query column
    // to read.
    const std::vector<int> map = BeginResult(resultColumns);
    while (query.next()) {
        for (int column : map) {
            const QVariant value = query.value(column);
            AppendValue(value.toString(), value.isNull());
        }
    }
    // next() also returns false on a failed step, so an error is checked here rather than taken
    // for the end of the rows.
    if (query.lastError().isValid())
        throw EDatabaseError(DriverText(query.lastError()));

    m_key = m_keyName.isEmpty() ? -1 : FieldIndex(m_keyName);
    m_sort0 = m_sortNames.size() > 0 ? FieldIndex(m_sortNames.at(0)) : -1;
    m_sort1 = m_sortNames.size() > 1 ? FieldIndex(m_sortNames.at(1)) : -1;
    // An empty key name also leaves m_key at -1 and throws here; the writes and the indexes all
    // need the key.
    if (m_key < 0)
        throw EDatabaseError(QStringLiteral("%1: Feld '%2' nicht gefunden").arg(Name(), m_keyName));
    // Indexes built on earlier rows no longer fit; IndexFor builds them again on demand.
    m_indexes.clear();
}

void TTable::DoClose()
{
    m_insert.reset();
    m_delete.reset();
    m_indexes.clear();
}

void TTable::Refresh()
{
    Close();
    Open();
}

QStringList TTable::RowValues(int row) const
{
    QStringList values;
    for (int i = 0; i < FieldCount(); ++i)
        values << (ValueIsNull(row, i) ? QString() : Value(row, i));
    return values;
}

TTable::SortValue TTable::SortOf(int row, int field) const
{
    return SortValue{ValueView(row, field), ValueIsNull(row, field)};
}

TTable::SortValue TTable::SortOfValues(const std::vector<TFieldValue> &values, int field)
{
    // Without that sort field a default value is returned; CompareRow never reads it, since it
    // skips sort fields below zero.
    if (field < 0)
        return SortValue{};
    const TFieldValue &value = values[std::size_t(field)];
    return SortValue{value.text, value.isNull};
}

int TTable::CompareCell(int row, int field, SortValue value) const
{
    const SortValue cell = SortOf(row, field);
    return CompareSort(cell.text, cell.isNull, value.text, value.isNull);
}

int TTable::CompareRow(int row, SortValue sort0, SortValue sort1, qint64 key, bool withKey) const
{
    if (m_sort0 >= 0) {
        if (const int c = CompareCell(row, m_sort0, sort0))
            return c;
    }
    if (m_sort1 >= 0) {
        if (const int c = CompareCell(row, m_sort1, sort1))
            return c;
    }
    // Without the key, rows with equal sort values count as equal, which lets LowerBound find the
    // first of a group.
    if (!withKey)
        return 0;
    // The key compares as an integer, so key 9 sorts before key 10, as in the ORDER BY, not as
    // text.
    const qint64 rowKey = ValueView(row, m_key).toLongLong();
    return rowKey < key ? -1 : (rowKey > key ? 1 : 0);
}

// First row not before the given sort values (and key).
int TTable::LowerBound(SortValue sort0, SortValue sort1, qint64 key, bool withKey, bool bothSortFields) const
{
    int low = 0;
    int high = RecordCount();
    while (low < high) {
        // Example with 5 rows and the target at row 3: mid 2 is before (low 3), mid 4 is not (high
        // 4), mid 3 is not (high 3), giving 3.
        const int mid = low + (high - low) / 2;
        int c = m_sort0 >= 0 ? CompareCell(mid, m_sort0, sort0) : 0;
        // Without the second field, a row equal on the first sort field counts as not before, so
        // the result is the first row of that value.
        if (c == 0 && bothSortFields)
            c = CompareRow(mid, sort0, sort1, key, withKey);
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    // RecordCount() when every row sorts before the values; it is also the insertion place for new
    // rows.
    return low;
}

int TTable::PositionOf(const IndexEntry &entry) const
{
    // Entries hold sort values and the key instead of a row number, since inserts and removals
    // shift rows; this search turns them back into the current row.
    return LowerBound(SortValue{entry.sort0, entry.null0}, SortValue{entry.sort1, entry.null1}, entry.key, true, true);
}

bool TTable::Matches(int row, const QList<int> &fields, const QStringList &values, bool noCase) const
{
    for (int i = 0; i < fields.size(); ++i) {
        const QStringView cell = ValueView(row, fields.at(i));
        if (cell.compare(values.at(i), noCase ? Qt::CaseInsensitive : Qt::CaseSensitive) != 0)
            return false;
    }
    return true;
}

QString TTable::IndexKey(const Index &index, const QStringList &values, bool fromRow) const
{
    QString key;
    for (int i = 0; i < index.fields.size(); ++i) {
        // From a row, values are picked by field index out of the full row; from a lookup they
        // come in the order of the searched fields, which is the index's field order.
        const QString &value = fromRow ? values.at(index.fields.at(i)) : values.at(i);
        if (index.noCase) {
            AppendFoldedKey(key, value);
        } else {
            key.append(value);
            key.append(QChar(0x1F));
        }
    }
    return key;
}

TTable::Index &TTable::IndexFor(const QList<int> &fields, bool noCase)
{
    // An index is reused only for the same field list in the same order and case mode, so "a;b"
    // and "b;a" build two indexes.
    for (const auto &index : m_indexes)
        if (index->fields == fields && index->noCase == noCase)
            return *index;
    auto index = std::make_unique<Index>();
    index->fields = fields;
    index->noCase = noCase;
    // Built by one scan of all rows; IndexAdd and IndexRemove keep it current until the table
    // closes.
    for (int row = 0; row < RecordCount(); ++row) {
        const QStringList values = RowValues(row);
        index->entries[IndexKey(*index, values, true)].push_back(EntryOf(row, values));
    }
    m_indexes.push_back(std::move(index));
    return *m_indexes.back();
}

TTable::IndexEntry TTable::EntryOf(int row, const QStringList &values) const
{
    // Null flags come from the dataset, since the texts alone cannot tell NULL from empty.
    return IndexEntry{values.at(m_key).toLongLong(), m_sort0 >= 0 ? values.at(m_sort0) : QString(),
                      m_sort1 >= 0 ? values.at(m_sort1) : QString(), m_sort0 >= 0 && ValueIsNull(row, m_sort0),
                      m_sort1 >= 0 && ValueIsNull(row, m_sort1)};
}

void TTable::IndexAdd(int row)
{
    if (m_indexes.empty())
        return;
    // Called after InsertRow, so the row is read at its new place.
    const QStringList values = RowValues(row);
    const IndexEntry entry = EntryOf(row, values);
    for (const auto &index : m_indexes)
        index->entries[IndexKey(*index, values, true)].push_back(entry);
}

void TTable::IndexRemove(const QStringList &row)
{
    // The row is passed as texts captured before RemoveRow, since the bucket and key come from
    // those old values.
    const qint64 key = row.at(m_key).toLongLong();
    for (const auto &index : m_indexes) {
        const auto it = index->entries.find(IndexKey(*index, row, true));
        if (it == index->entries.end())
            continue;
        auto &list = it.value();
        // Every entry with this key leaves the bucket; a bucket left empty is erased so lookups
        // find no key for it.
        list.erase(std::remove_if(list.begin(), list.end(), [key](const IndexEntry &e) { return e.key == key; }),
                   list.end());
        if (list.empty())
            index->entries.erase(it);
    }
}

bool TTable::Locate(const QString &fieldNames, const QStringList &values, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    QList<int> fields;
    for (const QString &name : fieldNames.split(QLatin1Char(';')))
        fields << FieldByName(name.trimmed()).Index();
    if (fields.size() != values.size())
        throw EDatabaseError(QStringLiteral("%1: Anzahl der Suchwerte passt nicht zu den Feldern").arg(Name()));
    const bool noCase = options.testFlag(loCaseInsensitive);
    if (RecordCount() == 0)
        return false;

    int found = -1;
    // A single field qualifies only as the first sort field; the second alone is not grouped in
    // the order, so it goes through an index.
    const bool onFirstSort = fields.size() == 1 && fields.at(0) == m_sort0;
    // Both sort fields may be given in either order.
    const bool onBothSorts = fields.size() == 2 && m_sort1 >= 0 && fields.contains(m_sort0) && fields.contains(m_sort1);
    if (onFirstSort || onBothSorts) {
        found = FindOnSortFields(fields, values, noCase);
    } else {
        const Index &index = IndexFor(fields, noCase);
        const auto it = index.entries.constFind(IndexKey(index, values, false));
        if (it != index.entries.cend()) {
            for (const IndexEntry &entry : it.value()) {
                // Several rows can share a key text; the lowest row position is the first match in
                // the table's order.
                const int row = PositionOf(entry);
                if (found < 0 || row < found)
                    found = row;
            }
        }
    }
    if (found < 0)
        return false;
    MoveTo(found);
    return true;
}

// On the sort fields the matches sit together: a binary search finds them.
int TTable::FindOnSortFields(const QList<int> &fields, const QStringList &values, bool noCase) const
{
    const bool both = fields.size() == 2;
    const QString text0 = values.at(fields.indexOf(m_sort0));
    const QString text1 = both ? values.at(fields.indexOf(m_sort1)) : QString();
    // An empty value finds NULL and empty text, which lie apart in the order.
    const auto variants = [](const QString &text) {
        return text.isEmpty() ? QList<SortValue>{SortValue{{}, true}, SortValue{{}, false}}
                              : QList<SortValue>{SortValue{text, false}};
    };
    // With one field a single placeholder runs the inner loop once; its value is unused, since the
    // scan compares each row's own second field.
    const QList<SortValue> second = both ? variants(text1) : QList<SortValue>{SortValue{}};
    int found = -1;
    // The NULL variant is searched first since NULLs come first; a match there bounds the later
    // search through row < found.
    for (const SortValue &sort0 : variants(text0)) {
        for (const SortValue &sort1 : second) {
            for (int row = LowerBound(sort0, sort1, 0, false, both); row < RecordCount() && (found < 0 || row < found);
                 ++row) {
                // Leaving the group of equal sort values ends the scan; within it, Matches applies
                // the exact text and the case option.
                if (CompareRow(row, sort0, both ? sort1 : SortOf(row, m_sort1), 0, false) != 0)
                    break;
                if (Matches(row, fields, values, noCase)) {
                    found = row;
                    break;
                }
            }
        }
    }
    return found;
}

QSqlQuery &TTable::Prepared(std::optional<QSqlQuery> &query, const QString &statement)
{
    if (!query) {
        query.emplace(m_connection->Database());
        // A failed prepare leaves nothing cached, so the next call prepares again; the error text
        // is read before the query is reset.
        if (!query->prepare(statement)) {
            const QString error = DriverText(query->lastError());
            query.reset();
            throw EDatabaseError(error);
        }
    }
    return *query;
}

void TTable::Exec(QSqlQuery &query)
{
    m_connection->BeforeStatement(nullptr);
    if (!query.exec())
        throw EDatabaseError(DriverText(query.lastError()));
}

void TTable::InsertRecord(const QStringList &values)
{
    CheckActive();
    CheckBrowseMode();
    QStringList fields;
    // The key is left out of the column list: the database assigns it.
    for (int i = 0; i < FieldCount(); ++i)
        if (i != m_key)
            fields << FieldNames().at(i);
    if (values.size() > fields.size())
        throw EDatabaseError(QStringLiteral("%1: zu viele Werte").arg(Name()));
    // Every non-key column gets a placeholder whatever the number of values, so one cached
    // statement serves all calls.
    QStringList placeholders;
    QStringList quoted;
    for (const QString &field : fields) {
        quoted << QuotedName(field);
        placeholders << QStringLiteral("?");
    }
    QSqlQuery &insert = Prepared(m_insert, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                               .arg(QuotedName(m_table), quoted.join(QStringLiteral(", ")),
                                                    placeholders.join(QStringLiteral(", "))));
    QStringList row;
    for (int i = 0, v = 0; i < FieldCount(); ++i) {
        if (i == m_key) {
            row << QString();
            continue;
        }
        // Values fill the non-key fields by position, missing ones bind NULL; e.g. fields id
        // (key), name, city with values {"Anna"} give name Anna, city NULL.
        const QString value = v < values.size() ? values.at(v) : QString();
        insert.bindValue(v, Bound(value));
        row << value;
        ++v;
    }
    Exec(insert);
    // The key is only known once the row is written.
    row[m_key] = QString::number(insert.lastInsertId().toLongLong());
    // Tells the driver no more results are fetched, before the cached query is reused.
    insert.finish();
    const std::vector<TFieldValue> stored = FieldValues(row);
    // The new row goes where ORDER BY would put it, among equal sort values by its key.
    const int at = LowerBound(SortOfValues(stored, m_sort0), SortOfValues(stored, m_sort1), row.at(m_key).toLongLong(),
                              true, true);
    InsertRow(at, stored);
    IndexAdd(at);
}

int TTable::DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited)
{
    // The key is the database's.
    edited[std::size_t(m_key)] = original[std::size_t(m_key)];
    // Empty texts become NULL, as the database stores them through Bound.
    for (TFieldValue &value : edited)
        if (value.text.isEmpty())
            value = TFieldValue{QString(), true};
    const QStringList old = RowValues(row);
    const QStringList values = RowTexts(edited);
    QStringList sets;
    QList<int> changed;
    for (int i = 0; i < FieldCount(); ++i) {
        // Only fields that differ from the original go into SET; the key never does.
        if (i == m_key || edited[std::size_t(i)] == original[std::size_t(i)])
            continue;
        sets << QuotedName(FieldNames().at(i)) + QStringLiteral(" = ?");
        changed << i;
    }
    // Nothing changed: no statement runs and the row keeps its place.
    if (changed.isEmpty())
        return row;
    // Not cached, since the SET list differs with each edit.
    QSqlQuery update(m_connection->Database());
    if (!update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(QuotedName(m_table), sets.join(QStringLiteral(", ")), QuotedName(m_keyName))))
        throw EDatabaseError(DriverText(update.lastError()));
    for (int i = 0; i < changed.size(); ++i) {
        update.bindValue(i, Bound(values.at(changed.at(i))));
    }
    // The key binds last, after the changed values: with fields 1 and 3 changed they take
    // positions 0 and 1 and the key position 2.
    update.bindValue(int(changed.size()), old.at(m_key).toLongLong());
    Exec(update);

    // Index entries go before the row, since IndexRemove needs the old texts; the new place is
    // searched after RemoveRow so the old row does not take part.
    IndexRemove(old);
    RemoveRow(row);
    const int at = LowerBound(SortOfValues(edited, m_sort0), SortOfValues(edited, m_sort1), values.at(m_key).toLongLong(),
                              true, true);
    InsertRow(at, edited);
    IndexAdd(at);
    // The caller gets the row's new position in the order.
    return at;
}

void TTable::DoDelete(int row)
{
    const QStringList old = RowValues(row);
    QSqlQuery &remove = Prepared(m_delete, QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                               .arg(QuotedName(m_table), QuotedName(m_keyName)));
    remove.bindValue(0, old.at(m_key).toLongLong());
    Exec(remove);
    remove.finish();
    // Index and row are removed only after the database delete succeeded; Exec throws otherwise
    // and both stay.
    IndexRemove(old);
    RemoveRow(row);
}

} // namespace platform
