/*
 * Decodes, parses and writes files of "key" = "value"; entries. Bytes go through decode first, and
 * its text then goes either to Reader, which accepts the full syntax and reports the line of the
 * first error, or to entries, which picks out one-line quoted pairs in file order and passes over
 * other lines. Reader moves a single position forward through the text; its helpers record a
 * failure in error_ and signal it by their result, and readTable hands it on. render is the way
 * back: it writes one entry per line, escaped so that both readers understand it.
 */
#include "StringsFile.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// Octal escapes above 127 name characters of the NeXTSTEP encoding, as the
// old-style property-list syntax defines them (0x80 ... 0xFF).
constexpr char16_t nextStepToUnicode[128] = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD,
    0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x2019,
    0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022,
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD,
    0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00C6,
    0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5,
    0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF,
    0xFFFD, 0xFFFD,
};

bool isUnquotedCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'
        || c == u'/' || c == u':' || c == u'.' || c == u'-';
}

bool isSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == u' ' || c == 0x2028 || c == 0x2029;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A recursive-descent reader of the dictionary content of a strings file.
// It works on UTF-16 units, as the syntax is defined on them.
class Reader {
public:
    // Keeps a reference to the text, which must outlive the reader.
    explicit Reader(const QString& text) : text_(text), at_(0), end_(text.size()) { }

    std::expected<StringsFile::Table, StringsFile::ParseError> readTable()
    {
        StringsFile::Table table;
        while (true) {
            if (!skipSpace())
                return failure();
            // The end of the text is accepted only here, between entries; an empty text or one
            // with just comments gives an empty table.
            if (at_ >= end_)
                return table;
            const qsizetype keyStart = at_;
            std::optional<QString> key = readString();
            if (!key)
                return failure();
            if (!skipSpace())
                return failure();
            if (at_ >= end_)
                return fail(keyStart, u"The entry has no “=” or “;” after its key"_s);
            QString value;
            const char16_t c = text_[at_].unicode();
            if (c == u';') {
                // The ";" is not consumed here: the check shared by both forms below does that.
                value = *key; // the "key"; shorthand
            } else if (c == u'=') {
                ++at_;
                std::optional<QString> read = readValue();
                if (!read)
                    return failure();
                value = std::move(*read);
            } else {
                return fail(at_, u"Unexpected character after a key"_s);
            }
            if (!skipSpace())
                return failure();
            if (at_ >= end_ || text_[at_] != u';')
                return fail(at_ < end_ ? at_ : end_, u"Missing “;” after an entry"_s);
            ++at_;
            table.insert(*key, value);
        }
    }

private:
    std::unexpected<StringsFile::ParseError> failure() const { return std::unexpected(error_); }

    std::unexpected<StringsFile::ParseError> fail(qsizetype at, const QString& reason)
    {
        // The position becomes a line number only on failure, so lineAt may scan from the start of
        // the text.
        error_ = {lineAt(at), reason};
        return std::unexpected(error_);
    }

    int lineAt(qsizetype position) const
    {
        int line = 1;
        for (qsizetype i = 0; i < position && i < end_; ++i) {
            const char16_t c = text_[i].unicode();
            if (c == u'\n' || (c == u'\r' && (i + 1 >= end_ || text_[i + 1] != u'\n')))
                ++line;
        }
        return line;
    }

