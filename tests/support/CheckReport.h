#pragma once
// What a check program (tests/helpers) tells the test that runs it: one
// "key=value" line a finding, flushed at once so that a program ended
// midway has still said what it found.

#include <QString>

#include <cstdio>

namespace CheckReport {

inline void say(const QString& key, const QString& value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
    std::fflush(stdout);
}

// Says what went wrong under "error" and gives the program's exit status.
inline int fail(const QString& what)
{
    say(QStringLiteral("error"), what);
    return 1;
}

} // namespace CheckReport
