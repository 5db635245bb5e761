/*
 * Checks how tags are parsed, cleaned, stored in extended attributes and read back. The first
 * tests work on values alone; the later ones write to real files and then inspect the raw
 * attributes, so that a matching pair of mistakes in writing and reading would show. Two
 * attributes are involved: one holds names with colours as a binary property list, the other
 * mirrors the bare names for other programs. Reading prefers the first and falls back to the
 * second. The calls that take a path and those that take an open folder are held to the same
 * results.
 */
#include "core/filemodel/BinaryPropertyList.h"
#include "core/filemodel/FinderTags.h"

#include "tests/support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Color = FinderTag::Color;

namespace {

// Returns the full path. The file is closed as the function returns, so the caller finds the
// contents on disk.
QString makeFile(const QString& folder, const QString& name)
{
    QFile file(folder + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write("contents");
    return file.fileName();
}

QByteArray rawAttribute(const QString& path, const char* attribute = FinderTags::attributeName)
{
    // Linux limits an attribute value to 65536 bytes, so one read is enough and needs no size
    // query first.
    QByteArray buffer(65536, '\0');
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), attribute, buffer.data(), buffer.size());
    // A missing attribute and an empty one look the same to the caller. A test that must tell them
    // apart has to ask the system itself.
    if (size < 0)
        return {};
    buffer.truncate(size);
    return buffer;
}

// Whether `folder` keeps user attributes; says so on stderr when it does not.
bool keepsUserAttributes(const QString& folder)
{
    const QString probe = makeFile(folder, u".probe"_s);
    // Support depends on the file system, so the only sure test is to set an attribute. A flag
    // value of 0 creates it or replaces an old one.
    const bool kept = ::lsetxattr(QFile::encodeName(probe).constData(), "user.vorel.probe", "1", 1, 0) == 0;
    if (!kept)
        std::fprintf(stderr, "SKIPPED: %s keeps no user.* attributes (%s)\n", qPrintable(folder), std::strerror(errno));
    QFile::remove(probe);
    return kept;
}

// Sets an attribute the way another program would, through the attr tools.
void setAttributeWithTool(const QString& path, const QString& name, const QByteArray& value)
{
    QProcess tool;
    // The arguments go to the program without a shell, so spaces, commas and backslashes in the
    // value need no shell quoting.
    tool.start(u"setfattr"_s, {u"-n"_s, name, u"-v"_s, QString::fromUtf8(value), path});
    // Waiting also fails when the program could not be started. The assertion leaves this helper
    // alone; the calling test goes on and fails at its own checks.
    ASSERT_TRUE(tool.waitForFinished()) << "setfattr (package attr) must be installed";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

} // namespace

