// The TAPI components against a real pbxsim process.

#include "platform/telephony/tapi.h"
#include "tests/pbxsim/pbxfixture.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Outgoing calls run through their states at once; line 1 offers accept,
// line 2 runs into busy, line 3 is a fax line.
const QByteArray kConfig = R"({
  "outgoing": [
    {"reply": 0},
    {"state": "dialtone", "mode": "normal"},
    {"state": "dialing"},
    {"state": "proceeding"},
    {"state": "ringback"},
    {"state": "connected"}
  ],
  "lines": [
    {"name": "Nebenstelle 21"},
    {"name": "Nebenstelle 22", "accept": true},
    {"name": "Besetzt 23", "completecall": true,
     "outgoing": [{"state": "dialtone"}, {"state": "busy", "mode": "station"}]},
    {"name": "Fax 30", "voice": false, "makecall": false}
  ]
})";

// Everything one program's components report, in delivery order.
class Recorder {
public:
    // Records device arrivals and removals as "create N" and "remove N". AwaitEarlierEvents and
    // the tests that lose or regain the PBX look for exactly these strings.
    void Watch(TTAPILineService *service)
    {
        // Only the device ID goes into the text; the sender argument is ignored, so events from
        // two services would look alike.
        QObject::connect(service, &TTAPILineService::OnLineCreate, [this](QObject *, quint32 id) { Add(QStringLiteral("create %1").arg(id)); });
        QObject::connect(service, &TTAPILineService::OnLineRemove, [this](QObject *, quint32 id) { Add(QStringLiteral("remove %1").arg(id)); });
    }
    // Follows the opening events and the line's asynchronous replies. Unlike call replies, a line
    // reply always passes its error code through LineErrorName, zero included.
    void Watch(TTAPILine *line)
    {
        QObject::connect(line, &TTAPILine::BeforeOpen, [this](QObject *) { Add(QStringLiteral("beforeopen")); });
        QObject::connect(line, &TTAPILine::AfterOpen, [this](QObject *) { Add(QStringLiteral("afteropen")); });
        QObject::connect(line, &TTAPILine::OnReply, [this](QObject *, TAsyncFunc f, quint32 e) {
            Add(QStringLiteral("line reply %1 %2").arg(pbxproto::AsyncFuncName(f), LineErrorName(e)));
        });
    }
    // Every call event is prefixed with the given name ("out", "in", "mon", "kept"). One recorder
    // can then follow several call components, and tests compare exact strings in arrival order.
    void Watch(TTAPICall *call, const QString &name)
    {
        // Rights without cpOwner get " (monitor)" appended. A monitor call offered on the line
        // becomes "mon offering (monitor)", while the owner's inbound call gives plain "in
        // offering".
        auto add = [this, name](const QString &what, quint32 rights) {
            Add(QStringLiteral("%1 %2%3").arg(name, what, rights & cpOwner ? QString() : QStringLiteral(" (monitor)")));
        };
        // A zero error is written "ok", so a successful make-call reads "out reply makecall ok";
        // any other code is given its symbolic name.
        QObject::connect(call, &TTAPICall::OnReply, [this, name](QObject *, TAsyncFunc f, quint32 e) {
            Add(QStringLiteral("%1 reply %2 %3").arg(name, pbxproto::AsyncFuncName(f), e ? LineErrorName(e) : QStringLiteral("ok")));
        });
        QObject::connect(call, &TTAPICall::OnStateIdle, [add](TTAPICall *, quint32 r) { add(QStringLiteral("idle"), r); });
        QObject::connect(call, &TTAPICall::OnStateOffering, [add](TTAPICall *, TLineOfferingMode, quint32 r) { add(QStringLiteral("offering"), r); });
        QObject::connect(call, &TTAPICall::OnStateAccepted, [add](TTAPICall *, quint32 r) { add(QStringLiteral("accepted"), r); });
        // The dial-tone mode goes in as its integer. With kConfig's outgoing script the tests
        // expect "out dialtone 0", and the numbers busyCallOffersCompleteCall drives by hand
        // appear as they are delivered.
        QObject::connect(call, &TTAPICall::OnStateDialTone, [add](TTAPICall *, TLineDialToneMode m, quint32 r) { add(QStringLiteral("dialtone %1").arg(int(m)), r); });
        QObject::connect(call, &TTAPICall::OnStateDialing, [add](TTAPICall *, quint32 r) { add(QStringLiteral("dialing"), r); });
        QObject::connect(call, &TTAPICall::OnStateProceeding, [add](TTAPICall *, quint32 r) { add(QStringLiteral("proceeding"), r); });
        QObject::connect(call, &TTAPICall::OnStateRingBack, [add](TTAPICall *, quint32 r) { add(QStringLiteral("ringback"), r); });
        QObject::connect(call, &TTAPICall::OnStateBusy, [add](TTAPICall *, TLineBusyMode, quint32 r) { add(QStringLiteral("busy"), r); });
        QObject::connect(call, &TTAPICall::OnStateConnected, [add](TTAPICall *, TLineConnectedMode, quint32 r) { add(QStringLiteral("connected"), r); });
        // Only the disconnect mode is kept as a number ("disconnected 0" when the PBX names no
        // mode). The offering, busy and connected modes are dropped from the text.
        QObject::connect(call, &TTAPICall::OnStateDisconnected, [add](TTAPICall *, TLineDisconnectMode m, quint32 r) { add(QStringLiteral("disconnected %1").arg(int(m)), r); });
        QObject::connect(call, &TTAPICall::OnStateUnknown, [add](TTAPICall *, quint32 r) { add(QStringLiteral("unknown"), r); });
    }
    // While m_inRequest is non-empty, every event is also copied to m_insideRequest.
    // eventsNeverInsideRequests requires that list to stay empty while it makes synchronous
    // requests.
    void Add(const QString &what)
    {
        if (!m_inRequest.isEmpty())
            m_insideRequest << what;
        m_events << what;
    }
    // Returns everything recorded so far and empties the list. Tests call it to throw away setup
    // events before the stretch whose exact order they compare.
    QStringList Take() { return std::exchange(m_events, {}); }
    // Removes every copy of an exact string. AwaitEarlierEvents uses it to take its marker
    // device's "create" entry out again.
    void Remove(const QString &what) { m_events.removeAll(what); }
    const QStringList &Events() const { return m_events; }
    // Exact whole-string match, so "out idle" does not match "out idle (monitor)".
    bool Has(const QString &what) const { return m_events.contains(what); }

    // Marks a stretch in which no event may arrive.
    QString m_inRequest;
    // Filled by Add only. Nothing here clears it, so whatever arrived during a marked stretch
    // stays visible afterwards.
    QStringList m_insideRequest;

private:
    // Every event in delivery order, until Take or Remove takes entries out.
    QStringList m_events;
};

// One program's set of components, wired as the dialer wires them.
struct Program {
    // Chains the components service → device → line → address, with the two call components hung
    // on the address. Without a recorder nothing is watched, as in ownerOpenNeedsDeviceMediaModes
    // and burstArrivesInOrder.
    explicit Program(const QString &appName, Recorder *recorder = nullptr)
    {
        service.SetAppName(appName);
        device.SetService(&service);
        line.SetDevice(&device);
        address.SetLine(&line);
        address.SetOutboundCall(&outbound);
        address.SetInboundCall(&inbound);
        if (recorder) {
            recorder->Watch(&service);
            recorder->Watch(&line);
            recorder->Watch(&outbound, QStringLiteral("out"));
            recorder->Watch(&inbound, QStringLiteral("in"));
        }
    }
    // Activate, pick the device, set the privilege, then open. The privilege must be set before
    // Open because the line uses it when opening. Calling this after an earlier Activate is
    // harmless, since a second Activate does nothing.
    void OpenLine(quint32 id, TCallPrivileges privilege = cpOwner)
    {
        service.Activate();
        device.SetID(id);
        line.SetCallPrivilege(privilege);
        line.Open();
    }

