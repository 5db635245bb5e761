/*
 * Runs tables of inputs through the FileMetadata probes, PathExpander and UniqueName and compares
 * the answers with expected values. The fixture builds a fresh set of files, folders and links
 * before each of its tests, and url() and bytes() turn a name in that set into the URL a probe
 * takes or the path bytes a system call takes. The PathExpander and UniqueName tests do without
 * the fixture: they work on text, answer the "is it taken" question with a lambda, or make a small
 * folder of their own.
 */
#include "core/filemodel/FileMetadata.h"
#include "core/platform/LocalURL.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One folder with the kinds of items the probes must tell apart:
//   Report.pdf, its hard link Report-link.pdf, Copy.pdf (same bytes, own file),
//   dangling -> nowhere, Photos/, photos-link -> Photos, Tool.app/, Tool.APP.d/,
//   a/b/c/d, ab/, alias -> a
class FileMetadataTest : public ::testing::Test {
protected:
    // A fatal failure here, or in write() called from here, keeps the test body from running, so
    // no probe is judged against a half-built folder. Report.pdf has to be written before the hard
    // link, which needs an existing file.
    void SetUp() override
    {
        root = TestHome::makeScratchFolder(u"probes"_s);
        write(u"Report.pdf"_s, "same bytes");
        write(u"Copy.pdf"_s, "same bytes");
        ASSERT_EQ(::link(bytes(u"Report.pdf"_s), bytes(u"Report-link.pdf"_s)), 0);
        // A symbolic link stores its target as plain text and resolves it from the link's own
        // folder, so a target that does not exist is accepted and the relative names below mean
        // items in the root.
        ASSERT_EQ(::symlink("nowhere", bytes(u"dangling"_s)), 0);
        // mkpath also makes the parents, so "a/b/c/d" gives four nested folders from one entry.
        for (const QString& folder : {u"Photos"_s, u"Tool.app"_s, u"Tool.APP.d"_s, u"a/b/c/d"_s, u"ab"_s})
            ASSERT_TRUE(QDir(root).mkpath(folder));
        ASSERT_EQ(::symlink("Photos", bytes(u"photos-link"_s)), 0);
        ASSERT_EQ(::symlink("a", bytes(u"alias"_s)), 0);
    }

    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(root + u'/' + relative); }

    QByteArray bytes(const QString& relative) const { return QFile::encodeName(root + u'/' + relative); }

    // The assertion leaves just this helper, not its caller. The file is closed when the local
    // goes out of scope, so the bytes are on disk before SetUp goes on to link to it.
    void write(const QString& relative, const QByteArray& contents) const
    {
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QString root;
};

