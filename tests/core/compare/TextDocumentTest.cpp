/*
 * Checks how TextDocument turns raw bytes into lines, an encoding, a line ending and a final-break
 * flag, and how it turns them back into bytes. fromData takes bytes directly, load takes a file
 * URL, and data() writes the result out again, so many cases compare data() with the input byte
 * for byte. Where a codec needs an outside opinion, iconv gives it: the command line tool encodes
 * expected bytes and the C library decodes expected text. Failures are checked too, as load
 * errors, as a data() without a value, and as the position of the first character that cannot be
 * written.
 */
#include "core/compare/TextDocument.h"

#include "tests/support/TestFiles.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <iconv.h>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Encoding = TextDocument::Encoding;
using LineEnding = TextDocument::LineEnding;
using LoadError = TextDocument::LoadError;

namespace {

// The text in an encoding as Debian's iconv writes it, independent of our codecs.
QByteArray iconvBytes(const QString& text, const char* encoding)
{
    // The tool writes no byte order mark when the target names its byte order, as UTF-16LE does,
    // so cases that need a mark put it in front themselves.
    QProcess iconv;
    iconv.start(u"iconv"_s, {u"-f"_s, u"UTF-8"_s, u"-t"_s, QString::fromLatin1(encoding)});
    iconv.write(text.toUtf8());
    // Marks the end of input. Without it iconv would go on waiting for more text, and the wait
    // below would run into its timeout.
    iconv.closeWriteChannel();
    iconv.waitForFinished();
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
    // must return one. After a failure the caller still gets whatever was written.
    EXPECT_EQ(iconv.exitCode(), 0) << encoding;
    return iconv.readAllStandardOutput();
}

QUrl writeScratch(const char* name, const QByteArray& bytes)
{
    const QByteArray path = TestFiles::scratch("doc") + "/" + name;
    TestFiles::writeFile(path, bytes);
    return TestFiles::url(path);
}

} // namespace

TEST(TextDocumentTest, LineEndingsAndFinalBreaksRoundTripByteForByte)
{
    // Only breaks of the chosen ending split the text; others stay inside a line. "a\r\nb\nc\r\n"
    // has two CRLF and one LF, so CRLF wins and the second line is "b\nc". With two LF and one
    // CRLF, LF wins and "two\r" keeps its CR.
    struct Case {
        QByteArray bytes;
        QStringList lines;
        LineEnding ending;
        // Tells whether the text ends in the chosen ending, not in just any break: "x\r\ny\n" is
        // CRLF, so its last LF belongs to the line "y\n" and the flag is false. Empty input has no
        // lines and the flag set.
        bool endsWithNewline;
    };
    const Case cases[] = {
        {"", {}, LineEnding::lf, true},
        {"\n", {u""_s}, LineEnding::lf, true},
        {"a\r\nb\nc\r\n", {u"a"_s, u"b\nc"_s}, LineEnding::crlf, true},
        {"a\r\rb", {u"a"_s, u""_s, u"b"_s}, LineEnding::cr, false},
        {"no break", {u"no break"_s}, LineEnding::lf, false},
        {"x\r\ny\n", {u"x"_s, u"y\n"_s}, LineEnding::crlf, false}, // a tie of one each goes to CRLF
        {"one\ntwo\r\nthree\n", {u"one"_s, u"two\r"_s, u"three"_s}, LineEnding::lf, true},
        {"\n\n\n", {u""_s, u""_s, u""_s}, LineEnding::lf, true},
    };
    // Each text also after a character that makes it Latin-1 (0xFF starts
    // no character of UTF-8 or CP949) or CP949 (가): those split their
    // lines on the bytes.
    const struct {
        Encoding encoding;
        QByteArray mark;
        QString character;
    } encodings[] = {
        {Encoding::utf8, "", u""_s},
        {Encoding::latin1, "\xFF", u"\u00FF"_s},
        {Encoding::korean, "\xB0\xA1", u"가"_s},
    };
    for (const auto& encoding : encodings) {
        for (const Case& c : cases) {
            QStringList lines = c.lines;
            if (!encoding.mark.isEmpty()) {
                // The empty text has no first line to take the character. The mark alone would be
                // one line without a final break, which is not what that case expects.
                if (lines.isEmpty())
                    continue;
                // The character goes before the first break, so only the first line changes; the
                // counts of breaks, and with them the ending and the final flag, stay as the case
                // lists them.
                lines.first().prepend(encoding.character);
            }
            const QByteArray bytes = encoding.mark + c.bytes;
            const auto document = TextDocument::fromData(bytes);
            ASSERT_TRUE(document) << bytes.toStdString();
            EXPECT_EQ(document->lines, lines) << bytes.toStdString();
            EXPECT_EQ(document->lineEnding, c.ending) << bytes.toStdString();
            EXPECT_EQ(document->endsWithNewline, c.endsWithNewline) << bytes.toStdString();
            EXPECT_EQ(document->encoding, encoding.encoding) << bytes.toStdString();
            EXPECT_EQ(document->data(), bytes);
        }
    }
}