    // Members are destroyed in reverse order. The call components therefore go first, then
    // address, line, device and service last, which is what severalPrograms relies on when it
    // resets a whole Program mid-call.
    TTAPILineService service;
    TTAPILineDevice device;
    TTAPILine line;
    TTAPIAddress address;
    TTAPICall outbound;
    TTAPICall inbound;
};

// Waits until every event the PBX sent these programs before now has reached
// their components: a line added now is announced to every program after
// them, in order on each connection. The announcement is taken out again.
bool AwaitEarlierEvents(const testsupport::PbxSim &pbx, const QList<Recorder *> &recorders)
{
    // Asks the simulator to add a line named "Marke". Its announcement is queued on each
    // connection behind everything sent earlier, so seeing it proves those earlier events were
    // delivered. A reply without "line" counts as failure.
    const QJsonObject added = pbx.Control({QStringLiteral("add-line"), QStringLiteral("Marke")});
    if (!added.contains(QStringLiteral("line")))
        return false;
    const QString created = QStringLiteral("create %1").arg(added.value(QStringLiteral("line")).toInt());
    // Recorders are waited on one after another, each with qWaitFor's default timeout. The first
    // one that times out makes the whole function return false.
    for (Recorder *recorder : recorders) {
        if (!QTest::qWaitFor([&] { return recorder->Has(created); }))
            return false;
        // The marker is removed so later exact-list comparisons don't see it. The added device
        // itself stays in the PBX until the next test's fresh simulator.
        recorder->Remove(created);
    }
    return true;
}

// The symbolic name an operation raises, or "no error".
QString ErrorOf(const std::function<void()> &operation)
{
    // Only ELineError is caught. Any other exception propagates out of the test. Callers compare
    // the returned Message() with symbolic names such as "LINEERR_INUSE".
    try {
        operation();
    } catch (const ELineError &e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

// The "op" field of each journal entry, in journal order. An entry without one gives an empty
// string.
QStringList Ops(const QJsonArray &journal)
{
    QStringList ops;
    for (const QJsonValue &entry : journal)
        ops << entry.toObject().value(QStringLiteral("op")).toString();
    return ops;
}

// The line an operation is tried on: line 1 offers accept, line 2 runs into busy.
quint32 LineFor(const QString &operation)
{
    // Indexes into kConfig's "lines": "accept" maps to 1 (the line with "accept": true),
    // "completecall" to 2 (the line whose outgoing script ends in busy), and every other name to
    // 0.
    return operation == QLatin1String("accept") ? 1 : operation == QLatin1String("completecall") ? 2 : 0;
}

// Opens the line for an operation on a call and brings a call to where the
// operation makes sense: offered for answer and accept, busy for complete-call,
// idle for deallocate, connected otherwise. The call component, or nullptr.
TTAPICall *PrepareCall(const QString &operation, Program &p, Recorder &rec, const testsupport::PbxSim &pbx)
{
    // Picks the line first, so accept gets an offered call that can be accepted and completecall
    // gets a busy one.
    const quint32 line = LineFor(operation);
    p.OpenLine(line);
    p.address.SetAddress(QStringLiteral("0511"));
    // Answer and accept need an inbound call: the PBX offers one with calling ID "1", and the
    // owner's inbound component receives it.
    if (operation == QLatin1String("answer") || operation == QLatin1String("accept")) {
        pbx.Offer(int(line), QStringLiteral("1"));
        // nullptr when the offering does not arrive in time. Callers QVERIFY the result.
        return QTest::qWaitFor([&] { return rec.Has("in offering"); }) ? &p.inbound : nullptr;
    }
    p.address.MakeCall();
    if (!QTest::qWaitFor([&] { return rec.Has(line == 2 ? "out busy" : "out connected"); }))
        return nullptr;
    // Deallocate is tried on a call that has been dropped and reached idle but has not been
    // released yet.
    if (operation == QLatin1String("deallocate")) {
        p.outbound.Drop();
        if (!QTest::qWaitFor([&] { return rec.Has("out idle"); }))
            return nullptr;
    }
    return &p.outbound;
}

} // namespace

// Every test function and data row gets its own simulator from init, so journals, calls and device
// numbering start fresh each time.
class TestTelephony : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activateCapsAndOpenClose();
    void failedOpenLeavesLineClosed();
    void ownerOpenNeedsDeviceMediaModes();
    void makeCallRepliesAndStatesInOrder();
    void makeCallRefusals_data();
    void makeCallRefusals();
    void busyCallOffersCompleteCall();
    void offeredCallReachesOwnerOnly();
    void acceptThenAnswer();
    void idleOfAReleasedCall_data();
    void idleOfAReleasedCall();
    void deviceAddAndRemove();
    void injectedFailures_data();
    void injectedFailures();
    void injectedReplyErrors_data();
    void injectedReplyErrors();
    void handedOverCallIsFollowedByItsNewComponent();
    void unreachablePbx();
    void pbxStartedLaterIsFoundByItself();
    void silentPbxTimesOut();
    void lostConnection();
    void stoppedPbxIsWaitedOnOnce();
    void eventsNeverInsideRequests();
    void burstArrivesInOrder();
    void closingLineEndsItsCalls();
    void severalPrograms();

private:
    // Owned here so cleanup can end the process. unreachablePbx and similar tests stop and restart
    // it through the same object.
    std::unique_ptr<testsupport::PbxSim> m_pbx;
};

void TestTelephony::init()
{
    // A failed start aborts the test with the simulator's own error text.
    m_pbx = std::make_unique<testsupport::PbxSim>(kConfig);
    QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
}

void TestTelephony::cleanup()
{
    // Destroys the simulator after each test. The Program objects are locals of the test functions
    // and are already gone by then.
    m_pbx.reset();
}

