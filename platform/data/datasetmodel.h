#pragma once

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <exception>
#include <functional>

class QItemSelectionModel;

namespace platform {

// A grid column bound to a field by name (without regard to case), so one
// column set serves every dataset that has fields of these names.
struct TGridColumn {
    QString field;
    QString title; // empty: the field name shows
    int width = 64;
};

// Item model over the dataset of a data source, for a QTableView. Read-only
// unless made editable. The dataset it shows is read whole (see
// TDataSet::AttachDisplay); rows that come and go are told to the view one by
// one, and while the dataset's controls are disabled the model keeps the rows
// it last told. Once a view's selection model is attached, the view's current
// row and the dataset's current record follow each other; the row header
// marks the current record as a data grid's indicator does ("*" a new one).
class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject *parent = nullptr);
    ~TDataSetModel() override;

    void SetColumns(const QList<TGridColumn> &columns);
    const QList<TGridColumn> &Columns() const { return m_columns; }

    // May raise the error of reading the dataset; the model then shows what
    // the dataset holds after it (nothing, as the dataset closes).
    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_source; }
    TDataSet *DataSet() const { return m_dataSet; }

    void AttachSelection(QItemSelectionModel *selection);

    // Editable (over a dataset that CanModify): a committed cell puts the
    // record into edit and changes its field; leaving the row posts it. Errors of the dataset (a refused post)
    // go to the error handler, and the view's current row returns to the
    // dataset's record.
    void SetEditable(bool editable) { m_editable = editable; }
    bool Editable() const { return m_editable; }
    void SetErrorHandler(std::function<void(const std::exception &)> handler) { m_errorHandler = std::move(handler); }

    // The column's field value in that row, as text; empty without one.
    QString CellText(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    void Rebind();
    // The views start over; change runs where the model may change what it
    // shows (before the views hear of it, the model shows the old).
    void Reset(const std::function<void()> &change);
    void DataSetActiveChanged();
    void DataSetCurrentChanged(int row);
    void SelectionCurrentChanged(const QModelIndex &current);
    void DataSetRecordChanged(int row);
    void DataSetRowAboutToBeInserted(int row);
    void DataSetRowInserted(int row);
    void DataSetRowAboutToBeRemoved(int row);
    void DataSetRowRemoved(int row);
    void ReportError(const std::exception &error);

    QList<TGridColumn> m_columns;
    QList<int> m_fieldIndex; // per column, -1 when the dataset lacks the field
    TDataSource *m_source = nullptr;
    QPointer<TDataSet> m_dataSet;
    QPointer<QItemSelectionModel> m_selection;
    int m_rows = 0; // as last told to the views
    int m_indicatorRow = -1;
    bool m_syncing = false;
    bool m_changingRows = false; // the selection follows the rows by itself meanwhile
    bool m_editable = false;
    std::function<void(const std::exception &)> m_errorHandler;
};

} // namespace platform