TEST(TextDocumentTest, EncodingsAreDetectedInOrderAndWrittenBackAsRead)
{
    const QString korean = u"안녕하세요\r\n세계 ABC\r\n"_s;
    struct Case {
        const char* name;
        QByteArray bytes;
        Encoding encoding;
        QStringList lines;
        // Set only where saving does not give back the input, as when a mark is dropped.
        QByteArray written; // empty: the bytes themselves
    };
    const Case cases[] = {
        {"utf8", iconvBytes(u"héllo\nwörld\n"_s, "UTF-8"), Encoding::utf8, {u"héllo"_s, u"wörld"_s}, {}},
        {"utf8 mark", "\xEF\xBB\xBF" + iconvBytes(u"mark 😀\n"_s, "UTF-8"), Encoding::utf8BOM, {u"mark 😀"_s}, {}},
        {"utf16le", "\xFF\xFE" + iconvBytes(u"a\nþ😀\n"_s, "UTF-16LE"), Encoding::utf16LE, {u"a"_s, u"þ😀"_s}, {}},
        {"utf16be", "\xFE\xFF" + iconvBytes(u"a\r\nb"_s, "UTF-16BE"), Encoding::utf16BE, {u"a"_s, u"b"_s}, {}},
        {"cp949", iconvBytes(korean, "CP949"), Encoding::korean, {u"안녕하세요"_s, u"세계 ABC"_s}, {}},
        {"latin1", iconvBytes(u"café\nnaïve"_s, "ISO-8859-1"), Encoding::latin1, {u"café"_s, u"naïve"_s}, {}},
        // A UTF-8 mark before bytes that are not UTF-8: the mark is dropped for good.
        {"mark then cp949", "\xEF\xBB\xBF" + iconvBytes(korean, "CP949"), Encoding::korean,
         {u"안녕하세요"_s, u"세계 ABC"_s}, iconvBytes(korean, "CP949")},
        // Neither UTF-8 nor CP949 (0xE9 needs a trail byte of 0x41 or more).
        {"latin1 not cp949", "caf\xE9\n", Encoding::latin1, {u"café"_s}, {}},
        // Strict UTF-8: an encoded surrogate, an overlong form and a value
        // past U+10FFFF are not UTF-8.
        {"surrogate", "\xED\xA0\x80", Encoding::latin1, {u"\u00ED\u00A0\u0080"_s}, {}},
        {"overlong", "\xC0\x80", Encoding::latin1, {u"\u00C0\u0080"_s}, {}},
        {"past max", "\xF4\x90\x80\x80", Encoding::latin1, {u"\u00F4\u0090\u0080\u0080"_s}, {}},
    };
    for (const Case& c : cases) {
        const auto document = TextDocument::fromData(c.bytes);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(document->encoding, c.encoding) << c.name;
        EXPECT_EQ(document->lines, c.lines) << c.name;
        EXPECT_EQ(document->data(), c.written.isEmpty() ? c.bytes : c.written) << c.name;
    }
    // Both breaks of this text are CRLF, and the ending is recognised in CP949 bytes as well.
    EXPECT_EQ(TextDocument::fromData(iconvBytes(korean, "CP949"))->lineEnding, LineEnding::crlf);
}