void TestTelephony::activateCapsAndOpenClose()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    QVERIFY(!p.service.Active());
    p.service.Activate();
    p.service.Activate(); // active already: nothing
    QVERIFY(p.service.Active());
    // One device per entry of kConfig's "lines".
    QCOMPARE(p.service.NumDevices(), 4u);

    const QStringList names{"Nebenstelle 21", "Nebenstelle 22", "Besetzt 23", "Fax 30"};
    // IDs 0 to 3 follow kConfig's order. Only the fax line, ID 3, lacks voice and make-call.
    for (quint32 id = 0; id < 4; ++id) {
        p.device.SetID(id);
        const TLineDeviceCaps caps = p.device.Caps(); // read for the new ID
        QCOMPARE(caps.Name, names[int(id)]);
        QCOMPARE(caps.MediaModes.testFlag(mmInteractiveVoice), id != 3);
        QCOMPARE(bool(caps.LineFeatures & lfMakeCall), id != 3);
    }
    // Both an ID one past the end and the wrapped -1 are refused. The device keeps the last ID it
    // accepted, 3.
    QCOMPARE(ErrorOf([&] { p.device.SetID(4); }), QStringLiteral("LINEERR_BADDEVICEID"));
    QCOMPARE(ErrorOf([&] { p.device.SetID(quint32(-1)); }), QStringLiteral("LINEERR_BADDEVICEID"));
    QCOMPARE(p.device.ID(), 3u);

    p.device.SetID(0);
    // The device was set back to 0 first; it still held 3, the fax line, which an owner cannot
    // open.
    p.line.Open();
    // Both belong to the opening and run inside it, in this order.
    QCOMPARE(rec.Take(), (QStringList{"beforeopen", "afteropen"}));
    QVERIFY(p.line.IsOpen());
    p.line.Open(); // open already: nothing
    QVERIFY(rec.Events().isEmpty());
    // Each DeviceStatus call is a request of its own; the journal below lists two "devstatus"
    // entries.
    QCOMPARE(p.line.DeviceStatus().NumActiveCalls, 0);
    QCOMPARE(p.line.DeviceStatus().NumOpens, 1);
    p.line.Close();
    p.line.Close(); // closed already: nothing
    QVERIFY(!p.line.IsOpen());
    // After Close there is no line handle left to ask with.
    QCOMPARE(ErrorOf([&] { p.line.DeviceStatus(); }), QStringLiteral("LINEERR_INVALLINEHANDLE"));
    // The second Deactivate sends nothing: the journal has one "shutdown".
    p.service.Deactivate();
    p.service.Deactivate();
    QVERIFY(!p.service.Active());
    QCOMPARE(p.service.NumDevices(), 0u);

    const QJsonArray journal = m_pbx->Journal();
    // The four caps reads come from the SetID loop. The refused SetID calls and the repeated
    // Activate, Open, Close and Deactivate calls add no entries.
    QCOMPARE(Ops(journal), (QStringList{"initialize", "caps", "caps", "caps", "caps", "open", "devstatus",
                                        "devstatus", "close", "shutdown"}));
    // Index 5: initialize at 0, four caps at 1 to 4, then the open.
    const QJsonObject open = journal[5].toObject();
    QCOMPARE(open.value("app").toString(), QStringLiteral("Quorvi-Wahl"));
    QCOMPARE(open.value("device").toInt(), 0);
    // The privilege is journalled as cpOwner's integer value, the default of Program's privilege.
    QCOMPARE(open.value("args").toObject().value("privilege").toInt(), int(cpOwner));
}

void TestTelephony::failedOpenLeavesLineClosed()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.service.Activate();
    // "fail" arms a single refusal of the next request of that kind, with the given code.
    QCOMPARE(m_pbx->Control({"fail", "open", "LINEERR_INUSE"}).value("ok").toBool(), true);
    QCOMPARE(ErrorOf([&] { p.line.Open(); }), QStringLiteral("LINEERR_INUSE"));
    // BeforeOpen fired before the request, but AfterOpen did not follow the refusal.
    QCOMPARE(rec.Take(), QStringList{"beforeopen"});
    QVERIFY(!p.line.IsOpen());
    // The failure was for one request only.
    p.line.Open();
    // The retry reports both events again, in the same order.
    QCOMPARE(rec.Take(), (QStringList{"beforeopen", "afteropen"}));
}

void TestTelephony::ownerOpenNeedsDeviceMediaModes()
{
    // The fax line refuses an owner asking for voice; a monitor gets in, which
    // is the dialer's fallback.
    Program p(QStringLiteral("Quorvi-Wahl"));
    // Only activated here; OpenLine would also open the line.
    p.service.Activate();
    p.device.SetID(3);
    QCOMPARE(ErrorOf([&] { p.line.Open(); }), QStringLiteral("LINEERR_INVALMEDIAMODE"));
    // Changed on the still-closed line, so the next Open asks as a monitor.
    p.line.SetCallPrivilege(cpMonitor);
    p.line.Open();
    QVERIFY(p.line.IsOpen());
    p.address.SetAddress(QStringLiteral("0511"));
    // Even with a dialable address and an open line, a monitor cannot place calls.
    QCOMPARE(ErrorOf([&] { p.address.MakeCall(); }), QStringLiteral("LINEERR_OPERATIONUNAVAIL"));
}

void TestTelephony::makeCallRepliesAndStatesInOrder()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(0);
    rec.Take();
    // -1 means the component holds no call.
    QCOMPARE(p.outbound.Handle(), -1);

    // The spaces, slash and hyphen are not dialed. The called ID below is "05111234#": digits and
    // '#' kept, the rest dropped.
    p.address.SetAddress(QStringLiteral("0511 / 12-34#"));
    p.address.MakeCall();
    // MakeCall returns with a handle already assigned, while the reply and the states come later.
    QVERIFY(p.outbound.Handle() != -1);
    QVERIFY(rec.Events().isEmpty()); // the outcome comes later, through the event loop
    QTRY_VERIFY(rec.Has("out connected"));
    // The reply comes first, then the states in the order of kConfig's "outgoing" script.
    QCOMPARE(rec.Take(), (QStringList{"out reply makecall ok", "out dialtone 0", "out dialing", "out proceeding",
                                      "out ringback", "out connected"}));
    // The device status counts the one call now held on the line.
    QCOMPARE(p.line.DeviceStatus().NumActiveCalls, 1);
    const TCallStatus status = p.outbound.CallStatus();
    QCOMPARE(status.State, csConnected);
    QVERIFY(status.Features.testFlag(lcfDrop));
    QCOMPARE(status.Privilege, TCallPrivileges(cpOwner));
    // The PBX reports the translated string, not the address as set.
    QCOMPARE(p.outbound.CallInfo().CalledID, QStringLiteral("05111234#"));

    p.outbound.Drop();
    QTRY_VERIFY(rec.Has("out idle"));
    QCOMPARE(rec.Take(), (QStringList{"out reply drop ok", "out idle"}));
    QVERIFY(p.outbound.Handle() != -1); // dropping does not release
    p.outbound.Deallocate();
    // Deallocate releases the handle without waiting for an event.
    QCOMPARE(p.outbound.Handle(), -1);
    p.outbound.Deallocate(); // no call: nothing
    p.outbound.Drop();       // no call: nothing
    // After the release the PBX holds no call.
    QCOMPARE(m_pbx->Calls().size(), 0);

    // The journal has the dialled string after translation.
    const QJsonArray journal = m_pbx->Journal();
    // Holds the last "makecall" entry. There is only one here.
    QJsonObject makeCall;
    for (const QJsonValue &entry : journal) {
        if (entry.toObject().value("op") == QLatin1String("makecall"))
            makeCall = entry.toObject();
    }
    QCOMPARE(makeCall.value("app").toString(), QStringLiteral("Quorvi-Wahl"));
    QCOMPARE(makeCall.value("device").toInt(), 0);
    QCOMPARE(makeCall.value("args").toObject().value("address").toString(), QStringLiteral("05111234#"));
    // mid(2) skips initialize and open. Translation happens in a request of its own, before
    // makecall. The two refused no-call operations on the line above add nothing.
    QCOMPARE(Ops(journal).mid(2), (QStringList{"translate", "makecall", "devstatus", "callstatus", "callinfo", "drop",
                                               "deallocate"}));
}

