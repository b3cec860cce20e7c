#include "platform/app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include <functional>

namespace platform {

namespace {

// "Name|*.ext|Other|*.x" becomes Qt's "Name (*.ext);;Other (*.x)".
QString QtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts.at(i) + QStringLiteral(" (") + QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' '))
                       + QLatin1Char(')');
    return filters.isEmpty() ? filter : filters.join(QStringLiteral(";;"));
}

// ".vcf" as the dialog takes it: "vcf".
QString DefaultSuffix(const QString &defaultExt)
{
    return defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt;
}

// Shows a file dialog as both prompts do; setUp adds what is the prompt's
// own. The chosen file, or an empty string when the user cancels.
QString ChooseFile(QWidget *parent, const QString &folder, const QString &filter, const QString &defaultExt,
                   const std::function<void(QFileDialog &)> &setUp)
{
    QFileDialog dialog(parent, QString(), folder, QtFilter(filter));
    // The filter's name is shown as it is given, without its patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(DefaultSuffix(defaultExt));
    setUp(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

DialogAnswer PresentDialog(const DialogRequest &request)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (request.kind == DialogKind::Information)
        icon = QMessageBox::Information;
    else if (request.kind == DialogKind::Error)
        icon = QMessageBox::Critical;
    else if (request.kind == DialogKind::Confirmation)
        icon = QMessageBox::Question;
    const bool question = request.kind == DialogKind::Confirmation;
    QMessageBox box(icon, request.caption, request.text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (question) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    // Texts carry numbers, names and the database's words: never markup.
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    return DialogAnswer{!question || answer == QMessageBox::Yes, QString()};
}

QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt)
{
    DialogRequest request{DialogKind::SaveFile, QString(), QString(), proposedName, filter, defaultExt};
    if (const std::optional<DialogAnswer> answer = AnswerFromSeam(request))
        return answer->accepted ? answer->fileName : QString();

    // The save dialog of the Windows suite starts in the user's own folder and
    // replaces an existing file without asking.
    return ChooseFile(parent, QDir::homePath(), filter, defaultExt, [&](QFileDialog &dialog) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(proposedName);
    });
}

QString PromptOpenFile(QWidget *parent, const QString &filter, const QString &defaultExt)
{
    DialogRequest request{DialogKind::OpenFile, QString(), QString(), QString(), filter, defaultExt};
    if (const std::optional<DialogAnswer> answer = AnswerFromSeam(request))
        return answer->accepted ? answer->fileName : QString();
    return ChooseFile(parent, QString(), filter, defaultExt, [](QFileDialog &dialog) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
    });
}

} // namespace platform
