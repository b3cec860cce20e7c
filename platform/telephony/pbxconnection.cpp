/*
 * Runs one service's link to a PBX over a local socket that carries one JSON object per line. A
 * connection comes up either by blocking in Connect or by Probe, which sends an initialize request
 * and reports to the service through ProbeAnswered or ProbeFailed. Request writes a request and
 * spins on waitForReadyRead without the event loop. ReadAvailable splits the input into lines, and
 * HandleLine hands each reply to the waiting request or the probe and queues each event. Queued
 * events go out one per event-loop pass through DispatchOne and Deliver to the service, lines and
 * calls. Loss or Retire closes lines, ends calls and queues synthetic events, and the object
 * deletes itself once it is retired and its queue is empty.
 */
#include "platform/telephony/pbxconnection.h"

#include "platform/telephony/lineerror.h"
#include "platform/telephony/pbxprotocol.h"
#include "platform/telephony/pbxsocket.h"
#include "platform/telephony/tapicomponents.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

namespace platform::telephony {

namespace {

// A function-local static shared by every connection in the process: the last refusal text
// printed. It stays set until a connect or peer check succeeds and the caller clears it.
QString &LastRefusal()
{
    static QString said;
    return said;
}

// A refused socket is named on stderr, once until a PBX is reached again (the
// program keeps trying every half second); the program sees
// LINEERR_NODRIVER as for a PBX that is not there.
bool Trusted(const pbxsocket::Verdict &verdict)
{
    // A trusted verdict leaves LastRefusal alone; callers clear it only after the whole connect
    // succeeds.
    if (verdict.Trusted())
        return true;
    const QString why = pbxsocket::Describe(verdict);
    // The check compares text, so a different reason is printed even while the socket is still
    // refused.
    if (why != LastRefusal()) {
        LastRefusal() = why;
        qWarning("%s", qUtf8Printable(why));
    }
    return false;
}

} // namespace

// The socket is a child of this object, and this object is a child of the service, so deleting the
// service deletes both.
PbxConnection::PbxConnection(TTAPILineService *service, int timeoutMs)
    : QObject(service), m_service(service), m_socket(new QLocalSocket(this)), m_timeoutMs(timeoutMs)
{
    connect(m_socket, &QLocalSocket::readyRead, this, &PbxConnection::OnReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &PbxConnection::OnDisconnected);
    // Socket errors fail only an ongoing probe. Otherwise a lost socket comes through disconnected
    // or through the wait loop in Request.
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
        if (m_probing)
            FailProbe();
    });
}

PbxConnection::~PbxConnection()
{
    // Components may still hold lines and calls of this connection; they see them gone.
    m_socket->disconnect(this);
    // Signals were cut first, so this abort cannot re-enter OnDisconnected or the error lambda
    // during destruction.
    m_socket->abort();
    // QPointer skips lines already deleted. No events are queued here, since the queue dies with
    // this object.
    for (const QPointer<TTAPILine> &line : std::as_const(m_lines)) {
        if (line)
            line->MarkClosed();
    }
    for (const CallBinding &binding : std::as_const(m_calls)) {
        if (binding.call)
            binding.call->m_ended = true;
    }
}

void PbxConnection::Connect(const QString &path)
{
    pbxsocket::Verdict why;
    // Throws NODRIVER both when the socket is refused and when no PBX answers.
    if (!pbxsocket::ConnectTrusted(*m_socket, path, m_timeoutMs, &why)) {
        Trusted(why); // names a refusal; no PBX answering is not one
        throw ELineError(lineerr::NODRIVER);
    }
    // Cleared on success, so a later refusal, even the same one, is printed again.
    LastRefusal().clear();
    m_alive = true;
}