    // Skips blanks and comments; false (with error_ set) on an unterminated comment.
    bool skipSpace()
    {
        while (at_ < end_) {
            const char16_t c = text_[at_].unicode();
            if (isSpace(c)) {
                ++at_;
                continue;
            }
            // A "/" that opens no comment is left in place, as it may begin an unquoted string.
            if (c != u'/' || at_ + 1 >= end_)
                return true;
            const char16_t next = text_[at_ + 1].unicode();
            if (next == u'/') {
                at_ += 2;
                while (at_ < end_) {
                    const char16_t d = text_[at_].unicode();
                    // The line end is left for the next round, which skips it as a blank.
                    if (d == u'\n' || d == u'\r' || d == 0x2028 || d == 0x2029)
                        break;
                    ++at_;
                }
            } else if (next == u'*') {
                const qsizetype start = at_;
                const qsizetype close = text_.indexOf(u"*/"_s, at_ + 2);
                if (close < 0) {
                    fail(start, u"Unterminated comment"_s);
                    return false;
                }
                at_ = close + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // The position must be before the end of the text; both callers check that first. The first
    // character decides the form, and either quote sign may open a quoted string.
    std::optional<QString> readString()
    {
        const char16_t c = text_[at_].unicode();
        if (c == u'"' || c == u'\'')
            return readQuoted();
        if (isUnquotedCharacter(c))
            return readUnquoted();
        fail(at_, u"Expected a quoted or unquoted string"_s);
        return std::nullopt;
    }

    std::optional<QString> readValue()
    {
        if (!skipSpace())
            return std::nullopt;
        if (at_ >= end_) {
            fail(end_, u"The text ends where a value should be"_s);
            return std::nullopt;
        }
        const char16_t c = text_[at_].unicode();
        // readString would refuse these characters as well; the test here gives the more exact
        // message.
        if (c == u'(' || c == u'{' || c == u'<') {
            fail(at_, u"A value must be a string, not a list, dictionary or data"_s);
            return std::nullopt;
        }
        return readString();
    }

    QString readUnquoted()
    {
        const qsizetype start = at_;
        // readString has already seen one allowed character, so the result is not empty.
        while (at_ < end_ && isUnquotedCharacter(text_[at_].unicode()))
            ++at_;
        return text_.mid(start, at_ - start);
    }

    std::optional<QString> readQuoted()
    {
        const qsizetype start = at_;
        const QChar quote = text_[at_++];
        QString out;
        // Start of the run of plain characters not yet copied. For ab\tc the run "ab" is copied at
        // the backslash, then the tab is added, the mark moves behind the "t", and "c" is copied
        // after the loop.
        qsizetype mark = at_;
        while (at_ < end_ && text_[at_] != quote) {
            if (text_[at_] != u'\\') {
                ++at_;
                continue;
            }
            out += QStringView(text_).mid(mark, at_ - mark);
            ++at_;
            // A backslash as the last character leaves nothing to read; the test after the loop
            // reports it as an unterminated string.
            if (at_ >= end_)
                break;
            out += escapedCharacter();
            mark = at_;
        }
        if (at_ >= end_) {
            fail(start, u"Unterminated quoted string"_s);
            return std::nullopt;
        }
        // Copies the last run, which is empty when the string is empty or ends in an escape.
        out += QStringView(text_).mid(mark, at_ - mark);
        ++at_; // the closing quote
        return out;
    }

    // Reads the character(s) after a backslash inside quotes.
    QChar escapedCharacter()
    {
        const char16_t c = text_[at_++].unicode();
        if (c >= u'0' && c <= u'7') {
            unsigned value = c - u'0';
            // At most three octal digits are taken: \101 gives 1, then 8, then 65, which is "A". A
            // fourth digit is ordinary text.
            for (int digits = 1; digits < 3 && at_ < end_; ++digits) {
                const char16_t d = text_[at_].unicode();
                if (d < u'0' || d > u'7')
                    break;
                value = (value << 3) + (d - u'0');
                ++at_;
            }
            // Three digits can reach 511, so the value is cut to one byte, which keeps the table
            // index within 0 to 127: \777 becomes 255 and index 127.
            value &= 0xFF;
            return value < 128 ? QChar(char16_t(value)) : QChar(nextStepToUnicode[value - 128]);
        }
        switch (c) {
        case u'U': {
            unsigned value = 0;
            // Takes up to four hex digits and stops early at another character, so \U41 followed
            // by a space gives "A"; with no digit at all the result is U+0000.
            for (int digits = 0; digits < 4 && at_ < end_; ++digits) {
                const int h = hexValue(text_[at_].unicode());
                if (h < 0)
                    break;
                value = (value << 4) + unsigned(h);
                ++at_;
            }
            // One escape gives one UTF-16 unit, so a character beyond U+FFFF needs two escapes in
            // a row, high surrogate first.
            return QChar(char16_t(value));
        }
        case u'a': return QChar(u'\a');
        case u'b': return QChar(u'\b');
        case u'f': return QChar(u'\f');
        case u'n': return QChar(u'\n');
        case u'r': return QChar(u'\r');
        case u't': return QChar(u'\t');
        case u'v': return QChar(u'\v');
        // This covers the backslash and both quotes, and drops the backslash before an unknown
        // letter.
        default: return QChar(c);
        }
    }

    const QString& text_;
    qsizetype at_;
    const qsizetype end_;
    StringsFile::ParseError error_;
};

// UTF-16 after its byte-order mark, which gives the byte order. An odd byte
// count or a surrogate without its partner makes the data invalid.
std::optional<QString> decodeUtf16(const QByteArray& bytes)
{
    // An even size also keeps data[i + 1] below within the buffer.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    QString text;
    // decode calls this only after it has seen the two-byte mark, so the size is at least 2 and
    // the reserve is not negative.
    text.reserve(bytes.size() / 2 - 1);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 2; i < bytes.size(); i += 2) {
        const char16_t unit = littleEndian ? char16_t(data[i] | (data[i + 1] << 8)) : char16_t((data[i] << 8) | data[i + 1]);
        text += QChar(unit);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid pair is stepped over as a whole; a surrogate met in any other place has no
        // partner.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return std::nullopt;
    }
    return text;
}

const QRegularExpression& entryLinePattern()
{
    // Built once and shared by later calls. A backslash is matched together with the character
    // after it, so \" does not end a string; the two captures are still escaped.
    static const QRegularExpression pattern(
        uR"re(^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;\s*$)re"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

namespace StringsFile {

std::optional<QString> decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(bytes);
    // Stateless makes a sequence cut off at the end of the data an error instead of something kept
    // for a later call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() has a meaning only after
    // this line.
    QString text = decoder.decode(bytes); // drops one leading byte-order mark
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::expected<Table, ParseError> parseWithError(const QString& text)
{
    // The temporary Reader lives until the end of this statement, and the result does not refer to
    // it.
    return Reader(text).readTable();
}

std::optional<Table> parse(const QString& text)
{
    std::expected<Table, ParseError> table = parseWithError(text);
    if (!table)
        return std::nullopt;
    return std::move(*table);
}

// Unlike the table, the list keeps the order of the file and repeated keys. Shorthand, unquoted
// and multi-line entries do not match the pattern and are left out. The "\r" of a "\r\n" line end
// counts as trailing blank.
EntryList entries(const QString& text)
{
    EntryList out;
    const QRegularExpression& pattern = entryLinePattern();
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            out.append({unescape(match.captured(1)), unescape(match.captured(2))});
    }
    return out;
}

// Undoes escape: \n, \t and \r become control characters, and any other escaped character stands
// for itself.
QString unescape(const QString& quoted)
{
    QString out;
    out.reserve(quoted.size());
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end is dropped.
        if (++i >= quoted.size())
            break;
        const QChar next = quoted[i];
        if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;
    }
    return out;
}

QString escape(const QString& text)
{
    QString out = text;
    // Backslashes go first. If they were doubled last, the backslash just written for a line break
    // would be doubled too, and the text would read back as a backslash and an "n".
    out.replace(u"\\"_s, u"\\\\"_s);
    out.replace(u"\""_s, u"\\\""_s);
    out.replace(u"\n"_s, u"\\n"_s);
    out.replace(u"\t"_s, u"\\t"_s);
    out.replace(u"\r"_s, u"\\r"_s);
    return out;
}

QString render(const EntryList& entries, const std::optional<QString>& header)
{
    QStringList lines;
    if (header) {
        QString safe = *header;
        safe.replace(u"*/"_s, u"* /"_s);
        lines << u"/* "_s + safe + u" */"_s << QString();
    }
    for (const auto& [key, value] : entries)
        lines << u"\""_s + escape(key) + u"\" = \""_s + escape(value) + u"\";"_s;
    // The text ends in a line break; without header and entries it is that line break alone.
    return lines.join(u'\n') + u'\n';
}

} // namespace StringsFile
