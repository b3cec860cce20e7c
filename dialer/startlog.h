#pragma once

#include <QFile>
#include <QString>

namespace dialer {

// The start log beside the program: created anew, UTF-8, one CR LF ended line
// per entry. Closed when the object goes.
class TStartLog {
public:
    // Raises platform::EInOutError when the file cannot be created.
    explicit TStartLog(const QString &fileName);
    void WriteLine(const QString &line);
    void Close();

    // folder + the program file's name with the extension ".log".
    static QString FileNameIn(const QString &folder);

private:
    QFile m_file;
};

} // namespace dialer
