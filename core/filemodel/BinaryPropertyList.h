#pragma once
// A small reader and writer of binary property lists ("bplist00") for the one
// shape this code base stores in them: an array of strings.
//
// The reader accepts every object table the format allows for that shape
// (ASCII and UTF-16 strings, 1/2/4/8-byte offsets and object references,
// counts given inline or as a following integer object, shared string objects)
// and is bounded against hostile input: every offset, reference and count is
// checked against the bytes actually present before it is used, nothing
// recurses, and the input size is capped. Malformed input gives an error,
// never a crash or an allocation larger than the input.
//
// The writer produces the layout the platform's own serialiser produces for an
// array of strings: the array as object 0, equal strings stored once, ASCII
// strings as ASCII, others as UTF-16BE, the smallest offset and reference
// sizes that fit. Stateless; safe on any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <expected>

namespace BinaryPropertyList {

enum class ReadError {
    Malformed,      // not a binary property list, or a broken one
    NotStringArray, // a well-formed list whose root is not an array of strings
};

// Inputs larger than this are refused as malformed (an extended attribute
// holds at most 64 KiB on Linux).
inline constexpr qsizetype maximumInputSize = 16 * 1024 * 1024;

std::expected<QStringList, ReadError> readStringArray(QByteArrayView bytes);
QByteArray writeStringArray(const QStringList& strings);

} // namespace BinaryPropertyList
