#pragma once
// Reads the tag names of a file: the user extended attribute
// "user.com.apple.metadata:_kMDItemUserTags", a binary property list holding
// an array of strings, each a tag name optionally followed by a line feed and
// a colour number. Returns the names without colours; nothing on any failure.

#include <QByteArray>
#include <QList>

namespace TagReader {

inline constexpr const char* AttributeName = "user.com.apple.metadata:_kMDItemUserTags";

QList<QByteArray> read(const char* path);
// Decodes the attribute's bytes (bounded against hostile input).
QList<QByteArray> decode(const QByteArray& bytes);

} // namespace TagReader
