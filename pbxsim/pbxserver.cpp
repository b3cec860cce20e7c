/*
 * Simulates a PBX for programs that connect over a local socket and speak newline-delimited JSON.
 * OnReadyRead splits each client's bytes into lines and hands them to HandleMessage, which passes
 * "op" requests to HandleRequest and journals them, and passes "ctl" commands from the control
 * tool to HandleControl; handlers refuse by throwing RequestError. Effects that must follow the
 * answer, such as reply events, state changes and stopping, are queued in m_afterAnswer and run
 * once the answer is written. Devices are never erased, only flagged as removed, so a device key
 * stays a valid index into m_devices. Calls advance through their scripts on single-shot timers,
 * and SetState tells every holder of a call about each change.
 */
#include "pbxsim/pbxserver.h"

#include "pbxsim/locallistener.h"
#include "pbxsim/socketrefusal.h"

#include "platform/telephony/lineerror.h"
#include "platform/telephony/pbxprotocol.h"
#include "platform/telephony/pbxsocket.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

namespace pbxsim {

namespace {

// A refused request or control command.
struct RequestError {
    QString error;   // LINEERR name for requests, a sentence for control commands
    QString message; // optional detail
};

// Refuses the current request with the LINEERR name of code; HandleMessage catches it.
[[noreturn]] void Raise(quint32 code, const QString &message = QString())
{
    throw RequestError{LineErrorName(code), message};
}

// Refuses a control command with a plain sentence as its error.
[[noreturn]] void ControlError(const QString &message)
{
    throw RequestError{message, QString()};
}

const QLatin1String kProvider("Quorvi PBX simulator");

bool IsDialable(QChar c)
{
    return c.isDigit() || c == QLatin1Char('#') || c == QLatin1Char('*');
}

// The simulator's address translation: keep digits, '#', '*' and the pause
// ','; drop everything else.
QString TranslateText(const QString &address)
{
    QString result;
    for (QChar c : address) {
        if (c.unicode() < 128 && (IsDialable(c) || c == QLatin1Char(',')))
            result.append(c);
    }
    // An address made only of pauses translates to nothing: ",," gives an empty string, while "+49
    // (511) 12-34" gives "495111234".
    return std::any_of(result.cbegin(), result.cend(), IsDialable) ? result : QString();
}

quint32 DeviceMediaModes(const PbxLineConfig &config)
{
    // Each device has exactly one media mode, voice or fax.
    return config.voice ? quint32(mmInteractiveVoice) : quint32(mmG3Fax);
}

void CheckVersions(const QJsonObject &args)
{
    // Missing bounds default to the PBX's own range; the request is refused when the ranges do not
    // overlap or the client's range is reversed.
    const qint64 lo = args.value(QLatin1String("apiLo")).toInteger(pbxproto::PbxApiLoVersion);
    const qint64 hi = args.value(QLatin1String("apiHi")).toInteger(pbxproto::PbxApiHiVersion);
    if (hi < pbxproto::PbxApiLoVersion || lo > pbxproto::PbxApiHiVersion || lo > hi)
        Raise(lineerr::INCOMPATIBLEAPIVERSION);
}

bool IsHeldState(TLineCallState state)
{
    return state == csOnHold || state == csOnHoldPendConf || state == csOnHoldPendTransfer;
}

} // namespace

// One connected program, known by its id; devices is filled at initialize and grows with added
// lines, so a client's device ID is an index into it.
struct PbxServer::Client {
    int id = 0;
    QLocalSocket *socket = nullptr;
    QByteArray buffer;
    bool initialized = false;
    QString app;
    QVector<int> devices; // the client's device IDs -> device keys
};

struct PbxServer::Device {
    PbxLineConfig config;
    // Set instead of erasing, so that the device keys held by clients, lines and calls stay valid.
    bool removed = false;
};

struct PbxServer::Line {
    int handle = -1;
    int clientId = 0;
    int deviceKey = -1;
    quint32 privilege = 0;
    quint32 mediaModes = 0;
};

// holders maps each client that has the call to the line it came through and its rights; creator
// and makeCallRequest let the script's reply step answer the make-call.
struct PbxServer::Call {
    int id = 0;
    int deviceKey = -1;
    TLineCallState state = csIdle;
    int mode = 0;
    bool inbound = false;
    QString callerId;
    QString calledId;
    quint32 mediaMode = mmInteractiveVoice;
    bool accept = false;
    bool completeCall = false;
    QMap<int, Holder> holders; // by client
    QVector<PbxStep> script;
    // Index of the next script step; StopScript sets it to the script's size.
    int step = 0;
    QTimer *timer = nullptr;
    int creator = -1;
    qint64 makeCallRequest = -1;
};

PbxServer::PbxServer(PbxConfig config, QObject *parent) : QObject(parent), m_config(std::move(config))
{
    // Device keys start out as the positions of the configured lines.
    for (const PbxLineConfig &line : std::as_const(m_config.lines))
        m_devices.append(Device{line, false});
}

PbxServer::~PbxServer()
{
    Close();
}

bool PbxServer::Listen(const QString &path, QString *error)
{
    // Programs refuse a PBX socket that others could have put there or swap.
    const QString refused = SocketRefusal(pbxsocket::Check(path));
    if (!refused.isEmpty()) {
        *error = QStringLiteral("will not serve on %1: %2").arg(path, refused);
        return false;
    }
    {
        // A socket file that accepts within 500 ms belongs to a running PBX, which must not lose
        // its file to this one.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            *error = QStringLiteral("another PBX is listening on %1").arg(path);
            return false;
        }
    }
    // Only this user's programs reach the PBX; a stale socket file is replaced.
    m_server = new LocalListener(this);
    // The listener is discarded on failure, so a later Listen starts afresh.
    if (!m_server->Listen(path, error)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &LocalListener::Accepted, this, &PbxServer::OnNewConnection);
    return true;
}