TEST(FinderTag, StoredLabelsParse)
{
    struct Case {
        QString label;
        std::optional<FinderTag> expected;
    };
    // The label is split at its first line feed: "Urgent\n6" gives the name "Urgent" and the
    // colour text "6", which is red. Colour text that is no number from 0 to 7 costs the tag its
    // colour but not its name, and that includes a leading space and a number too large to hold. A
    // label without a name gives no tag at all.
    const Case cases[] = {
        {u"Work"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Urgent\n6"_s, FinderTag{u"Urgent"_s, Color::red}},
        {u"Urgent\n+7"_s, FinderTag{u"Urgent"_s, Color::orange}},
        {u"Work\n"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n0"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n8"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n-1"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\nx"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n "_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n 6"_s, FinderTag{u"Work"_s, Color::none}},
        {u"Work\n6\n2"_s, FinderTag{u"Work"_s, Color::none}}, // the colour text is "6\n2"
        {u"Work\n99999999999999999999"_s, FinderTag{u"Work"_s, Color::none}},
        {u"\n3"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinderTag::fromStoredLabel(c.label), c.expected) << c.label.toStdString();
}

TEST(FinderTag, StoredLabelAndJsonRoundTrip)
{
    EXPECT_EQ(FinderTag({u"Work"_s, Color::none}).storedLabel(), u"Work"_s);
    EXPECT_EQ(FinderTag({u"Urgent"_s, Color::red}).storedLabel(), u"Urgent\n6"_s);

    const FinderTag tag{u"Urgent"_s, Color::red};
    EXPECT_EQ(tag.toJson(), (QJsonObject{{u"name"_s, u"Urgent"_s}, {u"color"_s, 6}}));
    EXPECT_EQ(FinderTag::fromJson(tag.toJson()), tag);
    // JSON is stricter than a stored label: a colour out of range or absent refuses the whole tag,
    // where a label would fall back to no colour.
    EXPECT_EQ(FinderTag::fromJson(QJsonObject{{u"name"_s, u"X"_s}, {u"color"_s, 8}}), std::nullopt);
    EXPECT_EQ(FinderTag::fromJson(QJsonObject{{u"name"_s, u"X"_s}}), std::nullopt);
    EXPECT_EQ(FinderTag::colorFromRawValue(7), Color::orange);
    EXPECT_EQ(FinderTag::colorFromRawValue(-1), std::nullopt);
}

TEST(FinderTags, DecodeDropsEmptyNamesAndRefusesOtherShapes)
{
    // Decoding keeps order and duplicates, so "Work" comes back twice; dropping repeats is the
    // work of deduplicated(). The nameless "\n3" is left out without spoiling its neighbours.
    EXPECT_EQ(FinderTags::decode(BinaryPropertyList::writeStringArray({u"Work"_s, u"Urgent\n6"_s, u"\n3"_s, u"Work"_s})),
              (QList<FinderTag>{{u"Work"_s, Color::none}, {u"Urgent"_s, Color::red}, {u"Work"_s, Color::none}}));
    EXPECT_TRUE(FinderTags::decode("garbage").isEmpty());
    EXPECT_TRUE(FinderTags::decode({}).isEmpty());
}

TEST(FinderTags, DeduplicateToggleAndClean)
{
    const FinderTag work{u"Work"_s, Color::blue};
    const FinderTag home{u"Home"_s, Color::none};
    const FinderTag lowerWork{u"work"_s, Color::red};

    // Names match without regard to case, and the first one met keeps its spelling and colour:
    // blue "Work" stays and red "work" goes.
    EXPECT_EQ(FinderTags::deduplicated({work, home, lowerWork, {u"HOME"_s, Color::gray}}),
              (QList<FinderTag>{work, home}));

    // Switching on first removes any tag of the same name and then appends the new one. From Work,
    // Home the result is Home, work, so a new colour or spelling also moves the tag to the end.
    // Switching off removes by name, whatever the colour.
    EXPECT_EQ(FinderTags::toggle(lowerWork, {work, home}, true), (QList<FinderTag>{home, lowerWork}));
    EXPECT_EQ(FinderTags::toggle(lowerWork, {work, home}, false), (QList<FinderTag>{home}));
    EXPECT_EQ(FinderTags::toggle(home, {work}, true), (QList<FinderTag>{work, home}));

    struct Case {
        QString typed;
        std::optional<QString> cleaned;
    };
    // Line breaks turn into spaces one for one and the ends are trimmed afterwards.
    // "Two\n\nbreaks" therefore keeps two spaces inside, and "\r\n" gives two as well, while a
    // leading break disappears. A name with nothing left is refused. A line feed could not stay,
    // since it separates name and colour in a stored label.
    const Case cases[] = {
        {u"Work"_s, u"Work"_s},
        {u"  Work\t"_s, u"Work"_s},
        {u"Two\nlines"_s, u"Two lines"_s},
        {u"Two\n\nbreaks"_s, u"Two  breaks"_s},
        {u"Windows\r\nbreak"_s, u"Windows  break"_s},
        {u"\nLeading break"_s, u"Leading break"_s},
        {u"   "_s, std::nullopt},
        {u"\n\u2028\t"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinderTags::cleanName(c.typed), c.cleaned) << c.typed.toStdString();
}

TEST(FinderTags, RoundTripThroughTheAttribute)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    const QString path = makeFile(folder, u"report.pdf"_s);
    const QUrl url = QUrl::fromLocalFile(path);

    EXPECT_TRUE(FinderTags::tags(url).isEmpty());
    // Removing tags from a file that has none succeeds.
    ASSERT_TRUE(FinderTags::write({}, url).has_value());

    // The third tag repeats the first in lower case, so write() must drop it and keep "Work"
    // without the blue.
    const QList<FinderTag> written = {{u"Work"_s, Color::none}, {u"Urgent"_s, Color::red},
                                      {u"work"_s, Color::blue}, {u"Café"_s, Color::green}};
    ASSERT_TRUE(FinderTags::write(written, url).has_value());
    const QList<FinderTag> expected = {{u"Work"_s, Color::none}, {u"Urgent"_s, Color::red},
                                       {u"Café"_s, Color::green}};
    EXPECT_EQ(FinderTags::tags(url), expected);
    EXPECT_EQ(FinderTags::tags(QFile::encodeName(path)), expected);
    // The stored bytes are the plain layout: a colourless tag has no line feed.
    EXPECT_EQ(BinaryPropertyList::readStringArray(rawAttribute(path)),
              (QStringList{u"Work"_s, u"Urgent\n6"_s, u"Café\n2"_s}));

    // An empty list must remove the attribute's contents, not store an empty property list, which
    // the raw read below would show as bytes.
    ASSERT_TRUE(FinderTags::write({}, url).has_value());
    EXPECT_TRUE(FinderTags::tags(url).isEmpty());
    EXPECT_TRUE(rawAttribute(path).isEmpty());
}

TEST(FinderTags, LargeAttributesAreRead)
{
    const QString path = makeFile(TestHome::makeScratchFolder(u"tags"_s), u"many"_s);
    // Larger than the first read, within what ext4 keeps in one block.
    QList<FinderTag> many;
    // The names come to 10 × 24 + 90 × 25 = 2490 characters. With two more for each colour the
    // list needs at least 2690 bytes, and the mirror with its 99 commas takes 2589, so the two
    // together do not fit in a block of 4096.
    for (int i = 0; i < 100; ++i)
        many.append({u"A long tag name number "_s + QString::number(i), Color::purple});
    // This first write leaves a short list and its mirror behind. If the mirror of the long list
    // finds no room, the old one must go too, or other programs would still see "Old".
    ASSERT_TRUE(FinderTags::write({{u"Old"_s, Color::none}}, QUrl::fromLocalFile(path)).has_value());
    ASSERT_TRUE(FinderTags::write(many, QUrl::fromLocalFile(path)).has_value());
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(path)), many);
    // Where ext4 finds no room for the mirror beside the list, none is left
    // behind rather than a stale one.
    const QByteArray mirror = rawAttribute(path, FinderTags::sharedAttributeName);
    EXPECT_TRUE(mirror.isEmpty() || mirror == FinderTags::encodeNames(many)) << mirror.toStdString();
}

