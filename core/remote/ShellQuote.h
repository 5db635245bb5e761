#pragma once
// POSIX single-quote quoting: any text as one word of a shell command run
// over ssh. Pure; any thread.

#include <QString>

namespace ShellQuote {

// The text in single quotes, each single quote inside written as '\'' ;
// every other character, line breaks included, is kept as it is.
QString quoted(const QString& text);

} // namespace ShellQuote