// Runs from Serve and again from the destructor; the second run finds every container empty and
// m_server null.
void PbxServer::Close()
{
    // Client sockets are children of the server: end them first.
    const auto clients = m_clients.values();
    // Emptied first, so the id lookups in the socket callbacks find nothing while clients are torn
    // down.
    m_clients.clear();
    for (Client *client : clients) {
        // Detached, so the abort's signals reach no handler of this server.
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
        delete client;
    }
    delete m_server;
    m_server = nullptr;
    for (Call &call : m_calls)
        delete call.timer;
    m_calls.clear();
    m_lines.clear();
}

void PbxServer::OnNewConnection(QLocalSocket *socket)
{
    auto *client = new Client;
    client->id = m_nextClient++;
    client->socket = socket;
    m_clients.insert(client->id, client);
    const int id = client->id;
    // Callbacks capture the id, not the pointer, and look the client up, so they do nothing once
    // the client has been removed.
    connect(socket, &QLocalSocket::readyRead, this, [this, id] {
        if (Client *c = m_clients.value(id))
            OnReadyRead(c);
    });
    // Queued: a client going away never pulls the ground from under a
    // request being handled.
    connect(socket, &QLocalSocket::disconnected, this, [this, id] {
        if (Client *c = m_clients.value(id))
            OnDisconnected(c);
    }, Qt::QueuedConnection);
}

void PbxServer::OnReadyRead(Client *client)
{
    const int id = client->id;
    client->buffer += client->socket->readAll();
    // start marks the first unconsumed byte; the buffer is compacted only once, after all complete
    // lines have been handled.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = client->buffer.indexOf('\n', start);
        if (end < 0)
            break;
        if (end - start > pbxproto::MaxLineBytes) {
            // The limit holds however the line arrives, in one piece or in many.
            RefuseOverlongLine(client);
            return;
        }
        const QByteArray line = client->buffer.mid(start, end - start);
        start = end + 1;
        // Blank lines are ignored and get no answer.
        if (!line.trimmed().isEmpty())
            HandleMessage(client, line);
        // The client is looked up again after each message; once it is no longer registered, its
        // buffer is left alone.
        if (!m_clients.contains(id))
            return;
    }
    client->buffer.remove(0, start);
    // The unterminated rest is bounded too, so a sender that never sends a newline cannot make the
    // buffer grow without end.
    if (client->buffer.size() > pbxproto::MaxLineBytes) {
        RefuseOverlongLine(client);
        return;
    }
    // A client that has closed its sending side still gets the answers to
    // what it sent: hand them to the system before its end of file is seen.
    client->socket->flush();
}

void PbxServer::RefuseOverlongLine(Client *client)
{
    // The offending request's id is unknown, so the refusal carries a null id;
    // disconnectFromServer writes the pending refusal before it closes.
    Refuse(client, QJsonValue::Null, LineErrorName(lineerr::INVALPARAM), QStringLiteral("message too long"));
    client->buffer.clear();
    client->socket->disconnectFromServer();
}

void PbxServer::OnDisconnected(Client *client)
{
    // Whatever the program held ends with it.
    const QList<Line> lines = m_lines.values();
    // Lines close first, which drops calls this program owned alone; holds that outlive them are
    // released next.
    for (const Line &line : lines) {
        if (line.clientId == client->id)
            CloseLine(line, true);
    }
    const QList<int> callIds = m_calls.keys();
    for (int callId : callIds) {
        // Each release may remove calls, so each id is checked again.
        if (m_calls.contains(callId) && m_calls[callId].holders.contains(client->id))
            ReleaseHold(m_calls[callId], client->id, true);
    }
    m_clients.remove(client->id);
    client->socket->deleteLater();
    delete client;
}

