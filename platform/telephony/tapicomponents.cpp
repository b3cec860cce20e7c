/*
 * Implements the TAPI components on top of PbxConnection. The service owns the live connection
 * (m_conn), an in-flight probe connection (m_probe) and a single-shot retry timer. Each attempt to
 * reach the PBX is a probe whose outcome returns through ProbeAnswered or ProbeFailed. Devices
 * read their capabilities through the service's connection. A line remembers the connection it was
 * opened on and registers its handle with it. An address translates its number and places a call,
 * binding the new handle to its outbound call component. Call components send synchronous
 * requests, and for asynchronous ones they register with ExpectReply so the later reply is routed
 * back to them.
 */
#include "platform/telephony/tapicomponents.h"

#include "platform/telephony/pbxconnection.h"
#include "platform/telephony/pbxprotocol.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

using platform::telephony::PbxConnection;

namespace {

// A missing, non-numeric, zero or negative QUORVI_PBX_TIMEOUT_MS gives 5000: "250" yields 250,
// while "0" or "abc" yields 5000.
int DefaultTimeout()
{
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("QUORVI_PBX_TIMEOUT_MS", &ok);
    return ok && fromEnv > 0 ? fromEnv : 5000;
}

// Widens to qint64 for QJsonValue so that values at or above 2^31 stay positive, for example
// 0x80000000 is sent as 2147483648 and not as a negative int.
qint64 Bits(quint32 value)
{
    return qint64(value);
}

} // namespace

// ---------------------------------------------------------------- line service

TTAPILineService::TTAPILineService(QObject *parent)
    : QObject(parent), m_timeoutMs(DefaultTimeout()), m_retry(new QTimer(this))
{
    // One timeout leads to one Retry; StartRetrying arms the timer again after each failed probe.
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &TTAPILineService::Retry);
}

TTAPILineService::~TTAPILineService()
{
    // The PBX ends what this program held when the socket closes.
    delete m_conn.data();
}

// Sets m_wanted before anything can throw, so that the retries started on failure go on running
// after the exception.
void TTAPILineService::Activate()
{
    if (Active())
        return;
    m_wanted = true;
    if (m_lost) {
        // It did not answer last time: the attempts in the background find out
        // when it does, nobody waits here.
        StartRetrying();
        // Fails at once without trying to connect while the PBX counts as lost, and makes sure an
        // attempt is pending.
        throw ELineError(lineerr::NODRIVER);
    }
    // The unique_ptr deletes the connection if Connect or the initialize request throws, so m_conn
    // is only set after both have succeeded and Active stays false on any failure.
    std::unique_ptr<PbxConnection> conn(new PbxConnection(this, m_timeoutMs));
    {
        // Not there (yet): looked for in the background as a lost PBX is, so
        // a program started before the PBX gets its devices when it comes.
        auto lookOut = qScopeGuard([this] { StartRetrying(); });
        conn->Connect(PbxSocketPath());
        // Dismissed right after Connect succeeds, so a failing initialize request does not start
        // retrying; only a failed connect does.
        lookOut.dismiss();
    }
    const QJsonObject answer = conn->Request(QStringLiteral("initialize"), InitializeArgs());
    // A missing numDevices reads as 0.
    m_numDevices = quint32(answer.value(QStringLiteral("numDevices")).toInteger());
    m_conn = conn.release();
}

void TTAPILineService::Deactivate()
{
    // m_wanted is cleared first so that no later StartRetrying call, whether here or from a lost
    // connection, arms the timer again.
    m_wanted = false;
    StopRetrying();
    if (!Active())
        return;
    PbxConnection *conn = m_conn;
    // A refused or timed-out shutdown does not stop the teardown.
    try {
        conn->Request(QStringLiteral("shutdown"), {});
    } catch (const ELineError &) {
        // Shutting down goes on: the PBX ends what we held when the socket closes.
    }
    // m_conn is cleared before Retire runs, so Active() and Connection() already see the service
    // as inactive while the connection is retired.
    m_conn = nullptr;
    m_numDevices = 0;
    conn->Retire();
}

