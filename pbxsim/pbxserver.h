#pragma once

// The simulated PBX: serves the telephony components and the control
// command over one local socket (protocol in platform/telephony/pbxprotocol.h).
// Several programs can be connected at once, each with its own lines.
// Usable in-process (tests) or wrapped by the pbxsim program.

#include "pbxsim/pbxconfig.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QVector>

#include <deque>

#include <functional>

class QLocalSocket;
class QTimer;

namespace pbxsim {

class LocalListener;

class PbxServer : public QObject {
    Q_OBJECT
public:
    explicit PbxServer(PbxConfig config, QObject *parent = nullptr);
    ~PbxServer() override;

    // Listens on path (removing a stale socket file). False with a message when
    // another PBX answers there or the socket cannot be made.
    bool Listen(const QString &path, QString *error);
    void Close();

    // The requests received from the components, oldest first: the newest
    // JournalMaxEntries of them, and of those no more than JournalMaxBytes
    // (counted as compact JSON).
    QJsonArray Journal() const;
    static constexpr qsizetype JournalMaxEntries = 10000;
    static constexpr qsizetype JournalMaxBytes = 16 << 20;
    // A client whose unread output passes this is disconnected.
    static constexpr qsizetype MaxUnreadOutputBytes = 64 << 20;

signals:
    // The control command "stop" was received.
    void StopRequested();

private:
    struct Client;
    struct Device;
    struct Line;
    struct Call;
    struct Holder {
        int lineHandle = -1;
        quint32 privilege = 0;
    };

    void OnNewConnection(QLocalSocket *socket);
    void OnReadyRead(Client *client);
    void OnDisconnected(Client *client);
    void HandleMessage(Client *client, const QByteArray &text);
    void Send(Client *client, const QJsonObject &message);
    void Write(Client *client, const QByteArray &bytes);
    void RefuseOverlongLine(Client *client);
    void AddToJournal(QJsonObject entry);
    void Answer(Client *client, const QJsonValue &id, QJsonObject result);
    void Refuse(Client *client, const QJsonValue &id, const QString &error, const QString &message = QString());

    // Requests of the components; return the result fields or raise a RequestError.
    QJsonObject HandleRequest(Client *client, const QString &op, const QJsonObject &args);
    QJsonObject Initialize(Client *client, const QJsonObject &args);
    QJsonObject Caps(Client *client, const QJsonObject &args);
    QJsonObject Open(Client *client, const QJsonObject &args);
    QJsonObject DevStatus(Client *client, const QJsonObject &args);
    QJsonObject Translate(const QJsonObject &args);
    QJsonObject MakeCall(Client *client, const QJsonObject &args, qint64 requestId);
    QJsonObject CallRequest(Client *client, const QString &op, const QJsonObject &args, qint64 requestId);

    // Control commands.
    QJsonObject HandleControl(const QString &command, const QJsonObject &args);
    QJsonObject Offer(const QJsonObject &args);
    QJsonObject DriveState(const QJsonObject &args);
    QJsonObject AddLine(const QJsonObject &args);
    QJsonObject RemoveLine(const QJsonObject &args);
    QJsonObject ArmFailure(const QString &command, const QJsonObject &args);
    QJsonObject CallsList() const;
    QJsonObject Burst(const QJsonObject &args);

    Device &DeviceOf(Client *client, const QJsonValue &id);
    Device *DeviceByIndex(int index);
    Line &LineOf(Client *client, const QJsonValue &handle);
    Call &CallOf(Client *client, const QJsonValue &handle);
    int ClientDeviceId(const Client *client, int deviceKey) const;
    void CloseLine(Line line, bool dropOwnedCalls);
    void ReleaseHold(Call &call, int clientId, bool dropIfSoleOwner);
    void SetState(Call &call, TLineCallState state, int mode);
    void SendReply(Client *client, qint64 requestId, TAsyncFunc func, quint32 error);
    void RemoveCall(int callId);
    void RunScript(int callId);
    void AdvanceScript(int callId);
    void StopScript(Call &call);
    void NotifyNewCall(Call &call, int ownerLineHandle, int skipClient);
    QJsonValue JournalDevice(const Client *client, const QJsonObject &args) const;
    quint32 Features(const Call &call, quint32 privilege) const;

    PbxConfig m_config;
    LocalListener *m_server = nullptr;
    QHash<int, Client *> m_clients;
    QVector<Device> m_devices; // every device ever known, removed ones marked
    QMap<int, Line> m_lines;   // by handle
    QMap<int, Call> m_calls;   // by id
    QHash<QString, QList<QString>> m_failNext;
    QHash<QString, QList<quint32>> m_failReplyNext;
    struct JournalEntry {
        QJsonObject entry;
        qsizetype bytes = 0;
    };
    std::deque<JournalEntry> m_journal;
    qsizetype m_journalBytes = 0;
    qint64 m_journalSeq = 0;
    QVector<std::function<void()>> m_afterAnswer; // events that must follow the answer
    int m_nextClient = 1;
    int m_nextLine = 1;
    int m_nextCall = 1;
    qint64 m_nextRequest = 1;
    int m_openOrder = 0;
};

} // namespace pbxsim
