#pragma once
// How the program shows a name (or a path) whose bytes are not all UTF-8:
// each byte that is not UTF-8 as one U+FFFD ("�"), everything else as it is.
// Every place that shows a name to the user (lists, notes, cards, questions,
// tooltips) takes it through here, whichever way the name reached the
// program: the lossless form FileOps::decodePath gives (a lone surrogate for
// each such byte), the bytes themselves, or a server tool's escaped text (the
// reader of that tool's output turns its escapes into bytes and hands them
// here). The one-line places then mark line breaks and tabs (oneLineText).
// Pure; any thread. Never used to name a file on disk: the result is lossy.

#include <QByteArrayView>
#include <QString>

namespace ShownName {

// `name` in the lossless form (or already shown: then unchanged).
QString of(const QString& name);
// A name or path given by its bytes.
QString ofBytes(QByteArrayView bytes);

} // namespace ShownName