TEST(FinderTags, HostileAttributeReadsAsNoTags)
{
    const QString path = makeFile(TestHome::makeScratchFolder(u"tags"_s), u"hostile"_s);
    QByteArray cyclic = QByteArray("bplist00") + QByteArray::fromHex("a100" "08")
                        + QByteArray::fromHex("000000000000" "0101" "0000000000000001" "0000000000000000"
                                              "000000000000000a");
    // The first value lacks the signature of a property list. The second starts with it and so has
    // to be turned down by the parsing itself, which must also come to an end.
    for (const QByteArray& bytes : {QByteArray("not a list"), cyclic}) {
        // The bytes are set directly because FinderTags::write() would encode a proper list.
        ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), FinderTags::attributeName, bytes.constData(),
                              size_t(bytes.size()), 0),
                  0);
        EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(path)).isEmpty());
    }
}

TEST(FinderTags, SymbolicLinksCarryNoTags)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    const QString target = makeFile(folder, u"target.txt"_s);
    const QString link = folder + u"/link"_s;
    ASSERT_EQ(::symlink("target.txt", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(FinderTags::write({{u"Target"_s, Color::red}}, QUrl::fromLocalFile(target)).has_value());

    // The link's own (absent) tags are read, never its target's.
    EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(link)).isEmpty());

    // The write must fail and not fall through to the target, and the error has to name the link's
    // own path.
    const auto written = FinderTags::write({{u"Work"_s, Color::none}}, QUrl::fromLocalFile(link));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().domain, ErrorDomain::Posix);
    EXPECT_EQ(written.error().code, EPERM);
    EXPECT_EQ(written.error().path, link);
    // Clearing the tags of a link is what it already is.
    EXPECT_TRUE(FinderTags::write({}, QUrl::fromLocalFile(link)).has_value());
    // Following the link would have shown here, as "Work" after the first write or as no tags
    // after the clearing.
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(target)), (QList<FinderTag>{{u"Target"_s, Color::red}}));
}

