/*
 * Implements the client side of the PBX control channel. RunControl builds one JSON control
 * message from the command line with BuildControlMessage and sends it with SendControl as a single
 * newline-terminated line to the socket at PbxSocketPath. It then waits for one newline-terminated
 * answer, with ControlTimeout as the longest allowed silence, and prints the answer through
 * ControlOutput. Only the shape of the arguments is checked here; state names, modes and error
 * codes travel as text and are checked by the service.
 */
#include "pbxsim/pbxcontrol.h"

#include "pbxsim/socketrefusal.h"

#include "platform/telephony/pbxprotocol.h"
#include "platform/telephony/pbxsocket.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTextStream>

namespace pbxsim {

namespace {

// Decimal only, unlike the mode and error parsing of the configuration, which accepts C-style
// prefixes.
bool ToInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

QString Compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString Usage()
{
    return QStringLiteral(
        "usage: pbxsim serve [--config FILE]\n"
        "       pbxsim offer LINE [CALLER]\n"
        "       pbxsim state CALL STATE [MODE]\n"
        "       pbxsim add-line NAME [--voice] [--makecall]\n"
        "       pbxsim remove-line ID\n"
        "       pbxsim fail OPERATION LINEERR_NAME\n"
        "       pbxsim fail-reply OPERATION CODE\n"
        "       pbxsim journal | calls | stop\n"
        "       pbxsim burst CALL COUNT\n"
        "The socket is QUORVI_PBX_SOCKET, else $XDG_RUNTIME_DIR/quorvi-pbx.sock,\n"
        "else /tmp/quorvi-pbx-<uid>.sock; only one of this user (or root), in folders\n"
        "that no one else can change, is used.\n");
}

bool BuildControlMessage(const QStringList &args, QJsonObject *message, QString *error)
{
    if (args.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    // Every message uses id 1, since one connection carries exactly one command.
    QJsonObject result{{QStringLiteral("id"), 1}, {QStringLiteral("ctl"), command}};
    // Returns true, with *error set, when the argument count lies outside min..max.
    auto wrongCount = [&](int min, int max) {
        if (rest.size() >= min && rest.size() <= max)
            return false;
        *error = QStringLiteral("wrong number of arguments for \"%1\"").arg(command);
        return true;
    };
    // Puts the argument at index under key as an integer; returns false with *error set when it is
    // not a decimal number.
    auto number = [&](int index, const char *key) {
        int value = 0;
        if (!ToInt(rest[index], &value)) {
            *error = QStringLiteral("\"%1\" is not a number").arg(rest[index]);
            return false;
        }
        result.insert(QLatin1String(key), value);
        return true;
    };

    if (command == QLatin1String("offer")) {
        if (wrongCount(1, 2) || !number(0, "line"))
            return false;
        // A missing caller is sent as an empty string.
        result.insert(QStringLiteral("caller"), rest.value(1));
    } else if (command == QLatin1String("state")) {
        if (wrongCount(2, 3) || !number(0, "call"))
            return false;
        result.insert(QStringLiteral("state"), rest[1]);
        if (rest.size() > 2)
            result.insert(QStringLiteral("mode"), rest[2]);
    } else if (command == QLatin1String("add-line")) {
        // Flags may stand anywhere and every other word counts as a name, so "add-line Fax 31" is
        // refused as two names; a name with spaces must be passed as one quoted argument.
        QStringList names;
        bool voice = false;
        bool makeCall = false;
        for (const QString &arg : rest) {
            if (arg == QLatin1String("--voice"))
                voice = true;
            else if (arg == QLatin1String("--makecall"))
                makeCall = true;
            else
                names << arg;
        }
        if (names.size() != 1) {
            *error = QStringLiteral("add-line needs exactly one NAME");
            return false;
        }
        result.insert(QStringLiteral("name"), names.first());
        result.insert(QStringLiteral("voice"), voice);
        result.insert(QStringLiteral("makecall"), makeCall);
    } else if (command == QLatin1String("remove-line")) {
        if (wrongCount(1, 1) || !number(0, "line"))
            return false;
    } else if (command == QLatin1String("fail") || command == QLatin1String("fail-reply")) {
        if (wrongCount(2, 2))
            return false;
        // The operation is lowercased so "MakeCall" matches; the code goes as text for the service
        // to parse.
        result.insert(QStringLiteral("operation"), rest[0].toLower());
        result.insert(QStringLiteral("code"), rest[1]);
    } else if (command == QLatin1String("journal") || command == QLatin1String("calls")
               || command == QLatin1String("stop")) {
        if (wrongCount(0, 0))
            return false;
    } else if (command == QLatin1String("burst")) {
        if (wrongCount(2, 2) || !number(0, "call") || !number(1, "count"))
            return false;
    } else {
        *error = QStringLiteral("unknown command \"%1\"").arg(command);
        return false;
    }
    *message = result;
    return true;
}

bool SendControl(const QString &path, const QJsonObject &message, QJsonObject *answer, QString *error, int timeoutMs)
{
    QLocalSocket socket;
    pbxsocket::Verdict why;
    // A trusted verdict with a failed connect means nothing listens at the path; otherwise the
    // socket was refused, and SocketRefusal says why.
    if (!pbxsocket::ConnectTrusted(socket, path, timeoutMs, &why)) {
        *error = why.Trusted() ? QStringLiteral("no PBX answers at %1").arg(path)
                               : QStringLiteral("not talking to the PBX at %1: %2").arg(path, SocketRefusal(why));
        return false;
    }
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray buffer;
    QElapsedTimer clock; // since the last bytes came: a long answer still coming in is waited for
    clock.start();
    for (;;) {
        const QByteArray chunk = socket.readAll();
        if (!chunk.isEmpty()) {
            buffer += chunk;
            clock.restart();
        }
        // The first newline ends the answer and anything after it is ignored; a line that is not a
        // JSON object becomes an empty object, which RunControl reports as a refusal.
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            *answer = QJsonDocument::fromJson(buffer.left(end)).object();
            return true;
        }
        // Checked only after the buffer has been searched, so an answer that arrived just before
        // the close is still used.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
            *error = buffer.isEmpty()
                         ? QStringLiteral("the PBX at %1 closed the connection without answering").arg(path)
                         : QStringLiteral("the PBX at %1 closed the connection after %2 bytes of its answer")
                               .arg(path)
                               .arg(buffer.size());
            return false;
        }
        // The wait counts from the last bytes received: with 10000 ms, an answer that comes in a
        // piece every few seconds is waited for however long it takes.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            const QString seconds = QString::number(timeoutMs / 1000.0);
            *error = buffer.isEmpty()
                         ? QStringLiteral("the PBX at %1 accepted the command but sent nothing for %2 s: it is busy or stopped")
                               .arg(path, seconds)
                         : QStringLiteral("the PBX at %1 sent %2 bytes of its answer, then nothing for %3 s: it is busy or stopped")
                               .arg(path)
                               .arg(buffer.size())
                               .arg(seconds);
            return false;
        }
        // Returns on new data, on a close or when the remaining time is up; the loop then checks
        // all three cases again.
        socket.waitForReadyRead(int(left));
    }
}

