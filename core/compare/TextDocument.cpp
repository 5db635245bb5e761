#include "TextDocument.h"

#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Strict UTF-8: overlong forms, surrogates, values past U+10FFFF and cut
// sequences all fail.
std::optional<QString> decodeUtf8Strictly(const char* bytes, qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype written = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    const auto continuation = [&](qsizetype at, unsigned low = 0x80, unsigned high = 0xBF) {
        return at < length && p[at] >= low && p[at] <= high;
    };
    while (i < length) {
        const unsigned c = p[i];
        if (c < 0x80) {
            out[written++] = char16_t(c);
            ++i;
            continue;
        }
        if (c < 0xC2)
            return std::nullopt;
        if (c < 0xE0) {
            if (!continuation(i + 1))
                return std::nullopt;
            out[written++] = char16_t(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        if (c < 0xF0) {
            const unsigned low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = c == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return std::nullopt;
            out[written++] = char16_t(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
            continue;
        }
        if (c < 0xF5) {
            const unsigned low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned high = c == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return std::nullopt;
            const char32_t scalar =
                ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            out[written++] = QChar::highSurrogate(scalar);
            out[written++] = QChar::lowSurrogate(scalar);
            i += 4;
            continue;
        }
        return std::nullopt;
    }
    text.truncate(written);
    return text;
}

// The position of the first surrogate of the text that is not part of a
// pair, or -1.
qsizetype firstLoneSurrogate(const QString& text)
{
    const qsizetype length = text.size();
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar unit = units[i];
        if (!unit.isSurrogate())
            continue;
        if (unit.isLowSurrogate() || i + 1 >= length || !units[i + 1].isLowSurrogate())
            return i;
        ++i;
    }
    return -1;
}

// True when every surrogate of the text is part of a pair.
bool surrogatesArePaired(const QString& text)
{
    return firstLoneSurrogate(text) < 0;
}

std::optional<QString> decodeUtf16(const char* bytes, qsizetype length, bool bigEndian)
{
    if (length % 2 != 0)
        return std::nullopt;
    QString text(length / 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (qsizetype i = 0; i < length / 2; ++i) {
        const unsigned a = p[2 * i], b = p[2 * i + 1];
        out[i] = char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    if (!surrogatesArePaired(text))
        return std::nullopt;
    return text;
}

QByteArray encodeUtf16(const QString& text, bool bigEndian)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned unit = units[i];
        out[2 * i] = static_cast<unsigned char>(bigEndian ? unit >> 8 : unit & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(bigEndian ? unit & 0xFF : unit >> 8);
    }
    return bytes;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* nativeUtf16 = "UTF-16LE";
#else
constexpr const char* nativeUtf16 = "UTF-16BE";
#endif

// Runs one iconv conversion of all of `input` into `output`, growing it as
// needed; the bytes written, or nothing when a byte or character has no
// counterpart (EILSEQ) or the input ends inside a sequence (EINVAL). On those
// two, `stoppedAt` (when given) receives the input offset of the sequence.
template <typename Buffer>
std::optional<size_t> convertWithIconv(const char* from, const char* to, const char* input, size_t length,
                                       Buffer& output, size_t unitSize, std::optional<size_t>* stoppedAt = nullptr)
{
    iconv_t converter = ::iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    size_t produced = 0;
    std::optional<size_t> result;
    for (;;) {
        char* base = reinterpret_cast<char*>(output.data());
        char* out = base + produced;
        size_t outLeft = size_t(output.size()) * unitSize - produced;
        const size_t converted = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        produced = size_t(out - base);
        if (converted != size_t(-1)) {
            // Flush any shift state; the encodings used here have none.
            if (::iconv(converter, nullptr, nullptr, &out, &outLeft) != size_t(-1))
                result = size_t(out - base);
            break;
        }
        if (errno != E2BIG) {
            if (stoppedAt && (errno == EILSEQ || errno == EINVAL))
                *stoppedAt = size_t(in - input);
            break;
        }
        output.resize(output.size() * 2 + 16);
    }
    ::iconv_close(converter);
    return result;
}

// The characters of an encoding whose characters take one or two bytes
// (CP949, Latin-1), as iconv decodes them, asked once for every byte and
// every pair of a lead byte and any byte: a text then decodes with a table
// look-up a character, exactly as iconv would decode it, failing where
// iconv fails.
class ByteTable {
public:
    explicit ByteTable(const char* encoding)
    {
        iconv_t converter = ::iconv_open(nativeUtf16, encoding);
        if (converter == reinterpret_cast<iconv_t>(-1))
            return;
        // A sequence of one or two bytes: its one UTF-16 unit, or why not.
        enum class Outcome { character, incomplete, invalid, unusual };
        const auto decode = [&](const unsigned char* bytes, size_t length, char16_t& unit) {
            ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
            char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
            size_t inLeft = length;
            char16_t out[4];
            char* outBytes = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof out;
            if (::iconv(converter, &in, &inLeft, &outBytes, &outLeft) == size_t(-1))
                return errno == EINVAL ? Outcome::incomplete : errno == EILSEQ ? Outcome::invalid : Outcome::unusual;
            if (inLeft != 0 || sizeof out - outLeft != sizeof(char16_t) || QChar::isSurrogate(out[0]))
                return Outcome::unusual;
            unit = out[0];
            return Outcome::character;
        };
        bool usable = true;
        for (unsigned first = 0; first < 256 && usable; ++first) {
            const unsigned char single[1] = {static_cast<unsigned char>(first)};
            char16_t unit = 0;
            switch (decode(single, 1, unit)) {
            case Outcome::character:
                single_[first] = unit;
                kind_[first] = Kind::single;
                break;
            case Outcome::incomplete: {
                kind_[first] = Kind::lead;
                pairs_[first].assign(256, invalidUnit);
                for (unsigned second = 0; second < 256 && usable; ++second) {
                    const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
                    switch (decode(pair, 2, unit)) {
                    case Outcome::character:
                        // A unit that stands for no character is never a
                        // decoded one; it marks the pairs that are not.
                        if (unit == invalidUnit)
                            usable = false;
                        pairs_[first][second] = unit;
                        break;
                    case Outcome::invalid: break;
                    // A character of three bytes or more.
                    case Outcome::incomplete:
                    case Outcome::unusual: usable = false; break;
                    }
                }
                break;
            }
            case Outcome::invalid: break;
            case Outcome::unusual: usable = false; break;
            }
        }
        ::iconv_close(converter);
        // Lines are split on the bytes: a line feed and a carriage return
        // are bytes of their own and no part of another character.
        for (const unsigned char separator : {'\n', '\r'}) {
            if (kind_[separator] != Kind::single || single_[separator] != separator)
                usable = false;
            for (unsigned first = 0; first < 256; ++first)
                if (kind_[first] == Kind::lead && pairs_[first][separator] != invalidUnit)
                    usable = false;
        }
        usable_ = usable;
    }

    // False when iconv lacks the encoding or decodes it in a way the table
    // cannot hold (a byte giving more than one unit, a character of three
    // bytes or more, a line feed or carriage return byte inside a
    // character): such a text is then not decoded as that encoding at all.
    bool usable() const { return usable_; }

    // Decodes [p, end) to `out`, which has room for a unit a byte; the end of
    // what was written, or null when the bytes are not of the encoding.
    char16_t* decodeInto(const unsigned char* p, const unsigned char* end, char16_t* out) const
    {
        while (p < end) {
            const unsigned byte = *p;
            switch (kind_[byte]) {
            case Kind::single:
                *out++ = single_[byte];
                ++p;
                break;
            case Kind::lead: {
                if (end - p < 2)
                    return nullptr;
                const char16_t unit = pairs_[byte][p[1]];
                if (unit == invalidUnit)
                    return nullptr;
                *out++ = unit;
                p += 2;
                break;
            }
            case Kind::invalid: return nullptr;
            }
        }
        return out;
    }

private:
    enum class Kind : unsigned char { invalid, single, lead };
    static constexpr char16_t invalidUnit = 0xFFFF; // a noncharacter

    Kind kind_[256] = {};
    char16_t single_[256] = {};
    std::vector<char16_t> pairs_[256];
    bool usable_ = false;
};

// The line ending of a text given as units of one character each.
template <typename Unit>
TextDocument::LineEnding lineEndingOf(const Unit* units, qsizetype length)
{
    using LineEnding = TextDocument::LineEnding;
    qsizetype lf = 0, crlf = 0, loneCr = 0;
    bool afterCr = false;
    for (qsizetype i = 0; i < length; ++i) {
        const Unit unit = units[i];
        if (unit == Unit('\r')) {
            afterCr = true;
            continue;
        }
        if (unit == Unit('\n')) {
            if (afterCr)
                ++crlf;
            else
                ++lf;
        } else if (afterCr) {
            ++loneCr;
            // UTF-16 units stand in for scalars: a pair after a CR counts
            // once, as one scalar does.
            if constexpr (sizeof(Unit) == 2)
                if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
                    ++i;
        }
        afterCr = false;
    }
    if (afterCr)
        ++loneCr;
    if (crlf >= 1 && crlf >= lf && crlf >= loneCr)
        return LineEnding::crlf;
    if (loneCr > lf && loneCr > crlf)
        return LineEnding::cr;
    return LineEnding::lf;
}

struct DecodedLines {
    QStringList lines; // the last one is what follows the last line break
    TextDocument::LineEnding lineEnding = TextDocument::LineEnding::lf;
};

// Asks for the memory of a large block to be backed by huge pages where the
// system offers them on request: its pages are then made a few at a time
// rather than one by one as the block fills.
void adviseHugePages(void* start, size_t length)
{
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + length) & ~(hugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The lines of `bytes` in CP949 or Latin-1, or nothing when the bytes are
// not of the encoding. Decoded a line at a time into one block that all
// lines share (each ends in a zero unit, as every string's text does): one
// allocation, a unit a byte at most, rather than one a line. A line that is
// changed gets a copy of its own, as a shared string does.
std::optional<DecodedLines> decodeLinesWithTable(const char* encoding, const char* bytes, qsizetype length)
{
    static const ByteTable korean("CP949");
    static const ByteTable latin1("ISO-8859-1");
    const ByteTable& table = std::strcmp(encoding, "CP949") == 0 ? korean : latin1;
    if (!table.usable())
        return std::nullopt;
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = begin + length;
    DecodedLines decoded;
    // Without a carriage return every break is a line feed (or there is none).
    if (std::memchr(bytes, '\r', size_t(length)))
        decoded.lineEnding = lineEndingOf(begin, length);
    const char separator = decoded.lineEnding == TextDocument::LineEnding::cr ? '\r' : '\n';
    const qsizetype separatorLength = decoded.lineEnding == TextDocument::LineEnding::crlf ? 2 : 1;
    decoded.lines.reserve(qsizetype(std::count(begin, end, static_cast<unsigned char>(separator))) + 1);
    // Every line's units and its zero fit: each separator takes a byte at least.
    QString block(length + 1, Qt::Uninitialized);
    QString::DataPointer& shared = block.data_ptr();
    char16_t* out = shared.data();
    adviseHugePages(out, size_t(length + 1) * sizeof(char16_t));
    for (const unsigned char* from = begin;;) {
        // A CRLF break is a line feed after a carriage return.
        const unsigned char* at = from;
        for (;;) {
            at = static_cast<const unsigned char*>(std::memchr(at, separator, size_t(end - at)));
            if (!at || separatorLength == 1 || (at > from && at[-1] == '\r'))
                break;
            ++at;
        }
        const unsigned char* const lineEnd = at ? at - (separatorLength - 1) : end;
        char16_t* const line = out;
        out = table.decodeInto(from, lineEnd, line);
        if (!out)
            return std::nullopt;
        const qsizetype size = out - line;
        *out++ = 0;
        shared.d_ptr()->ref();
        decoded.lines.append(QString(QString::DataPointer(shared.d_ptr(), line, size)));
        if (!at)
            break;
        from = at + 1;
    }
    return decoded;
}

std::optional<QByteArray> encodeWithIconv(const char* encoding, const QString& text)
{
    if (!surrogatesArePaired(text))
        return std::nullopt;
    QByteArray bytes(text.size() * 2 + 16, Qt::Uninitialized);
    const std::optional<size_t> written = convertWithIconv(
        nativeUtf16, encoding, reinterpret_cast<const char*>(text.constData()), size_t(text.size()) * 2, bytes, 1);
    if (!written)
        return std::nullopt;
    bytes.truncate(qsizetype(*written));
    return bytes;
}

// The iconv name of an encoding that iconv writes, or null.
const char* iconvName(TextDocument::Encoding encoding)
{
    switch (encoding) {
    case TextDocument::Encoding::korean: return "CP949";
    case TextDocument::Encoding::latin1: return "ISO-8859-1";
    default: return nullptr;
    }
}

bool startsWith(const QByteArray& data, std::initializer_list<unsigned char> mark)
{
    if (data.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (const unsigned char byte : mark)
        if (static_cast<unsigned char>(data[i++]) != byte)
            return false;
    return true;
}

// File systems on which a mapped file can vanish or shrink under us without
// warning (network and user-space file systems): those are read instead.
bool mappingIsSafe(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x517BUL:     // SMB
    case 0x65735546UL: // FUSE
    case 0x564C:       // NCP
    case 0x73757245UL: // Coda
    case 0x01021997UL: // 9P
        return false;
    default:
        return true;
    }
}

std::optional<QByteArray> readAll(int fd, qint64 size)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, qsizetype(got));
        if (bytes.size() > TextDocument::maxFileSize)
            return bytes; // grew while being read: decoding says tooLarge
    }
}

} // namespace

std::expected<TextDocument, TextDocument::LoadError> TextDocument::load(const QUrl& from)
{
    // The name's own bytes, whether or not they are UTF-8.
    const QByteArray path = LocalURL::path(from);
    if (path.isEmpty())
        return std::unexpected(LoadError::unreadable);
    // Not blocked by a FIFO: only regular files are read.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return std::unexpected(LoadError::unreadable);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(LoadError::unreadable);
    if (info.st_size > maxFileSize)
        return std::unexpected(LoadError::tooLarge);
    if (info.st_size > 0 && mappingIsSafe(fd.get())) {
        QFile file;
        if (file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            if (uchar* mapped = file.map(0, info.st_size)) {
                const auto decoded =
                    fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(info.st_size)));
                file.unmap(mapped);
                return decoded;
            }
        }
    }
    const std::optional<QByteArray> bytes = readAll(fd.get(), info.st_size);
    if (!bytes)
        return std::unexpected(LoadError::unreadable);
    return fromData(*bytes);
}

