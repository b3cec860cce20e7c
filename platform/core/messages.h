#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

// The message boxes and file dialogs of the programs, with one seam through
// which tests see and answer them without a person. Asking for a box needs no
// widgets: the application object (platform/app) shows the real ones.
enum class DialogKind {
    Message,     // plain OK box, caption: application title, no icon
    Information, // MessageDlg(mtInformation): caption "Information", OK
    Error,       // the error box: caption application title, the error's text, OK
    SaveFile,    // save dialog
    Confirmation, // MessageDlg(mtConfirmation, Yes and No): caption "Bestätigen"
    OpenFile,    // open dialog
};

struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    QString caption;
    QString text;
    // SaveFile and OpenFile
    QString fileName;   // proposed name
    QString filter;     // "Visitenkarte|*.vcf" style
    QString defaultExt; // ".vcf"
};

struct DialogAnswer {
    bool accepted = true; // SaveFile, OpenFile: false when cancelled; Confirmation: Yes
    QString fileName;     // SaveFile, OpenFile: the chosen path
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest &)>;

// Tests install a handler: boxes are then not shown but handed to it.
// Passing an empty handler restores the real boxes.
void SetDialogHandler(DialogHandler handler);

// Out of process, QUORVI_DIALOG_LOG names a file: every box is appended to it
// as one JSON line {"kind","caption","text"} and answered with OK; a save
// dialog is answered with its proposed name inside QUORVI_DIALOG_SAVE_DIR, or
// cancelled when that is unset; a question is answered Yes.

// The answer of the test handler or the dialog log; none when the real box must show.
std::optional<DialogAnswer> AnswerFromSeam(const DialogRequest &request);

// Shows the real boxes; the application object installs it. Without one a box
// is written to standard error and answered with OK.
void SetDialogPresenter(DialogHandler presenter);

void ShowMessage(const QString &text);
void ShowInformation(const QString &text);
void ShowErrorBox(const QString &text);
// A question with the buttons Yes and No; true for Yes.
bool AskConfirmation(const QString &text);

// Title for message boxes: the application title, or the program's file name.
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

} // namespace platform
