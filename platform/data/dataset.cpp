/*
 * Implements a row-cursor dataset in memory on top of open, fetch, close, post, insert and delete
 * hooks. Rows arrive through DoFetch in blocks: BeginResult maps the result's columns to the
 * fields and AppendValue stores values one by one, the cells in fixed-size blocks and their text
 * in a shared character arena. Once rows are inserted or removed, an order vector maps each
 * visible row to its stored row. Moves of the cursor first end a pending edit by posting or
 * cancelling it, and edits work on a copy of the record until Post hands it to a hook. Signals
 * tell displays of structure, row and cursor changes, and DisableControls holds them back until
 * EnableControls.
 */
#include "platform/data/dataset.h"

#include "platform/data/germancollation.h"

#include <QMetaMethod>
#include <QScopeGuard>
#include <algorithm>
#include <limits>
#include <numeric>

namespace platform {

namespace {

// Simple case folding, appended in place (no temporary per value); never
// longer than the text.
void AppendFolded(QString &out, QStringView text)
{
    // Resizes to the worst case first and trims at the end, since simple folding never yields more
    // units than it reads, e.g. 'ÄB' appends 'äb'.
    qsizetype at = out.size();
    out.resize(at + text.size());
    QChar *folded = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            // ASCII path: only A to Z change, by adding 32.
            folded[at++] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is folded as one code point and written back as one or two units;
            // both input units are consumed.
            const char32_t ucs4 = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            if (QChar::requiresSurrogates(ucs4)) {
                folded[at++] = QChar(QChar::highSurrogate(ucs4));
                folded[at++] = QChar(QChar::lowSurrogate(ucs4));
            } else {
                folded[at++] = QChar(char16_t(ucs4));
            }
            ++i;
        } else {
            // A lone surrogate or any other BMP unit folds on its own.
            folded[at++] = QChar(c).toCaseFolded();
        }
    }
    out.resize(at);
}

} // namespace

// Reads the dataset's current row, so a TField follows the cursor rather than holding a value.
QString TField::AsString() const
{
    return m_dataSet->Value(m_dataSet->RecNo(), m_index);
}

QStringView TField::AsStringView() const
{
    return m_dataSet->ValueView(m_dataSet->RecNo(), m_index);
}

TDataSet::TDataSet(QString componentName, QObject *parent)
    : QObject(parent), m_name(std::move(componentName))
{
}

TDataSet::~TDataSet() = default;

void TDataSet::SetFieldNames(const QStringList &names)
{
    // Changing the fields closes the dataset; the list becomes the fixed set that BeginResult
    // demands from every result.
    Close();
    m_persistent = names;
    m_fields = names;
}

void TDataSet::Open()
{
    if (m_active)
        return;
    // Rows of an earlier open are dropped before DoOpen, so a failed open leaves none behind.
    ClearRows();
    m_complete = false;
    try {
        DoOpen();
        // With a display attached the whole result is read at once.
        if (m_displays > 0)
            while (ReadBlock()) {
            }
    } catch (...) {
        // On failure the hook closes, rows are dropped and the fields return to the declared list
        // before the exception goes on; the dataset stays inactive.
        DoClose();
        ClearRows();
        m_fields = m_persistent;
        throw;
    }
    m_active = true;
    // The first row is current once it is read.
    m_current = 0;
    m_eof = false;
    Notify(true);
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    // A pending edit is dropped, not posted.
    m_editing = m_inserting = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    m_active = false;
    DoClose();
    ClearRows();
    m_complete = false;
    m_fields = m_persistent;
    m_current = -1;
    m_eof = true;
    Notify(true);
}

bool TDataSet::ReadBlock()
{
    // Once DoFetch reports the end, m_complete stays set until the next open, so DoFetch is not
    // called again.
    if (m_complete)
        return false;
    if (!DoFetch())
        m_complete = true;
    return !m_complete;
}

bool TDataSet::EnsureRow(int row)
{
    // E.g. asking for row 250 while 100 rows are held reads block after block until more than 250
    // rows are held or DoFetch reports the end.
    while (m_active && row >= m_rows && !m_complete) {
        try {
            ReadBlock();
        } catch (...) {
            // The rest of the result is lost: a dataset that stopped short
            // would pass for a complete one.
            Close();
            throw;
        }
    }
    // A negative row reads nothing and gives false.
    return row >= 0 && row < m_rows;
}

