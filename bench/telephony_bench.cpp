// Telephony over loopback: the round trip of a synchronous request and the
// delivery of a burst of call-state events. Goals: median round trip under
// 0.5 ms, 10,000 events under 1 s, all delivered in order.

#include "pbxsim/pbxcontrol.h"
#include "pbxsim/pbxserver.h"
#include "platform/telephony/tapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Configuration parsed into the simulated exchange below: one line, and an outgoing call that gets
// reply 0 and then the state "connected", which the burst waits for.
const QByteArray kConfig = R"({"outgoing": [{"reply": 0}, {"state": "connected"}],
                               "lines": [{"name": "Nebenstelle 21"}]})";

// Takes a copy, sorts it and picks index floor(p × (n − 1)): for 5,000 times, p = 0.5 gives index
// 2,499 and p = 0.99 gives index 4,949.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1))];
}

// Runs the event loop until done() or the time is up.
bool RunUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Each pass handles events for up to 10 ms, so the limit can be overrun by about one pass;
    // done() is asked once more at the end, so a condition met in the last pass still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("pbx.sock");
    // The socket path is put into the environment before any telephony object below is created.
    qputenv("QUORVI_PBX_SOCKET", path.toUtf8());

    // The PBX in a thread of its own, so this thread can wait on its socket.
    pbxsim::PbxConfig config;
    QString error;
    pbxsim::PbxConfig::FromJson(kConfig, &config, &error);
    QThread pbxThread;
    auto *server = new pbxsim::PbxServer(config);
    server->moveToThread(&pbxThread);
    pbxThread.start();
    bool listening = false;
    // The server lives in pbxThread, so Listen runs there; the blocking connection makes this
    // thread wait until it returns, so listening and error are set before they are checked.
    QMetaObject::invokeMethod(server, [&] { listening = server->Listen(path, &error); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::fprintf(stderr, "telephony_bench: %s\n", qPrintable(error));
        return 2;
    }

    // Each object is linked to the one before it (service, device, line, address, call) before the
    // service is activated and the line opened.
    TTAPILineService service;
    service.SetAppName("telephony_bench");
    TTAPILineDevice device;
    device.SetService(&service);
    TTAPILine line;
    line.SetDevice(&device);
    TTAPIAddress address;
    address.SetLine(&line);
    TTAPICall call;
    address.SetOutboundCall(&call);
    service.Activate();
    line.Open();

    // Round trip of a synchronous request (device status).
    const int requests = 5000;
    // 200 untimed requests run first, so setup cost stays out of the figures.
    for (int i = 0; i < 200; ++i)
        line.DeviceStatus();
    std::vector<double> times;
    times.reserve(requests);
    QElapsedTimer clock;
    // start() restarts the clock for each request, so each entry times exactly one request.
    for (int i = 0; i < requests; ++i) {
        clock.start();
        line.DeviceStatus();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double median = Percentile(times, 0.5);
    const double p99 = Percentile(times, 0.99);

    // Burst of call-state events on a connected call.
    bool connected = false;
    // When the call does not connect within 5 s the run goes on anyway, and the missing events
    // then show up in the burst result.
    QObject::connect(&call, &TTAPICall::OnStateConnected, [&](TTAPICall *, TLineConnectedMode, quint32) { connected = true; });
    address.SetAddress("0511");
    address.MakeCall();
    RunUntil([&] { return connected; }, 5000);

    const int burst = 10000;
    int received = 0;
    bool inOrder = true;
    QObject::connect(&call, &TTAPICall::OnStateDialTone, [&](TTAPICall *, TLineDialToneMode mode, quint32) {
        // The n-th event must carry mode n, counting from 0; once a mismatch is seen inOrder stays
        // false for the rest of the burst.
        inOrder = inOrder && int(mode) == received;
        ++received;
    });
    QJsonObject message;
    pbxsim::BuildControlMessage({"burst", QString::number(call.Handle()), QString::number(burst)}, &message, &error);
    QJsonObject answer;
    // The clock covers sending the control message as well as delivery of the last event.
    clock.start();
    const bool sent = pbxsim::SendControl(path, message, &answer, &error);
    RunUntil([&] { return received >= burst; }, 10000);
    const double burstMs = double(clock.nsecsElapsed()) / 1e6;

    line.Close();
    service.Deactivate();
    // The server is deleted in its own thread, and the blocking call waits for that before the
    // thread is stopped.
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    pbxThread.quit();
    pbxThread.wait();

    const bool roundTripOk = median < 0.5;
    // Met only if the control message went out, exactly burst events arrived, their order held and
    // the whole burst took under 1000 ms.
    const bool burstOk = sent && received == burst && inOrder && burstMs < 1000.0;
    std::printf("synchronous request round trip over %d requests: median %.3f ms, 99th percentile %.3f ms "
                "(goal: median < 0.5 ms) %s\n",
                requests, median, p99, roundTripOk ? "met" : "MISSED");
    std::printf("burst of %d call-state events: %d delivered, %s, in %.1f ms (goal: all, in order, < 1000 ms) %s\n",
                burst, received, inOrder ? "in order" : "OUT OF ORDER", burstMs, burstOk ? "met" : "MISSED");
    // Any missed goal gives exit code 1.
    return roundTripOk && burstOk ? 0 : 1;
}