void PbxServer::Send(Client *client, const QJsonObject &message)
{
    Write(client, QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void PbxServer::Write(Client *client, const QByteArray &bytes)
{
    // Output to a closing or closed socket is discarded.
    if (client->socket->state() != QLocalSocket::ConnectedState)
        return;
    client->socket->write(bytes);
    if (client->socket->bytesToWrite() > MaxUnreadOutputBytes) {
        // A client that does not read would make the PBX hold everything for
        // it; it is dropped, and what waited for it goes with it.
        client->socket->abort();
    }
}

QJsonArray PbxServer::Journal() const
{
    QJsonArray journal;
    for (const JournalEntry &entry : m_journal)
        journal.append(entry.entry);
    return journal;
}

void PbxServer::AddToJournal(QJsonObject entry)
{
    // seq counts up from 1 over the service's life and keeps counting when old entries are
    // trimmed, so gaps show what was dropped.
    entry.insert(QStringLiteral("seq"), ++m_journalSeq);
    const qsizetype bytes = QJsonDocument(entry).toJson(QJsonDocument::Compact).size();
    m_journal.push_back(JournalEntry{std::move(entry), bytes});
    m_journalBytes += bytes;
    // The oldest entries go while either the count limit or the byte limit is exceeded, but the
    // newest entry always stays, even when it alone is over the byte limit.
    while (m_journal.size() > 1
           && (qsizetype(m_journal.size()) > JournalMaxEntries || m_journalBytes > JournalMaxBytes)) {
        m_journalBytes -= m_journal.front().bytes;
        m_journal.pop_front();
    }
}

void PbxServer::Answer(Client *client, const QJsonValue &id, QJsonObject result)
{
    // re and ok overwrite any fields of the same names in result.
    result.insert(QStringLiteral("re"), id);
    result.insert(QStringLiteral("ok"), true);
    Send(client, result);
}

void PbxServer::Refuse(Client *client, const QJsonValue &id, const QString &error, const QString &message)
{
    // A refusal has no "ok"; the control tool takes its absence as failure.
    QJsonObject answer{{QStringLiteral("re"), id}, {QStringLiteral("error"), error}};
    if (!message.isEmpty())
        answer.insert(QStringLiteral("message"), message);
    Send(client, answer);
}

void PbxServer::HandleMessage(Client *client, const QByteArray &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // The request's id cannot be read, so the refusal has a null id.
        Refuse(client, QJsonValue::Null, LineErrorName(lineerr::INVALPARAM), QStringLiteral("malformed message"));
        return;
    }
    const QJsonObject message = document.object();
    const QJsonValue id = message.value(QLatin1String("id"));
    // Queued actions belong to one message: handlers queue them, and the code below runs them once
    // the answer has been sent.
    m_afterAnswer.clear();

    // A message with both "ctl" and "op" is treated as a control command; control commands are not
    // journaled.
    if (message.value(QLatin1String("ctl")).isString()) {
        try {
            const QJsonObject result = HandleControl(message.value(QLatin1String("ctl")).toString(), message);
            Answer(client, id, result);
        } catch (const RequestError &e) {
            // A refused command runs none of the actions queued before the throw.
            m_afterAnswer.clear();
            Refuse(client, id, e.error, e.message);
        }
    } else if (message.value(QLatin1String("op")).isString()) {
        const QString op = message.value(QLatin1String("op")).toString();
        QJsonObject args = message;
        args.remove(QStringLiteral("id"));
        args.remove(QStringLiteral("op"));
        // The journal entry, its device included, is built before handling, so a close still finds
        // its line and the entry shows the request without its id and op.
        QJsonObject entry{{QStringLiteral("app"), client->app},
                          {QStringLiteral("device"), JournalDevice(client, args)},
                          {QStringLiteral("op"), op},
                          {QStringLiteral("args"), args}};
        try {
            const QJsonObject result = HandleRequest(client, op, args);
            entry.insert(QStringLiteral("result"), QStringLiteral("ok"));
            AddToJournal(entry);
            Answer(client, id, result);
        } catch (const RequestError &e) {
            m_afterAnswer.clear();
            entry.insert(QStringLiteral("result"), e.error);
            AddToJournal(entry);
            Refuse(client, id, e.error, e.message);
        }
    } else {
        Refuse(client, id, LineErrorName(lineerr::INVALPARAM), QStringLiteral("a message needs \"op\" or \"ctl\""));
        return;
    }
    // Actions run after the answer, so a client sees the answer to a request before the events it
    // causes; the list is taken out first, so it is empty again afterwards.
    const auto after = std::exchange(m_afterAnswer, {});
    for (const auto &action : after)
        action();
}

// An explicit "device" is logged as sent; otherwise the device is found through the line or call,
// in this client's numbering. An unknown handle gives a default entry with key -1, which is logged
// as null.
QJsonValue PbxServer::JournalDevice(const Client *client, const QJsonObject &args) const
{
    if (args.contains(QLatin1String("device")))
        return args.value(QLatin1String("device"));
    int deviceKey = -1;
    if (args.contains(QLatin1String("line")))
        deviceKey = m_lines.value(args.value(QLatin1String("line")).toInt(-1)).deviceKey;
    else if (args.contains(QLatin1String("call")))
        deviceKey = m_calls.value(args.value(QLatin1String("call")).toInt(-1)).deviceKey;
    const int id = ClientDeviceId(client, deviceKey);
    return id >= 0 ? QJsonValue(id) : QJsonValue(QJsonValue::Null);
}

int PbxServer::ClientDeviceId(const Client *client, int deviceKey) const
{
    // -1 when the key is negative or the client does not list it.
    return deviceKey < 0 ? -1 : int(client->devices.indexOf(deviceKey));
}

// ---------------------------------------------------------------- requests

QJsonObject PbxServer::HandleRequest(Client *client, const QString &op, const QJsonObject &args)
{
    // Armed failures come first, before even the initialize check, one per request in the order
    // they were armed; the refusal is journaled with the error name.
    auto failing = m_failNext.find(op);
    if (failing != m_failNext.end() && !failing->isEmpty()) {
        const QString error = failing->takeFirst();
        throw RequestError{error, QStringLiteral("failure requested by the control command")};
    }
    if (op == QLatin1String("initialize"))
        return Initialize(client, args);
    if (!client->initialized)
        Raise(lineerr::UNINITIALIZED);
    // Shutdown closes the client's lines, dropping calls it alone owns, and forgets its device
    // list; the client must initialize again.
    if (op == QLatin1String("shutdown")) {
        const QList<Line> lines = m_lines.values();
        for (const Line &line : lines) {
            if (line.clientId == client->id)
                CloseLine(line, true);
        }
        client->initialized = false;
        client->devices.clear();
        return {};
    }
    if (op == QLatin1String("caps"))
        return Caps(client, args);
    if (op == QLatin1String("open"))
        return Open(client, args);
    if (op == QLatin1String("close")) {
        // Calls this client owns alone through the line are dropped.
        CloseLine(LineOf(client, args.value(QLatin1String("line"))), true);
        return {};
    }
    if (op == QLatin1String("devstatus"))
        return DevStatus(client, args);
    if (op == QLatin1String("translate"))
        return Translate(args);
    // The request id is taken before the request is checked, so a refused request uses one up too.
    if (op == QLatin1String("makecall"))
        return MakeCall(client, args, m_nextRequest++);
    static const QStringList callOps{"drop", "answer", "accept", "completecall", "setmediamode",
                                     "deallocate", "callstatus", "callinfo"};
    if (callOps.contains(op))
        return CallRequest(client, op, args, m_nextRequest++);
    Raise(lineerr::OPERATIONUNAVAIL, QStringLiteral("unknown operation \"%1\"").arg(op));
}

QJsonObject PbxServer::Initialize(Client *client, const QJsonObject &args)
{
    if (client->initialized)
        Raise(lineerr::INVALAPPHANDLE, QStringLiteral("already initialised"));
    // Only the client's upper bound is checked here; caps and open check the full range.
    if (args.value(QLatin1String("apiHi")).toInteger(pbxproto::PbxApiHiVersion) < pbxproto::PbxApiLoVersion)
        Raise(lineerr::INCOMPATIBLEAPIVERSION);
    client->app = args.value(QLatin1String("app")).toString();
    client->initialized = true;
    client->devices.clear();
    // Device IDs are the non-removed devices in key order: with key 1 removed, ID 0 is key 0 and
    // ID 1 is key 2.
    for (int key = 0; key < m_devices.size(); ++key) {
        if (!m_devices[key].removed)
            client->devices.append(key);
    }
    return {{QStringLiteral("numDevices"), client->devices.size()},
            {QStringLiteral("apiVersion"), qint64(pbxproto::PbxApiHiVersion)}};
}

PbxServer::Device &PbxServer::DeviceOf(Client *client, const QJsonValue &id)
{
    const qint64 index = id.toInteger(-1);
    // An out-of-range ID is a bad ID; a device removed after initialize keeps its ID but is
    // reported as missing.
    if (index < 0 || index >= client->devices.size())
        Raise(lineerr::BADDEVICEID);
    Device &device = m_devices[client->devices[index]];
    if (device.removed)
        Raise(lineerr::NODEVICE);
    return device;
}

// Control commands number lines as a freshly initialized client would, so the index counts only
// non-removed devices.
PbxServer::Device *PbxServer::DeviceByIndex(int index)
{
    if (index < 0)
        return nullptr;
    for (Device &device : m_devices) {
        if (!device.removed && index-- == 0)
            return &device;
    }
    return nullptr;
}

PbxServer::Line &PbxServer::LineOf(Client *client, const QJsonValue &handle)
{
    auto it = m_lines.find(handle.toInt(-1));
    // A handle that belongs to another client is treated as unknown.
    if (it == m_lines.end() || it->clientId != client->id)
        Raise(lineerr::INVALLINEHANDLE);
    return *it;
}

PbxServer::Call &PbxServer::CallOf(Client *client, const QJsonValue &handle)
{
    auto it = m_calls.find(handle.toInt(-1));
    // Only a client that holds the call, as owner or monitor, can name it.
    if (it == m_calls.end() || !it->holders.contains(client->id))
        Raise(lineerr::INVALCALLHANDLE);
    return *it;
}

QJsonObject PbxServer::Caps(Client *client, const QJsonObject &args)
{
    const Device &device = DeviceOf(client, args.value(QLatin1String("device")));
    CheckVersions(args);
    const qint64 apiHi = args.value(QLatin1String("apiHi")).toInteger(pbxproto::PbxApiHiVersion);
    // The device's key is recovered from its address in m_devices; permanentId is that key plus 1,
    // so it survives the removal of other devices.
    const int key = int(&device - m_devices.constData());
    return {{QStringLiteral("name"), device.config.name},
            {QStringLiteral("provider"), kProvider},
            {QStringLiteral("permanentId"), key + 1},
            {QStringLiteral("mediaModes"), qint64(DeviceMediaModes(device.config))},
            {QStringLiteral("lineFeatures"), qint64(device.config.makeCall ? quint32(lfMakeCall) : 0u)},
            {QStringLiteral("numAddresses"), 1},
            {QStringLiteral("apiVersion"), qMin<qint64>(apiHi, pbxproto::PbxApiHiVersion)},
            {QStringLiteral("extVersion"), 0}};
}

QJsonObject PbxServer::Open(Client *client, const QJsonObject &args)
{
    const Device &device = DeviceOf(client, args.value(QLatin1String("device")));
    CheckVersions(args);
    const quint32 privilege = quint32(args.value(QLatin1String("privilege")).toInteger());
    const quint32 known = cpNone | cpMonitor | cpOwner;
    // At least one known bit must be set, and cpNone must stand alone.
    if (privilege == 0 || (privilege & ~known) || ((privilege & cpNone) && privilege != cpNone))
        Raise(lineerr::INVALCALLPRIVILEGE);
    const quint32 mediaModes = quint32(args.value(QLatin1String("mediaModes")).toInteger());
    // An owner must name media modes the device has; monitors take every call.
    if ((privilege & cpOwner) && (mediaModes == 0 || (mediaModes & ~DeviceMediaModes(device.config))))
        Raise(lineerr::INVALMEDIAMODE);
    Line line;
    line.handle = m_nextLine++;
    line.clientId = client->id;
    line.deviceKey = int(&device - m_devices.constData());
    line.privilege = privilege;
    line.mediaModes = mediaModes;
    m_lines.insert(line.handle, line);
    return {{QStringLiteral("line"), line.handle}};
}

QJsonObject PbxServer::DevStatus(Client *client, const QJsonObject &args)
{
    const Line &line = LineOf(client, args.value(QLatin1String("line")));
    int active = 0;
    int onHold = 0;
    // Idle calls are not counted; held states count as on hold and every other state as active.
    for (const Call &call : std::as_const(m_calls)) {
        if (call.deviceKey != line.deviceKey || call.state == csIdle)
            continue;
        if (IsHeldState(call.state))
            ++onHold;
        else
            ++active;
    }
    int opens = 0;
    quint32 openModes = 0;
    // Every open of the device counts, whoever made it; only owners' media modes are reported.
    for (const Line &other : std::as_const(m_lines)) {
        if (other.deviceKey != line.deviceKey)
            continue;
        ++opens;
        if (other.privilege & cpOwner)
            openModes |= other.mediaModes;
    }
    return {{QStringLiteral("numActiveCalls"), active},
            {QStringLiteral("numOnHoldCalls"), onHold},
            {QStringLiteral("numOpens"), opens},
            {QStringLiteral("openMediaModes"), qint64(openModes)}};
}

QJsonObject PbxServer::Translate(const QJsonObject &args)
{
    const QString dialable = TranslateText(args.value(QLatin1String("address")).toString());
    if (dialable.isEmpty())
        Raise(lineerr::INVALADDRESS);
    // Both forms carry the same text.
    return {{QStringLiteral("dialable"), dialable}, {QStringLiteral("displayable"), dialable}};
}

QJsonObject PbxServer::MakeCall(Client *client, const QJsonObject &args, qint64 requestId)
{
    const Line &line = LineOf(client, args.value(QLatin1String("line")));
    const Device &device = m_devices[line.deviceKey];
    if (!device.config.makeCall)
        Raise(lineerr::OPERATIONUNAVAIL, QStringLiteral("the line cannot make calls"));
    const QString address = args.value(QLatin1String("address")).toString();
    if (TranslateText(address).isEmpty())
        Raise(lineerr::INVALADDRESS);

    Call call;
    call.id = m_nextCall++;
    call.deviceKey = line.deviceKey;
    call.calledId = address;
    call.state = csUnknown; // placed, no state reported yet: not idle, so it can be dropped
    call.mediaMode = mmInteractiveVoice;
    call.accept = device.config.accept;
    call.completeCall = device.config.completeCall;
    // The creator holds the call as owner through the line it was made on.
    call.holders.insert(client->id, Holder{line.handle, cpOwner});
    call.script = device.config.outgoing;
    call.creator = client->id;
    call.makeCallRequest = requestId;

    // An armed make-call reply failure is used up here, ahead of the script's own reply step.
    const quint32 replyError = m_failReplyNext[QStringLiteral("makecall")].isEmpty()
                                   ? 0
                                   : m_failReplyNext[QStringLiteral("makecall")].takeFirst();
    const int callId = call.id;
    // The answer still carries the call id, but no call is stored under it, and the reply event
    // reports the error.
    if (replyError != 0) {
        // Accepted, then refused: the call never comes to be.
        m_afterAnswer.append([this, clientId = client->id, requestId, replyError] {
            if (Client *c = m_clients.value(clientId))
                SendReply(c, requestId, afMakeCall, replyError);
        });
    } else {
        m_calls.insert(callId, call);
        // Runs after the answer: other programs' lines on the device are told of the call, the
        // creator being skipped, and then the script starts with its reply step.
        m_afterAnswer.append([this, callId, clientId = client->id] {
            if (!m_calls.contains(callId))
                return;
            NotifyNewCall(m_calls[callId], -1, clientId);
            RunScript(callId);
        });
    }
    return {{QStringLiteral("call"), callId}, {QStringLiteral("req"), requestId}};
}

QJsonObject PbxServer::CallRequest(Client *client, const QString &op, const QJsonObject &args, qint64 requestId)
{
    Call &call = CallOf(client, args.value(QLatin1String("call")));
    const Holder holder = call.holders.value(client->id);
    const quint32 features = Features(call, holder.privilege);
    // callstatus, callinfo and deallocate are open to monitors; everything after the owner check
    // is not.
    if (op == QLatin1String("callstatus")) {
        return {{QStringLiteral("state"), pbxproto::CallStateName(call.state)},
                {QStringLiteral("mode"), call.mode},
                {QStringLiteral("features"), qint64(features)},
                {QStringLiteral("privilege"), qint64(holder.privilege)},
                {QStringLiteral("mediaMode"), qint64(call.mediaMode)}};
    }
    if (op == QLatin1String("callinfo")) {
        return {{QStringLiteral("callerId"), call.callerId},
                {QStringLiteral("callerName"), QString()},
                {QStringLiteral("calledId"), call.calledId},
                {QStringLiteral("mediaMode"), qint64(call.mediaMode)},
                {QStringLiteral("inbound"), call.inbound}};
    }
    if (op == QLatin1String("deallocate")) {
        ReleaseHold(call, client->id, true);
        return {};
    }
    if (!(holder.privilege & cpOwner))
        Raise(lineerr::NOTOWNER);
    if (op == QLatin1String("setmediamode")) {
        const quint32 modes = quint32(args.value(QLatin1String("mediaModes")).toInteger());
        // Any bit outside 0xFFFE, bit 0 included, is refused.
        if (modes == 0 || (modes & ~quint32(0xFFFE)))
            Raise(lineerr::INVALMEDIAMODE);
        call.mediaMode = modes;
        return {};
    }

    TAsyncFunc func;
    // The ops left at this point are drop, answer, accept and completecall, each mapped to its
    // async function by name.
    pbxproto::AsyncFuncFromName(op, &func);
    TLineCallState next = call.state;
    int nextMode = 0;
    switch (func) {
    case afDrop:
        // Drop works from any state except idle.
        if (call.state == csIdle)
            Raise(lineerr::INVALCALLSTATE);
        next = csIdle;
        break;
    case afAnswer:
        // Answer needs lcfAnswer, which Features gives only to an offered or accepted call.
        if (!(features & lcfAnswer))
            Raise(lineerr::INVALCALLSTATE);
        next = csConnected;
        nextMode = lcnmActive;
        break;
    case afAccept:
        if (call.state != csOffering)
            Raise(lineerr::INVALCALLSTATE);
        if (!(features & lcfAccept))
            Raise(lineerr::OPERATIONUNAVAIL, QStringLiteral("the PBX offers no accept on this call"));
        next = csAccepted;
        break;
    case afCompleteCall: {
        if (!(features & lcfCompleteCall))
            Raise(lineerr::INVALCALLSTATE);
        const QString mode = args.value(QLatin1String("mode")).toString();
        if (mode != QLatin1String("campon") && mode != QLatin1String("callback") && mode != QLatin1String("intrude")
            && mode != QLatin1String("message"))
            Raise(lineerr::INVALCALLCOMPLMODE);
        // Complete-call leaves the state as it is, so it produces only a reply event.
        break;
    }
    case afMakeCall:
        break;
    }

    // An armed reply failure for this op is used up even though the request itself is answered as
    // accepted.
    QList<quint32> &failReply = m_failReplyNext[op];
    const quint32 replyError = failReply.isEmpty() ? 0 : failReply.takeFirst();
    const int callId = call.id;
    // Runs after the answer: the reply event goes out first; then, only on success and only when
    // the state changes, the call leaves its script and moves to the new state.
    m_afterAnswer.append([this, clientId = client->id, callId, requestId, func, replyError, next, nextMode] {
        if (Client *c = m_clients.value(clientId))
            SendReply(c, requestId, func, replyError);
        if (replyError != 0 || !m_calls.contains(callId))
            return;
        Call &target = m_calls[callId];
        if (next != target.state) {
            StopScript(target);
            SetState(target, next, nextMode);
        }
    });
    return {{QStringLiteral("req"), requestId}};
}

quint32 PbxServer::Features(const Call &call, quint32 privilege) const
{
    // Monitors never get call features.
    if (!(privilege & cpOwner))
        return 0;
    TLineCallFeatures features;
    // An offered call allows answer and drop, plus accept when the device offers it; a busy call
    // allows drop, plus complete-call when configured.
    switch (call.state) {
    case csIdle: break;
    case csOffering:
        features = lcfAnswer | lcfDrop;
        features.setFlag(lcfAccept, call.accept);
        break;
    case csAccepted: features = lcfAnswer | lcfDrop; break;
    case csDialTone: features = lcfDial | lcfDrop; break;
    case csBusy:
        features = lcfDrop;
        features.setFlag(lcfCompleteCall, call.completeCall);
        break;
    case csOnHold: features = lcfDrop | lcfUnhold; break;
    default: features = lcfDrop; break;
    }
    return features.toInt();
}

void PbxServer::SendReply(Client *client, qint64 requestId, TAsyncFunc func, quint32 error)
{
    Send(client, {{QStringLiteral("ev"), QStringLiteral("reply")},
                  {QStringLiteral("req"), requestId},
                  {QStringLiteral("func"), pbxproto::AsyncFuncName(func)},
                  {QStringLiteral("error"), qint64(error)}});
}

void PbxServer::SetState(Call &call, TLineCallState state, int mode)
{
    call.state = state;
    call.mode = mode;
    const QString name = pbxproto::CallStateName(state);
    // Each holder hears of the change with its own rights.
    for (auto it = call.holders.cbegin(); it != call.holders.cend(); ++it) {
        if (Client *client = m_clients.value(it.key())) {
            Send(client, {{QStringLiteral("ev"), QStringLiteral("callstate")},
                          {QStringLiteral("call"), call.id},
                          {QStringLiteral("state"), name},
                          {QStringLiteral("mode"), mode},
                          {QStringLiteral("rights"), qint64(it->privilege)}});
        }
    }
    // An idle call stops its script; it is removed only once no one holds it, and otherwise it
    // waits for its holders to deallocate.
    if (state == csIdle) {
        StopScript(call);
        if (call.holders.isEmpty())
            RemoveCall(call.id);
    }
}

void PbxServer::NotifyNewCall(Call &call, int ownerLineHandle, int skipClient)
{
    for (const Line &line : std::as_const(m_lines)) {
        // Only lines on the call's device with owner or monitor rights count; a client that
        // already holds the call, or the skipped one, gets no second notice, so a client with
        // several lines there hears of it through the first one found.
        if (line.deviceKey != call.deviceKey || line.clientId == skipClient || call.holders.contains(line.clientId)
            || !(line.privilege & (cpOwner | cpMonitor)))
            continue;
        // Only the line named as owner gets owner rights; every other line monitors.
        const quint32 rights = line.handle == ownerLineHandle ? quint32(cpOwner) : quint32(cpMonitor);
        call.holders.insert(line.clientId, Holder{line.handle, rights});
        if (Client *client = m_clients.value(line.clientId)) {
            Send(client, {{QStringLiteral("ev"), QStringLiteral("newcall")},
                          {QStringLiteral("line"), line.handle},
                          {QStringLiteral("call"), call.id},
                          {QStringLiteral("rights"), qint64(rights)}});
        }
    }
}

void PbxServer::ReleaseHold(Call &call, int clientId, bool dropIfSoleOwner)
{
    const Holder holder = call.holders.take(clientId);
    const bool otherOwner = std::any_of(call.holders.cbegin(), call.holders.cend(),
                                        [](const Holder &h) { return (h.privilege & cpOwner) != 0; });
    // A departing sole owner of a live call drops it, so the monitors see it go idle; in every
    // other case the call goes only when no holder is left.
    if (dropIfSoleOwner && (holder.privilege & cpOwner) && !otherOwner && call.state != csIdle)
        SetState(call, csIdle, 0); // may remove the call
    else if (call.holders.isEmpty())
        RemoveCall(call.id);
}

// The line is taken by value, since removing it from m_lines would invalidate a reference the
// caller got from there.
void PbxServer::CloseLine(Line line, bool dropOwnedCalls)
{
    m_lines.remove(line.handle);
    const QList<int> callIds = m_calls.keys();
    for (int callId : callIds) {
        auto it = m_calls.find(callId);
        // Only calls held through this very line are released; a hold through another line of the
        // same client stays.
        if (it != m_calls.end() && it->holders.value(line.clientId).lineHandle == line.handle
            && it->holders.contains(line.clientId))
            ReleaseHold(*it, line.clientId, dropOwnedCalls);
    }
}

void PbxServer::RemoveCall(int callId)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end())
        return;
    // deleteLater, because the call may be removed from inside its own timer's timeout.
    if (it->timer)
        it->timer->deleteLater();
    m_calls.erase(it);
}

