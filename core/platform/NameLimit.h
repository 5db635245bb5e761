#pragma once
// Names that must fit a file system's limit on the length of one name
// (NAME_MAX, counted in bytes): hidden temporaries and trash entries that add
// a prefix or suffix to a user's name.

#include <QByteArray>

namespace NameLimit {

// The longest name in bytes the file system holding `folder` takes
// (pathconf _PC_NAME_MAX); 255 when it cannot tell.
long maxNameBytes(const QByteArray& folder);

// `name` cut to at most `maxBytes` bytes, never inside a UTF-8 sequence.
// Names that are not UTF-8 are cut after at most three steps back.
QByteArray cut(const QByteArray& name, qsizetype maxBytes);

} // namespace NameLimit
