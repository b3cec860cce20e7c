/*
 * Reads the simulated PBX's configuration from JSON, falling back to three built-in lines and a
 * built-in outgoing script, and parses the words used in call scripts and by the control command.
 * FromFile reads the file and hands its bytes to FromJson. FromJson parses the top-level
 * "outgoing" script before the lines, so every line inherits that script whatever the key order in
 * the file. Every parsed script goes through WithReplyStep, so it holds a make-call reply step.
 * Parsers return false with a message, and FromJson writes the caller's config only after
 * everything has passed.
 */
#include "pbxsim/pbxconfig.h"

#include "platform/telephony/lineerror.h"
#include "platform/telephony/pbxprotocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pbxsim {

namespace {

// Builds a call-state step, never a reply.
PbxStep State(TLineCallState state, int delayMs, int mode = 0)
{
    PbxStep step;
    step.state = state;
    step.mode = mode;
    step.delayMs = delayMs;
    return step;
}

// A mode word stands for its index in its list: "trunk" gives 1, "noanswer" gives 6.
const char *const kBusyModes[] = {"station", "trunk", "unknown", "unavail"};
const char *const kDisconnectModes[] = {"normal", "unknown", "reject", "pickup", "forwarded", "busy", "noanswer",
                                        "badaddress", "unreachable", "congestion", "incompatible", "unavail",
                                        "nodialtone"};
const char *const kOfferingModes[] = {"active", "inactive"};
const char *const kConnectedModes[] = {"active", "inactive", "activeheld", "inactiveheld", "confirmed"};
const char *const kSpecialInfo[] = {"nocircuit", "custirreg", "reorder", "unknown", "unavail"};

// Exact, case-sensitive match; *mode is left untouched when nothing matches.
template <std::size_t N>
bool Lookup(const char *const (&names)[N], const QString &text, int *mode)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i])) {
            *mode = int(i);
            return true;
        }
    }
    return false;
}

bool ParseStep(const QJsonValue &value, PbxStep *step, QString *error)
{
    const QJsonObject object = value.toObject();
    // Exactly one of the two keys: a step with both or neither is refused, and so is a non-object,
    // whose empty toObject() has neither.
    if (!value.isObject() || (object.contains(QLatin1String("reply")) == object.contains(QLatin1String("state")))) {
        *error = QStringLiteral("each step needs either \"reply\" or \"state\"");
        return false;
    }
    *step = PbxStep();
    const QJsonValue delay = object.value(QLatin1String("delay"));
    // "delay" is optional and counts from the step before; when present it must be a non-negative
    // number.
    if (!delay.isUndefined() && (!delay.isDouble() || delay.toDouble() < 0)) {
        *error = QStringLiteral("\"delay\" must be a number of milliseconds");
        return false;
    }
    step->delayMs = delay.toInt(0);
    if (object.contains(QLatin1String("reply"))) {
        step->isReply = true;
        const QJsonValue reply = object.value(QLatin1String("reply"));
        // A reply may be a JSON number or text; 0 (or "0") is success, anything else must name a
        // LINEERR code or be a number.
        const QString text = reply.isDouble() ? QString::number(reply.toInteger()) : reply.toString();
        if (text != QLatin1String("0") && !ParseErrorCode(text, &step->error)) {
            *error = QStringLiteral("unknown reply error \"%1\"").arg(text);
            return false;
        }
        return true;
    }
    const QString name = object.value(QLatin1String("state")).toString();
    if (!pbxproto::CallStateFromName(name, &step->state)) {
        *error = QStringLiteral("unknown state \"%1\"").arg(name);
        return false;
    }
    // Without "mode" the step keeps mode 0.
    const QJsonValue mode = object.value(QLatin1String("mode"));
    if (!mode.isUndefined()) {
        const QString text = mode.isDouble() ? QString::number(mode.toInteger()) : mode.toString();
        if (!ParseStateMode(step->state, text, &step->mode)) {
            *error = QStringLiteral("unknown mode \"%1\" of state \"%2\"").arg(text, name);
            return false;
        }
    }
    return true;
}

// Serves both the top-level and a line's "outgoing", hence the shared message; on failure *steps
// may hold a partial list, which FromJson then discards.
bool ParseSteps(const QJsonValue &value, QVector<PbxStep> *steps, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("\"outgoing\" must be a list of steps");
        return false;
    }
    steps->clear();
    for (const QJsonValue &item : value.toArray()) {
        PbxStep step;
        if (!ParseStep(item, &step, error))
            return false;
        steps->append(step);
    }
    *steps = WithReplyStep(*steps);
    return true;
}

// An absent key leaves *target as it was, so a line keeps the default that NewLine gave it.
bool ReadBool(const QJsonObject &object, const char *key, bool *target, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isBool()) {
        *error = QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key));
        return false;
    }
    *target = value.toBool();
    return true;
}

} // namespace

