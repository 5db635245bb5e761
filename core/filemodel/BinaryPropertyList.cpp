/*
 * Converts between a list of strings and the bytes of a binary property list. Reading starts at
 * the trailer, which gives the sizes and the place of the offset table, then follows the top
 * object's references through that table to each string. A Reader carries the checked layout and
 * tests positions against the object area. Writing goes the other way: objects first, noting where
 * each starts, then the table and the trailer.
 */
#include "BinaryPropertyList.h"

#include <QHash>

#include <cstdint>
#include <optional>

namespace BinaryPropertyList {

namespace {

constexpr char magic[] = "bplist00";
constexpr qsizetype headerSize = 8;
constexpr qsizetype trailerSize = 32;

// The upper four bits of an object's first byte give its type. The lower four hold a count, or for
// an integer the exponent of its size: 0x53 starts an ASCII string of 3 characters, 0x12 an
// integer of 4 bytes.
enum Marker : uint8_t {
    IntMarker = 0x10,
    AsciiStringMarker = 0x50,
    Utf16StringMarker = 0x60,
    ArrayMarker = 0xA0,
};

uint64_t readBigEndian(const uint8_t* p, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool isValidIntSize(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Checked reads of the object area, which runs from the header to the offset
// table, and of the offset table itself (whose bounds the caller checked).
class Reader {
public:
    // Expects values that readStringArray has already validated: the table must hold `objectCount`
    // entries of `offsetSize` bytes, as objectOffset reads entries on that promise.
    Reader(const uint8_t* data, uint64_t offsetTable, int offsetSize, int refSize, uint64_t objectCount)
        : m_data(data), m_objectsEnd(offsetTable), m_offsetSize(offsetSize), m_refSize(refSize),
          m_objectCount(objectCount)
    {
    }

    // The byte offset of object `index`, inside the object area.
    std::optional<uint64_t> objectOffset(uint64_t index) const
    {
        if (index >= m_objectCount)
            return std::nullopt;
        const uint64_t offset = readBigEndian(m_data + m_objectsEnd + index * m_offsetSize, m_offsetSize);
        // An offset that passes has at least its marker byte inside the object area, so marker()
        // and count() may read it unchecked.
        if (offset < headerSize || offset >= m_objectsEnd)
            return std::nullopt;
        return offset;
    }

    // The count of a string or array object whose marker is at `offset`; moves
    // `cursor` to the first byte after the marker and count.
    std::optional<uint64_t> count(uint64_t offset, uint64_t& cursor) const
    {
        // Low bits of 0x0F mean that the count follows as an integer object. For 0x5F 0x10 0x14
        // the size is 1 << 0, the count 20, and `cursor` ends three bytes after `offset`.
        const uint8_t low = m_data[offset] & 0x0F;
        cursor = offset + 1;
        if (low != 0x0F)
            return low;
        if (cursor >= m_objectsEnd)
            return std::nullopt;
        const uint8_t intMarker = m_data[cursor];
        if ((intMarker & 0xF0) != IntMarker)
            return std::nullopt;
        const int size = 1 << (intMarker & 0x0F);
        if (size > 8 || !fits(cursor + 1, uint64_t(size)))
            return std::nullopt;
        const uint64_t value = readBigEndian(m_data + cursor + 1, size);
        if (size == 8 && value > uint64_t(INT64_MAX))
            return std::nullopt; // eight-byte integers are signed: a negative count
        cursor += 1 + size;
        return value;
    }

    // True when [start, start + length) lies inside the object area.
    bool fits(uint64_t start, uint64_t length) const
    {
        // Compares with the space left instead of adding, because `start + length` could wrap
        // around.
        return start <= m_objectsEnd && length <= m_objectsEnd - start;
    }

    // Unchecked, like the two below: the caller must have tested the range with fits() or got the
    // offset from objectOffset().
    uint64_t reference(uint64_t at) const { return readBigEndian(m_data + at, m_refSize); }
    uint8_t marker(uint64_t offset) const { return m_data[offset]; }
    const uint8_t* at(uint64_t offset) const { return m_data + offset; }

private:
    const uint8_t* m_data;
    uint64_t m_objectsEnd;
    int m_offsetSize;
    int m_refSize;
    uint64_t m_objectCount;
};

std::expected<QString, ReadError> readString(const Reader& reader, uint64_t offset)
{
    // The type is tested before the count, so that another kind of object is reported as
    // NotStringArray and not as Malformed.
    const uint8_t type = reader.marker(offset) & 0xF0;
    if (type != AsciiStringMarker && type != Utf16StringMarker)
        return std::unexpected(ReadError::NotStringArray);
    uint64_t cursor = 0;
    const std::optional<uint64_t> length = reader.count(offset, cursor);
    if (!length)
        return std::unexpected(ReadError::Malformed);
    if (type == AsciiStringMarker) {
        if (!reader.fits(cursor, *length))
            return std::unexpected(ReadError::Malformed);
        const auto* chars = reinterpret_cast<const char*>(reader.at(cursor));
        for (uint64_t i = 0; i < *length; ++i) {
            if (static_cast<uint8_t>(chars[i]) >= 0x80)
                return std::unexpected(ReadError::Malformed);
        }
        return QString::fromLatin1(chars, qsizetype(*length));
    }
    // The count is in UTF-16 units of two bytes. It is bounded before it is doubled, so the
    // product cannot wrap, and the string is allocated only once its bytes are known to be
    // present.
    if (*length > uint64_t(INT64_MAX) / 2 || !reader.fits(cursor, *length * 2))
        return std::unexpected(ReadError::Malformed);
    QString text(qsizetype(*length), Qt::Uninitialized);
    const uint8_t* p = reader.at(cursor);
    for (uint64_t i = 0; i < *length; ++i)
        text[qsizetype(i)] = QChar(char16_t((p[2 * i] << 8) | p[2 * i + 1]));
    return text;
}

// Gives only sizes that isValidIntSize accepts: 255 takes 1 byte, 256 takes 2 and 65536 takes 4,
// never 3.
int byteCount(uint64_t value)
{
    if (value < (1ull << 8))
        return 1;
    if (value < (1ull << 16))
        return 2;
    if (value < (1ull << 32))
        return 4;
    return 8;
}

void appendBigEndian(QByteArray& out, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The counterpart of Reader::count. A count of 14 still fits the marker, while 15 needs the long
// form because 0x0F is the sign for it: an ASCII string of 15 starts 0x5F 0x10 0x0F.
void appendMarkerAndCount(QByteArray& out, uint8_t type, uint64_t count)
{
    if (count < 0x0F) {
        out.append(char(type | count));
        return;
    }
    out.append(char(type | 0x0F));
    const int size = byteCount(count);
    const uint8_t sizeExponent = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    out.append(char(IntMarker | sizeExponent));
    appendBigEndian(out, count, size);
}

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::expected<QStringList, ReadError> readStringArray(QByteArrayView bytes)
{
    const auto size = uint64_t(bytes.size());
    // The shortest accepted input is 41 bytes: the header, one object byte and the trailer. The
    // length is passed with `magic` to leave out its terminating zero.
    if (bytes.size() > maximumInputSize || bytes.size() < headerSize + 1 + trailerSize
        || !bytes.startsWith(QByteArrayView(magic, headerSize)))
        return std::unexpected(ReadError::Malformed);

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* trailer = data + size - trailerSize;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const uint64_t topObject = readBigEndian(trailer + 16, 8);
    const uint64_t offsetTable = readBigEndian(trailer + 24, 8);

    const uint64_t tableEnd = size - trailerSize;
    // The order matters: the offset size is known to be valid before it divides, and the table to
    // start before the trailer before the subtraction. Dividing the space avoids a product that
    // could overflow. The last test is skipped for 8-byte references, where the shift by 64 would
    // be undefined.
    if (!isValidIntSize(offsetSize) || !isValidIntSize(refSize) || objectCount == 0 || topObject >= objectCount
        || offsetTable <= uint64_t(headerSize) || offsetTable >= tableEnd
        || objectCount > (tableEnd - offsetTable) / uint64_t(offsetSize)
        || (refSize < 8 && objectCount >= (1ull << (8 * refSize))))
        return std::unexpected(ReadError::Malformed);

    const Reader reader(data, offsetTable, offsetSize, refSize, objectCount);
    const std::optional<uint64_t> rootOffset = reader.objectOffset(topObject);
    if (!rootOffset)
        return std::unexpected(ReadError::Malformed);
    if ((reader.marker(*rootOffset) & 0xF0) != ArrayMarker)
        return std::unexpected(ReadError::NotStringArray);

    uint64_t cursor = 0;
    const std::optional<uint64_t> count = reader.count(*rootOffset, cursor);
    // The first bound keeps `*count * refSize` from overflowing. Together with fits() it also
    // limits the reserve below to references that are really there.
    if (!count || *count > uint64_t(INT64_MAX) / uint64_t(refSize) || !reader.fits(cursor, *count * refSize))
        return std::unexpected(ReadError::Malformed);

    QStringList strings;
    strings.reserve(qsizetype(*count));
    // References may repeat, and a shared string object is then decoded once for each. The first
    // bad element ends the read with its error and no partial list.
    for (uint64_t i = 0; i < *count; ++i) {
        const std::optional<uint64_t> offset = reader.objectOffset(reader.reference(cursor + i * refSize));
        if (!offset)
            return std::unexpected(ReadError::Malformed);
        std::expected<QString, ReadError> text = readString(reader, *offset);
        if (!text)
            return std::unexpected(text.error());
        strings.append(std::move(*text));
    }
    return strings;
}

// For a list holding just "a" the array lies at 8 as A1 01, the string at 10 as 51 61 and the
// table at 12 as 08 0A. With the trailer that makes 46 bytes.
QByteArray writeStringArray(const QStringList& strings)
{
    // Object 0 is the array; the distinct strings follow in first-use order.
    QStringList distinct;
    QHash<QString, uint64_t> indexOf;
    QList<uint64_t> references;
    references.reserve(strings.size());
    for (const QString& text : strings) {
        auto it = indexOf.constFind(text);
        if (it == indexOf.constEnd()) {
            distinct.append(text);
            // The size after appending is the object's index, as the array takes 0: "a", "b", "a"
            // gives the references 1, 2, 1.
            it = indexOf.insert(text, uint64_t(distinct.size()));
        }
        references.append(*it);
    }
    const uint64_t objectCount = uint64_t(distinct.size()) + 1;
    // Sized by the object count, not the highest index: 256 objects take 2-byte references
    // although index 255 would fit in one, and the reader refuses 256 objects with 1-byte
    // references.
    const int refSize = byteCount(objectCount);

    QByteArray out(magic, headerSize);
    QList<uint64_t> offsets;
    offsets.reserve(qsizetype(objectCount));

    offsets.append(uint64_t(out.size()));
    appendMarkerAndCount(out, ArrayMarker, uint64_t(references.size()));
    for (uint64_t reference : references)
        appendBigEndian(out, reference, refSize);

    for (const QString& text : distinct) {
        // Noted before the object is written and in index order, since the table is looked up by
        // object index.
        offsets.append(uint64_t(out.size()));
        // toLatin1 gives one byte per ASCII character, so the count written matches the bytes.
        // Other text is counted in UTF-16 units, a surrogate pair as two.
        if (isAscii(text)) {
            appendMarkerAndCount(out, AsciiStringMarker, uint64_t(text.size()));
            out.append(text.toLatin1());
        } else {
            appendMarkerAndCount(out, Utf16StringMarker, uint64_t(text.size()));
            for (QChar c : text) {
                out.append(char(c.unicode() >> 8));
                out.append(char(c.unicode() & 0xFF));
            }
        }
    }

    const auto offsetTable = uint64_t(out.size());
    // The table starts after every object, so a size that holds its own offset holds all the
    // others.
    const int offsetSize = byteCount(offsetTable);
    for (uint64_t offset : offsets)
        appendBigEndian(out, offset, offsetSize);

    out.append(QByteArray(6, '\0')); // five unused bytes and the sort version
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, objectCount, 8);
    appendBigEndian(out, 0, 8); // the array is the top object
    appendBigEndian(out, offsetTable, 8);
    return out;
}

} // namespace BinaryPropertyList