bool TTAPILineService::Active() const
{
    // The QPointer becomes null when the connection object is destroyed, and IsAlive covers a
    // connection object that still exists but is no longer usable.
    return m_conn && m_conn->IsAlive();
}

void TTAPILineService::SetActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate();
}

PbxConnection &TTAPILineService::Connection() const
{
    if (!Active())
        throw ELineError(lineerr::UNINITIALIZED);
    return *m_conn;
}

// Zeroes the device count and marks the PBX lost, so the next Activate() throws NODRIVER at once.
// Retrying starts only when m_wanted is set.
void TTAPILineService::ConnectionLost()
{
    m_numDevices = 0;
    m_lost = true;
    StartRetrying();
}

QJsonObject TTAPILineService::InitializeArgs() const
{
    // Only the upper API version is sent on initialize; the lower one goes with each caps and open
    // request.
    return {{QStringLiteral("app"), m_appName},
            {QStringLiteral("apiHi"), Bits(m_apiHi)},
            {QStringLiteral("options"), Bits(m_initOptions)}};
}

void TTAPILineService::StartRetrying()
{
    // Keeps at most one attempt pending: there is no new timer while a probe is in flight or the
    // timer is already running.
    if (m_wanted && !m_probe && !m_retry->isActive())
        m_retry->start(m_retryMs);
}

void TTAPILineService::StopRetrying()
{
    m_retry->stop();
    // Deleting the probe nulls m_probe through the QPointer; deleting null does nothing.
    delete m_probe.data();
}

void TTAPILineService::Retry()
{
    // Checks the state again because Deactivate, a successful Activate or another probe may have
    // come in between while the timer ran.
    if (!m_wanted || m_probe || Active())
        return;
    m_probe = new PbxConnection(this, m_timeoutMs);
    m_probe->Probe(PbxSocketPath(), InitializeArgs());
}

void TTAPILineService::ProbeAnswered(PbxConnection *conn, quint32 numDevices)
{
    // Clears m_lost even when the probe is discarded, so a later Activate() tries to connect
    // again.
    m_probe = nullptr;
    m_lost = false;
    // An answer that nobody wants any longer, or that arrives while a live connection already
    // exists, is retired and not adopted.
    if (!m_wanted || Active()) {
        conn->Retire();
        return;
    }
    m_conn = conn;
    m_numDevices = numDevices;
    // Adopting the probe makes the service active again without any initialize request of its own,
    // since the probe already sent InitializeArgs.
    conn->AnnounceDevices(numDevices);
}

void TTAPILineService::ProbeFailed(PbxConnection *conn)
{
    // Clears m_probe only if conn is the current probe, so a stale failure cannot drop the
    // tracking of a newer probe.
    if (m_probe == conn)
        m_probe = nullptr;
    // deleteLater lets conn live until control returns to the event loop, so the call chain that
    // reported the failure can still use it.
    conn->deleteLater();
    // m_probe is null by now, so the timer is armed again for another attempt after m_retryMs.
    StartRetrying();
}

// ---------------------------------------------------------------- line device

TTAPILineDevice::TTAPILineDevice(QObject *parent) : QObject(parent)
{
}

void TTAPILineDevice::SetID(quint32 id)
{
    // The ID is checked only while the service is active. With 3 devices, IDs 0 to 2 are accepted
    // and 3 throws; quint32(-1) is 4294967295 and also throws. While inactive, any ID is accepted.
    if (m_service && m_service->Active() && id >= m_service->NumDevices())
        throw ELineError(lineerr::BADDEVICEID);
    m_id = id;
}

