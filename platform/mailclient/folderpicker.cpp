/*
 * Shows the folder tree as a modal dialog and returns a copy of the folder the user chose. Each
 * tree item stores, under Qt::UserRole, its index into a flat list of pointers to the nodes of
 * `root`, filled in the same pre-order as the items. The answer is therefore looked up by that
 * index rather than by the item's text, so folders with equal names stay apart.
 */
#include "platform/mailclient/folderpicker.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace platform {

namespace {

// Each child's stored index is the list size just before it is appended, so an item's data and its
// pointer's position always agree. The pointers point into the caller's tree and stay valid only
// while that tree lives.
void AddChildren(QTreeWidgetItem *item, const TOpFolder &folder, QList<const TOpFolder *> &folders)
{
    for (const TOpFolder &child : folder.Children) {
        auto *node = new QTreeWidgetItem(item, QStringList{child.Name});
        node->setData(0, Qt::UserRole, int(folders.size()));
        folders << &child;
        AddChildren(node, child, folders);
    }
}

} // namespace

std::optional<TOpFolder> ShowFolderPicker(QWidget *parent, const TOpFolder &root)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FolderPicker"));
    dialog.setWindowTitle(QStringLiteral("Ordner auswählen"));
    auto *tree = new QTreeWidget(&dialog);
    tree->setObjectName(QStringLiteral("Folders"));
    tree->setHeaderHidden(true);
    QList<const TOpFolder *> folders;
    auto *top = new QTreeWidgetItem(tree, QStringList{root.Name});
    top->setData(0, Qt::UserRole, int(folders.size()));
    folders << &root;
    AddChildren(top, root, folders);
    tree->expandAll();
    tree->setCurrentItem(top);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts the dialog just as OK does, with whatever item is then current.
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    dialog.resize(320, 360);
    // A cancelled dialog, or one left with no current item, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || !tree->currentItem())
        return std::nullopt;
    // The folder is copied here, while `root` (which the pointers point into) is still alive.
    return *folders.at(tree->currentItem()->data(0, Qt::UserRole).toInt());
}

} // namespace platform
