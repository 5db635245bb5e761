/*
 * Tests reading and writing lists of strings as binary property lists. Valid lists go through the
 * writer and back through the reader, are compared with one layout worked out by hand, and are
 * exchanged with plistutil in both directions. Broken lists are put together from a header,
 * objects, an offset table and a trailer, or cut from good files, and the reader has to answer
 * with an error. Fixtures and corpus are found through VOREL_SOURCE_DIR, and one test runs
 * plistutil itself.
 */
#include "core/filemodel/BinaryPropertyList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using BinaryPropertyList::ReadError;

namespace {

// A file that can't be opened gives empty bytes, so callers assert that the result isn't empty.
// Otherwise the truncation test would loop zero times and pass.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VOREL_SOURCE_DIR "/tests/core/filemodel/fixtures/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The strings all differ, so none are shared and the object count is count + 1 with the array: 300
// strings make 301 objects, more than one-byte references can number.
QStringList numbered(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(u"Tag "_s + QString::number(i));
    return list;
}

// Big-endian helpers for hand-made hostile lists.
void put(QByteArray& out, quint64 value, int size)
{
    // Highest byte first: put(b, 11, 1) adds 0b, and 2^62 in 8 bytes becomes 40 followed by seven
    // zero bytes.
    for (int i = size - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray trailer(int offsetSize, int refSize, quint64 objects, quint64 top, quint64 tableOffset)
{
    // Six unused bytes, two sizes and three 8-byte numbers make the 32 bytes that end a list.
    // Nothing is checked, so a test can state sizes and counts that contradict the body.
    QByteArray out(6, '\0');
    out.append(char(offsetSize));
    out.append(char(refSize));
    put(out, objects, 8);
    put(out, top, 8);
    put(out, tableOffset, 8);
    return out;
}

} // namespace

TEST(BinaryPropertyList, WrittenListsReadBack)
{
    // The lengths step through the ways a count is stored: up to 14 fits into the marker byte, 300
    // needs a two-byte integer and 70000 a four-byte one.
    const QList<QStringList> cases = {
        {},
        {u"Work"_s},
        {u"Work"_s, u"Urgent\n6"_s, u"Work"_s}, // a repeated string is stored once
        {u"Café\n2"_s, u"日本語"_s, u"😀 emoji"_s},
        {u"A tag name longer than fourteen characters"_s, QString(300, u'x'), QString(70000, u'y')},
        numbered(300),   // two-byte references
        numbered(70000), // four-byte references
    };
    for (const QStringList& strings : cases) {
        const QByteArray bytes = BinaryPropertyList::writeStringArray(strings);
        ASSERT_TRUE(bytes.startsWith("bplist00"));
        const auto read = BinaryPropertyList::readStringArray(bytes);
        ASSERT_TRUE(read.has_value()) << strings.size();
        EXPECT_EQ(*read, strings);
    }
}

// The offsets can be added up. The header takes 8 bytes, so the array is at 08; its 4 bytes put
// "Work" at 0c, and the 5 bytes of that put the second string at 11. This one takes 5 as well, so
// the table starts at 22, hex 16, the trailer's last number.
TEST(BinaryPropertyList, WritesTheCompactLayout)
{
    // The array is object 0, equal strings share one object, one-byte sizes.
    const QByteArray expected = QByteArray::fromHex("62706c6973743030"   // bplist00
                                                    "a3010201"           // array of 3: refs 1, 2, 1
                                                    "54576f726b"         // "Work"
                                                    "6200e9000a"         // UTF-16 "é\n"
                                                    "080c11"             // offsets
                                                    "000000000000" "0101"
                                                    "0000000000000003" "0000000000000000" "0000000000000016");
    EXPECT_EQ(BinaryPropertyList::writeStringArray({u"Work"_s, u"é\n"_s, u"Work"_s}).toHex(), expected.toHex());
}

TEST(BinaryPropertyList, ReadsListsMadeByAnotherTool)
{
    struct Case {
        const char* file;
        // Holds the list or the error, so for a dictionary and a mixed array the reason for the
        // refusal is checked too.
        std::expected<QStringList, ReadError> expected;
    };
    const Case cases[] = {
        {"plistutil-basic.bplist", QStringList{u"Work"_s, u"Urgent\n6"_s, u"\n3"_s}},
        {"plistutil-unicode.bplist",
         QStringList{u"Café\n2"_s, u"日本語"_s, u"A tag name longer than fourteen characters\n4"_s, u"Work"_s,
                     u"Work"_s}},
        {"plistutil-300.bplist", numbered(300)},
        {"plistutil-dictionary.bplist", std::unexpected(ReadError::NotStringArray)},
        {"plistutil-mixed.bplist", std::unexpected(ReadError::NotStringArray)},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = fixture(c.file);
        ASSERT_FALSE(bytes.isEmpty()) << c.file;
        EXPECT_EQ(BinaryPropertyList::readStringArray(bytes), c.expected) << c.file;
    }
}

TEST(BinaryPropertyList, AnotherToolReadsWhatWeWrite)
{
    QTemporaryDir dir;
    const QStringList strings = {u"Work"_s, u"Urgent\n6"_s, u"Café"_s, u"A tag name longer than fourteen"_s,
                                 u"Work"_s};
    QFile input(dir.filePath(u"in.bplist"_s));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(BinaryPropertyList::writeStringArray(strings));
    // Closing flushes the buffered bytes, which the other process must find in the file.
    input.close();

    QProcess tool;
    tool.start(u"plistutil"_s, {u"-i"_s, input.fileName(), u"-o"_s, dir.filePath(u"out.xml"_s), u"-f"_s, u"xml"_s});
    // Also false when plistutil can't be started, so the test fails, not skips, on a machine
    // without it.
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QFile output(dir.filePath(u"out.xml"_s));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(output.readAll());
    QString expected;
    // One joined text checks order and adjacency, including the repeated "Work". The strings are
    // not escaped for XML, so they must stay free of & and <.
    for (const QString& s : strings)
        expected += u"\t<string>"_s + s + u"</string>\n"_s;
    EXPECT_TRUE(xml.contains(expected)) << xml.toStdString();
}

TEST(BinaryPropertyList, HostileBytesAreRefused)
{
    const QByteArray header = "bplist00";
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"not a property list", QByteArray(64, 'x')});
    cases.push_back({"XML", "<?xml version=\"1.0\"?><plist><array/></plist>"});
    {
        // The offset table points into itself and at the trailer.
        QByteArray b = header + QByteArray::fromHex("a10101");
        // The header and three bytes put the table at 11, and both of its entries say 11.
        put(b, 11, 1);
        put(b, 11, 1);
        b += trailer(1, 1, 2, 0, 11);
        cases.push_back({"offsets into the offset table", b});
    }
    {
        // Object 0 is an array whose one reference is 0, itself. Following it without a check
        // would never end.
        QByteArray b = header + QByteArray::fromHex("a100");
        put(b, 8, 1);
        b += trailer(1, 1, 1, 0, 10);
        cases.push_back({"array that contains itself", b});
    }
    {
        // The low f says that the count follows as an integer, here 2^62, yet a single reference
        // byte comes after it. Reserving memory by that count would fail.
        QByteArray b = header + QByteArray::fromHex("af13");
        put(b, quint64(1) << 62, 8);
        b += QByteArray::fromHex("01");
        const int table = b.size();
        put(b, 8, 1);
        b += trailer(1, 1, 1, 0, quint64(table));
        cases.push_back({"huge array count", b});
    }
    {
        // The count should follow as an integer, but 3f is not an integer marker.
        QByteArray b = header + QByteArray::fromHex("af3f");
        const int table = b.size();
        put(b, 8, 1);
        b += trailer(1, 1, 1, 0, quint64(table));
        cases.push_back({"count that is not an integer", b});
    }
    {
        // The string claims 2^40 UTF-16 units of two bytes each and has none.
        QByteArray b = header + QByteArray::fromHex("a1016f13");
        put(b, quint64(1) << 40, 8);
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 0, quint64(table));
        cases.push_back({"huge UTF-16 string count", b});
    }
    {
        // Eight ff bytes are -1 when signed, and when unsigned a number that wraps once a position
        // is added.
        QByteArray b = header + QByteArray::fromHex("a1015f13ffffffffffffffff");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 0, quint64(table));
        cases.push_back({"negative count", b});
    }
    {
        // The table has two entries while the trailer claims 2^60.
        QByteArray b = header + QByteArray::fromHex("a10154576f726b");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, quint64(1) << 60, 0, quint64(table));
        cases.push_back({"huge object count", b});
    }
    {
        // Reference 5, where only objects 0 and 1 exist.
        QByteArray b = header + QByteArray::fromHex("a10554576f726b");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 0, quint64(table));
        cases.push_back({"reference past the objects", b});
    }
    {
        // The entries are one byte each, but with the stated size of 3 the table would need six
        // bytes and has two.
        QByteArray b = header + QByteArray::fromHex("a10154576f726b");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(3, 1, 2, 0, quint64(table));
        cases.push_back({"offset size 3", b});
    }
    {
        // One character, ff, which lies above the ASCII limit of 7f.
        QByteArray b = header + QByteArray::fromHex("a10151ff");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 0, quint64(table));
        cases.push_back({"ASCII string with a high byte", b});
    }
    {
        QByteArray b = header + QByteArray::fromHex("a10154576f726b");
        const int table = b.size();
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 5, quint64(table));
        cases.push_back({"top object out of range", b});
    }
    {
        // 2^63 turns negative in a signed 64-bit position, so a check for "past the end" alone
        // could let it through.
        QByteArray b = header + QByteArray::fromHex("a10154576f726b");
        put(b, 8, 1);
        put(b, 10, 1);
        b += trailer(1, 1, 2, 0, quint64(1) << 63);
        cases.push_back({"offset table past the end", b});
    }

    // Only the refusal is required; which error comes back is left open.
    for (const Case& c : cases)
        EXPECT_FALSE(BinaryPropertyList::readStringArray(c.bytes).has_value()) << c.what;
}