TEST_F(FileMetadataTest, SingleItemProbes)
{
    struct Row {
        const char* item;
        bool exists, isDirectory, isPlainFolder;
    };
    // In each row a plain folder is also a directory, and a directory also exists. The rows with a
    // trailing slash matter because path lookup follows a final link when a slash comes after it:
    // lstat on "dangling/" would look for "nowhere" and fail, while the probe is expected to
    // report the link itself as existing.
    const Row rows[] = {
        {"Report.pdf", true, false, false},
        {"dangling", true, false, false}, // the link itself exists
        {"Photos", true, true, true},
        {"photos-link", true, true, false}, // a link to a folder: a directory, not a plain folder
        {"Tool.app", true, true, false},    // a package
        {"Tool.APP.d", true, true, true},   // only the last extension counts
        {"missing", false, false, false},
        {"a/b/c/d", true, true, true},
        {"photos-link/", true, true, false}, // a trailing slash still names the link
        {"dangling/", true, false, false},
        {"Photos/", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        const QUrl item = url(QString::fromUtf8(row.item));
        EXPECT_EQ(FileMetadata::exists(item), row.exists);
        EXPECT_EQ(FileMetadata::isDirectory(item), row.isDirectory);
        EXPECT_EQ(FileMetadata::isPlainFolder(item), row.isPlainFolder);
    }
    // The path /tmp normally exists on the local machine too, so a probe that looked at the path
    // and ignored the scheme would answer true here.
    const QUrl remote(u"sftp://host/tmp"_s);
    EXPECT_FALSE(FileMetadata::exists(remote));
    EXPECT_FALSE(FileMetadata::isDirectory(remote));
}

TEST_F(FileMetadataTest, NamesThatAreNotUtf8AreProbedByTheirBytes)
{
    // The byte 0xe9 with nothing after it is not valid UTF-8. Decoding it to a QString puts a
    // replacement character there, and encoding that again gives different bytes, so this folder
    // can be reached just through a URL that carries the raw bytes.
    const QByteArray folder = bytes(u"caf"_s) + "\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder + "/inner").constData(), 0755), 0);
    // This local variable hides the fixture's url() for the rest of the test.
    const QUrl url = LocalURL::fromPath(folder);
    EXPECT_TRUE(FileMetadata::exists(url));
    EXPECT_TRUE(FileMetadata::isPlainFolder(url));
    EXPECT_TRUE(FileMetadata::isInside(LocalURL::fromPath(folder + "/inner"), url));
    EXPECT_FALSE(FileMetadata::exists(QUrl::fromLocalFile(QFile::decodeName(folder))))
        << "the lossy text form names another item";

    // The first candidate is "inner 2", which is not on disk, so the real probe accepts it at
    // once.
    const QString made = UniqueName::make(u"inner"_s, url, true, FileMetadata::exists);
    EXPECT_EQ(made, u"inner 2"_s);
    QUrl asked;
    // Answering false accepts the first candidate, so the lambda is a way to catch the URL that
    // make() builds. Its path must still hold the raw 0xe9 byte of the parent folder.
    UniqueName::make(u"inner"_s, url, true, [&](const QUrl& candidate) {
        asked = candidate;
        return false;
    });
    EXPECT_EQ(LocalURL::path(asked), folder + "/inner 2");
}

TEST_F(FileMetadataTest, PackageExtensions)
{
    struct Row {
        const char* name;
        bool package;
    };
    // These items are not created, so the answer comes from the text alone. Case is ignored
    // (Res.BUNDLE), just the last extension counts (Tool.app.zip is no package), a name needs
    // something before the dot (".app" fails), and a whole path is accepted as well as a bare
    // name.
    const Row rows[] = {{"Tool.app", true},        {"Kit.framework", true}, {"Res.BUNDLE", true},
                        {"Filter.plugin", true},   {"app", false},          {".app", false},
                        {"Tool.app.zip", false},   {"Tool.apps", false},    {"/x/Thing.app", true}};
    for (const Row& row : rows)
        EXPECT_EQ(FileMetadata::hasPackageExtension(QString::fromUtf8(row.name)), row.package) << row.name;
}

TEST_F(FileMetadataTest, PairProbes)
{
    struct Row {
        const char* a;
        const char* b;
        bool sameItem, sameVolume;
    };
    // When either side is missing both answers are false, in both argument orders, even though the
    // missing item would have lain on the same volume.
    const Row rows[] = {
        {"Report.pdf", "Report-link.pdf", true, true}, // a hard link is the same item
        {"Report.pdf", "Copy.pdf", false, true},       // equal contents are not
        {"Report.pdf", "./a/../Report.pdf", true, true},
        {"missing", "Report.pdf", false, false},
        {"Report.pdf", "missing", false, false},
        {"photos-link", "Photos", false, true}, // links are items of their own
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        const QUrl a = url(QString::fromUtf8(row.a));
        const QUrl b = url(QString::fromUtf8(row.b));
        EXPECT_EQ(FileMetadata::isSameItem(a, b), row.sameItem);
        EXPECT_EQ(FileMetadata::isOnSameVolume(a, b), row.sameVolume);
    }
    // /proc is a file system of its own, so its items differ in device from the scratch folder.
    EXPECT_FALSE(FileMetadata::isOnSameVolume(url(u"Report.pdf"_s), QUrl::fromLocalFile(u"/proc/self"_s)));
}

TEST_F(FileMetadataTest, InsideIsJudgedByWholeComponentsAndIdentity)
{
    struct Row {
        const char* item;
        const char* folder;
        bool inside;
    };
    // Comparing texts is not enough in either direction. "ab" begins with "a" but is a sibling,
    // while "alias/b/c" shares no leading text with "a/b" and still lies in it, because alias/b
    // and a/b are the same folder. In "a/b/../../ab" the two ".." cancel b and a, which leaves
    // "ab", outside "a".
    const Row rows[] = {
        {"a", "a", true},              // a folder is inside itself
        {"a/b/c/d", "a", true},        // three levels down
        {"a/b/c/d/new-item", "a/b", true}, // an item not made yet still lies there
        {"a", "a/b", false},           // not in its own subfolder
        {"ab", "a", false},            // "ab" does not start the folder "a"
        {"ab/x", "a", false},
        {"a/b", "missing", false},     // nothing is inside a folder that does not exist
        {"alias/b/c", "a/b", true},    // reached through another path
        {"a/b/../../ab", "a", false},  // standardized before the walk
        {"a/b/./c", "a/b/c", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.item) + " in " + row.folder);
        EXPECT_EQ(FileMetadata::isInside(url(QString::fromUtf8(row.item)), url(QString::fromUtf8(row.folder))),
                  row.inside);
    }
    // The root is the one folder whose path already ends in a slash, so a check that appended
    // another slash before comparing would miss it.
    EXPECT_TRUE(FileMetadata::isInside(url(u"a/b"_s), QUrl::fromLocalFile(u"/"_s)));
}

