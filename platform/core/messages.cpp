/*
 * Routes every message box and question through one chain: a test handler or the dialog log
 * answers first, then the installed presenter, and without either the box goes to standard error
 * and counts as OK. The handler, presenter and title live in function-local statics, so they exist
 * on first use whatever the order of static initialisation, and the setters replace them by move.
 * ApplicationTitle supplies the caption of the plain and error boxes.
 */
#include "platform/core/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace platform {

namespace {

DialogHandler &Handler()
{
    static DialogHandler handler;
    return handler;
}

DialogHandler &Presenter()
{
    static DialogHandler presenter;
    return presenter;
}

QString &Title()
{
    static QString title;
    return title;
}

QString KindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Message: return QStringLiteral("message");
    case DialogKind::Information: return QStringLiteral("information");
    case DialogKind::Error: return QStringLiteral("error");
    case DialogKind::SaveFile: return QStringLiteral("save");
    case DialogKind::OpenFile: return QStringLiteral("open");
    case DialogKind::Confirmation: return QStringLiteral("confirmation");
    }
    // Reached only for a value outside the listed kinds, which is then logged with an empty kind.
    return QString();
}

DialogAnswer ShowBox(DialogKind kind, const QString &caption, const QString &text)
{
    // The file fields stay empty: only message, information, error and confirmation boxes are
    // built here.
    const DialogRequest request{kind, caption, text, {}, {}, {}};
    if (const std::optional<DialogAnswer> answer = AnswerFromSeam(request))
        return *answer;
    if (Presenter())
        return Presenter()(request);
    // Without a presenter the default answer is accepted, so a confirmation counts as Yes.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
    return DialogAnswer{};
}

} // namespace

void SetDialogHandler(DialogHandler handler)
{
    Handler() = std::move(handler);
}

void SetDialogPresenter(DialogHandler presenter)
{
    Presenter() = std::move(presenter);
}

std::optional<DialogAnswer> AnswerFromSeam(const DialogRequest &request)
{
    // An installed handler answers every request, and the log is then not written.
    if (Handler())
        return Handler()(request);
    const QString log = qEnvironmentVariable("QUORVI_DIALOG_LOG");
    if (log.isEmpty())
        return std::nullopt;
    QJsonObject line{{"kind", KindName(request.kind)}, {"caption", request.caption}, {"text", request.text}};
    if (request.kind == DialogKind::SaveFile || request.kind == DialogKind::OpenFile)
        line.insert("fileName", request.fileName);
    // Compact JSON plus a newline keeps one request per line, e.g.
    // {"kind":"error","caption":"App","text":"x"}.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    QFile file(log);
    // A box the test cannot see would pass as no box: stop instead.
    if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write the dialog log %s: %s", qUtf8Printable(log), qUtf8Printable(file.errorString()));
    // Starts accepted: OK boxes and confirmations are answered Yes.
    DialogAnswer answer;
    if (request.kind == DialogKind::SaveFile) {
        const QString dir = qEnvironmentVariable("QUORVI_DIALOG_SAVE_DIR");
        answer.accepted = !dir.isEmpty();
        if (answer.accepted)
            answer.fileName = QDir(dir).filePath(request.fileName);
    }
    return answer;
}

void ShowMessage(const QString &text)
{
    ShowBox(DialogKind::Message, ApplicationTitle(), text);
}

void ShowInformation(const QString &text)
{
    ShowBox(DialogKind::Information, QStringLiteral("Information"), text);
}

void ShowErrorBox(const QString &text)
{
    ShowBox(DialogKind::Error, ApplicationTitle(), text);
}

bool AskConfirmation(const QString &text)
{
    return ShowBox(DialogKind::Confirmation, QStringLiteral("Bestätigen"), text).accepted;
}

void SetApplicationTitle(const QString &title)
{
    Title() = title;
}

QString ApplicationTitle()
{
    // A title that was set wins; otherwise the executable's file name.
    if (!Title().isEmpty())
        return Title();
    // applicationFilePath needs a QCoreApplication instance, so before one exists the title is
    // empty.
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QString();
}

} // namespace platform