std::expected<TextDocument, TextDocument::LoadError> TextDocument::fromData(const QByteArray& data)
{
    if (data.size() > maxFileSize)
        return std::unexpected(LoadError::tooLarge);
    TextDocument document;
    std::optional<QString> text;
    qsizetype start = 0;
    bool utf8Mark = false;
    if (startsWith(data, {0xEF, 0xBB, 0xBF})) {
        utf8Mark = true;
        start = 3;
    } else if (startsWith(data, {0xFF, 0xFE}) || startsWith(data, {0xFE, 0xFF})) {
        const bool bigEndian = static_cast<unsigned char>(data[0]) == 0xFE;
        text = decodeUtf16(data.constData() + 2, data.size() - 2, bigEndian);
        if (!text)
            return std::unexpected(LoadError::notText);
        document.encoding = bigEndian ? Encoding::utf16BE : Encoding::utf16LE;
    } else if (data.left(binaryProbeLength).contains('\0')) {
        return std::unexpected(LoadError::notText);
    }
    QStringList pieces; // the lines, and last what follows the last break
    if (!text) {
        const char* bytes = data.constData() + start;
        const qsizetype length = data.size() - start;
        std::optional<DecodedLines> decoded;
        if ((text = decodeUtf8Strictly(bytes, length)))
            document.encoding = utf8Mark ? Encoding::utf8BOM : Encoding::utf8;
        else if ((decoded = decodeLinesWithTable("CP949", bytes, length)))
            document.encoding = Encoding::korean;
        else if ((decoded = decodeLinesWithTable("ISO-8859-1", bytes, length)))
            document.encoding = Encoding::latin1;
        else
            return std::unexpected(LoadError::notText);
        if (decoded) {
            document.lineEnding = decoded->lineEnding;
            pieces = std::move(decoded->lines);
        }
    }

    if (text) {
        document.lineEnding = detectLineEnding(*text);
        const QString separator = rawValue(document.lineEnding);
        pieces.reserve(text->count(separator) + 1);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text->indexOf(separator, from);
            if (at < 0) {
                pieces.append(text->mid(from));
                break;
            }
            pieces.append(text->mid(from, at - from));
            from = at + separator.size();
        }
    }
    document.endsWithNewline = !pieces.isEmpty() && pieces.constLast().isEmpty();
    if (document.endsWithNewline)
        pieces.removeLast();
    document.lines = std::move(pieces);
    return document;
}