TEST(TextDocumentTest, ALargeCp949TextDecodesAsAWhole)
{
    // Over 4 MiB, with a 3 MiB line.
    QString text;
    for (int line = 0; text.size() < 2'500'000; ++line)
        text += u"제 %1 줄: 안녕하세요, 세계.\n"_s.arg(line);
    // Each syllable takes two bytes in CP949, so this one line is 3,000,000 bytes long. With at
    // least 2,500,000 bytes before it, the text passes the 4,194,304 checked below.
    text += QString(1'500'000, u'한') + u"\n"_s;
    for (int line = 0; line < 20000; ++line)
        text += u"끝 %1\n"_s.arg(line);
    const QByteArray bytes = iconvBytes(text, "CP949");
    ASSERT_GT(bytes.size(), 4 << 20);
    const auto document = TextDocument::fromData(bytes);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->encoding, Encoding::korean);
    // The lines do not hold their breaks and join puts them only between lines, so the final one
    // is added by hand.
    EXPECT_TRUE(document->lines.join(u'\n') + u'\n' == text);

    // One byte CP949 cannot start a character with, far into the text: not
    // CP949 at all, so Latin-1.
    QByteArray broken = bytes;
    // The text ends in "19999" and a line feed, so the third byte from the end is a digit. The
    // byte before it is a digit too, which puts 0xFF where a character must start and not in a
    // trail position.
    broken[broken.size() - 3] = '\xFF';
    const auto latin = TextDocument::fromData(broken);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->encoding, Encoding::latin1);
}

TEST(TextDocumentTest, TheLinesOfADecodedTextChangeOneByOne)
{
    for (const QByteArray& bytes : {iconvBytes(u"가나\n다라\n마바\n"_s, "CP949"), QByteArray("caf\xE9\nna\xEFve\nb\n")}) {
        auto document = TextDocument::fromData(bytes);
        ASSERT_TRUE(document);
        QStringList lines = document->lines;
        ASSERT_EQ(lines.size(), 3);
        // Each line's text ends in a zero unit, as a string's does.
        for (const QString& line : lines)
            EXPECT_EQ(line.utf16()[line.size()], u'\0');
        // Qt strings and lists share their data until one is written to, so document->lines, lines
        // and before begin as the same strings. The writes below must detach and leave the other
        // holders as they were.
        QStringList before = lines;
        lines[0].append(u"xyz"_s);
        lines[1][0] = u'Q';
        // A change to one line must not reach its neighbours, even if their texts lay side by side
        // in memory.
        EXPECT_EQ(lines[2], before[2]);
        EXPECT_EQ(lines[0], before[0] + u"xyz"_s);
        EXPECT_EQ(lines[1].mid(1), before[1].mid(1));
        EXPECT_EQ(document->lines, before);
        // The last line held on its own grows without touching anything.
        const QString expected = QString(before[2].constData(), before[2].size()) + QString(100, u'z');
        QString last = document->lines[2];
        // Dropping the other holders leaves last as the only owner of its text, so the append need
        // not detach first. That is why expected was copied from the characters beforehand: it
        // shares nothing with the lists emptied here.
        document->lines = {};
        lines = {};
        before = {};
        last.append(QString(100, u'z'));
        EXPECT_EQ(last, expected);
    }
}