void PbxServer::RunScript(int callId)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end() || it->step >= it->script.size())
        return;
    // One single-shot timer per call, created on first use.
    if (!it->timer) {
        it->timer = new QTimer(this);
        it->timer->setSingleShot(true);
        connect(it->timer, &QTimer::timeout, this, [this, callId] { AdvanceScript(callId); });
    }
    // Each step's delay counts from the step before it.
    it->timer->start(it->script[it->step].delayMs);
}

void PbxServer::AdvanceScript(int callId)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end() || it->step >= it->script.size())
        return;
    // The step counter moves on before the step acts, so a step runs only once even if acting ends
    // the script.
    const PbxStep step = it->script[it->step++];
    if (step.isReply) {
        // The reply event answers the original makecall request, by its request id.
        if (Client *creator = m_clients.value(it->creator))
            SendReply(creator, it->makeCallRequest, afMakeCall, step.error);
        if (step.error != 0) {
            // Refused: the call ends for the monitors; the creator never had it.
            it->holders.remove(it->creator);
            StopScript(*it);
            if (it->holders.isEmpty())
                RemoveCall(callId);
            else
                SetState(*it, csIdle, 0);
            return;
        }
    } else {
        SetState(*it, step.state, step.mode);
    }
    // RunScript finds the call again by id, since SetState may have removed it.
    RunScript(callId);
}