TEST(FinderTags, WritingToWhatIsNotThereFails)
{
    const QString missing = TestHome::makeScratchFolder(u"tags"_s) + u"/missing"_s;
    const auto onMissing = FinderTags::write({{u"Work"_s, Color::none}}, QUrl::fromLocalFile(missing));
    ASSERT_FALSE(onMissing.has_value());
    EXPECT_EQ(onMissing.error().code, ENOENT);

    // A URL that is not a local file is reported like a missing item, and reading its tags gives
    // an empty list instead of an error.
    const auto onRemote = FinderTags::write({{u"Work"_s, Color::none}}, QUrl(u"https://example.org/x"_s));
    ASSERT_FALSE(onRemote.has_value());
    EXPECT_EQ(onRemote.error().code, ENOENT);
    EXPECT_TRUE(FinderTags::tags(QUrl(u"https://example.org/x"_s)).isEmpty());
}

// Reading relative to an open folder gives what reading by path gives: small
// and large attributes, none, a hostile one, a link's own (absent) tags.
TEST(FinderTags, ReadingInAnOpenFolderMatchesReadingByPath)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    QList<FinderTag> many;
    for (int i = 0; i < 100; ++i)
        many.append({u"A long tag name number "_s + QString::number(i), Color::purple});
    ASSERT_TRUE(FinderTags::write({{u"Work"_s, Color::red}}, QUrl::fromLocalFile(makeFile(folder, u"small"_s))).has_value());
    ASSERT_TRUE(FinderTags::write(many, QUrl::fromLocalFile(makeFile(folder, u"large"_s))).has_value());
    makeFile(folder, u"none"_s);
    const QByteArray hostile = QFile::encodeName(makeFile(folder, u"hostile"_s));
    ASSERT_EQ(::lsetxattr(hostile.constData(), FinderTags::attributeName, "junk", 4, 0), 0);
    ASSERT_EQ(::symlink("small", QFile::encodeName(folder + u"/link"_s).constData()), 0);

    const QByteArray folderPath = QFile::encodeName(folder);
    // The open fails if the path is not a folder. The descriptor must stay open for as long as the
    // relative calls use it.
    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The names cover a link, which must not be followed, and an item that does not exist, where
    // both ways have to agree on an empty list.
    for (const char* name : {"small", "large", "none", "hostile", "link", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FinderTags::tagsAt(fd, folderPath, name), FinderTags::tags(folderPath + '/' + name));
    }
    // Agreement alone would also hold if both ways returned nothing, so the large list is compared
    // with what was written.
    EXPECT_EQ(FinderTags::tagsAt(fd, folderPath, "large"), many);
    ::close(fd);
}

