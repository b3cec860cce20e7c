/*
 * Maps a directory tree onto the mail client's folders, and one folder's card files onto the rows
 * of a dataset. TOpOutlook holds only a root path and a connected flag; every folder query rereads
 * the tree from disk and throws unless connected. Before TOpContactsDataSet opens, it needs an
 * outlook that is set and connected, and a list name. Opening finds the first contacts folder of
 * that name and parses each card file in name order. It keeps the path of each accepted card in
 * m_files, so that a row number indexes its file; posting and deleting go back to that file.
 */
#include "platform/mailclient/outlook.h"

#include "platform/core/savefile.h"
#include "platform/mailclient/vcardcard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

const QString kNoOutlook = QStringLiteral("Failed to create Outlook instance.");
const QString kNoAddressList = QStringLiteral("Failed to connect to address list.");

// The order matches TContactFields::Values(), so the eight values appended per card in DoOpen line
// up with these columns.
const QStringList &ContactFieldNames()
{
    static const QStringList names{"FirstName",           "LastName",
                                   "Email1Address",       "BusinessTelephoneNumber",
                                   "HomeTelephoneNumber", "MobileTelephoneNumber",
                                   "Business2TelephoneNumber", "Home2TelephoneNumber"};
    return names;
}

// A card with a large photo is a few MB; a file beyond this is no card (or
// a link to an endless device) and would only fill the memory.
constexpr qint64 kMaxCardFileSize = 16 * 1024 * 1024;

QStringList CardFiles(const QString &folder)
{
    QDir dir(folder);
    // Devices, pipes and broken links too: they are named and reported, not passed over.
    QStringList files = dir.entryList(QStringList{QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                                      QDir::Files | QDir::System, QDir::Name);
    // Keeps each name once, even where both patterns match it.
    files.removeDuplicates();
    return files;
}

// The root is read at depth 0, so folders at depth 8 are listed without children. Directories that
// are not readable or are symbolic links are left out. A folder holds contacts when at least one
// entry matches the card patterns.
TOpFolder ReadFolder(const QString &path, int depth)
{
    TOpFolder folder;
    folder.Path = QDir(path).absolutePath();
    folder.Name = QFileInfo(folder.Path).fileName();
    folder.HoldsContacts = !CardFiles(path).isEmpty();
    // Deep trees are not what an address book keeps; links could loop.
    if (depth < 8) {
        const QFileInfoList children = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable,
                                                                QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &child : children)
            if (!child.isSymLink())
                folder.Children << ReadFolder(child.filePath(), depth + 1);
    }
    return folder;
}

// Pre-order: a folder is tested before its children, and only folders holding contacts can match.
// The pointer returned points into `folder`'s tree.
const TOpFolder *FindFolder(const TOpFolder &folder, const QString &name)
{
    if (folder.HoldsContacts && folder.Name.compare(name, Qt::CaseInsensitive) == 0)
        return &folder;
    for (const TOpFolder &child : folder.Children)
        if (const TOpFolder *found = FindFolder(child, name))
            return found;
    return nullptr;
}

// Composed first, so that a letter with its mark counts as one; a cut never
// parts a surrogate pair.
QString Cut(const QString &value)
{
    QString text = value.normalized(QString::NormalizationForm_C);
    qsizetype size = TOpContactsDataSet::FieldSize;
    // Example: with 70 units where index 63 starts a surrogate pair, 63 units are kept instead of
    // 64.
    if (text.size() > size && text.at(size - 1).isHighSurrogate())
        --size;
    return text.left(size);
}

// The bytes of a card file, or false with the reason.
bool ReadCardFile(const QString &path, QByteArray &bytes, QString &reason)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        reason = QStringLiteral("Die Datei ist keine gewöhnliche Datei.");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    bytes = file.read(kMaxCardFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return false;
    }
    if (bytes.size() > kMaxCardFileSize) {
        bytes.clear();
        reason = QStringLiteral("Die Datei ist größer als %1 MB.").arg(kMaxCardFileSize / (1024 * 1024));
        return false;
    }
    return true;
}

} // namespace

// False always just clears the flag; true on an already connected instance changes nothing. If the
// check throws, the flag stays false.
void TOpOutlook::SetConnected(bool connected)
{
    if (!connected) {
        m_connected = false;
        return;
    }
    if (m_connected)
        return;
    const QFileInfo root(m_rootPath);
    if (m_rootPath.isEmpty() || !root.isDir() || !root.isReadable() || !root.isExecutable())
        throw EMailClientError(kNoOutlook);
    m_connected = true;
}

TOpFolder TOpOutlook::Folders() const
{
    if (!m_connected)
        throw EMailClientError(kNoOutlook);
    return ReadFolder(m_rootPath, 0);
}