TextDocument::LineEnding TextDocument::detectLineEnding(const QString& text)
{
    // Without a carriage return every break is a line feed (or there is none).
    if (!text.contains(u'\r'))
        return LineEnding::lf;
    return lineEndingOf(reinterpret_cast<const char16_t*>(text.constData()), text.size());
}

std::optional<QByteArray> TextDocument::data() const
{
    const QString separator = rawValue(lineEnding);
    QString text = lines.join(separator);
    if (endsWithNewline && !lines.isEmpty())
        text += separator;
    switch (encoding) {
    case Encoding::utf8:
    case Encoding::utf8BOM: {
        if (!surrogatesArePaired(text))
            return std::nullopt;
        QByteArray bytes = text.toUtf8();
        if (encoding == Encoding::utf8BOM)
            bytes.prepend("\xEF\xBB\xBF", 3);
        return bytes;
    }
    case Encoding::utf16LE:
    case Encoding::utf16BE: {
        if (!surrogatesArePaired(text))
            return std::nullopt;
        const bool bigEndian = encoding == Encoding::utf16BE;
        QByteArray bytes = encodeUtf16(text, bigEndian);
        bytes.prepend(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
        return bytes;
    }
    case Encoding::korean:
    case Encoding::latin1:
        return encodeWithIconv(iconvName(encoding), text);
    }
    return std::nullopt;
}

std::optional<TextDocument::Unwritable> TextDocument::firstUnwritable() const
{
    // Line endings are ASCII, which every encoding holds: whatever fails is
    // inside a line.
    const QString text = lines.join(rawValue(lineEnding));
    qsizetype at = firstLoneSurrogate(text);
    if (const char* name = iconvName(encoding)) {
        const qsizetype before = at < 0 ? text.size() : at;
        QByteArray bytes(before * 2 + 16, Qt::Uninitialized);
        std::optional<size_t> stopped;
        if (!convertWithIconv(nativeUtf16, name, reinterpret_cast<const char*>(text.constData()), size_t(before) * 2,
                              bytes, 1, &stopped)) {
            if (!stopped)
                return std::nullopt; // the converter itself is missing
            at = qsizetype(*stopped / 2);
        }
    }
    if (at < 0)
        return std::nullopt;
    const qsizetype separator = rawValue(lineEnding).size();
    qsizetype start = 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const qsizetype length = lines[line].size();
        if (at < start + length) {
            const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
            return Unwritable{line, at - start, text.mid(at, pair ? 2 : 1)};
        }
        start += length + separator;
    }
    return std::nullopt;
}

