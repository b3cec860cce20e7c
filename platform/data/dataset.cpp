#include "platform/data/dataset.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// Simple case folding, appended in place (no temporary per value).
void AppendFolded(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            out.append(QString::fromUcs4(&folded, 1));
            ++i;
        } else {
            out.append(c.toCaseFolded());
        }
    }
}

} // namespace

QString TField::FieldName() const
{
    return m_dataSet->FieldNames().value(m_index);
}

QString TField::AsString() const
{
    return m_dataSet->Value(m_dataSet->RecNo(), m_index);
}

bool TField::IsNull() const
{
    return m_dataSet->ValueIsNull(m_dataSet->RecNo(), m_index);
}

TDataSet::TDataSet(QString componentName, QObject *parent)
    : QObject(parent), m_name(std::move(componentName))
{
}

TDataSet::~TDataSet() = default;

void TDataSet::SetFieldNames(const QStringList &names)
{
    Close();
    m_persistent = names;
    m_fields = names;
}

void TDataSet::Open()
{
    if (m_active)
        return;
    ClearRows();
    try {
        DoOpen();
    } catch (...) {
        ClearRows();
        m_fields = m_persistent;
        throw;
    }
    m_active = true;
    m_current = m_rows > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows == 0;
    Notify(true);
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_editing = false;
    m_editBuffer.clear();
    DoClose();
    ClearRows();
    m_fields = m_persistent;
    m_current = -1;
    m_bof = m_eof = true;
    Notify(true);
}

void TDataSet::ClearRows()
{
    m_text.clear();
    m_text.squeeze();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_rows = 0;
    m_deadText = 0;
    m_folded = FoldedColumn();
}

void TDataSet::CheckActive() const
{
    if (!m_active)
        throw EDatabaseError(
            QStringLiteral("%1: Operation bei geschlossener Datenmenge nicht ausführbar").arg(m_name));
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    SetCurrent(m_rows > 0 ? 0 : -1);
    m_bof = true;
    m_eof = m_rows == 0;
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    SetCurrent(m_rows - 1);
    m_eof = true;
    m_bof = m_rows == 0;
}

void TDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    if (m_current + 1 < m_rows) {
        SetCurrent(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    if (m_current > 0) {
        SetCurrent(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void TDataSet::MoveTo(int row)
{
    CheckActive();
    if (row < 0 || row >= m_rows)
        return;
    if (row != m_current) {
        CheckBrowseMode();
        if (row >= m_rows)
            return;
    }
    SetCurrent(row);
    m_bof = m_eof = false;
}

bool TDataSet::Eof() const
{
    return !m_active || m_eof;
}

bool TDataSet::Bof() const
{
    return !m_active || m_bof;
}

int TDataSet::RecNo() const
{
    return m_active ? m_current : -1;
}

int TDataSet::RecordCount() const
{
    CheckActive();
    return m_rows;
}

int TDataSet::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TField TDataSet::FieldByName(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("%1: Feld '%2' nicht gefunden").arg(m_name, name));
    return TField(this, index);
}

QStringView TDataSet::ValueView(int row, int field) const
{
    if (!m_active || row < 0 || row >= m_rows || field < 0 || field >= m_fields.size())
        return {};
    if (m_editing && row == m_current)
        return m_editBuffer.at(field);
    const Cell &cell = m_cells[std::size_t(row) * m_fields.size() + field];
    if (cell.length <= 0)
        return {};
    return QStringView(m_text.constData() + cell.offset, cell.length);
}

QString TDataSet::Value(int row, int field) const
{
    return ValueView(row, field).toString();
}

bool TDataSet::ValueIsNull(int row, int field) const
{
    if (!m_active || row < 0 || row >= m_rows || field < 0 || field >= m_fields.size())
        return true;
    if (m_editing && row == m_current)
        return m_editBuffer.at(field).isNull();
    return m_cells[std::size_t(row) * m_fields.size() + field].length < 0;
}

std::vector<int> TDataSet::BeginResult(const QStringList &resultColumns)
{
    std::vector<int> map;
    if (m_persistent.isEmpty()) {
        m_fields = resultColumns;
        for (int i = 0; i < resultColumns.size(); ++i)
            map.push_back(i);
        return map;
    }
    for (const QString &field : m_persistent) {
        int found = -1;
        for (int i = 0; i < resultColumns.size() && found < 0; ++i)
            if (resultColumns.at(i).compare(field, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            throw EDatabaseError(QStringLiteral("%1: Feld '%2' nicht gefunden").arg(m_name, field));
        map.push_back(found);
    }
    m_fields = m_persistent;
    return map;
}

void TDataSet::AppendValue(QStringView text, bool isNull)
{
    if (std::size_t(m_text.size()) + std::size_t(text.size()) > std::numeric_limits<std::uint32_t>::max())
        throw EDatabaseError(QStringLiteral("%1: zu viele Daten").arg(m_name));
    m_cells.push_back(Cell{std::uint32_t(m_text.size()), isNull ? -1 : std::int32_t(text.size())});
    m_text.append(text);
    if (!m_fields.isEmpty() && m_cells.size() % m_fields.size() == 0)
        m_rows = int(m_cells.size() / m_fields.size());
}

const TDataSet::FoldedColumn &TDataSet::Folded(int field)
{
    if (m_folded.field == field)
        return m_folded;
    FoldedColumn folded;
    folded.field = field;
    folded.offsets.reserve(std::size_t(m_rows) + 1);
    for (int row = 0; row < m_rows; ++row) {
        folded.offsets.push_back(std::uint32_t(folded.text.size()));
        AppendFolded(folded.text, ValueView(row, field));
    }
    folded.offsets.push_back(std::uint32_t(folded.text.size()));
    m_folded = std::move(folded);
    return m_folded;
}

bool TDataSet::Locate(const QString &fieldName, const QString &value, TLocateOptions options)
{
    if (!m_active) {
        if (m_locateClosedRaises)
            CheckActive();
        return false;
    }
    CheckBrowseMode();
    const int field = FieldByName(fieldName).Index();
    const bool partial = options.testFlag(loPartialKey) && !value.isEmpty();
    const bool noCase = options.testFlag(loCaseInsensitive);

    const FoldedColumn *folded = noCase ? &Folded(field) : nullptr;
    QString key;
    if (noCase)
        AppendFolded(key, value);
    else
        key = value;
    const auto text = [&](int row) {
        if (folded)
            return QStringView(folded->text.constData() + folded->offsets[row],
                               qsizetype(folded->offsets[row + 1] - folded->offsets[row]));
        return ValueView(row, field);
    };

    int found = -1;
    for (int row = 0; row < m_rows; ++row) {
        const QStringView cell = text(row);
        const bool match = partial ? cell.startsWith(key) : cell == key;
        if (!match)
            continue;
        if (!options.testFlag(loKeyOrder)) {
            found = row;
            break;
        }
        if (found < 0 || QStringView(cell).compare(text(found), Qt::CaseInsensitive) < 0)
            found = row;
    }
    if (found < 0)
        return false;
    SetCurrent(found);
    m_bof = m_eof = false;
    return true;
}

TDataSet::TDataSetState TDataSet::State() const
{
    if (!m_active)
        return TDataSetState::dsInactive;
    return m_editing ? TDataSetState::dsEdit : TDataSetState::dsBrowse;
}

void TDataSet::SetFieldText(int field, const QString &text)
{
    CheckActive();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("%1: Schreibgeschützte Datenmenge kann nicht geändert werden").arg(m_name));
    if (m_current < 0)
        throw EDatabaseError(
            QStringLiteral("%1: Operation kann bei einer leeren Datenmenge nicht ausgeführt werden").arg(m_name));
    if (field < 0 || field >= m_fields.size())
        throw EDatabaseError(QStringLiteral("%1: Feldindex außerhalb des gültigen Bereichs").arg(m_name));
    if (!m_editing) {
        QStringList values;
        for (int i = 0; i < m_fields.size(); ++i)
            values << (ValueIsNull(m_current, i) ? QString() : Value(m_current, i));
        m_editBuffer = values;
        m_editing = true;
    }
    m_editBuffer[field] = text.isNull() ? QStringLiteral("") : text;
}

void TDataSet::Post()
{
    if (!m_editing)
        return;
    // The edit stays pending when writing fails, so nothing typed is lost.
    const QStringList values = m_editBuffer;
    const int row = m_current;
    m_editing = false;
    try {
        const int at = DoPost(row, values);
        SetCurrent(at);
    } catch (...) {
        m_editing = true;
        throw;
    }
    Notify(true);
}

void TDataSet::Cancel()
{
    if (!m_editing)
        return;
    m_editing = false;
    m_editBuffer.clear();
    Notify(true);
}

void TDataSet::Delete()
{
    CheckActive();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("%1: Schreibgeschützte Datenmenge kann nicht geändert werden").arg(m_name));
    if (m_rows == 0 || m_current < 0)
        throw EDatabaseError(
            QStringLiteral("%1: Operation kann bei einer leeren Datenmenge nicht ausgeführt werden").arg(m_name));
    Cancel();
    DoDelete(m_current);
}

int TDataSet::DoPost(int, const QStringList &)
{
    throw EDatabaseError(QStringLiteral("%1: Schreibgeschützte Datenmenge kann nicht geändert werden").arg(m_name));
}

void TDataSet::DoDelete(int)
{
    throw EDatabaseError(QStringLiteral("%1: Schreibgeschützte Datenmenge kann nicht geändert werden").arg(m_name));
}

void TDataSet::CheckBrowseMode()
{
    if (m_editing)
        Post();
}

void TDataSet::InsertRow(int at, const QStringList &values)
{
    const std::size_t fields = std::size_t(m_fields.size());
    at = std::clamp(at, 0, m_rows);
    std::vector<Cell> cells;
    cells.reserve(fields);
    for (std::size_t i = 0; i < fields; ++i) {
        const QString value = i < std::size_t(values.size()) ? values.at(qsizetype(i)) : QString();
        if (std::size_t(m_text.size()) + std::size_t(value.size()) > std::numeric_limits<std::uint32_t>::max())
            throw EDatabaseError(QStringLiteral("%1: zu viele Daten").arg(m_name));
        cells.push_back(Cell{std::uint32_t(m_text.size()), value.isNull() ? -1 : std::int32_t(value.size())});
        m_text.append(value);
    }
    m_cells.insert(m_cells.begin() + std::ptrdiff_t(std::size_t(at) * fields), cells.begin(), cells.end());
    ++m_rows;
    m_folded = FoldedColumn();
    m_current = at;
    m_bof = m_eof = false;
    Notify(true);
}

void TDataSet::RemoveRow(int row)
{
    if (row < 0 || row >= m_rows)
        return;
    const std::size_t fields = std::size_t(m_fields.size());
    const auto begin = m_cells.begin() + std::ptrdiff_t(std::size_t(row) * fields);
    for (auto it = begin; it != begin + std::ptrdiff_t(fields); ++it)
        m_deadText += std::size_t(std::max(it->length, 0));
    m_cells.erase(begin, begin + std::ptrdiff_t(fields));
    --m_rows;
    m_folded = FoldedColumn();
    // As after a deletion in a grid: the next record, or the last one.
    if (row < m_current || m_current >= m_rows)
        --m_current;
    m_bof = m_current <= 0;
    m_eof = m_rows == 0;
    CompactText();
    Notify(true);
}

void TDataSet::ReplaceRow(int row, const QStringList &values)
{
    if (row < 0 || row >= m_rows)
        return;
    const std::size_t fields = std::size_t(m_fields.size());
    for (std::size_t i = 0; i < fields; ++i) {
        Cell &cell = m_cells[std::size_t(row) * fields + i];
        const QString value = i < std::size_t(values.size()) ? values.at(qsizetype(i)) : QString();
        m_deadText += std::size_t(std::max(cell.length, 0));
        cell = Cell{std::uint32_t(m_text.size()), value.isNull() ? -1 : std::int32_t(value.size())};
        m_text.append(value);
    }
    m_folded = FoldedColumn();
    CompactText();
    Notify(true);
}

void TDataSet::CompactText()
{
    if (m_deadText < 65536 || m_deadText * 2 < std::size_t(m_text.size()))
        return;
    QString text;
    text.reserve(m_text.size() - qsizetype(m_deadText));
    for (Cell &cell : m_cells) {
        const std::uint32_t offset = std::uint32_t(text.size());
        if (cell.length > 0)
            text.append(QStringView(m_text.constData() + cell.offset, cell.length));
        cell.offset = offset;
    }
    m_text = std::move(text);
    m_deadText = 0;
}

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    const bool structure = m_pendingStructure;
    const bool current = m_pendingCurrent;
    m_pendingStructure = m_pendingCurrent = false;
    if (structure)
        emit ActiveChanged();
    if (structure || current)
        emit CurrentChanged(RecNo());
}

void TDataSet::SetCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    Notify(false);
}

void TDataSet::Notify(bool structure)
{
    if (m_disableCount > 0) {
        (structure ? m_pendingStructure : m_pendingCurrent) = true;
        return;
    }
    if (structure)
        emit ActiveChanged();
    emit CurrentChanged(RecNo());
}

} // namespace platform