QJsonObject PbxConnection::Request(const QString &op, QJsonObject args)
{
    if (!m_alive)
        throw ELineError(lineerr::UNINITIALIZED);
    // Requests and probes draw ids from the same counter, so a "re" can never match both.
    const qint64 id = m_nextId++;
    args.insert(QStringLiteral("id"), id);
    args.insert(QStringLiteral("op"), op);
    // Compact JSON has no newline inside, and the PBX splits messages on '\n'.
    m_socket->write(QJsonDocument(args).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();

    // Set before any read, so HandleLine can recognise the answer. Events read meanwhile are only
    // queued, because no event loop runs here.
    m_waitingId = id;
    m_haveResponse = false;
    QElapsedTimer clock;
    clock.start();
    // Reads data that may already have arrived before the first wait.
    ReadAvailable();
    while (!m_haveResponse) {
        // The service's bound as it is now: a program may change it while the line is open.
        const qint64 left = (m_service ? m_service->RequestTimeout() : m_timeoutMs) - clock.elapsed();
        if (!m_alive || left <= 0)
            break;
        // A timed-out wait on a socket that is still connected loops again, and the next bound
        // check stops it once left reaches zero.
        if (!m_socket->waitForReadyRead(int(left)) && m_socket->state() != QLocalSocket::ConnectedState) {
            HandleLost();
            break;
        }
        ReadAvailable();
    }
    // Reset before throwing or returning, so a late answer to this id is dropped by HandleLine.
    m_waitingId = -1;
    if (!m_haveResponse) {
        // A PBX that leaves a request unanswered is gone for the program: no
        // window waits on it a second time.
        HandleLost();
        throw ELineError(lineerr::OPERATIONFAILED);
    }
    // Moved out and cleared, so the next request never sees this answer.
    const QJsonObject response = std::move(m_response);
    m_response = QJsonObject();
    const QString error = response.value(QStringLiteral("error")).toString();
    if (!error.isEmpty())
        throw ELineError(error);
    return response;
}

void PbxConnection::Probe(const QString &path, const QJsonObject &initializeArgs)
{
    m_probing = true;
    m_probeId = m_nextId++;
    QJsonObject request = initializeArgs;
    request.insert(QStringLiteral("id"), m_probeId);
    request.insert(QStringLiteral("op"), QStringLiteral("initialize"));
    const QByteArray text = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // The connected lambda checks the peer before it sends the initialize line, and an untrusted
    // peer fails the probe. It does nothing once the probe has ended.
    connect(m_socket, &QLocalSocket::connected, this, [this, text, path] {
        if (!m_probing)
            return;
        if (!Trusted(pbxsocket::CheckPeer(path, m_socket->socketDescriptor()))) {
            FailProbe();
            return;
        }
        LastRefusal().clear();
        m_socket->write(text);
    });
    m_probeTimer = new QTimer(this);
    m_probeTimer->setSingleShot(true);
    connect(m_probeTimer, &QTimer::timeout, this, [this] {
        if (m_probing)
            FailProbe();
    });
    // A refused socket fails as an unreachable PBX fails: later, through the event loop.
    const bool refused = !Trusted(pbxsocket::Check(path));
    // A zero-delay single-shot timer makes a refusal run FailProbe on the next event-loop pass,
    // while m_probing is still true.
    m_probeTimer->start(refused ? 0 : m_timeoutMs);
    if (!refused)
        m_socket->connectToServer(path);
}

void PbxConnection::FinishProbe(const QJsonObject &answer)
{
    // An error answer fails the probe the same way as no answer.
    if (answer.contains(QStringLiteral("error"))) {
        FailProbe();
        return;
    }
    m_probing = false;
    m_probeTimer->stop();
    m_alive = true;
    // A missing numDevices reads as 0.
    if (m_service)
        m_service->ProbeAnswered(this, quint32(answer.value(QStringLiteral("numDevices")).toInteger()));
}

void PbxConnection::FailProbe()
{
    m_probing = false;
    m_probeTimer->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    // m_alive stays false, so Request on this object throws UNINITIALIZED.
    m_retired = true;
    if (m_service)
        m_service->ProbeFailed(this);
}

void PbxConnection::AnnounceDevices(quint32 count)
{
    // Queues linecreate for devices 0 to count-1. Delivering each one raises the service's
    // m_numDevices.
    for (quint32 device = 0; device < count; ++device)
        Enqueue(QJsonObject{{QStringLiteral("ev"), QStringLiteral("linecreate")}, {QStringLiteral("device"), qint64(device)}});
}

void PbxConnection::Retire()
{
    // Lines and calls are closed only once; Retire after a loss, or a second Retire, skips this
    // step.
    if (m_alive) {
        m_alive = false;
        for (const QPointer<TTAPILine> &line : std::as_const(m_lines)) {
            if (line)
                line->MarkClosed();
        }
        EndCalls(-1);
        m_lines.clear();
    }
    m_retired = true;
    // Pending replies are dropped, but events already queued, such as the endcalls above, are
    // still delivered.
    m_replies.clear();
    m_socket->disconnect(this);
    m_socket->disconnectFromServer();
    // Deletes now if the queue is empty; otherwise DispatchOne does it once the queue drains.
    MaybeDispose();
}

void PbxConnection::RegisterLine(int lineHandle, TTAPILine *line)
{
    // Insert replaces any earlier line under the same handle.
    m_lines.insert(lineHandle, line);
}

void PbxConnection::UnregisterLine(int lineHandle)
{
    m_lines.remove(lineHandle);
    // Ends only this line's calls.
    EndCalls(lineHandle);
}

void PbxConnection::BindCall(int callHandle, int lineHandle, TTAPICall *call)
{
    // A later bind of the same handle replaces the earlier binding.
    m_calls.insert(callHandle, CallBinding{call, lineHandle});
}

void PbxConnection::UnbindCall(int callHandle)
{
    m_calls.remove(callHandle);
}

void PbxConnection::MoveCall(int callHandle, TTAPICall *from, TTAPICall *to)
{
    const auto binding = m_calls.find(callHandle);
    // Moves only if the binding still points at from, so a call another component already holds
    // stays with it.
    if (binding != m_calls.end() && binding->call == from)
        binding->call = to;
    // Redirects only replies for this call handle.
    for (PendingReply &reply : m_replies) {
        if (reply.sender == from && reply.callHandle == callHandle)
            reply.sender = to;
    }
}

void PbxConnection::CallReleased(int callHandle, TTAPICall *call)
{
    // The PBX said idle before it heard of the release: the program's handlers
    // see the call end, as they would had they released it a moment later.
    for (const QJsonObject &event : m_events) {
        // Only queued, undelivered events are searched. If no idle for this call is queued,
        // nothing is recorded and the component hears no end.
        if (event.value(QStringLiteral("ev")).toString() == QLatin1String("callstate")
            && event.value(QStringLiteral("call")).toInt(-1) == callHandle
            && event.value(QStringLiteral("state")).toString() == pbxproto::CallStateName(csIdle)) {
            m_released.insert(callHandle, call);
            return;
        }
    }
}

int PbxConnection::LineOfCall(int callHandle) const
{
    // An unknown handle gives a default CallBinding, so -1.
    return m_calls.value(callHandle).lineHandle;
}

void PbxConnection::ExpectReply(qint64 requestId, QObject *sender, TAsyncFunc func, int callHandle, int lineHandle)
{
    // Keyed by request id, which the reply event carries as "req".
    m_replies.insert(requestId, PendingReply{sender, func, callHandle, lineHandle});
}

void PbxConnection::OnReadyRead()
{
    ReadAvailable();
}

void PbxConnection::OnDisconnected()
{
    HandleLost();
}

void PbxConnection::ReadAvailable()
{
    // Appends, so a line split across reads is finished by a later read.
    m_buffer += m_socket->readAll();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        // Example: buffer "a\nb\nc" handles "a" and "b"; "c" stays for the next read.
        HandleLine(m_buffer.mid(start, end - start));
        start = end + 1;
    }
    m_buffer.remove(0, start);
    // Checked after complete lines are removed, so the limit applies only to the one unfinished
    // line.
    if (m_buffer.size() > pbxproto::MaxLineBytes) {
        // A peer that sends endless lines is not a PBX we can follow.
        m_buffer.clear();
        HandleLost();
    }
}