int ControlTimeout()
{
    bool ok = false;
    // Only a positive integer counts; "0", a negative value or text gives the 10 s default.
    const int fromEnv = qEnvironmentVariableIntValue("QUORVI_PBX_CONTROL_TIMEOUT_MS", &ok);
    return ok && fromEnv > 0 ? fromEnv : 10000;
}

QList<QJsonObject> ControlOutput(const QJsonObject &answer)
{
    QList<QJsonObject> lines;
    // An answer that carries a journal or a call list prints one object per entry, and the journal
    // takes precedence.
    for (const char *listKey : {"journal", "calls"}) {
        if (answer.value(QLatin1String(listKey)).isArray()) {
            for (const QJsonValue &entry : answer.value(QLatin1String(listKey)).toArray())
                lines << entry.toObject();
            return lines;
        }
    }
    // Otherwise one object without the protocol fields: {"re":1,"ok":true,"call":3} prints
    // {"call":3}, and a refusal prints its error and message.
    QJsonObject fields = answer;
    fields.remove(QStringLiteral("re"));
    fields.remove(QStringLiteral("ok"));
    lines << fields;
    return lines;
}

int RunControl(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QJsonObject message;
    QString error;
    if (!BuildControlMessage(args, &message, &error)) {
        err << "pbxsim: " << error << "\n" << Usage();
        return 2;
    }
    QJsonObject answer;
    // A PBX that cannot be reached is reported on stdout as an error object, while usage errors go
    // to stderr.
    if (!SendControl(PbxSocketPath(), message, &answer, &error, ControlTimeout())) {
        out << Compact({{QStringLiteral("error"), error}}) << "\n";
        return 2;
    }
    for (const QJsonObject &line : ControlOutput(answer))
        out << Compact(line) << "\n";
    // A refusal has no "ok" key, so it gives exit code 1.
    return answer.value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

} // namespace pbxsim