TEST(BinaryPropertyList, EveryTruncationIsRefused)
{
    for (const QByteArray& whole : {fixture("plistutil-unicode.bplist"), fixture("plistutil-300.bplist")}) {
        ASSERT_FALSE(whole.isEmpty());
        // The trailer is found from the end, so each cut makes other bytes take its place. The
        // loop stops one short of the full size, the only length that is valid.
        for (qsizetype size = 0; size < whole.size(); ++size)
            EXPECT_FALSE(BinaryPropertyList::readStringArray(whole.first(size)).has_value()) << size;
    }
}

TEST(BinaryPropertyList, FuzzCorpusReplays)
{
    // Inputs kept from fuzzing: each reads without harm, and what reads writes
    // back to the same list.
    const QDir corpus(QStringLiteral(VOREL_SOURCE_DIR "/tests/fuzz/corpus/BinaryPropertyList"));
    const QStringList files = corpus.entryList(QDir::Files);
    // An empty or moved corpus folder would otherwise pass without testing anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const auto read = BinaryPropertyList::readStringArray(file.readAll());
        if (read) {
            // Lists are compared, not bytes, since another writer may have laid out the same list
            // differently. An input that is refused is fine as well.
            EXPECT_EQ(BinaryPropertyList::readStringArray(BinaryPropertyList::writeStringArray(*read)), read);
        }
    }
}