bool TDataSet::HasRow(int row) const
{
    // Reading rows does not change what the dataset is, only what it holds.
    return row >= 0 && (row < m_rows || const_cast<TDataSet *>(this)->EnsureRow(row));
}

void TDataSet::FetchAll()
{
    // The largest int names a row that never exists, so every remaining block is read.
    EnsureRow(std::numeric_limits<int>::max());
}

void TDataSet::AttachDisplay()
{
    // Attaching reads everything; Open does the same while any display is attached.
    ++m_displays;
    FetchAll();
}

void TDataSet::DetachDisplay()
{
    // Extra detaches are ignored, so the count never goes below zero.
    if (m_displays > 0)
        --m_displays;
}

void TDataSet::ClearRows()
{
    // Everything that points into the text arena and the cell blocks is reset together with them,
    // the folded cache included.
    m_textBlocks.clear();
    m_textNext = nullptr;
    m_textFree = 0;
    m_cellBlocks.clear();
    m_column = 0;
    m_stored = 0;
    m_order.clear();
    m_reordered = false;
    m_deadText = 0;
    m_storedText = 0;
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
    // Moving first ends any edit by posting or cancelling it.
    CheckBrowseMode();
    SetCurrent(0);
    m_eof = false;
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    FetchAll();
    // On an empty dataset the current row becomes -1.
    SetCurrent(m_rows - 1);
    m_eof = true;
}