void PbxServer::StopScript(Call &call)
{
    // Setting the step past the end makes both RunScript and AdvanceScript do nothing.
    call.step = int(call.script.size());
    if (call.timer)
        call.timer->stop();
}

// ---------------------------------------------------------------- control

QJsonObject PbxServer::HandleControl(const QString &command, const QJsonObject &args)
{
    if (command == QLatin1String("offer"))
        return Offer(args);
    if (command == QLatin1String("state"))
        return DriveState(args);
    if (command == QLatin1String("add-line"))
        return AddLine(args);
    if (command == QLatin1String("remove-line"))
        return RemoveLine(args);
    if (command == QLatin1String("fail") || command == QLatin1String("fail-reply"))
        return ArmFailure(command, args);
    if (command == QLatin1String("journal"))
        return {{QStringLiteral("journal"), Journal()}};
    if (command == QLatin1String("calls"))
        return CallsList();
    if (command == QLatin1String("burst"))
        return Burst(args);
    if (command == QLatin1String("stop")) {
        // Runs after the stop answer is written: pending output is flushed to every client before
        // the service is asked to stop.
        m_afterAnswer.append([this] {
            for (Client *client : std::as_const(m_clients))
                client->socket->flush();
            emit StopRequested();
        });
        return {};
    }
    ControlError(QStringLiteral("unknown command \"%1\"").arg(command));
}

