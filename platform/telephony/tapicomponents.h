#pragma once

// The TAPI components: a line service (one connection to the PBX for the
// program), line devices, a line, an address on it and call components.
//
// Threading and events: everything runs on the thread that owns the service
// (the main thread). The PBX's notifications become Qt signals that are
// delivered only through the Qt event loop, one per event-loop pass, in the
// order the PBX sent them, and never inside the request that caused them: a
// synchronous request waits for its answer without running the event loop, and
// events that arrive meanwhile wait in the queue. BeforeOpen and AfterOpen are
// the exception: they belong to Open() and are emitted inside it.
//
// Failures: every refused request raises ELineError whose message is the
// symbolic TAPI name. A PBX that does not answer a request within the request
// timeout gives "LINEERR_OPERATIONFAILED". An unreachable PBX on Activate() gives
// "LINEERR_NODRIVER"; the service then looks for it as for a lost one (below),
// and OnLineCreate follows for each of its devices once it answers.
//
// A lost PBX (the connection closed, or one request left unanswered within the
// timeout) is, for the program, the removal of its line devices: every call
// still held gets its idle state event, the lines count as closed, the service
// becomes inactive, and OnLineRemove follows for each device. Until the PBX
// answers again nothing waits on it: Activate() raises "LINEERR_NODRIVER" at
// once and requests raise ELineError. Meanwhile the service tries to reach it
// through the event loop every RetryInterval ms; once it answers, the service
// is active again and OnLineCreate follows for each of its devices. Only
// Deactivate() stops the attempts (until the next Activate()).

#include "platform/telephony/lineerror.h"
#include "platform/telephony/tapitypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QJsonObject;
class QTimer;

namespace platform::telephony {
class PbxConnection;
}

class TTAPILine;
class TTAPIAddress;
class TTAPICall;

// TAPI for the program: activating it connects to the PBX and initialises
// TAPI under AppName.
class TTAPILineService : public QObject {
    Q_OBJECT
public:
    explicit TTAPILineService(QObject *parent = nullptr);
    ~TTAPILineService() override;

    // Application name given to TAPI (shown in the PBX's journal).
    QString AppName() const { return m_appName; }
    void SetAppName(const QString &name) { m_appName = name; }
    // API version range of the application, e.g. 0x00010003 .. 0x00020001.
    quint32 APILoVerApp() const { return m_apiLo; }
    void SetAPILoVerApp(quint32 version) { m_apiLo = version; }
    quint32 APIHiVerApp() const { return m_apiHi; }
    void SetAPIHiVerApp(quint32 version) { m_apiHi = version; }
    // Extension version range, negotiated where a device has an extension.
    quint32 ExtLoVersion() const { return m_extLo; }
    void SetExtLoVersion(quint32 version) { m_extLo = version; }
    quint32 ExtHiVersion() const { return m_extHi; }
    void SetExtHiVersion(quint32 version) { m_extHi = version; }
    TInitOptions InitOptions() const { return m_initOptions; }
    void SetInitOptions(TInitOptions options) { m_initOptions = options; }

    // Connects and initialises TAPI; does nothing when active. Raises
    // ELineError ("LINEERR_NODRIVER" when the PBX cannot be reached, which
    // starts the attempts to reach it) and stays inactive on failure.
    void Activate();
    // Closes every open line of the service and shuts TAPI down; does nothing
    // when inactive. Calls still held get their idle state event.
    void Deactivate();
    bool Active() const;
    // Activate() or Deactivate().
    void SetActive(bool active);

    // The PBX was lost and has not answered since.
    bool Lost() const { return m_lost; }
    // Pause between attempts to reach a lost PBX, in milliseconds.
    int RetryInterval() const { return m_retryMs; }
    void SetRetryInterval(int milliseconds) { m_retryMs = milliseconds; }

    // Number of line devices TAPI reported (grows with OnLineCreate); 0 while
    // inactive.
    quint32 NumDevices() const { return m_numDevices; }