TLineDeviceCaps TTAPILineDevice::Caps() const
{
    if (!m_service)
        throw ELineError(lineerr::UNINITIALIZED);
    // Connection() throws UNINITIALIZED while the service is inactive.
    const QJsonObject answer = m_service->Connection().Request(
        QStringLiteral("caps"),
        {{QStringLiteral("device"), Bits(m_id)},
         {QStringLiteral("apiLo"), Bits(m_service->APILoVerApp())},
         {QStringLiteral("apiHi"), Bits(m_service->APIHiVerApp())},
         {QStringLiteral("extLo"), Bits(m_service->ExtLoVersion())},
         {QStringLiteral("extHi"), Bits(m_service->ExtHiVersion())}});
    TLineDeviceCaps caps;
    caps.Name = answer.value(QStringLiteral("name")).toString();
    caps.ProviderInfo = answer.value(QStringLiteral("provider")).toString();
    // A field missing from the answer reads as 0, or as an empty string for text; toInteger's
    // qint64 is cut down to quint32.
    caps.PermanentLineID = quint32(answer.value(QStringLiteral("permanentId")).toInteger());
    caps.MediaModes = TMediaModes::fromInt(quint32(answer.value(QStringLiteral("mediaModes")).toInteger()));
    caps.LineFeatures = TLineFeatures::fromInt(quint32(answer.value(QStringLiteral("lineFeatures")).toInteger()));
    caps.NumAddresses = quint32(answer.value(QStringLiteral("numAddresses")).toInteger());
    caps.APIVersion = quint32(answer.value(QStringLiteral("apiVersion")).toInteger());
    caps.ExtVersion = quint32(answer.value(QStringLiteral("extVersion")).toInteger());
    return caps;
}

// ---------------------------------------------------------------- line

TTAPILine::TTAPILine(QObject *parent) : QObject(parent)
{
}

TTAPILine::~TTAPILine()
{
    // Removes the line's registration from the connection it was opened on, and only if that
    // connection still exists.
    if (m_conn && m_handle >= 0)
        m_conn->UnregisterLine(m_handle);
}

void TTAPILine::Open()
{
    if (IsOpen())
        return;
    // BeforeOpen is emitted before the device and service are checked, so it also fires for an
    // Open() that then throws UNINITIALIZED.
    emit BeforeOpen(this);
    if (!m_device || !m_device->Service())
        throw ELineError(lineerr::UNINITIALIZED);
    TTAPILineService *service = m_device->Service();
    PbxConnection &conn = service->Connection();
    const QJsonObject answer = conn.Request(
        QStringLiteral("open"),
        {{QStringLiteral("device"), Bits(m_device->ID())},
         {QStringLiteral("privilege"), Bits(m_privilege.toInt())},
         {QStringLiteral("mediaModes"), Bits(m_mediaModes.toInt())},
         {QStringLiteral("apiLo"), Bits(service->APILoVerApp())},
         {QStringLiteral("apiHi"), Bits(service->APIHiVerApp())}});
    m_handle = answer.value(QStringLiteral("line")).toInt(-1);
    // The line keeps this exact connection, so a connection the service adopts later is not used
    // for this line.
    m_conn = &conn;
    conn.RegisterLine(m_handle, this);
    emit AfterOpen(this);
}

void TTAPILine::Close()
{
    if (!IsOpen())
        return;
    PbxConnection &conn = ConnectionOrRaise();
    // If the close request throws, the unregister and MarkClosed steps are not reached and the
    // line still counts as open.
    conn.Request(QStringLiteral("close"), {{QStringLiteral("line"), m_handle}});
    conn.UnregisterLine(m_handle);
    MarkClosed();
}

void TTAPILine::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

