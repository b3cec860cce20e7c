#pragma once

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class QItemSelectionModel;

namespace platform {

// A grid column bound to a field by name (without regard to case), so one
// column set serves every dataset that has fields of these names.
struct TGridColumn {
    QString field;
    QString title; // empty: the field name shows
    int width = 64;
};

// Item model over the dataset of a data source, for a QTableView. Read-only.
// The dataset it shows is read whole (see TDataSet::AttachDisplay).
// Once a view's selection model is attached, the view's current row and the
// dataset's current record follow each other; the row header marks the
// current record as a data grid's indicator does.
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

    // The column's field value in that row, as text; empty without one.
    QString CellText(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void Rebind();
    void DataSetActiveChanged();
    void DataSetCurrentChanged(int row);
    void SelectionCurrentChanged(const QModelIndex &current);

    QList<TGridColumn> m_columns;
    QList<int> m_fieldIndex; // per column, -1 when the dataset lacks the field
    TDataSource *m_source = nullptr;
    QPointer<TDataSet> m_dataSet;
    QPointer<QItemSelectionModel> m_selection;
    int m_indicatorRow = -1;
    bool m_syncing = false;
};

} // namespace platform
