#pragma once

#include "platform/core/exception.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <utility>
#include <memory>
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
    // Among the matches, take the one whose key sorts first in German order
    // (GermanCompare) rather than the first in the dataset's own order.
    loKeyOrder = 0x4,
};
Q_DECLARE_FLAGS(TLocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A field's value in a record; a null value has empty text.
struct TFieldValue {
    QString text;
    bool isNull = false;
    bool operator==(const TFieldValue &) const = default;
};

class TDataSet;

// A field of a dataset: reads the current record. Reads as empty text when
// the dataset is closed or has no current record.
class TField {
public:
    TField(const TDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}
    QString AsString() const;
    // The value without a copy; valid while the dataset keeps its rows.
    QStringView AsStringView() const;
    int Index() const { return m_index; }

private:
    const TDataSet *m_dataSet;
    int m_index;
};

// A dataset with a current record over the rows of one result, kept once
// read: moving back or starting over reads nothing again, and later changes in
// the database show only after reopening. Rows are read as they are first
// needed, so a dataset that is opened and never read costs only its
// statement; one that a display shows is read whole, so that its grid holds
// every row. A failure while reading closes the dataset and reaches the caller
// of the move or read that needed the rows. Field names are matched without
// regard to case.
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
    // Drops a record being edited.
    void Close();
    bool Active() const { return m_active; }
    TDataSetState State() const;

    // Editing the current record (read first if it is not yet): Edit starts
    // it on a copy of the record, and so does SetFieldValue, which changes the
    // copy. Post writes a changed copy through DoPost (the database accepts or
    // refuses; a refusal keeps the edit) and does nothing in browse state;
    // Cancel drops the copy. Moving to another record or locating posts a
    // changed record first and drops an unchanged one, as CheckBrowseMode
    // does. Delete removes the current record at once, without a question,
    // through DoDelete. CanModify tells displays whether to offer editing.
    virtual bool CanModify() const { return false; }
    void Edit();
    // A new, empty record (all fields null) before the current one (Insert)
    // or after the last (Append) becomes current in insert state. Post writes
    // it through DoInsert; a new record without a value, or one cancelled,
    // deleted or left unchanged, is dropped, and the record that was current
    // before it is current again.
    void Insert();
    void Append();
    void SetFieldValue(int field, const QString &text);
    void Post();
    void Cancel();
    void CheckBrowseMode();
    bool Modified() const { return m_modified; }
    void Delete();

    // A display (grid) shows the dataset from now on: it is read whole when
    // open or opened. May raise the reading's error.
    void AttachDisplay();
    void DetachDisplay();
    // Reads every row that is not read yet.
    void FetchAll();
    // Rows read so far; never reads.
    int FetchedCount() const { return m_rows; }

    void First();
    void Last();
    void Next();
    void Prior();
    // Makes a row current (0-based); used by grids.
    void MoveTo(int row);
    bool Eof() const;
    // Current row (0-based), -1 when closed or empty.
    int RecNo() const;
    int RecordCount() const;

    TField FieldByName(const QString &name) const;
    // -1 when there is no such field.
    int FieldIndex(const QString &name) const;
    QStringList FieldNames() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }

    // Moves to the first record whose field matches; false (and no move) when none does.
    // An empty partial key is compared for equality, as the original data layer did.
    bool Locate(const QString &fieldName, const QString &value, TLocateOptions options);
    // Whether Locate on a closed dataset raises the closed-dataset error or
    // just finds nothing (the private contacts' table behaved so).
    void SetLocateWhenClosedRaises(bool raises) { m_locateClosedRaises = raises; }

    // Switches notifications to attached displays off and on; nests.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Cell access for displays; empty text outside the rows read. Never reads.
    QString Value(int row, int field) const;
    QStringView ValueView(int row, int field) const;
    bool ValueIsNull(int row, int field) const;

signals:
    // Opened, closed or rows replaced: displays start over.
    void ActiveChanged();
    // The current record moved.
    void CurrentChanged(int row);
    // A record's values or its edit state changed.
    void RecordChanged(int row);
    // One row comes or goes at row; the rows after it move by one. Told
    // before and after the change (not while displays are switched off).
    void RowAboutToBeInserted(int row);
    void RowInserted(int row);
    void RowAboutToBeRemoved(int row);
    void RowRemoved(int row);

