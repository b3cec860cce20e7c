/*
 * Adapts a TDataSet to Qt's table model. Columns bind to fields by name through Rebind, which also
 * takes the row count from the rows the dataset has read. The dataset's signals become model
 * resets, single-row inserts and removals, and data changes. The current record and a view's
 * selection model follow each other, and m_syncing keeps the two directions from feeding back into
 * one another. Edits committed in the view reach the dataset through setData; errors from moves or
 * edits go to the error handler, or out to the caller when none is set.
 */
#include "platform/data/datasetmodel.h"

#include <QItemSelectionModel>
#include <QTimer>

namespace platform {

TDataSetModel::TDataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TDataSetModel::SetColumns(const QList<TGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    Rebind();
    endResetModel();
    // The reset clears the views' selection, so the current record is marked and selected again
    // afterwards.
    DataSetCurrentChanged(m_dataSet ? m_dataSet->RecNo() : -1);
}

TDataSetModel::~TDataSetModel()
{
    // Ends this model's attachment as a display of the dataset.
    if (m_dataSet)
        m_dataSet->DetachDisplay();
}

void TDataSetModel::SetDataSource(TDataSource *source)
{
    if (m_dataSet) {
        // Signals of the old dataset must not reach the model once it shows another.
        disconnect(m_dataSet, nullptr, this, nullptr);
        m_dataSet->DetachDisplay();
    }
    m_source = source;
    // The reading error is held until the connections are made and the reset has ended. The model
    // is then consistent, and it still hears a later reopening even when the first reading failed.
    std::exception_ptr failure;
    Reset([&] {
        m_dataSet = source ? source->DataSet() : nullptr;
        if (!m_dataSet)
            return;
        // A failure to read closes the dataset: the model then shows it closed.
        try {
            m_dataSet->AttachDisplay();
        } catch (...) {
            failure = std::current_exception();
        }
        connect(m_dataSet, &TDataSet::ActiveChanged, this, &TDataSetModel::DataSetActiveChanged);
        connect(m_dataSet, &TDataSet::CurrentChanged, this, &TDataSetModel::DataSetCurrentChanged);
        connect(m_dataSet, &TDataSet::RecordChanged, this, &TDataSetModel::DataSetRecordChanged);
        connect(m_dataSet, &TDataSet::RowAboutToBeInserted, this, &TDataSetModel::DataSetRowAboutToBeInserted);
        connect(m_dataSet, &TDataSet::RowInserted, this, &TDataSetModel::DataSetRowInserted);
        connect(m_dataSet, &TDataSet::RowAboutToBeRemoved, this, &TDataSetModel::DataSetRowAboutToBeRemoved);
        connect(m_dataSet, &TDataSet::RowRemoved, this, &TDataSetModel::DataSetRowRemoved);
        // A destroyed dataset detaches the model, as a null source would.
        connect(m_dataSet, &QObject::destroyed, this, [this] { SetDataSource(nullptr); });
    });
    DataSetCurrentChanged(m_dataSet ? m_dataSet->RecNo() : -1);
    if (failure)
        std::rethrow_exception(failure);
}

void TDataSetModel::AttachSelection(QItemSelectionModel *selection)
{
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    if (m_selection)
        connect(m_selection, &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex &current) { SelectionCurrentChanged(current); });
    DataSetCurrentChanged(m_dataSet ? m_dataSet->RecNo() : -1);
}

void TDataSetModel::Rebind()
{
    // While the model is attached, the dataset is read whole, so the rows read so far are all of
    // its rows. A closed dataset shows none, and every column is unbound.
    m_rows = m_dataSet && m_dataSet->Active() ? m_dataSet->FetchedCount() : 0;
    m_fieldIndex.clear();
    for (const TGridColumn &column : m_columns)
        m_fieldIndex << (m_dataSet && m_dataSet->Active() ? m_dataSet->FieldIndex(column.field) : -1);
}

void TDataSetModel::Reset(const std::function<void()> &change)
{
    beginResetModel();
    change();
    Rebind();
    // Views rebuild from nothing, so no row is marked until DataSetCurrentChanged runs again.
    m_indicatorRow = -1;
    endResetModel();
}

void TDataSetModel::DataSetActiveChanged()
{
    Reset([] {});
}