void TestTelephony::makeCallRefusals_data()
{
    // Each row gives an address, whether the line is opened first, and the error MakeCall must
    // raise.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty address") << "" << true << "LINEERR_INVALADDRESS";
    // Text with no digits leaves nothing to dial.
    QTest::newRow("nothing dialable") << "Anna, Berlin" << true << "LINEERR_INVALADDRESS";
    QTest::newRow("pause only") << ",," << true << "LINEERR_INVALADDRESS";
    // The address is fine, but a closed line has no handle to call from.
    QTest::newRow("line closed") << "0511" << false << "LINEERR_INVALLINEHANDLE";
}

void TestTelephony::makeCallRefusals()
{
    QFETCH(QString, address);
    QFETCH(bool, open);
    QFETCH(QString, error);
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    // Activated in every row; only the open step depends on the row.
    p.service.Activate();
    if (open)
        p.line.Open();
    p.address.SetAddress(address);
    QCOMPARE(ErrorOf([&] { p.address.MakeCall(); }), error);
    // A refused make-call leaves the component without a call.
    QCOMPARE(p.outbound.Handle(), -1);
    // Makes sure a late successful reply would already have arrived before checking that none did.
    QVERIFY(AwaitEarlierEvents(*m_pbx, {&rec}));
    QVERIFY(!rec.Has("out reply makecall ok"));
}

void TestTelephony::busyCallOffersCompleteCall()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(2);
    p.address.SetAddress(QStringLiteral("0815"));
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out busy"));
    // The busy call offers complete-call in its call features.
    QVERIFY(p.outbound.CallStatus().Features.testFlag(lcfCompleteCall));
    // The completion mode is set before CompleteCall, which sends it along; the journal shows it
    // as "campon".
    p.outbound.SetCompletionMode(lccmCampon);
    p.outbound.CompleteCall();
    QTRY_VERIFY(rec.Has("out reply completecall ok"));
    const QJsonArray journal = m_pbx->Journal();
    // The completecall request is the last one journalled, so its arguments are read from there.
    QCOMPARE(journal.last().toObject().value("args").toObject().value("mode").toString(), QStringLiteral("campon"));

    // The call states that the dialers handle, driven by hand, mode words included.
    const QString call = QString::number(p.outbound.Handle());
    // A dial-tone mode given as a word and one given as a raw number. The expected list below
    // shows them arriving as 5 and 17.
    QCOMPARE(m_pbx->Control({"state", call, "dialtone", "unavail"}).value("ok").toBool(), true);
    QCOMPARE(m_pbx->Control({"state", call, "dialtone", "17"}).value("ok").toBool(), true);
    // Each control command is acknowledged with "ok" on its own; the events travel separately over
    // the program's connection.
    QCOMPARE(m_pbx->Control({"state", call, "unknown"}).value("ok").toBool(), true);
    QCOMPARE(m_pbx->Control({"state", call, "disconnected", "busy"}).value("ok").toBool(), true);
    // Only the last state is waited for. The earlier ones are queued ahead of it on the same
    // connection.
    QTRY_VERIFY(rec.Has("out disconnected 5"));
    // The last four events, in the order the states were driven.
    QCOMPARE(rec.Events().mid(rec.Events().size() - 4),
             (QStringList{"out dialtone 5", "out dialtone 17", "out unknown", "out disconnected 5"}));
    // Not completable any more.
    QCOMPARE(ErrorOf([&] { p.outbound.CompleteCall(); }), QStringLiteral("LINEERR_INVALCALLSTATE"));
}

void TestTelephony::offeredCallReachesOwnerOnly()
{
    Recorder recA;
    Recorder recB;
    Program a(QStringLiteral("Quorvi-Wahl"), &recA);
    Program b(QStringLiteral("Orlisk"), &recB);
    // Opened first, yet as a monitor, so the PBX must not give it the call.
    a.OpenLine(0, cpMonitor); // opened first, still not the owner
    b.OpenLine(0, cpOwner);
    recA.Take();
    recB.Take();

    // The simulator answers with the new call's handle, which must be positive.
    const int call = m_pbx->Offer(0, QStringLiteral("05111234"));
    QVERIFY(call > 0);
    QTRY_VERIFY(recB.Has("in offering"));
    // Ensures anything sent to either program before now has arrived, so recA's emptiness means
    // something.
    QVERIFY(AwaitEarlierEvents(*m_pbx, {&recA, &recB}));
    // The monitor line has no monitor call component: nothing reaches InboundCall.
    QCOMPARE(a.inbound.Handle(), -1);
    QVERIFY(recA.Events().isEmpty());
    // The inbound component holds the PBX's own call handle.
    QCOMPARE(b.inbound.Handle(), call);
    QCOMPARE(b.inbound.Privilege(), TCallPrivileges(cpOwner));
    QCOMPARE(b.inbound.CallerID(), QStringLiteral("05111234"));
    QVERIFY(b.inbound.CallInfo().Inbound);
    QVERIFY(b.inbound.CallStatus().Features.testFlag(lcfAnswer));
    QVERIFY(!b.inbound.CallStatus().Features.testFlag(lcfAccept));
    QCOMPARE(b.line.DeviceStatus().NumActiveCalls, 1);

    b.inbound.Answer();
    QTRY_VERIFY(recB.Has("in connected"));
    // Answering is asynchronous too: its reply comes before the connected state.
    QCOMPARE(recB.Take(), (QStringList{"in offering", "in reply answer ok", "in connected"}));

    // With a monitor call component the monitor line follows calls without
    // owning them.
    TTAPICall monitorCall;
    // The monitor call component is attached after the line was opened. The next offer still
    // reaches it.
    recA.Watch(&monitorCall, QStringLiteral("mon"));
    a.address.SetMonitorCall(&monitorCall);
    // An empty calling ID: CallerID below comes back empty.
    const int second = m_pbx->Offer(0, QString());
    QTRY_VERIFY(recA.Has("mon offering (monitor)"));
    // The monitor call holds the same PBX handle, while the monitor line's inbound component stays
    // empty.
    QCOMPARE(monitorCall.Handle(), second);
    QCOMPARE(a.inbound.Handle(), -1);
    // A monitor's call has no call features and may not answer.
    QCOMPARE(ErrorOf([&] { monitorCall.Answer(); }), QStringLiteral("LINEERR_NOTOWNER"));
    QCOMPARE(monitorCall.CallStatus().Features, TLineCallFeatures());
    QCOMPARE(monitorCall.CallerID(), QString()); // withheld
}

void TestTelephony::acceptThenAnswer()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(1);
    rec.Take();
    const int call = m_pbx->Offer(1, QStringLiteral("0815"));
    QTRY_VERIFY(rec.Has("in offering"));
    QVERIFY(p.inbound.CallStatus().Features.testFlag(lcfAccept));
    p.inbound.Accept();
    QTRY_VERIFY(rec.Has("in accepted"));
    const TCallStatus status = p.inbound.CallStatus();
    // After accepting, only answer remains of the two.
    QVERIFY(!status.Features.testFlag(lcfAccept));
    QVERIFY(status.Features.testFlag(lcfAnswer));
    // A second Accept is refused because the call is no longer offering.
    QCOMPARE(ErrorOf([&] { p.inbound.Accept(); }), QStringLiteral("LINEERR_INVALCALLSTATE"));
    p.inbound.Answer();
    QTRY_VERIFY(rec.Has("in connected"));
    // Changing the media mode on a connected call succeeds.
    p.inbound.SetMediaMode(mmInteractiveVoice);

    // No mode word: the disconnect arrives with mode 0.
    m_pbx->Control({"state", QString::number(call), "disconnected"});
    QTRY_VERIFY(rec.Has("in disconnected 0"));
    p.inbound.Deallocate(); // released at disconnected, as the dialer does
    QCOMPARE(p.inbound.Handle(), -1);
    QCOMPARE(rec.Take(), (QStringList{"in offering", "in reply accept ok", "in accepted", "in reply answer ok",
                                      "in connected", "in disconnected 0"}));
    // The PBX forgets the call only after the released handle reaches it, hence the wait.
    QTRY_COMPARE(m_pbx->Calls().size(), 0);
}