void TDataSet::Next()
{
    CheckActive();
    // The record after a dropped new one took its row.
    const int dropped = LeaveRecord();
    // An unchanged new record removed at row 5 lets the next record move up to 5, so 5 is the next
    // row.
    const int next = dropped >= 0 ? dropped : m_current + 1;
    if (HasRow(next)) {
        SetCurrent(next);
        m_eof = false;
    } else {
        // Past the end the cursor stays where it was and only eof is set.
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    CheckActive();
    const int dropped = LeaveRecord();
    // The row before a dropped new record is one less than the row it held.
    const int prior = dropped >= 0 ? dropped - 1 : m_current - 1;
    // At the first row Prior does nothing and leaves eof as it was.
    if (prior >= 0) {
        SetCurrent(prior);
        m_eof = false;
    }
}

void TDataSet::MoveTo(int row)
{
    CheckActive();
    // Nothing happens for the current row or for one that does not exist even after reading on.
    if (row == m_current || !HasRow(row))
        return;
    // Posting may move rows and dropping a new record removes one: the
    // record the display chose is followed to where it is then.
    int *const outer = std::exchange(m_followed, &row);
    // Restores the outer follower even when posting throws.
    const auto restore = qScopeGuard([&] { m_followed = outer; });
    CheckBrowseMode();
    // row may have been shifted by InsertRow or RemoveRow during CheckBrowseMode.
    SetCurrent(row);
    m_eof = false;
}

int TDataSet::LeaveRecord()
{
    // The row of a new record is noted before CheckBrowseMode, which may cancel and remove it.
    const int inserted = m_inserting ? m_current : -1;
    const int rows = m_rows;
    CheckBrowseMode();
    // Given only when the row count fell, i.e. the new record was dropped; a posted one gives -1.
    return m_rows < rows ? inserted : -1;
}

bool TDataSet::Eof() const
{
    // Eof also holds when the current row cannot be read even after fetching.
    return !m_active || m_eof || !HasRow(m_current);
}

int TDataSet::RecNo() const
{
    return m_active && HasRow(m_current) ? m_current : -1;
}

int TDataSet::RecordCount() const
{
    CheckActive();
    // Counting needs every row, so the rest of the result is read.
    const_cast<TDataSet *>(this)->FetchAll();
    return m_rows;
}

int TDataSet::FieldIndex(const QString &name) const
{
    // The comparison ignores case, and with repeated names the first one wins.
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
    // A closed dataset or arguments out of range give an empty view, the same as an empty value.
    if (!m_active || row < 0 || row >= m_rows || field < 0 || field >= m_fields.size())
        return {};
    // The row in edit shows the edit buffer, so pending changes are seen before Post.
    if (m_editing && row == m_current)
        return m_editBuffer[std::size_t(field)].text;
    const Cell &cell = CellAt(row, field);
    // Length 0 is empty text and -1 is null; both give an empty view, and ValueIsNull tells them
    // apart.
    if (cell.length <= 0)
        return {};
    // The view points into the text arena and stays valid only until the text is compacted or the
    // rows are cleared.
    return QStringView(cell.text, cell.length);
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
    return CellAt(row, field).length < 0;
}

std::vector<TFieldValue> TDataSet::RecordAt(int row) const
{
    std::vector<TFieldValue> values;
    for (int field = 0; field < m_fields.size(); ++field)
        values.push_back(TFieldValue{Value(row, field), ValueIsNull(row, field)});
    return values;
}

std::vector<int> TDataSet::BeginResult(const QStringList &resultColumns)
{
    std::vector<int> map;
    // Without declared fields the result's columns become the fields, in result order.
    if (m_persistent.isEmpty()) {
        m_fields = resultColumns;
        for (int i = 0; i < resultColumns.size(); ++i)
            map.push_back(i);
        return map;
    }
    // map[i] is the result column of field i, e.g. the fields (Name, Ort) against the result (ID,
    // ORT, NAME) give {2, 1}.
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

const TDataSet::Cell &TDataSet::CellAt(int row, int field) const
{
    // Before any reorder a row is its own stored row; after it, m_order maps it.
    const int stored = m_reordered ? m_order[std::size_t(row)] : row;
    // Each block holds kRowsPerBlock rows of m_fields.size() cells, row after row.
    return m_cellBlocks[std::size_t(stored / kRowsPerBlock)][std::size_t(stored % kRowsPerBlock) * m_fields.size() + field];
}

int TDataSet::NewStoredRow()
{
    // A new block is allocated only when the last one is full; its cells stay uninitialised until
    // written.
    if (std::size_t(m_stored / kRowsPerBlock) == m_cellBlocks.size())
        m_cellBlocks.push_back(std::make_unique_for_overwrite<Cell[]>(std::size_t(kRowsPerBlock * m_fields.size())));
    return m_stored++;
}

const QChar *TDataSet::StoreText(QStringView text)
{
    // Empty text stores no characters and gets a null pointer; the cell's length tells empty from
    // null.
    if (text.isEmpty())
        return nullptr;
    // Text that does not fit starts a new block of at least kCharsPerBlock, larger for a longer
    // value; the rest of the old block stays unused.
    if (text.size() > m_textFree) {
        const qsizetype size = std::max(kCharsPerBlock, text.size());
        m_textBlocks.push_back(std::make_unique_for_overwrite<QChar[]>(std::size_t(size)));
        m_textNext = m_textBlocks.back().get();
        m_textFree = size;
    }
    std::copy(text.begin(), text.end(), m_textNext);
    // m_storedText counts the characters in use, for the ratio in CompactText.
    m_storedText += text.size();
    const QChar *stored = m_textNext;
    m_textNext += text.size();
    m_textFree -= text.size();
    return stored;
}

void TDataSet::AppendValue(QStringView text, bool isNull)
{
    const qsizetype fields = m_fields.size();
    // Without fields a value has nowhere to go and is dropped.
    if (fields == 0)
        return;
    // The first value of a row opens a new stored row; the others fill its cells in field order.
    if (m_column == 0)
        NewStoredRow();
    const int stored = m_stored - 1;
    m_cellBlocks[std::size_t(stored / kRowsPerBlock)][std::size_t(stored % kRowsPerBlock) * fields + m_column]
        = Cell{StoreText(text), isNull ? -1 : text.size()};
    // A row counts only once its last field is stored, so a half-read row is never visible.
    if (++m_column == fields) {
        m_column = 0;
        // After a reorder each row read later is appended to the end of the order.
        if (m_reordered)
            m_order.push_back(stored);
        ++m_rows;
    }
}

// The field's values folded once, for rows read so far; grows with them.
const TDataSet::FoldedColumn &TDataSet::Folded(int field)
{
    // A different field starts the cache afresh: one field is cached at a time.
    if (m_folded.field != field) {
        m_folded = FoldedColumn();
        m_folded.field = field;
        m_folded.offsets.push_back(0);
    }
    // offsets holds one entry more than the rows folded, so from is the first row not yet folded.
    const int from = int(m_folded.offsets.size()) - 1;
    // room is the text size needed afterwards, since folding never lengthens a value.
    qsizetype room = m_folded.text.size();
    for (int row = from; row < m_rows; ++row)
        room += ValueView(row, field).size();
    // Grows by doubling: a search that reads as it goes folds block by block.
    if (room > m_folded.text.capacity())
        m_folded.text.reserve(std::max(room, 2 * m_folded.text.capacity()));
    if (std::size_t(m_rows) + 1 > m_folded.offsets.capacity())
        m_folded.offsets.reserve(std::max(std::size_t(m_rows) + 1, 2 * m_folded.offsets.capacity()));
    for (int row = from; row < m_rows; ++row) {
        AppendFolded(m_folded.text, ValueView(row, field));
        // offsets[r] and offsets[r + 1] bound row r in the folded text.
        m_folded.offsets.push_back(std::uint32_t(m_folded.text.size()));
    }
    return m_folded;
}

bool TDataSet::Locate(const QString &fieldName, const QString &value, TLocateOptions options)
{
    if (!m_active) {
        // A closed dataset either throws or reports no match, as m_locateClosedRaises says.
        if (m_locateClosedRaises)
            CheckActive();
        return false;
    }
    // An unknown field throws before any edit is ended.
    const int field = FieldByName(fieldName).Index();
    CheckBrowseMode();
    // An empty partial key would match every row, so it is searched as a whole value and matches
    // only empty cells.
    const bool partial = options.testFlag(loPartialKey) && !value.isEmpty();
    const bool noCase = options.testFlag(loCaseInsensitive);
    // The match whose key sorts first needs every row; the first match in
    // the dataset's order only the rows up to it.
    if (options.testFlag(loKeyOrder))
        FetchAll();

    // Without case the search compares the cached folded column with a folded key.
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
    // HasRow reads on as needed, so without loKeyOrder only the rows up to the first match are
    // read.
    for (int row = 0; HasRow(row); ++row) {
        // Rows that HasRow read after the cache was built are folded before use.
        if (folded && row + 1 >= qsizetype(folded->offsets.size()))
            Folded(field);
        const QStringView cell = text(row);
        const bool match = partial ? cell.startsWith(key) : cell == key;
        if (!match)
            continue;
        if (!options.testFlag(loKeyOrder)) {
            found = row;
            break;
        }
        // With loKeyOrder the match lowest in German collation wins; on a tie the earlier row
        // stays.
        if (found < 0 || GermanCompare(ValueView(row, field), ValueView(found, field)) < 0)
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
    if (!m_editing)
        return TDataSetState::dsBrowse;
    return m_inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit;
}

void TDataSet::Edit()
{
    CheckActive();
    if (m_editing)
        return;
    // The record to edit is read first if it is not yet.
    if (!HasRow(m_current))
        throw EDatabaseError(QStringLiteral("%1: Kein Datensatz zum Bearbeiten").arg(m_name));
    // The original is kept so that Post can tell a real change from none.
    m_editOriginal = RecordAt(m_current);
    m_editBuffer = m_editOriginal;
    m_editing = true;
    m_modified = false;
    EmitRecordChanged(m_current);
}

void TDataSet::Insert()
{
    BeginInsert(false);
}

void TDataSet::Append()
{
    BeginInsert(true);
}

void TDataSet::BeginInsert(bool append)
{
    CheckActive();
    // Refused before any pending edit ends, so a refusal leaves that edit as it was.
    if (!CanModify())
        RefuseChange();
    // A new record left unchanged goes first, and the one it stood before is current again.
    CheckBrowseMode();
    if (append)
        FetchAll();
    // Insert goes before the current row, or at 0 when no row is current; append goes after the
    // last row.
    const int at = append ? m_rows : std::max(RecNo(), 0);
    // Every field of a new record starts null.
    const std::vector<TFieldValue> empty(std::size_t(m_fields.size()), TFieldValue{{}, true});
    // InsertRow makes the new row current.
    InsertRow(at, empty);
    m_editOriginal = empty;
    m_editBuffer = empty;
    m_editing = m_inserting = true;
    m_modified = false;
    EmitRecordChanged(m_current);
}

void TDataSet::SetFieldValue(int field, const QString &text)
{
    CheckActive();
    if (field < 0 || field >= m_fields.size())
        throw EDatabaseError(QStringLiteral("%1: Feld nicht gefunden").arg(m_name));
    // Starts editing the current record unless it is already in edit or insert.
    Edit();
    TFieldValue &value = m_editBuffer[std::size_t(field)];
    // Clearing a field that holds nothing leaves it null.
    const TFieldValue next = text.isEmpty() && value.isNull ? value : TFieldValue{text, false};
    // The same value again neither marks the record modified nor signals.
    if (next == value)
        return;
    value = next;
    m_modified = true;
    EmitRecordChanged(m_current);
}

void TDataSet::Post()
{
    CheckActive();
    if (!m_editing)
        return;
    // A new record without a value has nothing to write.
    if (m_inserting && m_editBuffer == m_editOriginal) {
        Cancel();
        return;
    }
    // A modified record brought back to its original values writes nothing.
    if (m_modified && m_editBuffer != m_editOriginal) {
        std::vector<TFieldValue> edited = m_editBuffer;
        // The hook sees the rows as stored; a refusal leaves the record in
        // edit, its changes kept.
        m_editing = false;
        int at = -1;
        try {
            // The hook gets the edited values by reference and returns the row where the record
            // now stands; a row out of range leaves the stored rows as they were.
            at = m_inserting ? DoInsert(m_current, edited) : DoPost(m_current, m_editOriginal, edited);
        } catch (...) {
            m_editing = true;
            throw;
        }
        if (at >= 0 && at < m_rows) {
            // The stored copy takes the values as the hook left them.
            ReplaceRow(at, edited);
            SetCurrent(at);
            m_eof = false;
        }
    }
    m_editing = m_inserting = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    EmitRecordChanged(m_current);
}

void TDataSet::Cancel()
{
    if (!m_active || !m_editing)
        return;
    // A cancelled insert removes its row, and RemoveRow then makes the next or the last row
    // current.
    const bool inserted = m_inserting;
    m_editing = m_inserting = m_modified = false;
    m_editOriginal.clear();
    m_editBuffer.clear();
    if (inserted)
        RemoveRow(m_current);
    else
        EmitRecordChanged(m_current);
}

void TDataSet::CheckBrowseMode()
{
    if (!m_active || !m_editing)
        return;
    // Leaving a record posts it if anything changed and cancels it otherwise, which also drops an
    // unchanged new record.
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::Delete()
{
    CheckActive();
    // A new record is not in the database yet: deleting it drops it.
    if (m_inserting) {
        Cancel();
        return;
    }
    if (!HasRow(m_current))
        throw EDatabaseError(
            QStringLiteral("%1: Operation kann bei einer leeren Datenmenge nicht ausgeführt werden").arg(m_name));
    // Ends an edit of the current record before the hook gets the row.
    Cancel();
    DoDelete(m_current);
}

void TDataSet::RefuseChange() const
{
    throw EDatabaseError(QStringLiteral("%1: Datenmenge kann nicht geändert werden").arg(m_name));
}

int TDataSet::DoPost(int, const std::vector<TFieldValue> &, std::vector<TFieldValue> &)
{
    // The base versions refuse every change.
    RefuseChange();
}

int TDataSet::DoInsert(int, std::vector<TFieldValue> &)
{
    RefuseChange();
}

void TDataSet::DoDelete(int)
{
    RefuseChange();
}

void TDataSet::RowsChanged()
{
    // Rows moved: the identity of row and stored row is given up for good.
    if (!m_reordered) {
        // The order 0 to rows - 1 is built once; afterwards every insert, removal and row read
        // keeps m_order in step.
        m_order.resize(std::size_t(m_rows));
        std::iota(m_order.begin(), m_order.end(), 0);
        m_reordered = true;
    }
}

void TDataSet::InsertRow(int at, const std::vector<TFieldValue> &values)
{
    CheckActive();
    // A position out of range is clamped to 0..m_rows, so it inserts at one end.
    at = std::clamp(at, 0, m_rows);
    RowsChanged();
    // The values go to a fresh stored row at the end of the cell blocks; only the order places it.
    const int stored = NewStoredRow();
    for (int field = 0; field < m_fields.size(); ++field) {
        const TFieldValue value = std::size_t(field) < values.size() ? values[std::size_t(field)] : TFieldValue{{}, true};
        m_cellBlocks[std::size_t(stored / kRowsPerBlock)][std::size_t(stored % kRowsPerBlock) * m_fields.size() + field]
            = Cell{StoreText(value.text), value.isNull ? -1 : value.text.size()};
    }
    // Displays hear of the insert only while not disabled; otherwise they start over when enabled.
    const bool tell = BeginRowChange();
    if (tell)
        emit RowAboutToBeInserted(at);
    m_order.insert(m_order.begin() + at, stored);
    ++m_rows;
    // A row that MoveTo follows moves down when a row is inserted at or before it.
    if (m_followed && *m_followed >= at)
        ++*m_followed;
    // Row indices changed, so the folded cache is dropped.
    m_folded = FoldedColumn();
    if (tell)
        emit RowInserted(at);
    m_current = at;
    m_eof = false;
    Notify(false);
}

void TDataSet::RemoveRow(int row)
{
    if (!m_active || row < 0 || row >= m_rows)
        return;
    RowsChanged();
    // The removed row's text stays in the arena and counts as dead until compaction.
    for (int field = 0; field < m_fields.size(); ++field)
        m_deadText += std::max<qsizetype>(CellAt(row, field).length, 0);
    const bool tell = BeginRowChange();
    if (tell)
        emit RowAboutToBeRemoved(row);
    m_order.erase(m_order.begin() + row);
    --m_rows;
    // A followed row after the removed one moves up by one.
    if (m_followed && *m_followed > row)
        --*m_followed;
    m_folded = FoldedColumn();
    // As after a deletion in a grid: the next record, or the last one.
    if (row < m_current || (m_current > 0 && !HasRow(m_current)))
        --m_current;
    m_eof = false;
    // Compaction runs before RowRemoved, so listeners read from the new arena.
    CompactText();
    if (tell)
        emit RowRemoved(row);
    Notify(false);
}

bool TDataSet::BeginRowChange()
{
    // Displays switched off start over when switched on again.
    if (m_disableCount > 0) {
        // Disabled displays only note a structure change and get ActiveChanged when enabled.
        m_pendingStructure = true;
        return false;
    }
    return true;
}

void TDataSet::ReplaceRow(int row, const std::vector<TFieldValue> &values)
{
    if (!m_active || row < 0 || row >= m_rows)
        return;
    for (int field = 0; field < m_fields.size(); ++field) {
        const TFieldValue value = std::size_t(field) < values.size() ? values[std::size_t(field)] : TFieldValue{{}, true};
        Cell &cell = CellAt(row, field);
        // The replaced text becomes dead, and the new text is appended to the arena.
        m_deadText += std::max<qsizetype>(cell.length, 0);
        cell = Cell{StoreText(value.text), value.isNull ? -1 : value.text.size()};
    }
    m_folded = FoldedColumn();
    CompactText();
    EmitRecordChanged(row);
}

void TDataSet::CompactText()
{
    // Waits for at least 65536 dead characters that are also half the stored text or more, e.g.
    // 70000 dead of 120000 compacts, 70000 of 150000 does not.
    if (m_deadText < 65536 || m_deadText * 2 < m_storedText)
        return;
    // The old blocks stay alive until every value is copied out of them.
    const std::vector<std::unique_ptr<QChar[]>> old = std::move(m_textBlocks);
    m_textBlocks.clear();
    m_textNext = nullptr;
    m_textFree = 0;
    m_storedText = 0;
    m_deadText = 0;
    // Live values are copied row by row into fresh blocks, and each cell's pointer moves to its
    // copy.
    for (int row = 0; row < m_rows; ++row)
        for (int field = 0; field < m_fields.size(); ++field) {
            Cell &cell = CellAt(row, field);
            if (cell.length > 0)
                cell.text = StoreText(QStringView(cell.text, cell.length));
        }
}

void TDataSet::EmitRecordChanged(int row)
{
    if (BeginRowChange())
        emit RecordChanged(row);
}

void TDataSet::DisableControls()
{
    // Calls nest: signals resume only when every DisableControls is matched.
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // An unmatched enable is ignored.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    const bool structure = m_pendingStructure;
    const bool current = m_pendingCurrent;
    m_pendingStructure = m_pendingCurrent = false;
    // Held-back changes come out as one ActiveChanged and one CurrentChanged, however many
    // happened.
    if (structure)
        emit ActiveChanged();
    if (structure || current)
        EmitCurrent();
}

void TDataSet::EmitCurrent()
{
    // Only a listener makes the current row worth reading.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&TDataSet::CurrentChanged);
    // Without a listener RecNo, which may read rows, is not called.
    if (isSignalConnected(signal))
        emit CurrentChanged(RecNo());
}

void TDataSet::SetCurrent(int row)
{
    // An unchanged row signals nothing.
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
    EmitCurrent();
}

} // namespace platform
