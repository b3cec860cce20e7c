#pragma once

#include "platform/data/dataset.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// Errors of the mail client, in its own words.
class EMailClientError : public Exception {
public:
    using Exception::Exception;
};

// A folder of the mail client's tree: a folder below the contacts root.
struct TOpFolder {
    QString Name;         // display name: the folder's own name
    QString Path;         // absolute path
    bool HoldsContacts = false;
    QList<TOpFolder> Children;
};

// The mail client: contact folders as vdir collections under a contacts root
// (a folder holding ".vcf" files, one card each, is a contacts folder).
class TOpOutlook {
public:
    // Shows the folder-picking dialog over the tree; nullopt when cancelled.
    using FolderPicker = std::function<std::optional<TOpFolder>(const TOpFolder &root)>;

    void SetRootPath(const QString &path) { m_rootPath = path; }
    const QString &RootPath() const { return m_rootPath; }
    void SetFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }

    // True: attaches (a missing or unreadable root raises "Failed to create
    // Outlook instance."); false releases.
    void SetConnected(bool connected);
    bool Connected() const { return m_connected; }

    // The folder tree, read anew; the root itself is the top node.
    TOpFolder Folders() const;
    // The namespace's folder picker.
    std::optional<TOpFolder> PickFolder() const;
    // The first contacts folder of that name in the tree (pre-order, names
    // without regard to case).
    std::optional<TOpFolder> FindContactsFolder(const QString &name) const;

private:
    QString m_rootPath;
    bool m_connected = false;
    FolderPicker m_picker;
};

// The contacts of one folder as a dataset with the fields FirstName,
// LastName, Email1Address, BusinessTelephoneNumber, HomeTelephoneNumber,
// MobileTelephoneNumber, Business2TelephoneNumber, Home2TelephoneNumber (at
// most 64 characters each, composed), in the order of the card files' names.
// Files that are no cards (empty, damaged, beyond 16 MB, no regular file) are
// left out and named in Problems. A posted edit writes the card back whole or
// not at all (the rest of the card kept); Delete removes it.
class TOpContactsDataSet : public TDataSet {
    Q_OBJECT
public:
    static constexpr int FieldSize = 64;

    explicit TOpContactsDataSet(QString componentName, QObject *parent = nullptr);

    void SetOutlook(TOpOutlook *outlook) { m_outlook = outlook; }
    // The folder looked up by name when the dataset opens.
    void SetListName(const QString &name);
    const QString &ListName() const { return m_listName; }
    // The folder opened last.
    const QString &FolderPath() const { return m_folderPath; }

    // Cards of the folder that could not be read at the last opening, each
    // "file: reason".
    const QStringList &Problems() const { return m_problems; }

    bool CanModify() const override { return true; }

protected:
    void DoOpen() override;
    void DoClose() override;
    // Writes the card back; the values are cut to FieldSize.
    int DoPost(int row, const std::vector<TFieldValue> &original, std::vector<TFieldValue> &edited) override;
    void DoDelete(int row) override;

private:
    TOpOutlook *m_outlook = nullptr;
    QString m_listName;
    QString m_folderPath;
    std::vector<QString> m_files;
    QStringList m_problems;
};

} // namespace platform
