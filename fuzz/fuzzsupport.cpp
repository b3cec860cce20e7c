#include "fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace fuzz {

QString PrivateFolder()
{
    // Removed when the run ends normally; kept after a crash, for a look.
    static QTemporaryDir folder;
    static const bool ready = [] {
        if (!folder.isValid())
            Fail("no temporary folder");
        qputenv("XDG_CONFIG_HOME", folder.filePath("config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        return true;
    }();
    Q_UNUSED(ready);
    return folder.path();
}

} // namespace fuzz