namespace {

// The text of `bytes` as the C library's iconv decodes them, or nothing
// where it fails.
std::optional<QString> iconvText(const QByteArray& bytes, const char* encoding)
{
    // Decodes by way of UTF-8, which QString reads. Bytes that are invalid or stop in the middle
    // of a character make the conversion fail, and the caller takes that as "not this encoding".
    iconv_t converter = ::iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // iconv takes a non-const pointer for its input but only reads through it.
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    // A single call has to convert everything, so the buffer allows four bytes, the longest UTF-8
    // character, for each input byte.
    QByteArray utf8(bytes.size() * 4 + 16, '\0');
    char* out = utf8.data();
    size_t outLeft = size_t(utf8.size());
    const bool converted = ::iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1);
    ::iconv_close(converter);
    // Checked after the converter is closed, so it is released on both paths.
    if (!converted)
        return std::nullopt;
    // outLeft counts the bytes not written; cutting them removes the zero padding.
    utf8.truncate(utf8.size() - qsizetype(outLeft));
    return QString::fromUtf8(utf8);
}

// Rebuilds the whole text, so it can be compared without knowing how it was split. A document
// without lines but with the flag set would give one break here; the sequences checked below
// follow a syllable, so that does not arise.
QString textOf(const TextDocument& document)
{
    const QString separator = TextDocument::rawValue(document.lineEnding);
    return document.lines.join(separator) + (document.endsWithNewline ? separator : QString());
}

} // namespace

