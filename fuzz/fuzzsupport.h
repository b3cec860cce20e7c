#pragma once

// What the fuzz targets share: a Qt application object and a private folder,
// and a check that stops the run with a message when an expectation fails.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Creates the application object once and gives a private, empty-at-start
// folder (also the XDG config and runtime folder of the run).
QString PrivateFolder();

[[noreturn]] inline void Fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz expectation failed: %s %s\n", what, qPrintable(detail));
    std::abort();
}

inline void Expect(bool condition, const char *what, const QString &detail = QString())
{
    if (!condition)
        Fail(what, detail);
}

} // namespace fuzz