void PbxConnection::HandleLine(const QByteArray &line)
{
    // Invalid JSON or a non-object gives an empty object, which has neither key and is ignored.
    const QJsonObject message = QJsonDocument::fromJson(line).object();
    if (message.contains(QStringLiteral("re"))) {
        // The probe's answer is checked before any waiting request.
        if (m_probing && message.value(QStringLiteral("re")).toInteger(-1) == m_probeId) {
            FinishProbe(message);
            return;
        }
        // Answers to requests that timed out arrive late and are dropped.
        if (m_waitingId >= 0 && message.value(QStringLiteral("re")).toInteger(-1) == m_waitingId) {
            m_response = message;
            m_haveResponse = true;
        }
    } else if (message.contains(QStringLiteral("ev"))) {
        Enqueue(message);
    }
}

void PbxConnection::HandleLost()
{
    // A failed probe is reported through the probe path instead of the loss path.
    if (m_probing) {
        FailProbe();
        return;
    }
    if (!m_alive)
        return;
    // Cleared before abort, so a disconnected signal re-entering HandleLost returns at the check
    // above.
    m_alive = false;
    // For the program, a lost PBX takes its line devices with it.
    const quint32 devices = m_service && m_service->m_conn == this ? m_service->m_numDevices : 0;
    m_socket->abort();
    m_replies.clear();
    for (const QPointer<TTAPILine> &line : std::as_const(m_lines)) {
        if (line)
            line->MarkClosed();
    }
    m_lines.clear();
    // endcalls is queued before lineremove, so components see their calls go idle before the
    // devices disappear.
    EndCalls(-1);
    for (quint32 device = 0; device < devices; ++device)
        Enqueue(QJsonObject{{QStringLiteral("ev"), QStringLiteral("lineremove")}, {QStringLiteral("device"), qint64(device)}});
    // The service hears of the loss now; the queued events reach it later.
    if (m_service)
        m_service->ConnectionLost();
    m_retired = true;
    MaybeDispose();
}