void TestTelephony::idleOfAReleasedCall_data()
{
    // Whether the PBX follows the disconnect with idle, whether the handler starts a new call at
    // once, and the exact events expected afterwards.
    QTest::addColumn<bool>("pbxSendsIdle");
    QTest::addColumn<bool>("newCallAtRelease");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("idle on its way") << true << false << QStringList{"out disconnected 0", "out idle"};
    QTest::newRow("no idle from the PBX") << false << false << QStringList{"out disconnected 0"};
    // The first call's idle must not reach the component once it holds the new call. Only the new
    // call's reply and states follow.
    QTest::newRow("a new call meanwhile")
        << true << true
        << QStringList{"out disconnected 0", "out reply makecall ok", "out dialtone 0", "out dialing",
                       "out proceeding", "out ringback", "out connected"};
}

// A call released at disconnected, as the programs do, still hears the idle
// that the PBX had sent before the release, once, while it holds no new call.
void TestTelephony::idleOfAReleasedCall()
{
    QFETCH(bool, pbxSendsIdle);
    QFETCH(bool, newCallAtRelease);
    QFETCH(QStringList, heard);
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(0);
    p.address.SetAddress(QStringLiteral("1"));
    p.address.MakeCall();
    const int first = p.outbound.Handle();
    QTRY_VERIFY(rec.Has("out connected"));
    rec.Take();
    // Releases the call from inside the disconnected handler and, in one row, places a new call on
    // the same component at once.
    QObject::connect(&p.outbound, &TTAPICall::OnStateDisconnected, [&] {
        p.outbound.Deallocate();
        if (newCallAtRelease)
            p.address.MakeCall();
    });

    // Both states are queued on the connection in this order before either is delivered.
    m_pbx->Control({"state", QString::number(first), "disconnected"});
    if (pbxSendsIdle)
        m_pbx->Control({"state", QString::number(first), "idle"});
    QTRY_VERIFY(rec.Has("out disconnected 0"));
    // The new call must finish its script before the event list is compared.
    if (newCallAtRelease)
        QTRY_VERIFY(rec.Has("out connected"));
    // Ensures any idle that is coming has arrived before comparing the exact list.
    QVERIFY(AwaitEarlierEvents(*m_pbx, {&rec}));
    QCOMPARE(rec.Take(), heard);
    if (newCallAtRelease)
        QVERIFY(p.outbound.Handle() != -1 && p.outbound.Handle() != first);
    else
        QCOMPARE(p.outbound.Handle(), -1);
}

void TestTelephony::deviceAddAndRemove()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(1);
    rec.Take();
    // The two flags give the added line voice and make-call. It gets index 4, after the four
    // configured lines.
    QCOMPARE(m_pbx->Control({"add-line", "Nebenstelle 40", "--voice", "--makecall"}).value("line").toInt(), 4);
    QTRY_VERIFY(rec.Has("create 4"));
    QCOMPARE(p.service.NumDevices(), 5u);
    // A second device component on the same service reads the added device's caps.
    TTAPILineDevice added;
    added.SetService(&p.service);
    added.SetID(4);
    QCOMPARE(added.Caps().Name, QStringLiteral("Nebenstelle 40"));

    // Removing the device of the open line ends its call and closes the line.
    p.address.SetAddress(QStringLiteral("12"));
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out connected"));
    rec.Take();
    QCOMPARE(m_pbx->Control({"remove-line", "1"}).value("ok").toBool(), true);
    QTRY_VERIFY(rec.Has("remove 1"));
    // The call's idle comes before the device removal.
    QCOMPARE(rec.Take(), (QStringList{"out idle", "remove 1"}));
    // The line was closed by the removal, not by Close.
    QVERIFY(!p.line.IsOpen());
    p.outbound.Deallocate();
    QCOMPARE(p.outbound.Handle(), -1);
    // The device component still holds ID 1, which no longer exists.
    QCOMPARE(ErrorOf([&] { p.device.Caps(); }), QStringLiteral("LINEERR_NODEVICE"));
    QCOMPARE(m_pbx->Calls().size(), 0);

    // After re-initialisation the devices are numbered afresh.
    p.service.Deactivate();
    p.service.Activate();
    QCOMPARE(p.service.NumDevices(), 4u);
    p.device.SetID(1);
    QCOMPARE(p.device.Caps().Name, QStringLiteral("Besetzt 23"));
    // The simulator answers an unknown line with an "error" text instead of "ok".
    QCOMPARE(m_pbx->Control({"remove-line", "7"}).value("error").toString(), QStringLiteral("unknown line 7"));
}

void TestTelephony::injectedFailures_data()
{
    // Each row pairs a request kind with the code the PBX is told to refuse it with.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("error");
    QTest::newRow("initialize") << "initialize" << "LINEERR_RESOURCEUNAVAIL";
    QTest::newRow("open") << "open" << "LINEERR_INUSE";
    QTest::newRow("makecall") << "makecall" << "LINEERR_CALLUNAVAIL";
    QTest::newRow("drop") << "drop" << "LINEERR_INVALCALLSTATE";
    QTest::newRow("answer") << "answer" << "LINEERR_INVALCALLHANDLE";
    QTest::newRow("accept") << "accept" << "LINEERR_NOTOWNER";
    QTest::newRow("completecall") << "completecall" << "LINEERR_INVALCALLCOMPLMODE";
    QTest::newRow("setmediamode") << "setmediamode" << "LINEERR_INVALMEDIAMODE";
    QTest::newRow("deallocate") << "deallocate" << "LINEERR_INVALCALLSTATE";
    QTest::newRow("callstatus") << "callstatus" << "LINEERR_OPERATIONFAILED";
}

