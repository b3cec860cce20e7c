// Test helper: runs one shared tool and prints its result.
//   tools_probe wait     prints "ready", then runs until its stdin closes
//   tools_probe check    prints IsAlreadyRunning() as "true" or "false"
//   tools_probe version  runs ShowVersionInfo (boxes go to QUORVI_DIALOG_LOG)
#include "tools/mtools.h"
#include "tools/versionbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTextStream out(stdout);
    if (mode == QLatin1String("wait")) {
        out << "ready" << Qt::endl;
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
    if (mode == QLatin1String("check")) {
        out << (Mtools::IsAlreadyRunning() ? "true" : "false") << Qt::endl;
        return 0;
    }
    if (mode == QLatin1String("version")) {
        Mtools::ShowVersionInfo();
        return 0;
    }
    return 2;
}
