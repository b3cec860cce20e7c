#pragma once

#include "platform/core/exception.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace platform {

// Errors of the database layer: the driver's own text, or the dataset's.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

enum LocateOption {
    loCaseInsensitive = 0x1,
    loPartialKey = 0x2,
    // Among the matches, take the one whose key sorts first (ignoring case)
    // rather than the first in the dataset's own order.
    loKeyOrder = 0x4,
};
Q_DECLARE_FLAGS(TLocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

class TDataSet;

// A field of a dataset: reads the current record. Reads as empty text when
// the dataset is closed or has no current record.
class TField {
public:
    TField(const TDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}
    QString FieldName() const;
    QString AsString() const;
    bool IsNull() const;
    int Index() const { return m_index; }

private:
    const TDataSet *m_dataSet;
    int m_index;
};

// A dataset with a current record over rows read once when it opens (a
// snapshot: later changes in the database show only after reopening).
// Field names are matched without regard to case.
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QString componentName, QObject *parent = nullptr);
    ~TDataSet() override;

    const QString &Name() const { return m_name; }

    // Persistent fields: when set, opening checks that the result delivers
    // each of them and the dataset holds only these, in this order.
    void SetFieldNames(const QStringList &names);

    void Open();
    void Close();
    bool Active() const { return m_active; }

    void First();
    void Last();
    void Next();
    void Prior();
    // Makes a row current (0-based); used by grids.
    void MoveTo(int row);
    bool Eof() const;
    bool Bof() const;
    // Current row (0-based), -1 when closed or empty.
    int RecNo() const;
    int RecordCount() const;

    TField FieldByName(const QString &name) const;
    // -1 when there is no such field.
    int FieldIndex(const QString &name) const;
    int FieldCount() const { return int(m_fields.size()); }
    QStringList FieldNames() const { return m_fields; }

    // Moves to the first record whose field matches; false (and no move) when none does.
    // An empty partial key is compared for equality, as the original data layer did.
    bool Locate(const QString &fieldName, const QString &value, TLocateOptions options);
    // Whether Locate on a closed dataset raises the closed-dataset error or
    // just finds nothing (the private contacts' table behaved so).
    void SetLocateWhenClosedRaises(bool raises) { m_locateClosedRaises = raises; }

    // Editing, for datasets that allow it (CanModify). Setting a field's text
    // puts the current record into edit state; Post writes it, Cancel drops
    // it, and moving to another record posts it first. Delete removes the
    // current record at once, without a question.
    enum class TDataSetState { dsInactive, dsBrowse, dsEdit };
    virtual bool CanModify() const { return false; }
    TDataSetState State() const;
    void SetFieldText(int field, const QString &text);
    void Post();
    void Cancel();
    void Delete();

    // Switches notifications to attached displays off and on; nests.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Cell access for displays; empty text outside the rows.
    QString Value(int row, int field) const;
    QStringView ValueView(int row, int field) const;
    bool ValueIsNull(int row, int field) const;

signals:
    // Opened, closed or rows replaced: displays start over.
    void ActiveChanged();
    // The current record moved.
    void CurrentChanged(int row);

protected:
    // Runs the dataset's statement and fills the rows through AddRow/Append.
    virtual void DoOpen() = 0;
    virtual void DoClose() {}
    // Writes an edited record (all field values, in field order) and returns
    // the row it sits in afterwards; removes a record. Raise on failure: the
    // dataset is then unchanged.
    virtual int DoPost(int row, const QStringList &values);
    virtual void DoDelete(int row);

    void CheckActive() const;
    // Takes the result's columns as the fields (or checks them against the
    // persistent fields) and returns, per field, its result column.
    std::vector<int> BeginResult(const QStringList &resultColumns);
    // Appends the next cell, row by row; a null value is marked as such.
    void AppendValue(QStringView text, bool isNull);
    // Drops the rows read so far (to read the result again).
    void ResetRows() { ClearRows(); }
    // Changes to the rows of an open dataset; displays are told. InsertRow
    // makes the new row current.
    void InsertRow(int at, const QStringList &values);
    void RemoveRow(int row);
    void ReplaceRow(int row, const QStringList &values);
    // Posts a pending edit before the current record moves.
    void CheckBrowseMode();

private:
    struct Cell {
        std::uint32_t offset;
        std::int32_t length; // -1: null
    };
    struct FoldedColumn {
        int field = -1;
        QString text;
        std::vector<std::uint32_t> offsets; // rows + 1
    };

    const FoldedColumn &Folded(int field);
    void SetCurrent(int row);
    void Notify(bool structure);
    void ClearRows();
    void CompactText();

    QString m_name;
    QStringList m_persistent;
    QStringList m_fields;
    bool m_active = false;
    bool m_locateClosedRaises = true;
    QString m_text;
    std::vector<Cell> m_cells;
    int m_rows = 0;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    FoldedColumn m_folded;
    std::size_t m_deadText = 0; // characters of replaced or removed values
    bool m_editing = false;
    QStringList m_editBuffer;
    int m_disableCount = 0;
    bool m_pendingStructure = false;
    bool m_pendingCurrent = false;
};

// The link between a dataset and the grids that show it.
class TDataSource {
public:
    explicit TDataSource(TDataSet *dataSet = nullptr) : m_dataSet(dataSet) {}
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }

private:
    TDataSet *m_dataSet;
};

} // namespace platform