void TestTelephony::injectedFailures()
{
    QFETCH(QString, operation);
    QFETCH(QString, error);
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    // The first three rows only read its handle. PrepareCall picks the call for the others.
    TTAPICall *call = &p.outbound;
    std::function<void()> run;

    // Bring the components to where the operation makes sense.
    if (operation == QLatin1String("initialize")) {
        // Nothing precedes it: the refused request is the initialize itself.
        run = [&] { p.service.Activate(); };
    } else if (operation == QLatin1String("open")) {
        p.service.Activate();
        run = [&] { p.line.Open(); };
    } else if (operation == QLatin1String("makecall")) {
        // Line and address are ready, so only MakeCall is left to refuse.
        p.OpenLine(0);
        p.address.SetAddress(QStringLiteral("0511"));
        run = [&] { p.address.MakeCall(); };
    } else {
        // Brings a call into the state the operation needs, or returns nullptr if the state does
        // not come in time.
        call = PrepareCall(operation, p, rec, *m_pbx);
        QVERIFY(call);
    }
    if (!run) {
        // Built once for all rows and keyed by the row's operation name.
        static const QHash<QString, std::function<void(TTAPICall *)>> callOps{
            {"drop", [](TTAPICall *c) { c->Drop(); }},
            {"answer", [](TTAPICall *c) { c->Answer(); }},
            {"accept", [](TTAPICall *c) { c->Accept(); }},
            {"completecall", [](TTAPICall *c) { c->CompleteCall(); }},
            {"setmediamode", [](TTAPICall *c) { c->SetMediaMode(mmInteractiveVoice); }},
            {"deallocate", [](TTAPICall *c) { c->Deallocate(); }},
            {"callstatus", [](TTAPICall *c) { c->CallStatus(); }},
        };
        // Captures operation and call by reference; both stay alive until the function ends.
        run = [&] { callOps.value(operation)(call); };
    }

    // Taken before the refusal so it can be compared afterwards.
    const int handleBefore = call->Handle();
    // Armed after preparation, so none of the preparing requests is refused.
    QCOMPARE(m_pbx->Control({"fail", operation, error}).value("ok").toBool(), true);
    // The refusal comes back synchronously, from the request itself.
    QCOMPARE(ErrorOf(run), error);
    QCOMPARE(call->Handle(), handleBefore); // a refused request keeps the call as it was
    // A refused initialize leaves the service inactive.
    if (operation == QLatin1String("initialize"))
        QVERIFY(!p.service.Active());
    // A refused open leaves the line closed.
    if (operation == QLatin1String("open"))
        QVERIFY(!p.line.IsOpen());
    const QJsonArray journal = m_pbx->Journal();
    // The refused request is journalled last, with the code it was refused with as its result.
    QCOMPARE(journal.last().toObject().value("op").toString(), operation);
    QCOMPARE(journal.last().toObject().value("result").toString(), error);
    // The next request of the kind goes through.
    QCOMPARE(ErrorOf(run), QStringLiteral("no error"));
}

void TestTelephony::injectedReplyErrors_data()
{
    // The code is given as a symbolic name, in hex text or in decimal text. The error column is
    // the value the asynchronous reply must carry.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<quint32>("error");
    QTest::newRow("makecall") << "makecall" << "LINEERR_CALLUNAVAIL" << lineerr::CALLUNAVAIL;
    QTest::newRow("drop") << "drop" << "0x80000048" << lineerr::OPERATIONFAILED;
    QTest::newRow("answer") << "answer" << "LINEERR_RESOURCEUNAVAIL" << lineerr::RESOURCEUNAVAIL;
    QTest::newRow("accept") << "accept" << "LINEERR_INUSE" << lineerr::INUSE;
    // The decimal form, expected back as the listed value.
    QTest::newRow("completecall") << "completecall" << "2147483697" << 0x80000031u;
}

// Here the request itself is accepted, and the error comes only in its asynchronous reply.
void TestTelephony::injectedReplyErrors()
{
    QFETCH(QString, operation);
    QFETCH(QString, code);
    QFETCH(quint32, error);
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    TTAPICall *call = &p.outbound;
    if (operation == QLatin1String("makecall")) {
        p.OpenLine(0);
        p.address.SetAddress(QStringLiteral("0511"));
    } else {
        call = PrepareCall(operation, p, rec, *m_pbx);
        QVERIFY(call);
    }
    // Discards the preparation's events so the list below holds only what follows the failing
    // request.
    rec.Take();
    // "fail-reply" arms an error for the next reply of that kind.
    QCOMPARE(m_pbx->Control({"fail-reply", operation, code}).value("ok").toBool(), true);

    if (operation == QLatin1String("makecall"))
        p.address.MakeCall();
    else if (operation == QLatin1String("drop"))
        call->Drop();
    else if (operation == QLatin1String("answer"))
        call->Answer();
    else if (operation == QLatin1String("accept"))
        call->Accept();
    else
        call->CompleteCall();

    // Answer and accept work on the inbound component, so their events carry "in".
    const QString prefix = call == &p.inbound ? QStringLiteral("in") : QStringLiteral("out");
    // For the drop row this is "out reply drop " followed by
    // LineErrorName(lineerr::OPERATIONFAILED).
    const QString expected = QStringLiteral("%1 reply %2 %3").arg(prefix, operation, LineErrorName(error));
    QTRY_VERIFY(rec.Has(expected));
    QVERIFY(AwaitEarlierEvents(*m_pbx, {&rec}));
    // The request failed: no state follows it, and the failed make-call leaves no call.
    QCOMPARE(rec.Events(), QStringList{expected});
    if (operation == QLatin1String("makecall")) {
        QCOMPARE(p.outbound.Handle(), -1);
        QCOMPARE(m_pbx->Calls().size(), 0);
    } else {
        // A failed reply on an existing call leaves the component holding it.
        QVERIFY(call->Handle() != -1);
    }
}

void TestTelephony::handedOverCallIsFollowedByItsNewComponent()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    TTAPICall kept;
    rec.Watch(&kept, QStringLiteral("kept"));
    p.OpenLine(0);
    rec.Take();
    p.address.SetAddress(QStringLiteral("0511"));
    p.address.MakeCall();
    // Handed over before its reply and states are delivered: they all reach the new component.
    const int handle = p.outbound.Handle();
    // HandOver moves the handle to kept and leaves outbound empty.
    p.outbound.HandOver(&kept);
    QCOMPARE(p.outbound.Handle(), -1);
    QCOMPARE(kept.Handle(), handle);
    QTRY_VERIFY(rec.Has("kept connected"));
    // All events from the handed-over call are delivered to kept, in the usual order.
    QCOMPARE(rec.Take(), (QStringList{"kept reply makecall ok", "kept dialtone 0", "kept dialing", "kept proceeding",
                                      "kept ringback", "kept connected"}));
    // The kept component can query the call it took over.
    QCOMPARE(kept.CallStatus().State, csConnected);

    // The old component places a new call of its own; the kept one is dropped and released.
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out connected"));
    rec.Take();
    kept.Drop();
    QTRY_VERIFY(rec.Has("kept idle"));
    // Dropping the kept call is reported on kept.
    QCOMPARE(rec.Take(), (QStringList{"kept reply drop ok", "kept idle"}));
    kept.Deallocate();
    QCOMPARE(kept.Handle(), -1);
    // Outbound's own second call is untouched by what happened to kept.
    QCOMPARE(p.outbound.CallStatus().State, csConnected);
}

void TestTelephony::unreachablePbx()
{
    // Stopped before anything connects.
    m_pbx->Stop();
    Program p(QStringLiteral("Quorvi-Wahl"));
    // Activation fails at once when nothing answers at the socket.
    QCOMPARE(ErrorOf([&] { p.service.Activate(); }), QStringLiteral("LINEERR_NODRIVER"));
    QVERIFY(!p.service.Active());
    // Device and line depend on an active service. The address fails on the line handle, since the
    // line never opened.
    QCOMPARE(ErrorOf([&] { p.device.Caps(); }), QStringLiteral("LINEERR_UNINITIALIZED"));
    QCOMPARE(ErrorOf([&] { p.line.Open(); }), QStringLiteral("LINEERR_UNINITIALIZED"));
    QCOMPARE(ErrorOf([&] { p.address.MakeCall(); }), QStringLiteral("LINEERR_INVALLINEHANDLE"));
    QVERIFY(!p.line.IsOpen());

    // The PBX coming back is reached by the next activation.
    QVERIFY(m_pbx->Start());
    // Activation tries again on its own call and succeeds once the simulator runs.
    p.service.Activate();
    p.line.Open();
    QVERIFY(p.line.IsOpen());
}

