#pragma once

#include "platform/data/query.h"

#include <QHash>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// A table of an SQLite database, read and written: the rows sorted by the
// sort fields in German order (GermanCompare), ties by the key; edits, inserts
// and deletions go to the database at once and keep the rows in order. Lookups
// on the sort fields and on indexed other fields do not scan the rows.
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
    struct IndexEntry {
        qint64 key;
        QString sort0;
        QString sort1;
    };
    struct Index {
        QList<int> fields;
        bool noCase = false;
        QHash<QString, std::vector<IndexEntry>> entries;
    };

    QString QuotedName(const QString &name) const;
    QStringList RowValues(int row) const;
    int CompareRow(int row, QStringView sort0, QStringView sort1, qint64 key, bool withKey) const;
    int LowerBound(QStringView sort0, QStringView sort1, qint64 key, bool withKey, bool bothSortFields) const;
    int PositionOf(const IndexEntry &entry) const;
    bool Matches(int row, const QList<int> &fields, const QStringList &values, bool noCase) const;
    Index &IndexFor(const QList<int> &fields, bool noCase);
    QString IndexKey(const Index &index, const QStringList &rowOrKeyValues, bool fromRow) const;
    void IndexAdd(const QStringList &row);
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