TDeviceStatus TTAPILine::DeviceStatus() const
{
    // ConnectionOrRaise throws INVALLINEHANDLE before any request is sent.
    const QJsonObject answer = ConnectionOrRaise().Request(QStringLiteral("devstatus"), {{QStringLiteral("line"), m_handle}});
    TDeviceStatus status;
    status.NumActiveCalls = answer.value(QStringLiteral("numActiveCalls")).toInt();
    status.NumOnHoldCalls = answer.value(QStringLiteral("numOnHoldCalls")).toInt();
    status.NumOpens = answer.value(QStringLiteral("numOpens")).toInt();
    status.OpenMediaModes = TMediaModes::fromInt(quint32(answer.value(QStringLiteral("openMediaModes")).toInteger()));
    return status;
}

// Only resets local state; nothing is sent to the PBX.
void TTAPILine::MarkClosed()
{
    m_handle = -1;
    m_conn = nullptr;
}

PbxConnection &TTAPILine::ConnectionOrRaise() const
{
    // A line whose connection was destroyed or is no longer alive counts as invalid even though
    // m_handle is still set.
    if (!IsOpen() || !m_conn || !m_conn->IsAlive())
        throw ELineError(lineerr::INVALLINEHANDLE);
    return *m_conn;
}

// ---------------------------------------------------------------- address

TTAPIAddress::TTAPIAddress(QObject *parent) : QObject(parent)
{
}

TTAPIAddress::~TTAPIAddress()
{
    // Takes the address out of its line's list so the line does not keep an entry for a destroyed
    // address.
    SetLine(nullptr);
}

void TTAPIAddress::SetLine(TTAPILine *line)
{
    // removeAll followed by append means that setting the same line again still leaves exactly one
    // entry in its list.
    if (m_line)
        m_line->m_addresses.removeAll(this);
    m_line = line;
    if (line)
        line->m_addresses.append(this);
}

QString TTAPIAddress::TranslateAddress() const
{
    // Uses the service's connection, so translation works even when the line is not open.
    if (!m_line || !m_line->Device() || !m_line->Device()->Service())
        throw ELineError(lineerr::UNINITIALIZED);
    const QJsonObject answer = m_line->Device()->Service()->Connection().Request(
        QStringLiteral("translate"),
        {{QStringLiteral("address"), m_address},
         {QStringLiteral("device"), Bits(m_line->Device()->ID())},
         {QStringLiteral("countryCode"), Bits(m_countryCode)},
         {QStringLiteral("options"), Bits(m_translateOptions.toInt())}});
    return answer.value(QStringLiteral("dialable")).toString();
}

void TTAPIAddress::MakeCall()
{
    if (!m_line)
        throw ELineError(lineerr::INVALLINEHANDLE);
    // Checks the line first, so a closed line fails with INVALLINEHANDLE before any translate
    // request is sent.
    PbxConnection &conn = m_line->ConnectionOrRaise();
    const QString dialable = TranslateAddress();
    const int lineHandle = m_line->Handle();
    const QJsonObject answer = conn.Request(
        QStringLiteral("makecall"),
        {{QStringLiteral("line"), lineHandle},
         {QStringLiteral("address"), dialable},
         {QStringLiteral("countryCode"), Bits(m_countryCode)}});
    const int handle = answer.value(QStringLiteral("call")).toInt(-1);
    // A missing call or req field gives -1.
    const qint64 request = answer.value(QStringLiteral("req")).toInteger(-1);
    if (m_outbound) {
        // Bind releases any call the outbound component held before, and the new call is bound
        // with owner privilege.
        m_outbound->Bind(&conn, handle, cpOwner);
        conn.BindCall(handle, lineHandle, m_outbound);
        conn.ExpectReply(request, m_outbound, afMakeCall, handle, lineHandle);
    } else {
        // Without an outbound component, the later afMakeCall reply goes to the line's OnReply.
        conn.ExpectReply(request, m_line, afMakeCall, handle, lineHandle);
    }
}

// ---------------------------------------------------------------- call

TTAPICall::TTAPICall(QObject *parent) : QObject(parent)
{
}