void TestTelephony::pbxStartedLaterIsFoundByItself()
{
    m_pbx->Stop();
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    // The retry interval, in milliseconds, makes the service keep trying after a failed
    // activation.
    p.service.SetRetryInterval(50);
    // The first activation fails; retrying continues in the background.
    QCOMPARE(ErrorOf([&] { p.service.Activate(); }), QStringLiteral("LINEERR_NODRIVER"));

    // The PBX comes: its devices are added, the service is active without being asked.
    QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
    // Waits for the last device, which is announced after the others, in ID order.
    QTRY_VERIFY(rec.Has("create 3"));
    QCOMPARE(rec.Take().join(", "), QStringLiteral("create 0, create 1, create 2, create 3"));
    QVERIFY(p.service.Active());
    QCOMPARE(p.service.NumDevices(), 4u);
    p.line.Open();
    QVERIFY(p.line.IsOpen());
}

void TestTelephony::silentPbxTimesOut()
{
    // Something listens on the socket but never answers.
    m_pbx->Stop();
    // Listens on the simulator's socket path but never reads or replies.
    QLocalServer silent;
    QVERIFY(silent.listen(m_pbx->SocketPath()));
    Program p(QStringLiteral("Quorvi-Wahl"));
    // A 300 ms request timeout; the check below allows up to 3000 ms.
    p.service.SetRequestTimeout(300);
    QElapsedTimer clock;
    clock.start();
    // A timed-out request is reported as a failed operation.
    QCOMPARE(ErrorOf([&] { p.service.Activate(); }), QStringLiteral("LINEERR_OPERATIONFAILED"));
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!p.service.Active());
}

void TestTelephony::lostConnection()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    // Set so the service looks for the PBX again quickly once it is gone.
    p.service.SetRetryInterval(50);
    p.OpenLine(0);
    p.address.SetAddress(QStringLiteral("0511"));
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out connected"));
    rec.Take();

    // The call ends, then the PBX's devices are gone for the program.
    m_pbx->Kill();
    QTRY_VERIFY(rec.Has("remove 3"));
    // The call's idle comes first, then every device is removed in ID order.
    QCOMPARE(rec.Take().join(", "), QStringLiteral("out idle, remove 0, remove 1, remove 2, remove 3"));
    QVERIFY(!p.line.IsOpen());
    QVERIFY(!p.service.Active());
    QVERIFY(p.service.Lost());
    QCOMPARE(p.service.NumDevices(), 0u);
    // The component keeps its handle until it is released.
    QVERIFY(p.outbound.Handle() != -1);
    // The handle is still held, but the PBX that knew it is gone.
    QCOMPARE(ErrorOf([&] { p.outbound.CallStatus(); }), QStringLiteral("LINEERR_INVALCALLHANDLE"));
    p.outbound.Drop(); // the call is gone: nothing
    // Deallocate succeeds while the PBX is unreachable.
    p.outbound.Deallocate(); // released without asking anyone
    QCOMPARE(p.outbound.Handle(), -1);
    // Each component reports its own missing prerequisite: the address the line handle, the line
    // the service.
    QCOMPARE(ErrorOf([&] { p.address.MakeCall(); }), QStringLiteral("LINEERR_INVALLINEHANDLE"));
    QCOMPARE(ErrorOf([&] { p.line.Open(); }), QStringLiteral("LINEERR_UNINITIALIZED"));
    QCOMPARE(ErrorOf([&] { p.line.DeviceStatus(); }), QStringLiteral("LINEERR_INVALLINEHANDLE"));
    // A re-initialisation meanwhile fails at once.
    p.service.Deactivate();
    // Refused at once while the connection is marked lost.
    QCOMPARE(ErrorOf([&] { p.service.Activate(); }), QStringLiteral("LINEERR_NODRIVER"));
    // Discards anything recorded during the refusals.
    rec.Take();

    // Back again: its devices are added, the service is active without being asked.
    QVERIFY2(m_pbx->Start(), qPrintable(m_pbx->Error()));
    QTRY_VERIFY(rec.Has("create 3"));
    // The retry finds the restarted simulator and announces all four devices again.
    QCOMPARE(rec.Take().join(", "), QStringLiteral("create 0, create 1, create 2, create 3"));
    QVERIFY(p.service.Active());
    QVERIFY(!p.service.Lost());
    QCOMPARE(p.service.NumDevices(), 4u);
    p.line.Open();
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out connected"));
    // The list holds only the requests made after the restart: the refused Activate sent nothing.
    QCOMPARE(Ops(m_pbx->Journal()), (QStringList{"initialize", "open", "translate", "makecall"}));
}

void TestTelephony::stoppedPbxIsWaitedOnOnce()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    // A 400 ms timeout; the retry interval is short so recovery is quick once the process resumes.
    p.service.SetRequestTimeout(400);
    p.service.SetRetryInterval(50);
    p.OpenLine(0);
    rec.Take();
    // Pause stops the process: the socket stays connected, but nothing is answered.
    QVERIFY(m_pbx->Pause());

    QElapsedTimer clock;
    clock.start();
    // The first request waits the full timeout and then marks the service lost.
    QCOMPARE(ErrorOf([&] { p.device.Caps(); }), QStringLiteral("LINEERR_OPERATIONFAILED"));
    QVERIFY(clock.elapsed() >= 400);
    QVERIFY(p.service.Lost());
    // Losing the service also closed the line.
    QVERIFY(!p.line.IsOpen());
    // Nothing waits on it again: not a request, not a re-initialisation.
    clock.restart();
    // The loss left the service uninitialized, so the device can no longer be asked.
    QCOMPARE(ErrorOf([&] { p.device.Caps(); }), QStringLiteral("LINEERR_UNINITIALIZED"));
    QCOMPARE(ErrorOf([&] { p.address.MakeCall(); }), QStringLiteral("LINEERR_INVALLINEHANDLE"));
    p.line.Close();
    p.service.Deactivate();
    QCOMPARE(ErrorOf([&] { p.service.Activate(); }), QStringLiteral("LINEERR_NODRIVER"));
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(rec.Has("remove 3"));
    // The device removals arrive only through the event loop, after the synchronous calls above.
    QCOMPARE(rec.Take().join(", "), QStringLiteral("remove 0, remove 1, remove 2, remove 3"));

    QVERIFY(m_pbx->Resume());
    // The resumed process must first catch up, so the wait is longer than QTRY's default.
    QTRY_VERIFY_WITH_TIMEOUT(rec.Has("create 3"), 10000);
    QVERIFY(p.service.Active());
    p.line.Open();
    QVERIFY(p.line.IsOpen());
    // The device component kept ID 0 through the loss and reads it again.
    QCOMPARE(p.device.Caps().Name, QStringLiteral("Nebenstelle 21"));
}

