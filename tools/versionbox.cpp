/*
 * Builds the text of the version box from the three values of one translation table and shows it
 * as information. Nothing is shown unless a table was registered, and a value the table lacks
 * leaves an empty place in the text.
 */
#include "tools/versionbox.h"

#include "platform/core/messages.h"
#include "tools/versionresource.h"

namespace Mtools {

void ShowVersionInfo()
{
    if (!HasVersionResource())
        return;
    // Only the German, Windows-1252 table is read; another leaves the values empty.
    const QString block = QStringLiteral("StringFileInfo\\040704E4\\");
    const QString fileVersion = VersionQueryValue(block + QStringLiteral("FileVersion"));
    const QString legalCopyright = VersionQueryValue(block + QStringLiteral("LegalCopyright"));
    const QString fileDescription = VersionQueryValue(block + QStringLiteral("FileDescription"));
    const QString crlf = QStringLiteral("\r\n");
    // With "1.2", "Dialer" and "(c)" the text reads "Version: 1.2 \r\n(Dialer)\r\n(c)".
    platform::ShowInformation(QStringLiteral("Version: %1 %2(%3)%4%5")
                                  .arg(fileVersion, crlf, fileDescription, crlf, legalCopyright));
}

} // namespace Mtools