protected:
    // Writes the edited record at row: original and edited values per field.
    // May set edited to what was stored (a value cut or kept by the database)
    // and may move rows (RemoveRow, InsertRow); returns the row where the
    // record sits afterwards, where the dataset then stores edited. Raises the
    // refusal, having changed nothing; the default refuses, the dataset being
    // read-only. While it runs, rows read as stored, not as edited.
    virtual int DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited);
    // Writes the new record at row (a row of its own, all null until then):
    // may set values to what was stored and move rows as DoPost may; returns
    // the row where the record sits afterwards. Raises the refusal, having
    // changed nothing; the default refuses.
    virtual int DoInsert(int row, std::vector<TFieldValue> &values);
    // Removes the record at row (RemoveRow); the default refuses.
    virtual void DoDelete(int row);

    // Runs the dataset's statement and takes its fields (BeginResult); may
    // already append rows.
    virtual void DoOpen() = 0;
    // Appends the next rows through AppendValue; false when none are left.
    virtual bool DoFetch() { return false; }
    virtual void DoClose() {}

    void CheckActive() const;
    // Takes the result's columns as the fields (or checks them against the
    // persistent fields) and returns, per field, its result column.
    std::vector<int> BeginResult(const QStringList &resultColumns);
    // Appends the next cell, row by row; a null value is marked as such.
    void AppendValue(QStringView text, bool isNull);
    // Changes to the rows of an open dataset, told to displays. InsertRow
    // makes the new row current; RemoveRow makes the next row current, or the
    // last one. Rows read later follow the last row read.
    void InsertRow(int at, const std::vector<TFieldValue> &values);
    void RemoveRow(int row);
    void ReplaceRow(int row, const std::vector<TFieldValue> &values);
    // The values of the record at row, as they read now.
    std::vector<TFieldValue> RecordAt(int row) const;

private:
    struct Cell {
        const QChar *text;
        qsizetype length; // -1: null
    };
    // Rows and text are kept in blocks of moderate size: no block is ever
    // copied to grow, and freed blocks serve the next opening.
    static constexpr int kRowsPerBlock = 2048;
    static constexpr qsizetype kCharsPerBlock = 32768;
    const Cell &CellAt(int row, int field) const;
    Cell &CellAt(int row, int field) { return const_cast<Cell &>(std::as_const(*this).CellAt(row, field)); }
    // Copies text into the text blocks; null for empty text.
    const QChar *StoreText(QStringView text);
    // Room for one more stored row at the end; its index there.
    int NewStoredRow();
    // Gives the text blocks up for fresh ones once mostly replaced or removed text fills them.
    void CompactText();
    void RowsChanged();
    struct FoldedColumn {
        int field = -1;
        QString text;
        std::vector<std::uint32_t> offsets; // rows + 1
    };

    const FoldedColumn &Folded(int field);
    // Reads until the row exists or no rows are left; whether it exists.
    bool EnsureRow(int row);
    bool HasRow(int row) const;
    bool ReadBlock();
    void SetCurrent(int row);
    // Insert (before the current record) or Append (after the last).
    void BeginInsert(bool append);
    [[noreturn]] void RefuseChange() const;
    // Whether displays hear of a change to the rows now; if not, they start
    // over when switched on again.
    bool BeginRowChange();
    // CheckBrowseMode before the current record changes: the row where a new
    // record was dropped, else -1.
    int LeaveRecord();
    void Notify(bool structure);
    void EmitCurrent();
    void ClearRows();
    void EmitRecordChanged(int row);

    QString m_name;
    QStringList m_persistent;
    QStringList m_fields;
    bool m_active = false;
    bool m_complete = false; // every row read
    int m_displays = 0;
    bool m_locateClosedRaises = true;
    std::vector<std::unique_ptr<QChar[]>> m_textBlocks;
    QChar *m_textNext = nullptr;
    qsizetype m_textFree = 0; // room left in the last text block
    std::vector<std::unique_ptr<Cell[]>> m_cellBlocks;
    int m_column = 0; // of the row being appended
    int m_stored = 0; // rows in the cell blocks, removed ones included
    // Row to stored row, once a row was inserted or removed; before, they are the same.
    std::vector<int> m_order;
    bool m_reordered = false;
    qsizetype m_deadText = 0; // characters of replaced or removed values
    qsizetype m_storedText = 0; // characters in the text blocks
    int m_rows = 0;
    int m_current = -1;
    bool m_eof = true;
    FoldedColumn m_folded;
    bool m_editing = false;
    bool m_inserting = false; // the record being edited is new
    bool m_modified = false;
    std::vector<TFieldValue> m_editOriginal;
    std::vector<TFieldValue> m_editBuffer;
    int m_disableCount = 0;
    bool m_pendingStructure = false;
    bool m_pendingCurrent = false;
    int *m_followed = nullptr; // a row kept on its record while rows come and go
};

// The link between a dataset and the grids that show it.
class TDataSource {
public:
    explicit TDataSource(TDataSet *dataSet = nullptr) : m_dataSet(dataSet) {}
    TDataSet *DataSet() const { return m_dataSet; }

private:
    TDataSet *m_dataSet;
};

} // namespace platform
