#pragma once

// The simulated PBX's configuration: its line devices in device ID order and
// how an outgoing call runs on each. Read from JSON (see the README).

#include "platform/telephony/tapitypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace pbxsim {

// One step of an outgoing call: the make-call reply or a call state, after a
// delay counted from the step before.
struct PbxStep {
    bool isReply = false;
    quint32 error = 0;          // reply: 0 success, else a LINEERR code
    TLineCallState state = csIdle;
    int mode = 0;               // state mode, e.g. a TLineDialToneMode
    int delayMs = 0;
};

struct PbxLineConfig {
    QString name;
    bool voice = true;          // supports interactive voice
    bool makeCall = true;       // supports making calls (lfMakeCall)
    bool completeCall = true;   // a busy call offers complete-call
    bool accept = false;        // an offered call offers accept
    QVector<PbxStep> outgoing;  // always starts with the reply step
};

struct PbxConfig {
    QVector<PbxLineConfig> lines;
    QVector<PbxStep> outgoing;  // used by lines without their own and by added lines

    // Two voice lines "Nebenstelle 21" and "Nebenstelle 22" and "Fax 30" without voice.
    static PbxConfig Default();
    // Reply success, dial tone normal, dialing, proceeding, ring back, connected.
    static QVector<PbxStep> DefaultOutgoing();
    // False with a message naming the fault.
    static bool FromJson(const QByteArray &json, PbxConfig *config, QString *error);
    static bool FromFile(const QString &fileName, PbxConfig *config, QString *error);

    // A line added while running.
    PbxLineConfig NewLine(const QString &name, bool voice, bool makeCall) const;
};

// Puts the reply step first when a script has none.
QVector<PbxStep> WithReplyStep(QVector<PbxStep> steps);

// The mode of a state from its word ("normal", "station", "noanswer", ...) or
// a number; false when neither.
bool ParseStateMode(TLineCallState state, const QString &text, int *mode);

// A LINEERR name or a number (decimal or 0x hex); false when neither.
bool ParseErrorCode(const QString &text, quint32 *code);

} // namespace pbxsim