TEST(TextDocumentTest, EveryCharacterOfOneOrTwoBytesDecodesAsIconvDecodesIt)
{
    // After a CP949 syllable that is no UTF-8: each byte and each pair of
    // bytes (without a zero byte, which makes a file binary) is CP949 when
    // iconv takes it as CP949, with iconv's text, else Latin-1.
    const QByteArray syllable = "\xB0\xA1"; // 가
    const auto check = [&](const QByteArray& sequence) {
        // 0xB0 cannot start a UTF-8 character, so UTF-8 is ruled out whatever follows. With "A"
        // appended the bytes are CP949 and read "가A"; with 0xFF appended they are Latin-1, one
        // character for each of the three bytes.
        const QByteArray bytes = syllable + sequence;
        const auto document = TextDocument::fromData(bytes);
        ASSERT_TRUE(document) << sequence.toHex().toStdString();
        const std::optional<QString> korean = iconvText(bytes, "CP949");
        const Encoding encoding = korean ? Encoding::korean : Encoding::latin1;
        // ISO-8859-1 gives every byte a character, so the fallback has a text to dereference.
        const QString text = korean ? *korean : *iconvText(bytes, "ISO-8859-1");
        ASSERT_EQ(document->encoding, encoding) << sequence.toHex().toStdString();
        ASSERT_EQ(textOf(*document), text) << sequence.toHex().toStdString();
    };
    // Covers 255 single bytes and 255 × 255 pairs, 65,280 sequences in all.
    for (int first = 1; first < 256; ++first) {
        check(QByteArray(1, char(first)));
        for (int second = 1; second < 256; ++second)
            check(QByteArray(1, char(first)) + char(second));
        // A fatal assertion in the lambda leaves only the lambda. This stops the loop after the
        // first byte value that fails, instead of reporting thousands of sequences.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(TextDocumentTest, BinaryAndBrokenUtf16AreNotText)
{
    // The two arrays sit on either side of the limit: a zero at index 8191, the last of the first
    // 8192 bytes, makes the data binary, while one at index 8192 is accepted as UTF-8 text.
    QByteArray nulAt8191(8192, 'a');
    nulAt8191[8191] = '\0';
    QByteArray nulAt8192(8193, 'a');
    nulAt8192[8192] = '\0';
    EXPECT_EQ(TextDocument::fromData(nulAt8191).error(), LoadError::notText);
    ASSERT_TRUE(TextDocument::fromData(nulAt8192));
    EXPECT_EQ(TextDocument::fromData(nulAt8192)->encoding, Encoding::utf8);

    // Behind a UTF-16 mark zeros are expected; a lone surrogate or an odd
    // byte count is not text.
    EXPECT_TRUE(TextDocument::fromData(QByteArray("\xFF\xFE" "a\0b\0", 6)));
    // In little-endian order 00 D8 is the unit 0xD800, a high surrogate, and "a" follows where a
    // low one must. The length is passed because the data holds zeros, and the literal is split
    // because "a" would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(TextDocument::fromData(QByteArray("\xFF\xFE" "\x00\xD8" "a\0", 6)).error(), LoadError::notText);
    // Big-endian DC 00 is a low surrogate with no high one before it.
    EXPECT_EQ(TextDocument::fromData(QByteArray("\xFE\xFF" "\xDC\x00", 4)).error(), LoadError::notText);
    // Three bytes after the mark leave half a unit over.
    EXPECT_EQ(TextDocument::fromData(QByteArray("\xFF\xFE" "a\0b", 5)).error(), LoadError::notText);
}

TEST(TextDocumentTest, SavingFailsForCharactersTheEncodingCannotHold)
{
    const QString thai = u"ก"_s;
    const QString loneSurrogate = QString(QChar(0xD800));
    struct Case {
        Encoding encoding;
        QString line;
    };
    // Thai letters have no place in Latin-1 or CP949, and half a surrogate pair has no valid form
    // even in the Unicode encodings. The good first line does not help: one bad character makes
    // data() fail as a whole.
    const Case cases[] = {
        {Encoding::latin1, thai},          {Encoding::korean, thai},
        {Encoding::utf8, loneSurrogate},   {Encoding::utf8BOM, loneSurrogate},
        {Encoding::utf16LE, loneSurrogate}, {Encoding::korean, loneSurrogate},
    };
    for (const Case& c : cases) {
        TextDocument document{{u"ok"_s, c.line}, c.encoding, LineEnding::lf, true};
        EXPECT_FALSE(document.data()) << TextDocument::displayName(c.encoding).toStdString();
    }
    TextDocument korean{{u"한국어"_s}, Encoding::korean, LineEnding::crlf, true};
    EXPECT_EQ(korean.data(), iconvBytes(u"한국어\r\n"_s, "CP949"));
}

TEST(TextDocumentTest, TheFirstCharacterAnEncodingCannotHoldIsFoundWithItsLine)
{
    using Unwritable = TextDocument::Unwritable;
    const QString lone = QString(QChar(0xD800));
    struct Case {
        Encoding encoding;
        LineEnding lineEnding;
        QStringList lines;
        // Holds the line index, the position in that line, both counted from zero, and the
        // character. In "5 €" on the second line the euro sign is at {1, 2}, and the next line's
        // euro sign is not reported. A character made of two units, such as 😀, comes back whole.
        std::optional<Unwritable> expected;
    };
    const Case cases[] = {
        {Encoding::latin1, LineEnding::crlf, {u"café"_s, u"5 €"_s, u"€"_s}, Unwritable{1, 2, u"€"_s}},
        {Encoding::korean, LineEnding::lf, {u"한국어"_s, u""_s, u"ab ก"_s}, Unwritable{2, 3, u"ก"_s}},
        {Encoding::korean, LineEnding::cr, {u"x 😀"_s}, Unwritable{0, 2, u"😀"_s}},
        {Encoding::latin1, LineEnding::lf, {u"a"_s, u"b"_s + lone + u"€"_s}, Unwritable{1, 1, lone}},
        {Encoding::utf8, LineEnding::lf, {u"😀 fine"_s, lone}, Unwritable{1, 0, lone}},
        {Encoding::utf16BE, LineEnding::lf, {u"😀 ก €"_s}, std::nullopt},
        {Encoding::latin1, LineEnding::lf, {u"café"_s}, std::nullopt},
    };
    for (const Case& c : cases) {
        const TextDocument document{c.lines, c.encoding, c.lineEnding, true};
        SCOPED_TRACE(c.lines.join(u'|').toStdString());
        EXPECT_EQ(document.firstUnwritable(), c.expected);
        // The two methods must agree: data() has a value exactly when no unwritable character is
        // found.
        EXPECT_EQ(document.data().has_value(), !c.expected.has_value());
    }
}

TEST(TextDocumentTest, LoadingChecksTheFileAndItsSize)
{
    // Exactly the largest size allowed, with a break as every 80th byte, so full lines have 79
    // characters.
    QByteArray atLimit(int(TextDocument::maxFileSize), 'x');
    for (qsizetype i = 79; i < atLimit.size(); i += 80)
        atLimit[i] = '\n';
    const QUrl fits = writeScratch("fits.txt", atLimit);
    const auto loaded = TextDocument::load(fits);
    ASSERT_TRUE(loaded);
    // Bytes after the last break form one more line: 200 bytes would give two full lines and one
    // of 40 characters, so three.
    EXPECT_EQ(loaded->lines.size(), atLimit.size() / 80 + (atLimit.size() % 80 ? 1 : 0));
    EXPECT_EQ(loaded->data(), atLimit);
    // One byte over the limit is refused both from a file and from memory.
    EXPECT_EQ(TextDocument::load(writeScratch("over.txt", atLimit + "y")).error(), LoadError::tooLarge);
    EXPECT_EQ(TextDocument::fromData(atLimit + "y").error(), LoadError::tooLarge);

    // mkfifo and symlink fail if their path already exists, so this folder must not hold a pipe or
    // link.txt when the test starts.
    const QByteArray folder = TestFiles::scratch("load");
    EXPECT_EQ(TextDocument::load(TestFiles::url(folder + "/missing.txt")).error(), LoadError::unreadable);
    EXPECT_EQ(TextDocument::load(TestFiles::url(folder)).error(), LoadError::unreadable);
    // A FIFO is not read at all, so nothing waits for a writer.
    ASSERT_EQ(::mkfifo(QByteArray(folder + "/pipe").constData(), 0644), 0);
    EXPECT_EQ(TextDocument::load(TestFiles::url(folder + "/pipe")).error(), LoadError::unreadable);
    // Through a link, the file it names.
    const QUrl target = writeScratch("target.txt", "linked\n");
    ASSERT_EQ(::symlink(target.toLocalFile().toLocal8Bit().constData(), QByteArray(folder + "/link.txt").constData()), 0);
    EXPECT_EQ(TextDocument::load(TestFiles::url(folder + "/link.txt"))->lines, QStringList{u"linked"_s});
    // An empty file is a text without lines, not an error.
    EXPECT_EQ(TextDocument::load(writeScratch("empty.txt", {}))->lines, QStringList{});
}

TEST(TextDocumentTest, NamesAndRawValues)
{
    EXPECT_EQ(TextDocument::displayName(Encoding::utf8), u"UTF-8"_s);
    EXPECT_EQ(TextDocument::displayName(Encoding::utf8BOM), u"UTF-8 BOM"_s);
    EXPECT_EQ(TextDocument::displayName(Encoding::korean), u"CP949"_s);
    EXPECT_EQ(TextDocument::displayName(LineEnding::crlf), u"CRLF"_s);
    EXPECT_EQ(TextDocument::lineEndingFromRawValue(u"\r\n"_s), LineEnding::crlf);
    EXPECT_EQ(TextDocument::lineEndingFromRawValue(u"\r"_s), LineEnding::cr);
    EXPECT_EQ(TextDocument::lineEndingFromRawValue(u"\n"_s), LineEnding::lf);
    // Only the exact break characters are accepted: not the pair reversed, not two breaks in a
    // row, and not a display name such as "LF".
    for (const QString& other : {u""_s, u"\n\r"_s, u"\r\n\r\n"_s, u"LF"_s})
        EXPECT_EQ(TextDocument::lineEndingFromRawValue(other), std::nullopt);
}
