#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// The message boxes and file dialogs of the programs, with one seam through
// which tests see and answer them without a person.
enum class DialogKind {
    Message,     // plain OK box, caption: application title, no icon
    Information, // MessageDlg(mtInformation): caption "Information", OK
    Error,       // the error box: caption application title, the error's text, OK
    SaveFile,    // save dialog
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
    bool accepted = true; // SaveFile, OpenFile: false when cancelled
    QString fileName;     // SaveFile, OpenFile: the chosen path
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest &)>;

// Tests install a handler: boxes are then not shown but handed to it.
// Passing an empty handler restores the real boxes.
void SetDialogHandler(DialogHandler handler);

// Out of process, QUORVI_DIALOG_LOG names a file: every box is appended to it
// as one JSON line {"kind","caption","text"} and answered with OK; a save
// dialog is answered with its proposed name inside QUORVI_DIALOG_SAVE_DIR, or
// cancelled when that is unset.

void ShowMessage(const QString &text);
void ShowInformation(const QString &text);
void ShowErrorBox(const QString &text);

// Returns the chosen file, or an empty string when the user cancels.
QString PromptSaveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                       const QString &defaultExt);
// The open dialog; the typed file need not exist. Empty when cancelled.
QString PromptOpenFile(QWidget *parent, const QString &filter);

} // namespace platform