TTAPICall::~TTAPICall()
{
    // Gives up the connection's binding of the handle so that later events for it do not reach a
    // destroyed component.
    if (m_conn && m_handle >= 0)
        m_conn->UnbindCall(m_handle);
}

void TTAPICall::Bind(PbxConnection *conn, int handle, TCallPrivileges rights)
{
    // Releases the binding of the previous call before this component takes the new one.
    Unbind();
    m_conn = conn;
    m_handle = handle;
    m_rights = rights;
    m_ended = false;
    // Clears the last reported state so that a reused component does not inherit the idle
    // bookkeeping of its previous call.
    m_lastState = -1;
}

void TTAPICall::Unbind()
{
    if (m_conn && m_handle >= 0)
        m_conn->UnbindCall(m_handle);
    m_conn = nullptr;
    m_handle = -1;
    m_rights = {};
    // m_lastState is left as it is; only Bind and HandOver reset it.
    m_ended = false;
}

PbxConnection &TTAPICall::ConnectionOrRaise() const
{
    // An ended call, meaning its line was closed or its connection lost, raises INVALCALLHANDLE
    // even though m_handle is still set.
    if (m_handle < 0 || m_ended || !m_conn || !m_conn->IsAlive())
        throw ELineError(lineerr::INVALCALLHANDLE);
    return *m_conn;
}

void TTAPICall::AsyncRequest(const char *op, TAsyncFunc func)
{
    PbxConnection &conn = ConnectionOrRaise();
    QJsonObject args{{QStringLiteral("call"), m_handle}};
    if (func == afCompleteCall) {
        args.insert(QStringLiteral("mode"), pbxproto::ComplModeName(m_completionMode));
        args.insert(QStringLiteral("messageId"), Bits(m_messageId));
    }
    // The immediate answer only carries the request id req. The real outcome arrives later and is
    // routed by ExpectReply to this component, together with the handle and the call's line.
    const QJsonObject answer = conn.Request(QString::fromLatin1(op), args);
    conn.ExpectReply(answer.value(QStringLiteral("req")).toInteger(-1), this, func, m_handle, conn.LineOfCall(m_handle));
}

void TTAPICall::Drop()
{
    // Returns quietly without a call, for an ended call or without a connection. A connection that
    // exists but is no longer alive still raises INVALCALLHANDLE in AsyncRequest.
    if (m_handle < 0 || m_ended || !m_conn)
        return;
    AsyncRequest("drop", afDrop);
}

void TTAPICall::Deallocate()
{
    if (m_handle < 0)
        return;
    // Keeps the connection and handle here because Unbind clears both before CallReleased needs
    // them.
    PbxConnection *conn = m_conn;
    const int handle = m_handle;
    const bool asked = !m_ended && conn && conn->IsAlive();
    // If the deallocate request throws, Unbind is not reached and the component keeps the call.
    if (asked)
        conn->Request(QStringLiteral("deallocate"), {{QStringLiteral("call"), handle}});
    Unbind();
    if (asked)
        conn->CallReleased(handle, this);
}

void TTAPICall::HandOver(TTAPICall *to)
{
    if (m_handle < 0 || !to || to == this)
        return;
    // Bind on the target first releases whatever call the target held before.
    to->Bind(m_conn, m_handle, m_rights);
    to->m_ended = m_ended;
    to->m_lastState = m_lastState;
    // MoveCall moves the connection's binding of the handle from this component to the target.
    if (m_conn)
        m_conn->MoveCall(m_handle, this, to);
    // The connection's binding is to's now: let go of the call without unbinding it.
    m_conn = nullptr;
    Unbind();
    // Clears the state this component last reported so that it no longer tracks the handed-over
    // call.
    m_lastState = -1;
}

void TTAPICall::Accept()
{
    AsyncRequest("accept", afAccept);
}

void TTAPICall::Answer()
{
    AsyncRequest("answer", afAnswer);
}

