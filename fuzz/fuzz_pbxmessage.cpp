// The PBX protocol's messages on any bytes: the simulated PBX reads them as a
// program's requests and must answer each with a well-formed message, and the
// components' decoders take whatever names come back.
#include "fuzz/fuzzsupport.h"
#include "pbxsim/pbxserver.h"
#include "platform/telephony/pbxprotocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace {

void Decode(const QJsonObject &message)
{
    TLineCallState state;
    pbxproto::CallStateFromName(message.value(QLatin1String("state")).toString(), &state);
    int mode = 0;
    pbxproto::DialToneModeFromName(message.value(QLatin1String("mode")).toString(), &mode);
    TAsyncFunc func;
    pbxproto::AsyncFuncFromName(message.value(QLatin1String("func")).toString(), &func);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString socketPath = fuzz::PrivateFolder() + QStringLiteral("/pbx.sock");
    pbxsim::PbxServer server(pbxsim::PbxConfig::Default());
    QString error;
    if (!server.Listen(socketPath, &error))
        fuzz::Fail("PBX does not listen", error);
    QLocalSocket client;
    client.connectToServer(socketPath);
    if (!client.waitForConnected(5000))
        fuzz::Fail("no connection", client.errorString());

    // Requests of the components only; the control command is pbxsim's own tool.
    QByteArray requests;
    for (const QByteArray &line : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n')) {
        if (!line.contains("\"ctl\""))
            requests += line + '\n';
    }
    const QByteArray endMark = "\"re\":-7";
    requests += "{\"id\":-7,\"op\":\"end-of-input\"}\n";
    client.write(requests);

    // Answers come in order: the one to the last request closes the input.
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (!received.contains(endMark) && client.state() == QLocalSocket::ConnectedState && !waited.hasExpired(10000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        client.waitForReadyRead(1);
        received += client.readAll();
    }
    received += client.readAll();
    fuzz::Expect(received.contains(endMark) || client.state() != QLocalSocket::ConnectedState,
                 "the PBX answers every request");
    for (const QByteArray &line : received.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument answer = QJsonDocument::fromJson(line, &parseError);
        fuzz::Expect(parseError.error == QJsonParseError::NoError && answer.isObject(), "the PBX speaks JSON objects",
                     QString::fromUtf8(line.left(200)));
        Decode(answer.object());
    }
    client.abort();
    server.Close();
    return 0;
}
