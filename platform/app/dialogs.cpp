#include "platform/app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace platform {

DialogAnswer PresentDialog(const DialogRequest &request)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (request.kind == DialogKind::Information)
        icon = QMessageBox::Information;
    else if (request.kind == DialogKind::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok);
    // Texts carry numbers, names and the database's words: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return DialogAnswer{};
}

QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt)
{
    DialogRequest request{DialogKind::SaveFile, QString(), QString(), proposedName, filter, defaultExt};
    if (const std::optional<DialogAnswer> answer = AnswerFromSeam(request))
        return answer->accepted ? answer->fileName : QString();

    // "Name|*.ext" becomes Qt's "Name (*.ext)".
    QString qtFilter = filter;
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        qtFilter = filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + QLatin1Char(')');
    // The save dialog of the Windows suite starts in the user's own folder and
    // replaces an existing file without asking.
    QFileDialog dialog(parent, QString(), QDir::homePath(), qtFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString suffix = defaultExt;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