void TTAPICall::CompleteCall()
{
    AsyncRequest("completecall", afCompleteCall);
}

void TTAPICall::SetMediaMode(TMediaModes modes)
{
    ConnectionOrRaise().Request(QStringLiteral("setmediamode"),
                                {{QStringLiteral("call"), m_handle}, {QStringLiteral("mediaModes"), Bits(modes.toInt())}});
}

TCallStatus TTAPICall::CallStatus() const
{
    const QJsonObject answer = ConnectionOrRaise().Request(QStringLiteral("callstatus"), {{QStringLiteral("call"), m_handle}});
    TCallStatus status;
    TLineCallState state;
    // A state name the protocol does not recognise gives csUnknown; other missing fields read as
    // 0.
    status.State = pbxproto::CallStateFromName(answer.value(QStringLiteral("state")).toString(), &state) ? state : csUnknown;
    status.StateMode = quint32(answer.value(QStringLiteral("mode")).toInteger());
    status.Features = TLineCallFeatures::fromInt(quint32(answer.value(QStringLiteral("features")).toInteger()));
    status.Privilege = TCallPrivileges::fromInt(quint32(answer.value(QStringLiteral("privilege")).toInteger()));
    status.MediaMode = TMediaModes::fromInt(quint32(answer.value(QStringLiteral("mediaMode")).toInteger()));
    return status;
}

TCallInfo TTAPICall::CallInfo() const
{
    const QJsonObject answer = ConnectionOrRaise().Request(QStringLiteral("callinfo"), {{QStringLiteral("call"), m_handle}});
    TCallInfo info;
    info.CallerID = answer.value(QStringLiteral("callerId")).toString();
    info.CallerIDName = answer.value(QStringLiteral("callerName")).toString();
    info.CalledID = answer.value(QStringLiteral("calledId")).toString();
    info.MediaMode = TMediaModes::fromInt(quint32(answer.value(QStringLiteral("mediaMode")).toInteger()));
    info.Inbound = answer.value(QStringLiteral("inbound")).toBool();
    return info;
}

QString TTAPICall::CallerID() const
{
    // Each call sends a full callinfo request to the PBX.
    return CallInfo().CallerID;
}

void TTAPICall::EmitState(TLineCallState state, int mode, quint32 rights)
{
    // The state is recorded before the signal is emitted, so slots that run see it already set; a
    // value outside the cases below is recorded but emits nothing.
    m_lastState = state;
    switch (state) {
    case csIdle: emit OnStateIdle(this, rights); break;
    // The integer mode is cast to the enum that belongs to the state; states without a mode signal
    // ignore it.
    case csOffering: emit OnStateOffering(this, TLineOfferingMode(mode), rights); break;
    case csAccepted: emit OnStateAccepted(this, rights); break;
    case csDialTone: emit OnStateDialTone(this, TLineDialToneMode(mode), rights); break;
    case csDialing: emit OnStateDialing(this, rights); break;
    case csRingBack: emit OnStateRingBack(this, rights); break;
    case csBusy: emit OnStateBusy(this, TLineBusyMode(mode), rights); break;
    case csSpecialInfo: emit OnStateSpecialInfo(this, TLineSpecialInfo(mode), rights); break;
    case csConnected: emit OnStateConnected(this, TLineConnectedMode(mode), rights); break;
    case csProceeding: emit OnStateProceeding(this, rights); break;
    case csOnHold: emit OnStateOnHold(this, rights); break;
    case csConferenced: emit OnStateConferenced(this, rights); break;
    case csOnHoldPendConf: emit OnStateOnHoldPendConf(this, rights); break;
    case csOnHoldPendTransfer: emit OnStateOnHoldPendTransfer(this, rights); break;
    case csDisconnected: emit OnStateDisconnected(this, TLineDisconnectMode(mode), rights); break;
    case csUnknown: emit OnStateUnknown(this, rights); break;
    }
}
