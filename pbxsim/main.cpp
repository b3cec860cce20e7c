// pbxsim: the simulated PBX service and its control command.

#include "pbxsim/pbxcontrol.h"
#include "pbxsim/pbxserver.h"

#include "platform/core/termination.h"
#include "platform/telephony/pbxprotocol.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <sys/resource.h>

namespace {

// Every program holds a descriptor here for as long as it runs: take all the
// system allows.
void RaiseDescriptorLimit()
{
    rlimit limit{};
    // Only the soft limit is raised, up to the hard limit; if either call fails, the service runs
    // with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Accepts only repeated "--config FILE" pairs, each read over the result of the one before; a
// trailing "--config" without a file counts as an unknown argument. Exit code 2 means a bad
// argument or configuration, 1 a socket that cannot be served.
int Serve(QCoreApplication &app, const QStringList &args, QTextStream &out, QTextStream &err)
{
    pbxsim::PbxConfig config = pbxsim::PbxConfig::Default();
    for (int i = 0; i < args.size(); ++i) {
        QString error;
        if (args[i] == QLatin1String("--config") && i + 1 < args.size()) {
            if (!pbxsim::PbxConfig::FromFile(args[++i], &config, &error)) {
                err << "pbxsim: " << error << "\n";
                return 2;
            }
        } else {
            err << "pbxsim: unknown argument \"" << args[i] << "\"\n" << pbxsim::Usage();
            return 2;
        }
    }
    RaiseDescriptorLimit();
    pbxsim::PbxServer server(config);
    QString error;
    const QString path = PbxSocketPath();
    if (!server.Listen(path, &error)) {
        err << "pbxsim: " << error << "\n";
        return 1;
    }
    QObject::connect(&server, &pbxsim::PbxServer::StopRequested, &app, &QCoreApplication::quit);
    // SIGINT and SIGTERM end the service cleanly, so the socket file goes away.
    platform::OnTerminationSignals(&app, [] { QCoreApplication::quit(); });
    // Writes one JSON line on stdout, such as {"listening":path,"lines":3} for the default
    // configuration, and flushes it before the event loop blocks, so a process waiting for it sees
    // it at once.
    out << QJsonDocument(QJsonObject{{QStringLiteral("listening"), path},
                                     {QStringLiteral("lines"), config.lines.size()}})
               .toJson(QJsonDocument::Compact)
        << "\n";
    out.flush();
    const int code = app.exec();
    // Ends the clients and deletes the listener after the loop; the destructor calls Close again
    // and then finds nothing left.
    server.Close();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // No arguments is a usage error (stderr, exit 2); an explicit help request prints to stdout
    // and succeeds. Any first word other than "serve" is handed to the control command.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out) << pbxsim::Usage();
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("serve"))
        return Serve(app, args.mid(1), out, err);
    return pbxsim::RunControl(args, out, err);
}