void TestTelephony::eventsNeverInsideRequests()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    p.OpenLine(0);
    p.address.SetAddress(QStringLiteral("0511"));
    // Set before MakeCall: any event recorded until it is cleared also lands in m_insideRequest.
    rec.m_inRequest = QStringLiteral("make-call and waits");
    p.address.MakeCall();
    // Synchronous requests while the PBX sends the whole call: it arrives in
    // the socket, not in the program.
    QElapsedTimer clock;
    clock.start();
    // qSleep blocks without running the event loop, so only the synchronous requests touch the
    // socket for these 200 ms.
    while (clock.elapsed() < 200) {
        p.outbound.CallStatus();
        QTest::qSleep(10);
    }
    // The PBX already reports the call connected, although none of its events have been delivered
    // yet.
    QCOMPARE(p.outbound.CallStatus().State, csConnected);
    rec.m_inRequest.clear();
    QVERIFY2(rec.m_insideRequest.isEmpty(), qPrintable(rec.m_insideRequest.join(", ")));

    // A handler's own request does not let the next event in either.
    QStringList order;
    // A handler that itself makes two synchronous requests while handling dialing.
    QObject::connect(&p.outbound, &TTAPICall::OnStateDialing, [&](TTAPICall *c, quint32) {
        order << "dialing begins";
        c->CallStatus();
        p.line.DeviceStatus();
        order << "dialing ends";
    });
    QObject::connect(&p.outbound, &TTAPICall::OnStateProceeding, [&](TTAPICall *, quint32) { order << "proceeding"; });
    QObject::connect(&p.outbound, &TTAPICall::OnReply, [&](QObject *, TAsyncFunc, quint32) { order << "reply"; });
    // The events held back during the loop are delivered now, through the event loop.
    QTRY_VERIFY(rec.Has("out connected")); // delivered afterwards
    rec.Take();
    // Drop and release before the second make-call, so the line is free for it.
    p.outbound.Drop();
    QTRY_VERIFY(rec.Has("out idle"));
    p.outbound.Deallocate();
    order.clear();
    p.address.MakeCall();
    QTRY_VERIFY(order.contains("proceeding"));
    // The proceeding state arrives only after the dialing handler has returned, despite the
    // handler's own requests.
    QCOMPARE(order, (QStringList{"reply", "dialing begins", "dialing ends", "proceeding"}));
}

void TestTelephony::burstArrivesInOrder()
{
    Program p(QStringLiteral("Quorvi-Wahl"));
    p.OpenLine(0);
    p.address.SetAddress(QStringLiteral("0511"));
    p.address.MakeCall();
    // Counts connected states, so the wait ends once the call is up.
    QSignalSpy connected(&p.outbound, &TTAPICall::OnStateConnected);
    QTRY_COMPARE(connected.size(), 1);
    // Dial-tone modes in delivery order; the handler is connected only after the call is
    // connected.
    QList<int> modes;
    QObject::connect(&p.outbound, &TTAPICall::OnStateDialTone,
                     [&](TTAPICall *, TLineDialToneMode m, quint32) { modes << int(m); });
    // The simulator sends this many dial-tone states on the call, with modes 0 to 2999, and
    // answers with the count it sent.
    const int count = 3000;
    QCOMPARE(m_pbx->Control({"burst", QString::number(p.outbound.Handle()), QString::number(count)})
                 .value("count").toInt(), count);
    QTRY_COMPARE(modes.size(), count);
    // Every mode must be at its own index, so a lost, duplicated or reordered event fails here.
    for (int i = 0; i < count; ++i)
        QCOMPARE(modes[i], i);
}

void TestTelephony::closingLineEndsItsCalls()
{
    Recorder rec;
    Program p(QStringLiteral("Quorvi-Wahl"), &rec);
    Program other(QStringLiteral("Monitor"));
    TTAPICall watched;
    Recorder otherRec;
    otherRec.Watch(&watched, QStringLiteral("mon"));
    // The monitor call component is set before the line opens.
    other.address.SetMonitorCall(&watched);
    // Opened before p, as a monitor.
    other.OpenLine(0, cpMonitor);
    p.OpenLine(0);
    m_pbx->Offer(0, QStringLiteral("0170"));
    QTRY_VERIFY(rec.Has("in offering"));
    QTRY_VERIFY(otherRec.Has("mon offering (monitor)"));
    rec.Take();

    // Close is called with the offered call still held by the inbound component.
    p.line.Close();
    // The call held on the line ends for its holder, and for the PBX (its sole
    // owner left), so the monitor sees it go idle as well.
    QTRY_VERIFY(rec.Has("in idle"));
    QCOMPARE(rec.Take(), QStringList{"in idle"});
    QTRY_VERIFY(otherRec.Has("mon idle (monitor)"));
    // The component keeps its handle after idle, until released.
    p.inbound.Deallocate();
    QCOMPARE(p.inbound.Handle(), -1);
    watched.Deallocate();
    // The PBX removes the call once both holders have released it.
    QTRY_COMPARE(m_pbx->Calls().size(), 0);

    // Deactivating with an open line and a call does the same.
    p.line.Open();
    p.address.SetAddress(QStringLiteral("1"));
    p.address.MakeCall();
    QTRY_VERIFY(rec.Has("out connected"));
    rec.Take();
    // Deactivate also closes the line, without a Close of its own.
    p.service.Deactivate();
    QVERIFY(!p.line.IsOpen());
    // The call's idle still arrives through the event loop after deactivation.
    QTRY_VERIFY(rec.Has("out idle"));
    p.outbound.Deallocate();
    QCOMPARE(p.outbound.Handle(), -1);
}

void TestTelephony::severalPrograms()
{
    Recorder recA;
    Recorder recB;
    // Held in a unique_ptr so the whole program can be destroyed mid-call below.
    auto a = std::make_unique<Program>(QStringLiteral("Quorvi-Wahl"), &recA);
    Program b(QStringLiteral("Vero Vevo Re"), &recB);
    a->OpenLine(0);
    b.OpenLine(1);
    a->address.SetAddress(QStringLiteral("111"));
    b.address.SetAddress(QStringLiteral("222"));
    a->address.MakeCall();
    b.address.MakeCall();
    QTRY_VERIFY(recA.Has("out connected"));
    QTRY_VERIFY(recB.Has("out connected"));
    // Each program gets its own PBX call handle.
    QVERIFY(a->outbound.Handle() != b.outbound.Handle());
    QCOMPARE(a->outbound.CallInfo().CalledID, QStringLiteral("111"));
    QCOMPARE(b.outbound.CallInfo().CalledID, QStringLiteral("222"));
    // Each program hears only of its own line's calls.
    QCOMPARE(recA.Events().filter("connected").size(), 1);
    QCOMPARE(recB.Events().filter("connected").size(), 1);

    QStringList apps;
    // The journal records which application sent each request.
    for (const QJsonValue &entry : m_pbx->Journal()) {
        if (entry.toObject().value("op") == QLatin1String("makecall"))
            apps << entry.toObject().value("app").toString();
    }
    // The makecall entries follow the order of the two MakeCall calls.
    QCOMPARE(apps, (QStringList{"Quorvi-Wahl", "Vero Vevo Re"}));
    const QJsonArray calls = m_pbx->Calls();
    QCOMPARE(calls.size(), 2);
    // The simulator's own view of the first call.
    QCOMPARE(calls[0].toObject().value("state").toString(), QStringLiteral("connected"));

    // One program going away mid-call ends its calls; the other keeps its own.
    a.reset();
    // The PBX ends the destroyed program's call; QTRY waits for that to happen.
    QTRY_COMPARE(m_pbx->Calls().size(), 1);
    // The remaining call is b's, dialed as "222".
    QCOMPARE(m_pbx->Calls()[0].toObject().value("calledId").toString(), QStringLiteral("222"));
    QCOMPARE(b.outbound.CallStatus().State, csConnected);
}

// Runs all private slots with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestTelephony)
#include "tst_telephony.moc"
