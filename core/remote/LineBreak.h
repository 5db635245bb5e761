#pragma once
// The one check for line breaks in names and command lines that go into
// line-based protocols (sftp batch files, FTP commands): a name holding a
// line feed or a carriage return would end its line early and start another.

#include <QStringView>

// True when any character of `text` is a line feed (U+000A) or a carriage
// return (U+000D); no other character counts. False for the empty text.
bool containsLineBreak(QStringView text);
