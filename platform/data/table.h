#pragma once

#include "platform/data/query.h"

#include <QHash>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// A table of an SQLite database, read and written: the rows sorted by the
// sort fields in German order (GermanCompare), ties by the key, a missing
// value (NULL) first, as the database orders them; edits, inserts and
// deletions go to the database at once and keep the rows in order. An empty
// value is written as NULL, as a data-aware field stores it; lookups take NULL
// and an empty text (older files hold both) for the same. Lookups on the sort
// fields and on indexed other fields do not scan the rows.
class TTable : public TDataSet {
    Q_OBJECT
public:
    TTable(QString componentName, TConnection *connection, QObject *parent = nullptr);
    ~TTable() override;

    // Changing these closes the table.
    void SetTableName(const QString &name);
    // The auto-increment key: set by the database, never written.
    void SetKeyField(const QString &name);
    void SetSortFields(const QStringList &names);

    TConnection *Connection() const { return m_connection; }
    bool CanModify() const override { return true; }

    using TDataSet::Locate;
    // Several fields separated by ";" with one value each. The match that is
    // first in the table's order becomes current; false and no move otherwise.
    // Exact keys only (no partial key).
    bool Locate(const QString &fieldNames, const QStringList &values, TLocateOptions options);

    // Adds a record whose first fields, by position, take the values, posted at
    // once; it becomes the current record.
    void InsertRecord(const QStringList &values);

    // Reads the table again; the current record is the first.
    void Refresh();

protected:
    void DoOpen() override;
    void DoClose() override;
    // Updates the record by its key (which stays as the database keeps it)
    // and moves it to its place in the order.
    int DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited) override;
    void DoDelete(int row) override;

private:
    // A sort value: its text, and whether it is missing (NULL).
    struct SortValue {
        QStringView text;
        bool isNull = false;
    };
    struct IndexEntry {
        qint64 key;
        QString sort0;
        QString sort1;
        bool null0;
        bool null1;
    };
    struct Index {
        QList<int> fields;
        bool noCase = false;
        QHash<QString, std::vector<IndexEntry>> entries;
    };

    QString QuotedName(const QString &name) const;
    QStringList RowValues(int row) const;
    SortValue SortOf(int row, int field) const;
    static SortValue SortOfValues(const std::vector<TFieldValue> &values, int field);
    // The row's cell of the field against a sort value, as the rows are ordered.
    int CompareCell(int row, int field, SortValue value) const;
    int CompareRow(int row, SortValue sort0, SortValue sort1, qint64 key, bool withKey) const;
    int LowerBound(SortValue sort0, SortValue sort1, qint64 key, bool withKey, bool bothSortFields) const;
    // The first row (or -1) that a lookup on the sort fields finds.
    int FindOnSortFields(const QList<int> &fields, const QStringList &values, bool noCase) const;
    int PositionOf(const IndexEntry &entry) const;
    bool Matches(int row, const QList<int> &fields, const QStringList &values, bool noCase) const;
    Index &IndexFor(const QList<int> &fields, bool noCase);
    QString IndexKey(const Index &index, const QStringList &rowOrKeyValues, bool fromRow) const;
    IndexEntry EntryOf(int row, const QStringList &values) const;
    // The row as it stands in the dataset.
    void IndexAdd(int row);
    void IndexRemove(const QStringList &row);
    QSqlQuery &Prepared(std::optional<QSqlQuery> &query, const QString &statement);
    void Exec(QSqlQuery &query);

    TConnection *m_connection;
    QString m_table;
    QString m_keyName;
    QStringList m_sortNames;
    int m_key = -1;
    int m_sort0 = -1;
    int m_sort1 = -1;
    std::vector<std::unique_ptr<Index>> m_indexes;
    std::optional<QSqlQuery> m_insert;
    std::optional<QSqlQuery> m_delete;
};

} // namespace platform