void TDataSetModel::DataSetCurrentChanged(int row)
{
    // Both the old and the new row header repaint, so the indicator moves. Rows outside the model,
    // such as -1, are skipped.
    const int old = m_indicatorRow;
    m_indicatorRow = row;
    if (old >= 0 && old < rowCount())
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        emit headerDataChanged(Qt::Vertical, row, row);
    if (!m_selection || m_syncing)
        return;
    // m_syncing makes SelectionCurrentChanged ignore the currentChanged that setCurrentIndex
    // sends, so the dataset is not moved back onto itself. The view's current column is kept, or
    // column 0 when there is none.
    m_syncing = true;
    if (row >= 0 && row < rowCount()) {
        const int column = m_selection->currentIndex().isValid() ? m_selection->currentIndex().column() : 0;
        m_selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect);
    } else {
        m_selection->clear();
    }
    m_syncing = false;
}

void TDataSetModel::SelectionCurrentChanged(const QModelIndex &current)
{
    // Ignored in three cases: while the model moves the selection itself, while rows come and go
    // (the selection model shifts its own current index then), and when the row is already the
    // current record.
    if (m_syncing || m_changingRows || !current.isValid() || !m_dataSet || !m_dataSet->Active()
        || current.row() == m_dataSet->RecNo())
        return;
    m_syncing = true;
    try {
        // MoveTo posts a changed record first, so a refused post raises here and the dataset stays
        // where it was.
        m_dataSet->MoveTo(current.row());
    } catch (const std::exception &error) {
        m_syncing = false;
        // The view finishes its own move first; then it goes back to the
        // record that could not be left.
        QTimer::singleShot(0, this, [this] { DataSetCurrentChanged(m_dataSet ? m_dataSet->RecNo() : -1); });
        // Without an error handler, this rethrows the caught error to whatever moved the
        // selection.
        ReportError(error);
        return;
    }
    m_syncing = false;
}

void TDataSetModel::DataSetRecordChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (!m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetModel::DataSetRowAboutToBeInserted(int row)
{
    m_changingRows = true;
    beginInsertRows(QModelIndex(), row, row);
}

void TDataSetModel::DataSetRowInserted(int row)
{
    ++m_rows;
    // A row inserted at or before the marked one pushes the mark down: with the indicator at 5, an
    // insert at 5 gives 6.
    if (m_indicatorRow >= row)
        ++m_indicatorRow;
    endInsertRows();
    m_changingRows = false;
}

void TDataSetModel::DataSetRowAboutToBeRemoved(int row)
{
    m_changingRows = true;
    beginRemoveRows(QModelIndex(), row, row);
}

void TDataSetModel::DataSetRowRemoved(int row)
{
    --m_rows;
    // The removed row loses the mark, and later rows move up by one: with the indicator at 7, a
    // removal at 3 gives 6.
    if (m_indicatorRow == row)
        m_indicatorRow = -1;
    else if (m_indicatorRow > row)
        --m_indicatorRow;
    endRemoveRows();
    m_changingRows = false;
}

void TDataSetModel::ReportError(const std::exception &error)
{
    // Only called from catch handlers, where a bare throw rethrows the exception being handled.
    if (!m_errorHandler)
        throw;
    m_errorHandler(error);
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // flags allows editing only with a dataset and a column bound to a field, so the field index
    // below is at least 0.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !m_dataSet->Active())
        return false;
    const int field = m_fieldIndex.at(index.column());
    const QString text = value.toString();
    try {
        // Moving to the edited row first posts or drops an edit on the previous row, as every move
        // of the dataset does.
        if (index.row() != m_dataSet->RecNo())
            m_dataSet->MoveTo(index.row());
        // An editor closed without a change starts no edit.
        if (m_dataSet->State() == TDataSetState::dsBrowse && text == m_dataSet->Value(m_dataSet->RecNo(), field))
            return true;
        m_dataSet->SetFieldValue(field, text);
    } catch (const std::exception &error) {
        ReportError(error);
        return false;
    }
    return true;
}

QString TDataSetModel::CellText(const QModelIndex &index) const
{
    if (!index.isValid() || !m_dataSet || index.column() >= m_fieldIndex.size())
        return QString();
    return m_dataSet->Value(index.row(), m_fieldIndex.at(index.column()));
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return CellText(index);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical) {
        if (section != m_indicatorRow || !m_dataSet)
            return QString();
        switch (m_dataSet->State()) {
        case TDataSetState::dsEdit: return QStringLiteral("I");
        case TDataSetState::dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("\u25B6");
        }
    }
    if (section < 0 || section >= m_columns.size())
        return QVariant();
    const TGridColumn &column = m_columns.at(section);
    return column.title.isEmpty() ? column.field : column.title;
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Editing needs all three: the model made editable, a dataset that CanModify, and a column
    // whose field the dataset has.
    if (m_editable && m_dataSet && m_dataSet->CanModify() && index.column() < m_fieldIndex.size()
        && m_fieldIndex.at(index.column()) >= 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

} // namespace platform
