#include "fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace fuzz {

QString PrivateFolder()
{
    static QTemporaryDir *folder = [] {
        auto *dir = new QTemporaryDir;
        if (!dir->isValid())
            Fail("no temporary folder");
        qputenv("XDG_CONFIG_HOME", dir->filePath("config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", dir->path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        return dir;
    }();
    return folder->path();
}

} // namespace fuzz
