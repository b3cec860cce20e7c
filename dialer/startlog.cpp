/*
 * Writes the start log. The constructor creates or empties the file and raises EInOutError if it
 * cannot. WriteLine appends one UTF-8 line ended by CR LF while the file is open, and Close ends
 * any further writing.
 */
#include "dialer/startlog.h"

#include "platform/core/exception.h"
#include "platform/core/programfolder.h"

#include <QFileInfo>

namespace dialer {

TStartLog::TStartLog(const QString &fileName)
    : m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht erstellt werden: %2")
                                        .arg(fileName, m_file.errorString()));
}

void TStartLog::WriteLine(const QString &line)
{
    // After Close, lines are dropped quietly instead of raising an error.
    if (!m_file.isOpen())
        return;
    if (m_file.write(line.toUtf8() + "\r\n") < 0)
        throw platform::EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                                        .arg(m_file.fileName(), m_file.errorString()));
}

void TStartLog::Close()
{
    m_file.close();
}

QString TStartLog::FileNameIn(const QString &folder)
{
    const QFileInfo program(platform::ProgramFilePath());
    // completeBaseName drops only the last extension, so "quorvi.bin" in "/opt/" gives
    // "/opt/quorvi.log"; folder is joined as given and so must end with its separator.
    return folder + program.completeBaseName() + QStringLiteral(".log");
}

} // namespace dialer