    // Bound on each synchronous request, in milliseconds. Default 5000, or the
    // environment variable QUORVI_PBX_TIMEOUT_MS.
    int RequestTimeout() const { return m_timeoutMs; }
    void SetRequestTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

signals:
    // A line device was added; NewDeviceID is its device ID.
    void OnLineCreate(QObject *Sender, quint32 NewDeviceID);
    // A line device was removed.
    void OnLineRemove(QObject *Sender, quint32 DeviceID);

private:
    friend class platform::telephony::PbxConnection;
    friend class TTAPILineDevice;
    friend class TTAPILine;
    friend class TTAPIAddress;
    friend class TTAPICall;

    // The live connection; raises ELineError "LINEERR_UNINITIALIZED" when inactive.
    platform::telephony::PbxConnection &Connection() const;
    void ConnectionLost();
    QJsonObject InitializeArgs() const;
    void StartRetrying();
    void StopRetrying();
    void Retry();
    void ProbeAnswered(platform::telephony::PbxConnection *conn, quint32 numDevices);
    void ProbeFailed(platform::telephony::PbxConnection *conn);

    QString m_appName;
    quint32 m_apiLo = 0x00010003;
    quint32 m_apiHi = 0x00020001;
    quint32 m_extLo = 0;
    quint32 m_extHi = 0;
    TInitOptions m_initOptions = ieoUseHiddenWindow;
    quint32 m_numDevices = 0;
    int m_timeoutMs;
    int m_retryMs = 500;
    bool m_lost = false;
    bool m_wanted = false; // the program asked for TAPI and has not shut it down
    QTimer *m_retry;
    QPointer<platform::telephony::PbxConnection> m_conn;
    QPointer<platform::telephony::PbxConnection> m_probe;
};

// One line device of a service, chosen by ID.
class TTAPILineDevice : public QObject {
    Q_OBJECT
public:
    explicit TTAPILineDevice(QObject *parent = nullptr);

    TTAPILineService *Service() const { return m_service; }
    void SetService(TTAPILineService *service) { m_service = service; }
    // Device class, "tapi/line".
    QString DeviceClass() const { return m_deviceClass; }
    void SetDeviceClass(const QString &deviceClass) { m_deviceClass = deviceClass; }

    quint32 ID() const { return m_id; }
    // While the service is active, an ID beyond its devices raises ELineError
    // "LINEERR_BADDEVICEID" and the ID keeps its value (an ID of -1 included).
    void SetID(quint32 id);

    // The capabilities of the device with the current ID, read afresh from the
    // PBX at each call (API version negotiated between the service's
    // APILoVerApp and APIHiVerApp). Raises ELineError.
    TLineDeviceCaps Caps() const;

private:
    QPointer<TTAPILineService> m_service;
    QString m_deviceClass = QStringLiteral("tapi/line");
    quint32 m_id = 0;
};

// A line opened on a device.
class TTAPILine : public QObject {
    Q_OBJECT
public:
    explicit TTAPILine(QObject *parent = nullptr);
    ~TTAPILine() override;

    TTAPILineDevice *Device() const { return m_device; }
    void SetDevice(TTAPILineDevice *device) { m_device = device; }
    // [cpOwner] (the default) receives offered calls; [cpMonitor] only watches.
    TCallPrivileges CallPrivilege() const { return m_privilege; }
    void SetCallPrivilege(TCallPrivileges privilege) { m_privilege = privilege; }
    // Media modes for which the line is opened; [mmInteractiveVoice] by default.
    TMediaModes MediaModes() const { return m_mediaModes; }
    void SetMediaModes(TMediaModes modes) { m_mediaModes = modes; }

    // Opens the line on the device's current ID: BeforeOpen, the open request,
    // AfterOpen. Does nothing when open. On failure raises ELineError, the line
    // stays closed and AfterOpen is not emitted.
    void Open();
    // Closes the line; does nothing when closed. Calls held on the line get
    // their idle state event.
    void Close();
    bool IsOpen() const { return m_handle >= 0; }
    // Open() or Close().
    void SetActive(bool active);
    bool Active() const { return IsOpen(); }

    // The device status, read afresh from the PBX. Raises ELineError
    // ("LINEERR_INVALLINEHANDLE" when the line is not open).
    TDeviceStatus DeviceStatus() const;