QJsonObject PbxServer::Offer(const QJsonObject &args)
{
    const int index = args.value(QLatin1String("line")).toInt(-1);
    Device *device = DeviceByIndex(index);
    if (!device)
        ControlError(QStringLiteral("unknown line %1").arg(args.value(QLatin1String("line")).toVariant().toString()));
    Call call;
    call.id = m_nextCall++;
    call.deviceKey = int(device - m_devices.data());
    // An inbound call takes its device's media mode.
    call.inbound = true;
    call.callerId = args.value(QLatin1String("caller")).toString();
    call.mediaMode = DeviceMediaModes(device->config);
    call.accept = device->config.accept;
    call.completeCall = device->config.completeCall;
    // The first line opened with owner privilege for the call's media mode
    // owns it; every other line only monitors it.
    int ownerLine = -1;
    // The first owner line met in m_lines whose media modes include the call's becomes the call's
    // owner.
    for (const Line &line : std::as_const(m_lines)) {
        if (line.deviceKey == call.deviceKey && (line.privilege & cpOwner) && (line.mediaModes & call.mediaMode)) {
            ownerLine = line.handle;
            break;
        }
    }
    const int callId = call.id;
    m_calls.insert(callId, call);
    // Holders are set before the state, so the offering event reaches all of them.
    NotifyNewCall(m_calls[callId], ownerLine, -1);
    SetState(m_calls[callId], csOffering, lomActive);
    return {{QStringLiteral("call"), callId}};
}

