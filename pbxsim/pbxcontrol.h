#pragma once

// The control command: one subcommand of the pbxsim program sent to the
// running PBX, its answer printed as one JSON object per line.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

namespace pbxsim {

// The control message for a command line such as {"offer", "0", "0511"};
// false with a usage message.
bool BuildControlMessage(const QStringList &args, QJsonObject *message, QString *error);

// Sends one control message to the PBX at path and waits for the answer, as
// long as it keeps coming; false with a message saying what happened when the
// PBX cannot be reached, is not this user's, closes the connection, or sends
// nothing for timeoutMs.
bool SendControl(const QString &path, const QJsonObject &message, QJsonObject *answer, QString *error,
                 int timeoutMs = 10000);

// What the command prints for an answer: the journal and the call list one
// object per entry, everything else the answer's fields.
QList<QJsonObject> ControlOutput(const QJsonObject &answer);

// The control command's timeout: QUORVI_PBX_CONTROL_TIMEOUT_MS, else 10 s.
int ControlTimeout();

// Runs a control command line; exit code 0, 1 for a refusal, 2 for a usage
// error or an unreachable PBX.
int RunControl(const QStringList &args, QTextStream &out, QTextStream &err);

// The usage text of the program.
QString Usage();

} // namespace pbxsim