// Without a connection this throws, even when no picker is set.
std::optional<TOpFolder> TOpOutlook::PickFolder() const
{
    const TOpFolder root = Folders();
    if (!m_picker)
        return std::nullopt;
    return m_picker(root);
}

std::optional<TOpFolder> TOpOutlook::FindContactsFolder(const QString &name) const
{
    const TOpFolder root = Folders();
    if (const TOpFolder *found = FindFolder(root, name))
        return *found;
    return std::nullopt;
}

TOpContactsDataSet::TOpContactsDataSet(QString componentName, QObject *parent)
    : TDataSet(std::move(componentName), parent)
{
    SetFieldNames(ContactFieldNames());
}

void TOpContactsDataSet::SetListName(const QString &name)
{
    Close();
    m_listName = name;
}

// Problems and files are cleared before the checks, so a failed open leaves no rows or reports
// from an earlier one. The mapping returned by BeginResult is not needed, because values are
// appended in ContactFieldNames order. A card that fails to read or parse adds no row, which keeps
// m_files aligned with the rows.
void TOpContactsDataSet::DoOpen()
{
    m_problems.clear();
    m_files.clear();
    if (!m_outlook || !m_outlook->Connected())
        throw EMailClientError(kNoAddressList);
    const std::optional<TOpFolder> folder = m_outlook->FindContactsFolder(m_listName);
    if (!folder)
        throw EMailClientError(kNoAddressList);
    m_folderPath = folder->Path;
    const std::vector<int> map = BeginResult(ContactFieldNames());
    Q_UNUSED(map);
    const QDir dir(m_folderPath);
    for (const QString &name : CardFiles(m_folderPath)) {
        const QString path = dir.filePath(name);
        QByteArray bytes;
        TContactFields fields;
        QString reason;
        if (!ReadCardFile(path, bytes, reason) || !ReadContactCard(bytes, fields, reason)) {
            m_problems << QStringLiteral("%1: %2").arg(name, reason);
            continue;
        }
        for (const QString &value : fields.Values())
            AppendValue(Cut(value), false);
        m_files.push_back(path);
    }
}

// The problems and the folder path stay, so they can still be read after closing.
void TOpContactsDataSet::DoClose()
{
    m_files.clear();
}

int TOpContactsDataSet::DoPost(int row, const std::vector<TFieldValue> &shownValues, std::vector<TFieldValue> &edited)
{
    // The card is read again from disk, so fields changed in the file since opening and not edited
    // here keep the file's values.
    const QString path = m_files.at(std::size_t(row));
    QByteArray original;
    TContactFields before;
    QString reason;
    if (!ReadCardFile(path, original, reason) || !ReadContactCard(original, before, reason))
        throw EMailClientError(QStringLiteral("Kontakt %1 kann nicht gelesen werden: %2").arg(path, reason));

    // A card holds no nulls: a value is its text.
    QStringList cut;
    // The edited values are replaced by their cut form, so the dataset holds what is stored.
    for (TFieldValue &value : edited) {
        value = TFieldValue{Cut(value.text), false};
        cut << value.text;
    }
    QStringList shownTexts;
    for (const TFieldValue &value : shownValues)
        shownTexts << value.text;
    // Fields cut to 64 characters are written back only where they changed.
    QStringList merged = before.Values();
    const QStringList shown = TContactFields::FromValues(shownTexts).Values();
    // Example: a 70-character last name is shown cut to 64. Left unedited, the cut value equals
    // the shown one, so the full name from the file is written back.
    for (int i = 0; i < merged.size(); ++i)
        if (cut.value(i) != shown.value(i))
            merged[i] = cut.value(i);

    QByteArray updated;
    if (!UpdateContactCard(original, TContactFields::FromValues(merged), updated, reason))
        throw EMailClientError(QStringLiteral("Kontakt %1 kann nicht gelesen werden: %2").arg(path, reason));
    // Whole or not at all: a full disk leaves the old card.
    QString error;
    if (!SaveWhole(path, updated, &error))
        throw EMailClientError(QStringLiteral("Kontakt %1 kann nicht geschrieben werden: %2").arg(path, error));
    return row;
}

void TOpContactsDataSet::DoDelete(int row)
{
    const QString path = m_files.at(std::size_t(row));
    QFile file(path);
    // A file that is already gone counts as deleted.
    if (file.exists() && !file.remove())
        throw EMailClientError(QStringLiteral("Kontakt %1 kann nicht gelöscht werden: %2").arg(path, file.errorString()));
    // The path is erased before RemoveRow, keeping each remaining row's index equal to its file's
    // index.
    m_files.erase(m_files.begin() + row);
    RemoveRow(row);
}

} // namespace platform
