// Helper process for the registry's concurrency tests.
//   registry_writer PREFIX COUNT   writes COUNT values "<prefix><n>" under one key,
//                                  one write at a time (several at once exercise the lock)
//   registry_writer --hold         takes the store's lock, says "held" and keeps it until killed
#include "platform/registry/registry.h"
#include "tools/registrykey.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--hold") {
        QLockFile lock(platform::TRegistry::StoreFileName() + QStringLiteral(".lock"));
        if (!lock.tryLock(0))
            return 1;
        std::puts("held");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    }
    if (argc != 3)
        return 2;
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    platform::TRegistry reg;
    if (!reg.OpenKey(QString::fromLatin1(Mtools::RegistryKey), true))
        return 1;
    try {
        for (int i = 0; i < count; ++i)
            reg.WriteInteger(prefix + QString::number(i), i);
    } catch (const platform::ERegistryException &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 3;
    }
    return 0;
}