// A number is tried first, with C-style prefixes ("0x10" gives 16), and is accepted for every
// state; words are known only for the states listed below, and any other state accepts numbers
// only.
bool ParseStateMode(TLineCallState state, const QString &text, int *mode)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber, 0);
    if (isNumber) {
        *mode = number;
        return true;
    }
    switch (state) {
    case csDialTone: return pbxproto::DialToneModeFromName(text, mode);
    case csBusy: return Lookup(kBusyModes, text, mode);
    case csDisconnected: return Lookup(kDisconnectModes, text, mode);
    case csOffering: return Lookup(kOfferingModes, text, mode);
    case csConnected: return Lookup(kConnectedModes, text, mode);
    case csSpecialInfo: return Lookup(kSpecialInfo, text, mode);
    default: return false;
    }
}

// Numbers take C-style prefixes as in ParseStateMode; a name that LineErrorCode does not know
// gives 0 and so false, which means 0 can only be reached as a number.
bool ParseErrorCode(const QString &text, quint32 *code)
{
    bool isNumber = false;
    const quint32 number = text.toUInt(&isNumber, 0);
    if (isNumber) {
        *code = number;
        return true;
    }
    *code = LineErrorCode(text);
    return *code != 0;
}

// The inserted reply has error 0 and no delay, so the make-call succeeds as soon as the script
// starts; a script with a reply step anywhere in it is returned unchanged.
QVector<PbxStep> WithReplyStep(QVector<PbxStep> steps)
{
    const bool hasReply = std::any_of(steps.cbegin(), steps.cend(), [](const PbxStep &s) { return s.isReply; });
    if (!hasReply) {
        PbxStep reply;
        reply.isReply = true;
        steps.prepend(reply);
    }
    return steps;
}

// Delays add up: reply at 0 ms, dial tone at 50, dialing at 100, proceeding at 200, ring back at
// 300 and connected at 800.
QVector<PbxStep> PbxConfig::DefaultOutgoing()
{
    return WithReplyStep({State(csDialTone, 50, dtmNormal), State(csDialing, 50), State(csProceeding, 100),
                          State(csRingBack, 100), State(csConnected, 500)});
}

PbxConfig PbxConfig::Default()
{
    PbxConfig config;
    // Set before the lines, because NewLine copies the current outgoing script into each line.
    config.outgoing = DefaultOutgoing();
    config.lines = {config.NewLine(QStringLiteral("Nebenstelle 21"), true, true),
                    config.NewLine(QStringLiteral("Nebenstelle 22"), true, true),
                    config.NewLine(QStringLiteral("Fax 30"), false, false)};
    return config;
}

PbxLineConfig PbxConfig::NewLine(const QString &name, bool voice, bool makeCall) const
{
    PbxLineConfig line;
    line.name = name;
    line.voice = voice;
    line.makeCall = makeCall;
    line.outgoing = outgoing;
    return line;
}

bool PbxConfig::FromJson(const QByteArray &json, PbxConfig *config, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
                     ? QStringLiteral("not valid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString())
                     : QStringLiteral("the configuration must be a JSON object");
        return false;
    }
    const QJsonObject root = document.object();
    PbxConfig result;
    // The built-in script stays in force unless the file has its own top-level "outgoing".
    result.outgoing = DefaultOutgoing();
    if (root.contains(QLatin1String("outgoing")) && !ParseSteps(root.value(QLatin1String("outgoing")), &result.outgoing, error))
        return false;
    const QJsonValue lines = root.value(QLatin1String("lines"));
    // Without "lines" the three default lines are used, each given this file's outgoing script
    // instead of the built-in one; the loop below then runs over an empty list.
    if (lines.isUndefined()) {
        result.lines = Default().lines;
        for (PbxLineConfig &line : result.lines)
            line.outgoing = result.outgoing;
    } else if (!lines.isArray()) {
        *error = QStringLiteral("\"lines\" must be a list");
        return false;
    }
    for (const QJsonValue &item : lines.toArray()) {
        const QJsonObject object = item.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!item.isObject() || !name.isString()) {
            *error = QStringLiteral("line %1 needs a \"name\"").arg(result.lines.size());
            return false;
        }
        // A listed line starts as a voice line that can make calls and follows the top-level
        // script; its own keys below override that.
        PbxLineConfig line = result.NewLine(name.toString(), true, true);
        if (!ReadBool(object, "voice", &line.voice, error) || !ReadBool(object, "makecall", &line.makeCall, error)
            || !ReadBool(object, "completecall", &line.completeCall, error)
            || !ReadBool(object, "accept", &line.accept, error))
            return false;
        if (object.contains(QLatin1String("outgoing")) && !ParseSteps(object.value(QLatin1String("outgoing")), &line.outgoing, error))
            return false;
        result.lines.append(line);
    }
    *config = result;
    return true;
}

bool PbxConfig::FromFile(const QString &fileName, PbxConfig *config, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    // The file name is put in front of FromJson's message.
    if (!FromJson(file.readAll(), config, error)) {
        *error = QStringLiteral("%1: %2").arg(fileName, *error);
        return false;
    }
    return true;
}

} // namespace pbxsim