// Writing relative to an open folder does what writing by path does: a list
// replaces the tags, an empty one removes them, a link is refused and a
// missing item fails, each error naming the item's whole path.
TEST(FinderTags, WritingInAnOpenFolderMatchesWritingByPath)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    const QString file = makeFile(folder, u"file"_s);
    makeFile(folder, u"target"_s);
    ASSERT_EQ(::symlink("target", QFile::encodeName(folder + u"/link"_s).constData()), 0);
    const QByteArray folderPath = QFile::encodeName(folder);
    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    // Two spellings of one name show whether writeAt() removes duplicates itself.
    const QList<FinderTag> work{{u"Work"_s, Color::red}, {u"work"_s, Color::blue}};
    ASSERT_TRUE(FinderTags::writeAt(work, fd, folderPath, "file").has_value());
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(file)), (QList<FinderTag>{{u"Work"_s, Color::red}}))
        << "deduplicated as by write()";
    ASSERT_TRUE(FinderTags::writeAt({}, fd, folderPath, "file").has_value());
    EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(file)).isEmpty());

    // The two failures must stay distinct: a link exists but may not carry tags, while a missing
    // item has nothing to write to.
    for (const auto& [name, code] : {std::pair{"link", EPERM}, std::pair{"missing", ENOENT}}) {
        SCOPED_TRACE(name);
        const auto written = FinderTags::writeAt(work, fd, folderPath, name);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().code, code);
        // The call was given a bare name, so the full path in the error has to be put together
        // from the folder path passed beside the descriptor.
        EXPECT_EQ(written.error().path, folder + u"/"_s + QString::fromUtf8(name));
    }
    EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(folder + u"/target"_s)).isEmpty()) << "the link was not followed";
    ::close(fd);
}

// Every write mirrors the names to the shared attribute, in order, with a
// comma inside a name escaped; both read back, through our attribute with
// colours, through the shared one alone without.
TEST(FinderTags, NamesAreMirroredToTheSharedAttribute)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    // Some file systems refuse user attributes, and there the mirror could not be stored at all,
    // so the test is skipped instead of failing.
    if (!keepsUserAttributes(folder))
        GTEST_SKIP() << qPrintable(folder) << " keeps no user.* extended attributes";
    const QByteArray folderPath = QFile::encodeName(folder);
    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    struct Case {
        const char* name;
        QList<FinderTag> tags;
        QByteArray shared;
    };
    // Traced for the comma row: "Smith, John" becomes "Smith\, John", the name "," becomes "\,",
    // and "End" stays; plain commas then join them. Without the escape a reader would split the
    // first name in two. The other rows show that spaces and UTF-8 bytes pass through unchanged.
    const Case cases[] = {
        {"plain", {{u"Red"_s, Color::red}, {u"Project"_s, Color::none}}, "Red,Project"},
        {"spaces", {{u"Tax return 2026"_s, Color::blue}, {u"To do"_s, Color::none}}, "Tax return 2026,To do"},
        {"non-ASCII", {{u"Café"_s, Color::green}, {u"日本語"_s, Color::none}}, "Caf\xc3\xa9,\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"comma", {{u"Smith, John"_s, Color::orange}, {u","_s, Color::none}, {u"End"_s, Color::none}},
         "Smith\\, John,\\,,End"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinderTags::encodeNames(c.tags), c.shared);
        // The mirror has no place for colours, so what is read from it alone must come back with
        // none.
        QList<FinderTag> colourless;
        for (const FinderTag& tag : c.tags)
            colourless.append({tag.name, Color::none});
        EXPECT_EQ(FinderTags::decodeNames(c.shared), colourless);

        const QString byPath = makeFile(folder, QString::fromUtf8(c.name) + u"-path"_s);
        // Separate files for the two ways of writing keep one from hiding a failure of the other.
        const QByteArray inFolder = QByteArray(c.name) + "-folder";
        makeFile(folder, QString::fromUtf8(inFolder));
        ASSERT_TRUE(FinderTags::write(c.tags, QUrl::fromLocalFile(byPath)).has_value());
        ASSERT_TRUE(FinderTags::writeAt(c.tags, fd, folderPath, inFolder.constData()).has_value());
        for (const QString& path : QStringList{byPath, folder + u'/' + QString::fromUtf8(inFolder)}) {
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(rawAttribute(path, FinderTags::sharedAttributeName), c.shared);
            EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(path)), c.tags) << "our attribute is preferred";
            // The order matters: the coloured tags are read while both attributes are there, and
            // then ours is removed so that the next reads can get their names from the shared one
            // alone.
            ASSERT_EQ(::lremovexattr(QFile::encodeName(path).constData(), FinderTags::attributeName), 0);
            EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(path)), colourless);
            EXPECT_EQ(FinderTags::tagsAt(fd, folderPath, QFile::encodeName(QFileInfo(path).fileName()).constData()),
                      colourless);
        }
    }
    ::close(fd);

    // Blank names and line breaks from another program are made storable.
    EXPECT_EQ(FinderTags::decodeNames(" Red ,,\t, Two\nlines,trailing\\"),
              (QList<FinderTag>{{u"Red"_s, Color::none}, {u"Two lines"_s, Color::none}, {u"trailing\\"_s, Color::none}}));
    // An empty value holds no names, which is not the same as one blank name.
    EXPECT_TRUE(FinderTags::decodeNames("").isEmpty());
}