void PbxConnection::EndCalls(int lineHandle)
{
    // The PBX forgets these calls for us at once; the components hear of it
    // as the call going idle, after whatever is already queued.
    for (const CallBinding &binding : std::as_const(m_calls)) {
        // lineHandle -1 selects every call.
        if (binding.call && (lineHandle < 0 || binding.lineHandle == lineHandle))
            binding.call->m_ended = true;
    }
    // The event carries the same line filter, so DeliverEndCalls picks the same set.
    Enqueue(QJsonObject{{QStringLiteral("ev"), QStringLiteral("endcalls")}, {QStringLiteral("line"), lineHandle}});
}

void PbxConnection::DeliverEndCalls(int lineHandle)
{
    // A handler may end the service, and with it this connection.
    const QPointer<PbxConnection> self(this);
    // Keys are copied because handlers may bind or unbind calls during the loop.
    const QList<int> handles = m_calls.keys();
    for (int handle : handles) {
        const CallBinding binding = m_calls.value(handle);
        TTAPICall *call = binding.call;
        // Skips calls rebound to another handle or connection, calls not ended, calls on another
        // line, and calls already idle.
        if (!call || call->m_handle != handle || call->m_conn != this || !call->m_ended
            || (lineHandle >= 0 && binding.lineHandle != lineHandle) || call->m_lastState == csIdle)
            continue;
        call->EmitState(csIdle, 0, call->m_rights.toInt());
        if (!self)
            return;
    }
}

void PbxConnection::DeliverIdleOfReleased(int callHandle, quint32 rights)
{
    // take removes the entry, so the idle fires at most once.
    const QPointer<TTAPICall> call = m_released.take(callHandle);
    // A component that holds a new call by now must not take the old one's end for it.
    if (call && call->m_handle < 0)
        call->EmitState(csIdle, 0, rights);
}

void PbxConnection::Enqueue(QJsonObject event)
{
    m_events.push_back(std::move(event));
    PostDispatch();
}

void PbxConnection::PostDispatch()
{
    // Keeps at most one DispatchOne queued at a time.
    if (m_dispatchPosted)
        return;
    m_dispatchPosted = true;
    QMetaObject::invokeMethod(this, &PbxConnection::DispatchOne, Qt::QueuedConnection);
}

void PbxConnection::DispatchOne()
{
    // Cleared first, so the PostDispatch below queues the next pass.
    m_dispatchPosted = false;
    if (m_events.empty()) {
        // The queue has drained, so a retired connection can now go.
        MaybeDispose();
        return;
    }
    // Popped before delivery, so events a handler enqueues go behind the rest.
    const QJsonObject event = std::move(m_events.front());
    m_events.pop_front();
    // One event per pass: a handler that opens a modal loop or waits keeps the
    // rest in order behind it.
    PostDispatch();
    Deliver(event);
}

void PbxConnection::MaybeDispose()
{
    // deleteLater lets the current call finish on a live object.
    if (m_retired && m_events.empty())
        deleteLater();
}

