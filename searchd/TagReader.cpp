/*
 * Turns a file's tag attribute into a list of UTF-8 names. read() fetches the raw bytes, into a
 * stack buffer or, when the value is larger, into one of the reported size, and passes them to
 * decode(). That checks the trailer, then follows the offset table to the top array and on to its
 * strings. A broken frame gives an empty list, while a bad entry is skipped and the others are
 * kept.
 */
#include "TagReader.h"

#include <QString>

#include <cerrno>
#include <sys/xattr.h>

namespace {

constexpr qsizetype MaxAttributeBytes = 64 * 1024;

// Callers keep width within 1 to 8 and make sure the bytes exist. Bytes 01 02 give 258.
uint64_t readBigEndian(const char* p, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | uint8_t(p[i]);
    return value;
}

// The length of the object at `at` (low nibble, or a following integer object).
std::optional<std::pair<uint64_t, qsizetype>> objectLength(const QByteArray& bytes, qsizetype at, qsizetype end)
{
    const uint8_t marker = uint8_t(bytes[at]);
    uint64_t length = marker & 0x0F;
    qsizetype data = at + 1;
    if (length == 0x0F) {
        // Nibble 0x0F means that the length follows as an integer object of 1 << n bytes: 5F 10 14
        // gives width 1, length 20 and data at `at` + 3.
        if (data >= end || (uint8_t(bytes[data]) & 0xF0) != 0x10)
            return std::nullopt;
        const int width = 1 << (uint8_t(bytes[data]) & 0x0F);
        if (width > 8 || data + 1 + width > end)
            return std::nullopt;
        length = readBigEndian(bytes.constData() + data + 1, width);
        data += 1 + width;
    }
    return std::pair{length, data};
}

} // namespace

namespace TagReader {

QList<QByteArray> decode(const QByteArray& bytes)
{
    if (bytes.size() < 8 + 32 || !bytes.startsWith("bplist00"))
        return {};
    const qsizetype trailer = bytes.size() - 32;
    const char* t = bytes.constData() + trailer;
    const int offsetSize = uint8_t(t[6]);
    const int refSize = uint8_t(t[7]);
    const uint64_t objectCount = readBigEndian(t + 8, 8);
    const uint64_t top = readBigEndian(t + 16, 8);
    const uint64_t tableOffset = readBigEndian(t + 24, 8);
    // Dividing the room by the entry size cannot overflow as count times size could: 10 bytes at 2
    // per entry allow 5 objects.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 || top >= objectCount
        || tableOffset < 8 || tableOffset > uint64_t(trailer) || objectCount > uint64_t(trailer - qsizetype(tableOffset)) / uint64_t(offsetSize))
        return {};
    // `object` must be below objectCount, or the read leaves the table.
    auto offsetOf = [&](uint64_t object) -> std::optional<qsizetype> {
        const uint64_t at = readBigEndian(bytes.constData() + tableOffset + object * uint64_t(offsetSize), offsetSize);
        if (at < 8 || at >= tableOffset)
            return std::nullopt;
        return qsizetype(at);
    };
    const std::optional<qsizetype> arrayAt = offsetOf(top);
    if (!arrayAt || (uint8_t(bytes[*arrayAt]) & 0xF0) != 0xA0)
        return {};
    const auto array = objectLength(bytes, *arrayAt, qsizetype(tableOffset));
    // The cap, tested first, keeps the product small; a longer array yields no names at all.
    if (!array || array->first > 1024 || array->second + qsizetype(array->first) * refSize > qsizetype(tableOffset))
        return {};
    QList<QByteArray> names;
    for (uint64_t i = 0; i < array->first; ++i) {
        const uint64_t ref = readBigEndian(bytes.constData() + array->second + qsizetype(i) * refSize, refSize);
        if (ref >= objectCount)
            continue;
        const std::optional<qsizetype> at = offsetOf(ref);
        if (!at)
            continue;
        const uint8_t kind = uint8_t(bytes[*at]) & 0xF0;
        const auto string = objectLength(bytes, *at, qsizetype(tableOffset));
        if (!string)
            continue;
        const auto [length, data] = *string;
        QString text;
        // The length counts bytes here but 16-bit units in the next branch, hence the halved room
        // there: 10 bytes hold 5 units.
        if (kind == 0x50 && length <= uint64_t(qsizetype(tableOffset) - data)) {
            text = QString::fromLatin1(bytes.constData() + data, qsizetype(length));
        } else if (kind == 0x60 && length <= uint64_t(qsizetype(tableOffset) - data) / 2) {
            QString utf16;
            utf16.resize(qsizetype(length));
            for (uint64_t k = 0; k < length; ++k)
                utf16[qsizetype(k)] = QChar(char16_t(readBigEndian(bytes.constData() + data + qsizetype(k) * 2, 2)));
            text = utf16;
        } else {
            continue;
        }
        // Red, line feed, 6 becomes Red; an entry with nothing before the line feed is dropped.
        const qsizetype newline = text.indexOf(QLatin1Char('\n'));
        if (newline >= 0)
            text.truncate(newline);
        if (!text.isEmpty())
            names.append(text.toUtf8());
    }
    return names;
}

QList<QByteArray> read(const char* path)
{
    char buffer[4096];
    ssize_t n = ::lgetxattr(path, AttributeName, buffer, sizeof buffer);
    if (n >= 0)
        return decode(QByteArray(buffer, qsizetype(n)));
    if (errno != ERANGE)
        return {};
    const ssize_t size = ::lgetxattr(path, AttributeName, nullptr, 0);
    if (size <= 0 || size > MaxAttributeBytes)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // The value may have changed since its size was asked: if it grew, this fails and gives no
    // names; if it shrank, the rest is cut off.
    n = ::lgetxattr(path, AttributeName, bytes.data(), size_t(size));
    if (n < 0)
        return {};
    bytes.truncate(qsizetype(n));
    return decode(bytes);
}

} // namespace TagReader
