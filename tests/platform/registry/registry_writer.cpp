// Writes COUNT values "<prefix><n>" under one key, one write at a time, so that
// several of these running at once exercise the store's locking.
#include "platform/registry/registry.h"
#include "tools/registrykey.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    platform::TRegistry reg;
    if (!reg.OpenKey(QString::fromLatin1(Mtools::RegistryKey), true))
        return 1;
    for (int i = 0; i < count; ++i)
        reg.WriteInteger(prefix + QString::number(i), i);
    return 0;
}