QString TextDocument::displayName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::utf8: return u"UTF-8"_s;
    case Encoding::utf8BOM: return u"UTF-8 BOM"_s;
    case Encoding::utf16LE: return u"UTF-16 LE"_s;
    case Encoding::utf16BE: return u"UTF-16 BE"_s;
    case Encoding::korean: return u"CP949"_s;
    case Encoding::latin1: return u"Latin-1"_s;
    }
    return {};
}

QString TextDocument::displayName(LineEnding lineEnding)
{
    switch (lineEnding) {
    case LineEnding::lf: return u"LF"_s;
    case LineEnding::crlf: return u"CRLF"_s;
    case LineEnding::cr: return u"CR"_s;
    }
    return {};
}

QString TextDocument::rawValue(LineEnding lineEnding)
{
    switch (lineEnding) {
    case LineEnding::lf: return u"\n"_s;
    case LineEnding::crlf: return u"\r\n"_s;
    case LineEnding::cr: return u"\r"_s;
    }
    return {};
}

std::optional<TextDocument::LineEnding> TextDocument::lineEndingFromRawValue(const QString& raw)
{
    for (const LineEnding ending : {LineEnding::lf, LineEnding::crlf, LineEnding::cr})
        if (raw == rawValue(ending))
            return ending;
    return std::nullopt;
}
