#pragma once

#include "tests/pbxsim/pbxfixture.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

// One real program of the suite, run by an end-to-end test on the test's X
// display: a copy of the built program in a folder of its own (start log,
// settings and per-user file live beside the program), private user folders
// and dialog log, the PBX it talks to, and the processes started from it,
// killed when the session ends.
class ProgramSession {
public:
    // On the test's private display (xvfbsession), copies BinDir()/name into a
    // fresh folder, as copyName when given, and makes the user folders; what
    // failed is in Error(), which the test must check.
    explicit ProgramSession(const QString &name, const QString &copyName = {});
    // A file name for the copy that no other process on the machine has: name,
    // a dash and digits drawn at random, 15 characters at most (the length of
    // a process name). A program that refuses a second instance of its file
    // name then never meets a process of the same name that runs elsewhere on
    // the machine (a user's own dialer, another test's), and its own second
    // instance is still refused.
    static QString UniqueName(const QString &name);
    ~ProgramSession();

    QString Error() const { return m_error; }
    QString Folder() const { return m_folder.path(); }
    QString Program() const { return m_program; }

    // Starts a pbxsim process (config as PbxSim's) for the programs started
    // afterwards, in place of the one before; false with the reason in
    // Error(). Without one the programs look for a PBX where none answers.
    [[nodiscard]] bool StartPbx(const QByteArray &config = {});
    PbxSim *Pbx() const { return m_pbx.get(); }
    // The PBX journal's entries of one request, oldest first.
    QList<QJsonObject> Journal(const QString &op) const;
    // NAME=VALUE for the programs started afterwards.
    void AddEnvironment(const QString &entry) { m_extraEnv << entry; }
    // The test's environment with the private user folders, the PBX and the
    // dialog log, on the X display (xcb), and what AddEnvironment added.
    QProcessEnvironment Environment() const;

    // Starts the copy, or another program file, in Environment(); its error
    // output goes to the test's.
    QProcess *Start(const QStringList &args = {}, const QString &program = {});

    // The boxes the programs showed, oldest first, and their texts.
    QList<QJsonObject> Boxes() const;
    QStringList BoxTexts() const;
    // For a failed wait for a window titled title: the boxes the programs
    // showed instead.
    QString NoWindowReason(const QString &title) const;
    // The start log beside the copy: its file name with ".log".
    QString LogFile() const;

    // The values stored under the programs' registry key.
    QJsonObject Registry() const;
    // The data of one value of a key, or of the stored key now.
    static QJsonValue Data(const QJsonObject &key, const char *name);
    QJsonValue Data(const char *name) const { return Data(Registry(), name); }

private:
    QTemporaryDir m_home;   // config, runtime and the dialog log
    QTemporaryDir m_folder; // program folder of the copy
    QString m_program;
    QStringList m_extraEnv;
    std::unique_ptr<PbxSim> m_pbx;
    std::vector<std::unique_ptr<QProcess>> m_processes; // ended before the PBX
    QString m_error;
};

// xdotool on the test's display; its output, trimmed.
QString XDoTool(const QStringList &args);

// The mapped X windows with exactly this title, once there are count of them;
// what there is when timeoutMs has passed (a minute: sanitizer builds start
// slowly).
QStringList WaitForWindows(const QString &title, int count = 1, int timeoutMs = 60000);

// Closes a program as the desktop does at log-out (SIGTERM) and waits for its
// end, at most timeoutMs; true when it exited cleanly with code 0.
bool Terminate(QProcess *process, int timeoutMs = 15000);

} // namespace testsupport
