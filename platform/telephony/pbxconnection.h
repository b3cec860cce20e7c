#pragma once

// One service's connection to the PBX: synchronous requests and the queue
// through which the PBX's events reach the components. Internal to the
// telephony layer.

#include "platform/telephony/tapitypes.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <deque>

class QLocalSocket;
class QTimer;
class TTAPILineService;
class TTAPILine;
class TTAPICall;

namespace platform::telephony {

class PbxConnection : public QObject {
    Q_OBJECT
public:
    PbxConnection(TTAPILineService *service, int timeoutMs);
    ~PbxConnection() override;

    // Connects to the PBX's socket; raises ELineError "LINEERR_NODRIVER", also
    // for a socket that is not this user's PBX (see pbxsocket.h; why goes to stderr).
    void Connect(const QString &path);
    bool IsAlive() const { return m_alive; }

    // Sends a request and waits (bounded, without running the event loop) for
    // its answer. Raises ELineError for a refusal, a timeout or a lost
    // connection; a timeout counts as the connection lost.
    QJsonObject Request(const QString &op, QJsonObject args);

    // Tries to reach the PBX without blocking: connects and sends the
    // initialize request; the service hears of the answer (ProbeAnswered) or of
    // the failure (ProbeFailed, also when no answer comes within the timeout).
    void Probe(const QString &path, const QJsonObject &initializeArgs);
    // The PBX's devices reach the program as added devices.
    void AnnounceDevices(quint32 count);

    // Ends the connection on purpose (after the shutdown request). Events
    // already queued are still delivered; the object goes away afterwards.
    void Retire();

    void RegisterLine(int lineHandle, TTAPILine *line);
    // The line was closed: its calls end with an idle state event.
    void UnregisterLine(int lineHandle);
    void BindCall(int callHandle, int lineHandle, TTAPICall *call);
    void UnbindCall(int callHandle);
    // Another component follows the call from now on, also its replies still due.
    void MoveCall(int callHandle, TTAPICall *from, TTAPICall *to);
    // The component released the call: an idle of it already queued still
    // reaches the component, once.
    void CallReleased(int callHandle, TTAPICall *call);
    int LineOfCall(int callHandle) const;
    // Where the reply of an asynchronous request goes.
    void ExpectReply(qint64 requestId, QObject *sender, TAsyncFunc func, int callHandle, int lineHandle);

private:
    void OnReadyRead();
    void OnDisconnected();
    void ReadAvailable();
    void HandleLine(const QByteArray &line);
    void HandleLost();
    void FinishProbe(const QJsonObject &answer);
    void FailProbe();
    void EndCalls(int lineHandle); // -1: every call
    void Enqueue(QJsonObject event);
    void PostDispatch();
    void DispatchOne();
    void Deliver(const QJsonObject &event);
    void DeliverNewCall(const QJsonObject &event);
    void DeliverReply(const QJsonObject &event);
    void DeliverEndCalls(int lineHandle);
    void DeliverIdleOfReleased(int callHandle, quint32 rights);
    void MaybeDispose();

    struct CallBinding {
        QPointer<TTAPICall> call;
        int lineHandle = -1;
    };
    struct PendingReply {
        QPointer<QObject> sender;
        TAsyncFunc func = afMakeCall;
        int callHandle = -1;
        int lineHandle = -1;
    };

    QPointer<TTAPILineService> m_service;
    QLocalSocket *m_socket;
    int m_timeoutMs;
    bool m_alive = false;
    bool m_retired = false;
    bool m_probing = false;
    qint64 m_probeId = -1;
    QTimer *m_probeTimer = nullptr;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    qint64 m_waitingId = -1;
    bool m_haveResponse = false;
    QJsonObject m_response;
    std::deque<QJsonObject> m_events;
    bool m_dispatchPosted = false;
    QHash<int, QPointer<TTAPILine>> m_lines;
    QHash<int, CallBinding> m_calls;
    QHash<int, QPointer<TTAPICall>> m_released; // released calls whose idle is queued
    QHash<qint64, PendingReply> m_replies;
};

} // namespace platform::telephony