void PbxConnection::Deliver(const QJsonObject &event)
{
    const QString kind = event.value(QStringLiteral("ev")).toString();
    if (kind == QLatin1String("callstate")) {
        const int handle = event.value(QStringLiteral("call")).toInt(-1);
        TLineCallState state;
        // An unknown state name is delivered as csUnknown.
        if (!pbxproto::CallStateFromName(event.value(QStringLiteral("state")).toString(), &state))
            state = csUnknown;
        TTAPICall *call = m_calls.value(handle).call;
        // For a call not bound here, only an idle goes on, and only to a released call recorded by
        // CallReleased.
        if (!call || call->m_handle != handle || call->m_conn != this) {
            if (state == csIdle)
                DeliverIdleOfReleased(handle, quint32(event.value(QStringLiteral("rights")).toInteger()));
            return;
        }
        // A missing "rights" keeps the call's current rights.
        const quint32 rights = quint32(event.value(QStringLiteral("rights")).toInteger(call->m_rights.toInt()));
        call->m_rights = TCallPrivileges::fromInt(rights);
        call->EmitState(state, event.value(QStringLiteral("mode")).toInt(0), rights);
    } else if (kind == QLatin1String("reply")) {
        DeliverReply(event);
    } else if (kind == QLatin1String("endcalls")) {
        DeliverEndCalls(event.value(QStringLiteral("line")).toInt(-1));
    } else if (kind == QLatin1String("newcall")) {
        DeliverNewCall(event);
    } else if (kind == QLatin1String("linecreate")) {
        const quint32 device = quint32(event.value(QStringLiteral("device")).toInteger());
        if (!m_service)
            return;
        // Only grows the count: device 4 with a count of 2 makes it 5. Synthetic events on a dead
        // or old connection leave the count unchanged.
        if (m_alive && m_service->m_conn == this)
            m_service->m_numDevices = qMax(m_service->m_numDevices, device + 1);
        emit m_service->OnLineCreate(m_service, device);
    } else if (kind == QLatin1String("lineremove")) {
        if (m_service)
            emit m_service->OnLineRemove(m_service, quint32(event.value(QStringLiteral("device")).toInteger()));
    } else if (kind == QLatin1String("lineclose")) {
        // The PBX closed the line (its device went away).
        const int handle = event.value(QStringLiteral("line")).toInt(-1);
        // Looked up before UnregisterLine removes it.
        TTAPILine *line = m_lines.value(handle);
        // Queues endcalls for this line, so its calls go idle after this event.
        UnregisterLine(handle);
        if (line)
            line->MarkClosed();
    }
}

void PbxConnection::DeliverNewCall(const QJsonObject &event)
{
    const int lineHandle = event.value(QStringLiteral("line")).toInt(-1);
    const int handle = event.value(QStringLiteral("call")).toInt(-1);
    TTAPILine *line = m_lines.value(lineHandle);
    // Events for unknown lines, or without a call handle, are ignored.
    if (!line || handle < 0)
        return;
    const TCallPrivileges rights = TCallPrivileges::fromInt(event.value(QStringLiteral("rights")).toInt());
    const bool owner = rights.testFlag(cpOwner);
    for (const QPointer<TTAPIAddress> &address : std::as_const(line->m_addresses)) {
        if (!address)
            continue;
        // An owned call goes to the address's inbound call and any other to its monitor call. The
        // first unbound one takes it.
        TTAPICall *call = owner ? address->InboundCall() : address->MonitorCall();
        if (call && call->Handle() < 0) {
            call->Bind(this, handle, rights);
            BindCall(handle, lineHandle, call);
            return;
        }
    }
    // No component takes the call: its events are not followed.
}

void PbxConnection::DeliverReply(const QJsonObject &event)
{
    // An unknown req gives a default PendingReply: no sender, afMakeCall, handles -1.
    const PendingReply pending = m_replies.take(event.value(QStringLiteral("req")).toInteger(-1));
    TAsyncFunc func;
    // The function named in the event wins; the recorded one is the fallback.
    if (!pbxproto::AsyncFuncFromName(event.value(QStringLiteral("func")).toString(), &func))
        func = pending.func;
    // The error is numeric here; 0 means success.
    const quint32 error = quint32(event.value(QStringLiteral("error")).toInteger(0));

    TTAPICall *call = qobject_cast<TTAPICall *>(pending.sender.data());
    // Only a failed makecall whose call object is still bound to that handle on this connection
    // gets unbound.
    if (func == afMakeCall && error != 0 && call && call->m_handle == pending.callHandle && call->m_conn == this) {
        // The call never came to be: the component holds no call any more.
        call->Unbind();
    }
    // A call's reply goes only to the call, never to its line as well.
    if (call) {
        emit call->OnReply(call, func, error);
        return;
    }
    TTAPILine *line = qobject_cast<TTAPILine *>(pending.sender.data());
    if (!line)
        line = m_lines.value(pending.lineHandle);
    if (line)
        emit line->OnReply(line, func, error);
}

} // namespace platform::telephony