QJsonObject PbxServer::DriveState(const QJsonObject &args)
{
    // Any state may be driven, including states a script never reaches.
    const int callId = args.value(QLatin1String("call")).toInt(-1);
    auto it = m_calls.find(callId);
    if (it == m_calls.end())
        ControlError(QStringLiteral("unknown call %1").arg(args.value(QLatin1String("call")).toVariant().toString()));
    const QString name = args.value(QLatin1String("state")).toString();
    TLineCallState state;
    if (!pbxproto::CallStateFromName(name, &state))
        ControlError(QStringLiteral("unknown state \"%1\"").arg(name));
    int mode = 0;
    const QString modeText = args.value(QLatin1String("mode")).toString();
    // An empty mode means mode 0.
    if (!modeText.isEmpty() && !ParseStateMode(state, modeText, &mode))
        ControlError(QStringLiteral("unknown mode \"%1\" of state \"%2\"").arg(modeText, name));
    // A call driven by hand no longer follows its line's script.
    StopScript(*it);
    // Driving a call to idle removes it when no one holds it.
    SetState(*it, state, mode);
    return {{QStringLiteral("call"), callId}, {QStringLiteral("state"), name}};
}

QJsonObject PbxServer::AddLine(const QJsonObject &args)
{
    Device device;
    // Voice and makecall missing from the message count as false; the new line takes the top-level
    // outgoing script.
    device.config = m_config.NewLine(args.value(QLatin1String("name")).toString(),
                                     args.value(QLatin1String("voice")).toBool(),
                                     args.value(QLatin1String("makecall")).toBool());
    m_devices.append(device);
    const int key = int(m_devices.size() - 1);
    // Initialized clients get the device at the end of their list and hear its ID in their own
    // numbering; other clients get it when they initialize.
    for (Client *client : std::as_const(m_clients)) {
        if (!client->initialized)
            continue;
        client->devices.append(key);
        Send(client, {{QStringLiteral("ev"), QStringLiteral("linecreate")},
                      {QStringLiteral("device"), client->devices.size() - 1}});
    }
    int index = 0;
    // The returned index counts the live devices before the new one, which matches DeviceByIndex.
    for (int k = 0; k < key; ++k)
        index += m_devices[k].removed ? 0 : 1;
    return {{QStringLiteral("line"), index}};
}

QJsonObject PbxServer::RemoveLine(const QJsonObject &args)
{
    Device *device = DeviceByIndex(args.value(QLatin1String("line")).toInt(-1));
    if (!device)
        ControlError(QStringLiteral("unknown line %1").arg(args.value(QLatin1String("line")).toVariant().toString()));
    const int key = int(device - m_devices.data());
    // The device stays in m_devices, flagged, so clients' IDs for later devices do not shift.
    device->removed = true;
    // Calls on the device end, its lines close, then every program hears of the removal.
    const QList<int> callIds = m_calls.keys();
    for (int callId : callIds) {
        auto it = m_calls.find(callId);
        if (it != m_calls.end() && it->deviceKey == key && it->state != csIdle)
            SetState(*it, csIdle, 0);
    }
    const QList<Line> lines = m_lines.values();
    for (const Line &line : lines) {
        if (line.deviceKey != key)
            continue;
        // Owned calls are not dropped here, because the loop above has already made every call on
        // the device idle.
        CloseLine(line, false);
        if (Client *client = m_clients.value(line.clientId))
            Send(client, {{QStringLiteral("ev"), QStringLiteral("lineclose")}, {QStringLiteral("line"), line.handle}});
    }
    for (Client *client : std::as_const(m_clients)) {
        // Clients keep the removed key in their lists; later requests on that ID get NODEVICE.
        const int id = ClientDeviceId(client, key);
        if (client->initialized && id >= 0)
            Send(client, {{QStringLiteral("ev"), QStringLiteral("lineremove")}, {QStringLiteral("device"), id}});
    }
    return {};
}