    // The PBX's handle of the open line, -1 when closed.
    int Handle() const { return m_handle; }

signals:
    void BeforeOpen(QObject *Sender);
    void AfterOpen(QObject *Sender);
    // An asynchronous request of the line completed (Error 0: success). Replies
    // to requests of a call component go to that component; the line gets those
    // whose call component no longer exists.
    void OnReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);

private:
    friend class platform::telephony::PbxConnection;
    friend class TTAPILineService;
    friend class TTAPIAddress;

    void MarkClosed();
    platform::telephony::PbxConnection &ConnectionOrRaise() const;

    QPointer<TTAPILineDevice> m_device;
    TCallPrivileges m_privilege = cpOwner;
    TMediaModes m_mediaModes = mmInteractiveVoice;
    int m_handle = -1;
    QPointer<platform::telephony::PbxConnection> m_conn; // the connection the line is open on
    QList<QPointer<TTAPIAddress>> m_addresses;
};

// An address of a line: places outgoing calls and hands offered calls to its
// call components.
class TTAPIAddress : public QObject {
    Q_OBJECT
public:
    explicit TTAPIAddress(QObject *parent = nullptr);
    ~TTAPIAddress() override;

    TTAPILine *Line() const { return m_line; }
    void SetLine(TTAPILine *line);
    // The number for the next make-call request; a plain value.
    QString Address() const { return m_address; }
    void SetAddress(const QString &address) { m_address = address; }
    TTranslateOptions TranslateOptions() const { return m_translateOptions; }
    void SetTranslateOptions(TTranslateOptions options) { m_translateOptions = options; }
    // Country code for make-call; 0: the current location's.
    quint32 CountryCode() const { return m_countryCode; }
    void SetCountryCode(quint32 code) { m_countryCode = code; }

    // Receives calls offered to the line when it is open with owner privilege.
    TTAPICall *InboundCall() const { return m_inbound; }
    void SetInboundCall(TTAPICall *call) { m_inbound = call; }
    // Receives the calls this address places.
    TTAPICall *OutboundCall() const { return m_outbound; }
    void SetOutboundCall(TTAPICall *call) { m_outbound = call; }
    // Receives calls the application only monitors; without it they are ignored.
    TTAPICall *MonitorCall() const { return m_monitor; }
    void SetMonitorCall(TTAPICall *call) { m_monitor = call; }

    // The dialable form of Address (the PBX's address translation). Raises ELineError.
    QString TranslateAddress() const;

    // Translates Address, then asks the PBX to place the call on the open line
    // with that dialable string and CountryCode. Returns once the PBX has
    // accepted the request; the new call belongs to OutboundCall (a call that
    // component still held is no longer followed by it). The outcome arrives
    // later as OutboundCall's OnReply (afMakeCall) and state events. Raises
    // ELineError (e.g. "LINEERR_INVALADDRESS", "LINEERR_INVALLINEHANDLE" when
    // the line is not open).
    void MakeCall();

private:
    QPointer<TTAPILine> m_line;
    QString m_address;
    TTranslateOptions m_translateOptions;
    quint32 m_countryCode = 0;
    QPointer<TTAPICall> m_inbound;
    QPointer<TTAPICall> m_outbound;
    QPointer<TTAPICall> m_monitor;
};

// A call component: holds at most one call, identified by its handle
// (-1 without a call).
class TTAPICall : public QObject {
    Q_OBJECT
public:
    explicit TTAPICall(QObject *parent = nullptr);
    ~TTAPICall() override;

    // The PBX's handle of the call held, -1 without one.
    int Handle() const { return m_handle; }
    // This application's privilege on the call held (the Rights of its events).
    TCallPrivileges Privilege() const { return m_rights; }

    // Completion mode for the next CompleteCall(); lccmCampon by default.
    TLineCallComplMode CompletionMode() const { return m_completionMode; }
    void SetCompletionMode(TLineCallComplMode mode) { m_completionMode = mode; }
    // Message ID for a completion of mode lccmMessage.
    quint32 MessageID() const { return m_messageId; }
    void SetMessageID(quint32 id) { m_messageId = id; }

