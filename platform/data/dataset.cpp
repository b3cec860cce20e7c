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

QString TField::AsString() const
{
    return m_dataSet->Value(m_dataSet->RecNo(), m_index);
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
    m_eof = m_rows == 0;
    Notify(true);
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    m_editing = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    m_active = false;
    DoClose();
    ClearRows();
    m_fields = m_persistent;
    m_current = -1;
    m_eof = true;
    Notify(true);
}

void TDataSet::ClearRows()
{
    m_text.clear();
    m_text.squeeze();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_rows = 0;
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
    m_eof = m_rows == 0;
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    SetCurrent(m_rows - 1);
    m_eof = true;
}

void TDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    if (m_current + 1 < m_rows) {
        SetCurrent(m_current + 1);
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
        m_eof = false;
    }
}

void TDataSet::MoveTo(int row)
{
    CheckActive();
    if (row < 0 || row >= m_rows || row == m_current)
        return;
    CheckBrowseMode();
    SetCurrent(row);
    m_eof = false;
}

bool TDataSet::Eof() const
{
    return !m_active || m_eof;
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
        return m_editBuffer[std::size_t(field)].text;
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
        return m_editBuffer[std::size_t(field)].isNull;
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
    const int field = FieldByName(fieldName).Index();
    CheckBrowseMode();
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
    m_eof = false;
    return true;
}

TDataSetState TDataSet::State() const
{
    if (!m_active)
        return TDataSetState::dsInactive;
    return m_editing ? TDataSetState::dsEdit : TDataSetState::dsBrowse;
}

void TDataSet::Edit()
{
    CheckActive();
    if (m_editing)
        return;
    if (m_current < 0)
        throw EDatabaseError(QStringLiteral("%1: Kein Datensatz zum Bearbeiten").arg(m_name));
    m_editOriginal.clear();
    for (int field = 0; field < m_fields.size(); ++field)
        m_editOriginal.push_back(TFieldValue{Value(m_current, field), ValueIsNull(m_current, field)});
    m_editBuffer = m_editOriginal;
    m_editing = true;
    m_modified = false;
    EmitRecordChanged(m_current);
}

void TDataSet::SetFieldValue(int field, const QString &text)
{
    if (!m_active || !m_editing)
        throw EDatabaseError(QStringLiteral("%1: Datenmenge nicht im Bearbeitungs- oder Einfügemodus").arg(m_name));
    if (field < 0 || field >= m_fields.size())
        throw EDatabaseError(QStringLiteral("%1: Feld nicht gefunden").arg(m_name));
    TFieldValue &value = m_editBuffer[std::size_t(field)];
    // Clearing a field that holds nothing leaves it null.
    const TFieldValue next = text.isEmpty() && value.isNull ? value : TFieldValue{text, false};
    if (next == value)
        return;
    value = next;
    m_modified = true;
    EmitRecordChanged(m_current);
}

void TDataSet::Post()
{
    if (!m_active || !m_editing)
        throw EDatabaseError(QStringLiteral("%1: Datenmenge nicht im Bearbeitungs- oder Einfügemodus").arg(m_name));
    if (m_modified && m_editBuffer != m_editOriginal) {
        // A refusal leaves the record in edit, its changes kept.
        DoPost(m_editOriginal, m_editBuffer);
        for (int field = 0; field < m_fields.size(); ++field)
            if (!(m_editBuffer[std::size_t(field)] == m_editOriginal[std::size_t(field)]))
                StoreValue(m_current, field, m_editBuffer[std::size_t(field)]);
    }
    m_editing = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    EmitRecordChanged(m_current);
}

void TDataSet::Cancel()
{
    if (!m_active || !m_editing)
        return;
    m_editing = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    EmitRecordChanged(m_current);
}

void TDataSet::CheckBrowseMode()
{
    if (!m_active || !m_editing)
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::DoPost(const std::vector<TFieldValue> &, const std::vector<TFieldValue> &)
{
    throw EDatabaseError(QStringLiteral("%1: Datenmenge kann nicht geändert werden").arg(m_name));
}

void TDataSet::StoreValue(int row, int field, const TFieldValue &value)
{
    // The old text stays in the buffer unused; edits are few.
    if (std::size_t(m_text.size()) + std::size_t(value.text.size()) > std::numeric_limits<std::uint32_t>::max())
        throw EDatabaseError(QStringLiteral("%1: zu viele Daten").arg(m_name));
    Cell &cell = m_cells[std::size_t(row) * m_fields.size() + field];
    cell = Cell{std::uint32_t(m_text.size()), value.isNull ? -1 : std::int32_t(value.text.size())};
    m_text.append(value.text);
    if (m_folded.field == field)
        m_folded = FoldedColumn();
}

void TDataSet::EmitRecordChanged(int row)
{
    if (m_disableCount > 0) {
        m_pendingStructure = true;
        return;
    }
    emit RecordChanged(row);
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
