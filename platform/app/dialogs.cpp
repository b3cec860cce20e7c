#include "platform/app/dialogs.h"

#include "platform/app/application.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

namespace platform {

namespace {

DialogHandler &Handler()
{
    static DialogHandler handler;
    return handler;
}

QString KindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Message: return QStringLiteral("message");
    case DialogKind::Information: return QStringLiteral("information");
    case DialogKind::Error: return QStringLiteral("error");
    case DialogKind::SaveFile: return QStringLiteral("save");
    case DialogKind::OpenFile: return QStringLiteral("open");
    }
    return QString();
}

// Answers a box through the test seam; false when the real box must show.
bool AnswerBySeam(const DialogRequest &request, DialogAnswer &answer)
{
    if (Handler()) {
        answer = Handler()(request);
        return true;
    }
    const QString log = qEnvironmentVariable("QUORVI_DIALOG_LOG");
    if (log.isEmpty())
        return false;
    QFile file(log);
    if (file.open(QIODevice::Append)) {
        QJsonObject line{{"kind", KindName(request.kind)},
                         {"caption", request.caption},
                         {"text", request.text}};
        if (request.kind == DialogKind::SaveFile || request.kind == DialogKind::OpenFile)
            line.insert("fileName", request.fileName);
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
    answer = DialogAnswer{};
    if (request.kind == DialogKind::SaveFile) {
        const QString dir = qEnvironmentVariable("QUORVI_DIALOG_SAVE_DIR");
        answer.accepted = !dir.isEmpty();
        if (answer.accepted)
            answer.fileName = QDir(dir).filePath(request.fileName);
    }
    return true;
}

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

void ShowBox(DialogKind kind, const QString &caption, const QString &text, QMessageBox::Icon icon)
{
    DialogRequest request{kind, caption, text, {}, {}, {}};
    DialogAnswer answer;
    if (AnswerBySeam(request, answer))
        return;
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

} // namespace

void SetDialogHandler(DialogHandler handler)
{
    Handler() = std::move(handler);
}

void ShowMessage(const QString &text)
{
    ShowBox(DialogKind::Message, ApplicationTitle(), text, QMessageBox::NoIcon);
}

void ShowInformation(const QString &text)
{
    ShowBox(DialogKind::Information, QStringLiteral("Information"), text, QMessageBox::Information);
}

void ShowErrorBox(const QString &text)
{
    ShowBox(DialogKind::Error, ApplicationTitle(), text, QMessageBox::Critical);
}

QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt)
{
    DialogRequest request{DialogKind::SaveFile, QString(), QString(), proposedName, filter, defaultExt};
    DialogAnswer answer;
    if (AnswerBySeam(request, answer))
        return answer.accepted ? answer.fileName : QString();

    // The save dialog of the Windows suite starts in the user's own folder and
    // replaces an existing file without asking.
    QFileDialog dialog(parent, QString(), QDir::homePath(), QtFilter(filter));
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

QString PromptOpenFile(QWidget *parent, const QString &filter)
{
    DialogRequest request{DialogKind::OpenFile, QString(), QString(), QString(), filter, QString()};
    DialogAnswer answer;
    if (AnswerBySeam(request, answer))
        return answer.accepted ? answer.fileName : QString();
    QFileDialog dialog(parent, QString(), QString(), QtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