QJsonObject PbxServer::ArmFailure(const QString &command, const QJsonObject &args)
{
    static const QStringList requestOps{"initialize", "shutdown", "caps", "open", "close", "devstatus",
                                        "translate", "makecall", "drop", "answer", "accept", "completecall",
                                        "setmediamode", "deallocate", "callstatus", "callinfo"};
    static const QStringList asyncOps{"makecall", "drop", "answer", "accept", "completecall"};
    const QString op = args.value(QLatin1String("operation")).toString();
    const QString code = args.value(QLatin1String("code")).toString();
    // fail refuses the request itself and needs a LINEERR name; numbers are not accepted.
    if (command == QLatin1String("fail")) {
        if (!requestOps.contains(op))
            ControlError(QStringLiteral("unknown operation \"%1\"; one of: %2").arg(op, requestOps.join(QLatin1String(", "))));
        const quint32 error = LineErrorCode(code);
        if (error == 0)
            ControlError(QStringLiteral("unknown error \"%1\"; a LINEERR_ name is needed").arg(code));
        // Armed failures queue per operation, and each is used by one request.
        m_failNext[op].append(LineErrorName(error));
        return {{QStringLiteral("operation"), op}, {QStringLiteral("code"), LineErrorName(error)}};
    }
    // fail-reply lets the request be accepted and fails its reply event; it takes a name or a
    // non-zero number.
    if (!asyncOps.contains(op))
        ControlError(QStringLiteral("operation \"%1\" has no reply; one of: %2").arg(op, asyncOps.join(QLatin1String(", "))));
    quint32 error = 0;
    if (!ParseErrorCode(code, &error) || error == 0)
        ControlError(QStringLiteral("\"%1\" is no error code; a LINEERR_ name or a non-zero number is needed").arg(code));
    m_failReplyNext[op].append(error);
    return {{QStringLiteral("operation"), op}, {QStringLiteral("code"), qint64(error)}};
}

QJsonObject PbxServer::CallsList() const
{
    QJsonArray calls;
    for (const Call &call : m_calls) {
        int index = -1;
        // A call on a removed device reports line -1; otherwise it reports the index a control
        // command would use for its device.
        if (!m_devices[call.deviceKey].removed) {
            index = 0;
            for (int k = 0; k < call.deviceKey; ++k)
                index += m_devices[k].removed ? 0 : 1;
        }
        QJsonArray holders;
        for (auto it = call.holders.cbegin(); it != call.holders.cend(); ++it) {
            const Client *client = m_clients.value(it.key());
            // A holder whose client has gone shows an empty app.
            holders.append(QJsonObject{{QStringLiteral("app"), client ? client->app : QString()},
                                       {QStringLiteral("rights"), it->privilege & cpOwner ? QStringLiteral("owner")
                                                                                           : QStringLiteral("monitor")}});
        }
        calls.append(QJsonObject{{QStringLiteral("call"), call.id},
                                 {QStringLiteral("line"), index},
                                 {QStringLiteral("lineName"), m_devices[call.deviceKey].config.name},
                                 {QStringLiteral("direction"), call.inbound ? QStringLiteral("in") : QStringLiteral("out")},
                                 {QStringLiteral("state"), pbxproto::CallStateName(call.state)},
                                 {QStringLiteral("mode"), call.mode},
                                 {QStringLiteral("callerId"), call.callerId},
                                 {QStringLiteral("calledId"), call.calledId},
                                 {QStringLiteral("holders"), holders}});
    }
    return {{QStringLiteral("calls"), calls}};
}

QJsonObject PbxServer::Burst(const QJsonObject &args)
{
    auto it = m_calls.find(args.value(QLatin1String("call")).toInt(-1));
    if (it == m_calls.end())
        ControlError(QStringLiteral("unknown call %1").arg(args.value(QLatin1String("call")).toVariant().toString()));
    // A missing or non-integer count becomes -1 and fails the range check.
    const int count = args.value(QLatin1String("count")).toInt(-1);
    // Bounded so that a burst stays below what a reading client may have unread.
    if (count < 1 || count > 100000)
        ControlError(QStringLiteral("the count must be 1 to 100000"));
    // Dial-tone events whose mode counts up, so a receiver can check order and loss.
    StopScript(*it);
    for (auto holder = it->holders.cbegin(); holder != it->holders.cend(); ++holder) {
        Client *client = m_clients.value(holder.key());
        if (!client)
            continue;
        QByteArray burst;
        // 80 bytes per event is only a reservation estimate; the buffer grows if the events are
        // longer.
        burst.reserve(count * 80);
        for (int i = 0; i < count; ++i) {
            burst += QJsonDocument(QJsonObject{{QStringLiteral("ev"), QStringLiteral("callstate")},
                                               {QStringLiteral("call"), it->id},
                                               {QStringLiteral("state"), QStringLiteral("dialtone")},
                                               {QStringLiteral("mode"), i},
                                               {QStringLiteral("rights"), qint64(holder->privilege)}})
                         .toJson(QJsonDocument::Compact);
            burst += '\n';
        }
        // One write per holder, so the unread-output limit is checked only after the whole burst
        // is queued.
        Write(client, burst);
    }
    // The call ends in dial tone with the last mode sent: a count of 3 sends modes 0, 1 and 2 and
    // leaves mode 2, and no further event is sent for it.
    it->state = csDialTone;
    it->mode = count - 1;
    return {{QStringLiteral("count"), count}};
}

} // namespace pbxsim