TEST(PathExpander, ExpandsTildeAndStandardizes)
{
    struct Row {
        const char* path;
        const char* expected;
    };
    // The home folder is passed in, so the expected values do not depend on who runs the test.
    const QString home = u"/home/user"_s;
    // Worked row: "~/a/../b/./c/" becomes "/home/user/a/../b/./c/", then "a/.." cancels, "." drops
    // out and the last slash goes, giving "/home/user/b/c". In "/a/../.." the second ".." has
    // nothing left to remove and stays at the root.
    const Row rows[] = {
        {"", ""},                    // empty stays empty, not standardized
        {"~", "/home/user"},
        {"~/", "/home/user"},
        {"~/Documents", "/home/user/Documents"},
        {"~/a/../b/./c/", "/home/user/b/c"},
        {"~bob/x", "~bob/x"},        // another user's home is not looked up
        {"/usr//local/./bin/", "/usr/local/bin"},
        {"/a/../..", "/"},
        {"rel/./x/", "rel/x"},
        {"rel/../x", "rel/../x"},    // relative paths keep their ".."
        {"x~/y", "x~/y"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PathExpander::expand(QString::fromUtf8(row.path), home), QString::fromUtf8(row.expected))
            << row.path;
    EXPECT_EQ(PathExpander::expand(u"~"_s, u"/home/user/"_s), u"/home/user"_s);
}

TEST(UniqueName, NumbersFromTwoWithOrWithoutTheExtension)
{
    struct Row {
        const char* name;
        bool splitExtension;
        QSet<QString> taken;
        const char* expected;
    };
    // Worked row: "50% #1.txt" splits into "50% #1" and ".txt"; numbers 2 and 3 are taken, so 4 is
    // returned. The percent sign and the hash have a meaning in URLs, so a candidate parsed from
    // raw text would lose part of its name as a fragment.
    const Row rows[] = {
        {"Report.pdf", true, {}, "Report 2.pdf"},
        {"Report.pdf", true, {u"Report 2.pdf"_s}, "Report 3.pdf"},
        {"Report.pdf", false, {}, "Report.pdf 2"},
        {"Photos", true, {}, "Photos 2"},
        {"Makefile", true, {}, "Makefile 2"},
        {"Makefile", false, {}, "Makefile 2"},
        {"archive.tar.gz", true, {}, "archive.tar 2.gz"}, // only the last extension is split off
        {".bashrc", true, {}, ".bashrc 2"},               // a leading dot starts no extension
        {"Notes.", true, {}, "Notes. 2"},
        {"50% #1.txt", true, {u"50% #1 2.txt"_s, u"50% #1 3.txt"_s}, "50% #1 4.txt"},
    };
    // This folder need not exist, since the lambda below answers from the row's set.
    const QUrl folder = QUrl::fromLocalFile(u"/data/in"_s);
    for (const Row& row : rows) {
        QStringList asked;
        const QString made = UniqueName::make(QString::fromUtf8(row.name), folder, row.splitExtension,
                                              [&](const QUrl& candidate) {
                                                  // The folder URL has no trailing slash. Joining by
                                                  // relative resolution would replace "in" with the
                                                  // new name, and this check would see /data/ instead.
                                                  EXPECT_EQ(candidate.adjusted(QUrl::RemoveFilename), QUrl(u"file:///data/in/"_s));
                                                  asked.append(candidate.fileName());
                                                  return row.taken.contains(candidate.fileName());
                                              });
        EXPECT_EQ(made, QString::fromUtf8(row.expected)) << row.name;
        // The caller is expected to know that the plain name is taken: with an empty set the
        // result is still numbered 2.
        EXPECT_FALSE(asked.contains(QString::fromUtf8(row.name))) << "the plain name is never tried";
    }
}

TEST(UniqueName, WorksOnDiskAndOnServerFolders)
{
    const QString root = TestHome::makeScratchFolder(u"unique"_s);
    for (const QString& name : {u"Photos"_s, u"Photos 2"_s})
        ASSERT_TRUE(QDir(root).mkdir(name));
    EXPECT_EQ(UniqueName::make(u"Photos"_s, QUrl::fromLocalFile(root), true, FileMetadata::exists), u"Photos 3"_s);

    QUrl seen;
    UniqueName::make(u"a.txt"_s, QUrl(u"sftp://host/srv/dir"_s), true, [&](const QUrl& candidate) {
        seen = candidate;
        return false;
    });
    // In "a%202.txt" the escape is %20, a space, followed by the digit 2, so the name is "a
    // 2.txt".
    EXPECT_EQ(seen, QUrl(u"sftp://host/srv/dir/a%202.txt"_s));
}

} // namespace