// A file tagged by another program alone shows its names; our next change
// rewrites both attributes, and removing every tag removes both.
TEST(FinderTags, TagsFromOtherProgramsAreReadAndRewritten)
{
    const QString folder = TestHome::makeScratchFolder(u"tags"_s);
    if (!keepsUserAttributes(folder))
        GTEST_SKIP() << qPrintable(folder) << " keeps no user.* extended attributes";
    const QString path = makeFile(folder, u"elsewhere.txt"_s);
    const QUrl url = QUrl::fromLocalFile(path);
    // Only the shared attribute is set, so the tags read below cannot have come from ours.
    setAttributeWithTool(path, u"user.xdg.tags"_s, "Red,Smith\\, John,Café");

    const QList<FinderTag> read = {{u"Red"_s, Color::none}, {u"Smith, John"_s, Color::none}, {u"Café"_s, Color::none}};
    EXPECT_EQ(FinderTags::tags(url), read);
    EXPECT_TRUE(rawAttribute(path).isEmpty()) << "reading writes nothing";

    // The new list starts from what was read, so names set by the other program survive and
    // "Project" is added at the end. Its blue is stored as 4 in our attribute and is absent from
    // the mirror.
    const QList<FinderTag> changed = FinderTags::toggle({u"Project"_s, Color::blue}, read, true);
    ASSERT_TRUE(FinderTags::write(changed, url).has_value());
    EXPECT_EQ(FinderTags::tags(url), changed);
    EXPECT_EQ(BinaryPropertyList::readStringArray(rawAttribute(path)),
              (QStringList{u"Red"_s, u"Smith, John"_s, u"Café"_s, u"Project\n4"_s}));
    EXPECT_EQ(rawAttribute(path, FinderTags::sharedAttributeName), "Red,Smith\\, John,Caf\xc3\xa9,Project");

    ASSERT_TRUE(FinderTags::write({}, url).has_value());
    EXPECT_TRUE(FinderTags::tags(url).isEmpty());
    for (const char* attribute : {FinderTags::attributeName, FinderTags::sharedAttributeName}) {
        // errno keeps its old value when a call succeeds, so it is cleared to make sure the code
        // checked below belongs to this call.
        errno = 0;
        // A null buffer of size 0 asks for the length alone. An attribute left behind empty would
        // return 0 and not a negative number, so this proves removal where rawAttribute() could
        // not.
        EXPECT_LT(::lgetxattr(QFile::encodeName(path).constData(), attribute, nullptr, 0), 0) << attribute;
        EXPECT_EQ(errno, ENODATA) << attribute;
    }
}