    // Drops the call (lineDrop): nothing without a call. Asynchronous: the
    // reply (afDrop) and the state events follow; the call stays held until
    // Deallocate(). Raises ELineError.
    void Drop();
    // Releases the call handle (lineDeallocateCall): nothing without a call;
    // afterwards Handle() is -1. Raises ELineError and keeps the call on
    // failure. A call whose line was closed or whose connection was lost is
    // released without asking the PBX. An idle state that the PBX reported
    // before the release still reaches the component, once, unless it holds
    // another call by then.
    void Deallocate();
    // Hands the call held to another component, which follows it from now on
    // (its state events and the replies still due); this component then holds
    // no call. Nothing without a call.
    void HandOver(TTAPICall *to);
    // Accepts an offered call (lineAccept); asynchronous (afAccept). Raises ELineError.
    void Accept();
    // Answers an offered or accepted call (lineAnswer); asynchronous (afAnswer).
    void Answer();
    // Requests completion of a busy or unanswered call with CompletionMode
    // (lineCompleteCall); asynchronous (afCompleteCall). Raises ELineError.
    void CompleteCall();
    // Sets the call's media mode (lineSetMediaMode). Raises ELineError.
    void SetMediaMode(TMediaModes modes);

    // The call's status, read afresh from the PBX. Raises ELineError
    // ("LINEERR_INVALCALLHANDLE" without a call).
    TCallStatus CallStatus() const;
    // The call information, read afresh from the PBX. Raises ELineError.
    TCallInfo CallInfo() const;
    // The caller ID of the call information (empty when withheld).
    QString CallerID() const;

signals:
    void OnReply(QObject *Sender, TAsyncFunc AsyncFunc, quint32 Error);

    void OnStateIdle(TTAPICall *Sender, quint32 Rights);
    void OnStateOffering(TTAPICall *Sender, TLineOfferingMode OfferingMode, quint32 Rights);
    void OnStateAccepted(TTAPICall *Sender, quint32 Rights);
    void OnStateDialTone(TTAPICall *Sender, TLineDialToneMode DialToneMode, quint32 Rights);
    void OnStateDialing(TTAPICall *Sender, quint32 Rights);
    void OnStateRingBack(TTAPICall *Sender, quint32 Rights);
    void OnStateBusy(TTAPICall *Sender, TLineBusyMode BusyMode, quint32 Rights);
    void OnStateSpecialInfo(TTAPICall *Sender, TLineSpecialInfo SpecialInfo, quint32 Rights);
    void OnStateConnected(TTAPICall *Sender, TLineConnectedMode ConnectedMode, quint32 Rights);
    void OnStateProceeding(TTAPICall *Sender, quint32 Rights);
    void OnStateOnHold(TTAPICall *Sender, quint32 Rights);
    void OnStateConferenced(TTAPICall *Sender, quint32 Rights);
    void OnStateOnHoldPendConf(TTAPICall *Sender, quint32 Rights);
    void OnStateOnHoldPendTransfer(TTAPICall *Sender, quint32 Rights);
    void OnStateDisconnected(TTAPICall *Sender, TLineDisconnectMode DisconnectedMode, quint32 Rights);
    void OnStateUnknown(TTAPICall *Sender, quint32 Rights);

private:
    friend class platform::telephony::PbxConnection;
    friend class TTAPIAddress;

    // Binds a call of a connection; unbinds the call held before.
    void Bind(platform::telephony::PbxConnection *conn, int handle, TCallPrivileges rights);
    void Unbind();
    platform::telephony::PbxConnection &ConnectionOrRaise() const;
    void AsyncRequest(const char *op, TAsyncFunc func);
    void EmitState(TLineCallState state, int mode, quint32 rights);

    int m_handle = -1;
    TCallPrivileges m_rights;
    bool m_ended = false; // line closed or connection lost: the PBX no longer knows the call
    int m_lastState = -1; // the state last reported, so an ended call goes idle once
    QPointer<platform::telephony::PbxConnection> m_conn;
    TLineCallComplMode m_completionMode = lccmCampon;
    quint32 m_messageId = 0;
};
