// The permission request, the items a change touches, the direct change and
// the administrator helper's commands.
#include "core/permissions/Permissions.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <thread>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Permissions::permissionTargets;

namespace {

void permMakeFile(const QString& path, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.close();
    // Applied after creation so that the umask has no say in the resulting mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QUrl permUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

mode_t permModeOf(const QString& path)
{
    struct stat status {};
    // Failure gives all bits set, a value that a mode masked with 07777 cannot equal.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 07777;
}

// F holds a file x and a folder G holding a file y, plus links that must
// never be listed: one to a file, one to a folder outside.
struct PermTree {
    // Each path below is built from one declared above it, so the order of these members matters.
    QString root = TestHome::makeScratchFolder(u"perm-tree"_s);
    QString F = root + u"/F"_s;
    QString x = F + u"/x"_s;
    QString G = F + u"/G"_s;
    QString y = G + u"/y"_s;
    QString outside = root + u"/outside"_s;
    QString linkToFolder = root + u"/linkToOutside"_s;

    PermTree()
    {
        // Also creates F on the way. The folders have to exist before the files and links are
        // placed in them.
        QDir().mkpath(G);
        QDir().mkpath(outside);
        permMakeFile(x);
        permMakeFile(y);
        permMakeFile(outside + u"/secret"_s);
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(F + u"/inner-link"_s).constData());
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linkToFolder).constData());
    }
};

// The walk's order of x and G depends on the folder's order on disk, so the
// expectation is checked as: F first, then exactly these items, with G
// before y.
void permExpectTargets(const QList<QUrl>& got, const QString& first, QStringList rest)
{
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.first().toLocalFile(), first);
    QStringList tail;
    for (qsizetype i = 1; i < got.size(); ++i)
        tail.append(got[i].toLocalFile());
    // Sorting both lists leaves a comparison of members and counts: a missing, extra or repeated
    // item still fails. Whether a folder precedes its contents is for the caller to check.
    QStringList sortedTail = tail;
    sortedTail.sort();
    rest.sort();
    EXPECT_EQ(sortedTail, rest);
}

} // namespace

TEST(PermissionTargets, TheTreeUnderEachRecursion)
{
    PermTree tree;
    struct Case {
        std::optional<PermissionRecursion> recursion;
        QStringList inside;
    };
    // F is expected in each case because it was selected; the recursion decides only about what
    // lies inside. Under "files" y is still found although G is not listed, so the walk enters
    // folders that it does not report.
    const Case cases[] = {
        {std::nullopt, {}},
        {PermissionRecursion::all, {tree.x, tree.G, tree.y}},
        {PermissionRecursion::files, {tree.x, tree.y}},
        {PermissionRecursion::folders, {tree.G}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recursion ? permissionRecursionNames.name(*c.recursion).toStdString() : "none");
        const QList<QUrl> got = permissionTargets({permUrl(tree.F)}, c.recursion);
        permExpectTargets(got, tree.F, c.inside);
        const qsizetype g = got.indexOf(permUrl(tree.G));
        const qsizetype y = got.indexOf(permUrl(tree.y));
        // An index of -1 means the recursion left that item out. Just "all" lists both G and y, so
        // the order is compared in that case alone.
        if (g >= 0 && y >= 0) {
            EXPECT_LT(g, y) << "a folder comes before its contents";
        }
    }
}

TEST(PermissionTargets, LinksAreNeitherChangedNorEntered)
{
    PermTree tree;
    const QString fileLink = tree.root + u"/fileLink"_s;
    ::symlink(QFile::encodeName(tree.x).constData(), QFile::encodeName(fileLink).constData());
    // Without recursion the link itself must be dropped from the selection; with it, the folder
    // behind the link must not be walked either.
    for (const auto recursion : {std::optional<PermissionRecursion>{}, std::optional{PermissionRecursion::all}}) {
        EXPECT_TRUE(permissionTargets({permUrl(tree.linkToFolder)}, recursion).isEmpty());
        EXPECT_TRUE(permissionTargets({permUrl(fileLink)}, recursion).isEmpty());
    }
    // Searches the whole path for "link", so the scratch folder's own path must not contain that
    // word.
    for (const QUrl& url : permissionTargets({permUrl(tree.F)}, PermissionRecursion::all))
        EXPECT_FALSE(url.toLocalFile().contains(u"link"_s)) << url.toLocalFile().toStdString();
}

TEST(PermissionTargets, SelectedItemsAreAlwaysTargetsAndDuplicatesStay)
{
    PermTree tree;
    // A selected file under "folders only" is still changed; a selected inner
    // item with its walked folder is listed twice.
    EXPECT_EQ(permissionTargets({permUrl(tree.x)}, PermissionRecursion::folders), QList<QUrl>{permUrl(tree.x)});
    // The walk of F yields F, x and y, and the selected y follows as its own target, which is why
    // it is counted twice and comes last.
    const QList<QUrl> got = permissionTargets({permUrl(tree.F), permUrl(tree.y)}, PermissionRecursion::files);
    EXPECT_EQ(got.count(permUrl(tree.y)), 2);
    EXPECT_EQ(got.last(), permUrl(tree.y));
    // A missing item counts as a file: it is a target, and nothing is walked.
    const QString missing = tree.root + u"/missing"_s;
    EXPECT_EQ(permissionTargets({permUrl(missing)}, PermissionRecursion::all), QList<QUrl>{permUrl(missing)});
}

TEST(PermissionRecursionNames, RawValuesReadBothWays)
{
    // Pins the order of the values as well as the set.
    EXPECT_EQ(permissionRecursionNames.values(),
              (std::array{PermissionRecursion::all, PermissionRecursion::files, PermissionRecursion::folders}));
    for (const auto recursion : permissionRecursionNames.values())
        EXPECT_EQ(permissionRecursionNames.value(permissionRecursionNames.name(recursion)), recursion);
    // Names are matched with their case, and an unknown or empty name gives no value instead of a
    // default.
    EXPECT_FALSE(permissionRecursionNames.value(u"All"_s));
    EXPECT_FALSE(permissionRecursionNames.value(u""_s));
}

TEST(PermissionRequest, BuiltFromTheSelection)
{
    PermTree tree;
    const QString user = Permissions::currentUserName();
    ASSERT_FALSE(user.isEmpty());
    permMakeFile(tree.root + u"/setuid"_s, 04755);
    const QString missing = tree.root + u"/missing"_s;
    const QString other = tree.root + u"/other"_s;
    permMakeFile(other);
    // A group of -1 leaves the group as it is, so only the owner changes. Giving a file away needs
    // root.
    ASSERT_EQ(::lchown(QFile::encodeName(other).constData(), 65534, gid_t(-1)), 0) << "tests run as root";
    const QString otherName = QString::fromLocal8Bit(::getpwuid(65534)->pw_name);

    struct Case {
        const char* what;
        QList<PermissionSubjectItem> items;
        QString subject;
        int mode;
        QString owner;
        bool hasFolders;
        std::optional<QString> warning;
    };
    // The placeholder is filled with the owner's name, or with a question mark when the owner
    // could not be read.
    const QString warnOwn = u"You are not the owner (%1). Applying asks for an administrator password."_s;
    // Mode and owner come from the first item. A second item with another owner is enough to raise
    // the warning, which still names the first owner. An item that cannot be read falls back to
    // mode 0644 and an owner of "?". The subject is the quoted name for one item and a count for
    // several.
    const Case cases[] = {
        {"one file", {{permUrl(tree.x), u"x"_s, false}}, u"“x”"_s, 0644, user, false, std::nullopt},
        {"setuid", {{permUrl(tree.root + u"/setuid"_s), u"setuid"_s, false}}, u"“setuid”"_s, 04755, user, false,
         std::nullopt},
        {"unreadable first item", {{permUrl(missing), u"missing"_s, false}}, u"“missing”"_s, 0644, u"?"_s, false,
         warnOwn.arg(u"?"_s)},
        {"three with a folder",
         {{permUrl(tree.x), u"x"_s, false}, {permUrl(tree.G), u"G"_s, true}, {permUrl(tree.y), u"y"_s, false}},
         u"3 items"_s, 0644, user, true, std::nullopt},
        {"second not owned: warning names the first owner",
         {{permUrl(tree.x), u"x"_s, false}, {permUrl(other), u"other"_s, false}}, u"2 items"_s, 0644, user, false,
         warnOwn.arg(user)},
        {"first not owned", {{permUrl(other), u"other"_s, false}}, u"“other”"_s, 0644, otherName, false,
         warnOwn.arg(otherName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PermissionRequest request = Permissions::requestFor(c.items, user, {u"a"_s, u"b c"_s});
        EXPECT_EQ(request.subject, c.subject);
        EXPECT_EQ(request.mode, c.mode);
        EXPECT_EQ(request.owner, c.owner);
        // The group is compared just for the unreadable item, since for real files it depends on
        // the account that runs the tests.
        if (c.owner == u"?"_s) {
            EXPECT_EQ(request.group, u"?"_s);
        }
        EXPECT_EQ(request.hasFolders, c.hasFolders);
        EXPECT_EQ(request.warning, c.warning);
        EXPECT_TRUE(request.canTryAnyway);
        EXPECT_FALSE(request.groupMustBeNumber);
        // Each group name serves as both halves of its choice, and a name with a space stays in
        // one piece.
        EXPECT_EQ(request.groups, (QList<GroupChoice>{{u"a"_s, u"a"_s}, {u"b c"_s, u"b c"_s}}));
    }
}

TEST(PermissionRequest, UserGroupsStartWithThePrimaryGroup)
{
    const QStringList groups = Permissions::currentUserGroups();
    ASSERT_FALSE(groups.isEmpty());
    // The effective group is the one meant, and it has to come first in the list whatever other
    // groups the user belongs to.
    const group* primary = ::getgrgid(::getegid());
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(groups.first(), QString::fromLocal8Bit(primary->gr_name));
}

TEST(PermissionApply, ModeAndGroupAreSetOnEveryTargetAndFailuresCollected)
{
    PermTree tree;
    const group* nogroup = ::getgrgid(65534);
    ASSERT_NE(nogroup, nullptr);
    // Copied at once, because getgrgid returns static storage that a later group lookup may
    // overwrite.
    const QString groupName = QString::fromLocal8Bit(nogroup->gr_name);

    const PermissionChange change{0750, groupName, PermissionRecursion::all};
    // The selected link is skipped without being reported, so the list of failures stays empty
    // even though nothing was done to it.
    EXPECT_TRUE(Permissions::applyAttributes(change, {permUrl(tree.F), permUrl(tree.linkToFolder)}).isEmpty());
    // The same mode goes to files and folders alike; 0750 is not adapted to the kind of item.
    for (const QString& path : {tree.F, tree.x, tree.G, tree.y}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(permModeOf(path), 0750u);
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_EQ(permModeOf(tree.outside + u"/secret"_s), 0644u) << "a link's target is never changed";

    // An unknown group fails every target, and the mode is left alone.
    const PermissionChange unknown{0700, u"no-such-group-here"_s, std::nullopt};
    EXPECT_EQ(Permissions::applyAttributes(unknown, {permUrl(tree.x), permUrl(tree.y)}),
              (QList<QUrl>{permUrl(tree.x), permUrl(tree.y)}));
    // 0750 is left from the first change. Had the mode been applied despite the unknown group, it
    // would now be 0700.
    EXPECT_EQ(permModeOf(tree.x), 0750u);
}

// A tree wide and deep enough to be shared out among the walking threads:
// every item the recursion admits is changed, and with a group that cannot
// be set, every walked item fails and is reported once, before its folder.
TEST(PermissionApply, EveryItemOfAWideAndDeepTreeIsReached)
{
    const QString root = TestHome::makeScratchFolder(u"perm-wide"_s) + u"/top"_s;
    // Expected paths by kind: 6 + 36 + 40 = 82 folders and 6 * 6 * 4 + 1 = 145 files. With the
    // root that makes 228 items.
    QStringList folders, files;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            const QString folder = root + u"/a%1/b%2"_s.arg(a).arg(b);
            ASSERT_TRUE(QDir().mkpath(folder));
            // mkpath creates the parent along with its first subfolder, so the parent is noted
            // once, when b is 0, and not six times.
            if (b == 0)
                folders << root + u"/a%1"_s.arg(a);
            folders << folder;
            for (int f = 0; f < 4; ++f) {
                files << folder + u"/f%1"_s.arg(f);
                permMakeFile(files.back());
            }
        }
    }
    // A single chain of 40 nested folders, the opposite shape to the wide part, with one file at
    // the very bottom to show that the walk gets there.
    QString deep = root;
    for (int level = 0; level < 40; ++level) {
        deep += u"/d"_s;
        folders << deep;
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    files << deep + u"/last"_s;
    permMakeFile(files.back());

    struct Case {
        PermissionRecursion recursion;
        bool folders;
        bool files;
    };
    const Case cases[] = {
        {PermissionRecursion::all, true, true},
        {PermissionRecursion::files, false, true},
        {PermissionRecursion::folders, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(permissionRecursionNames.name(c.recursion).toStdString());
        // Puts every item back to 0755, or the 0700 left by the previous case would hide an item
        // that this one missed.
        for (const QString& path : folders + files + QStringList{root})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        EXPECT_TRUE(Permissions::applyAttributes({0700, std::nullopt, c.recursion}, {permUrl(root)}).isEmpty());
        // The root was selected, so it changes under each recursion, even under "files".
        EXPECT_EQ(permModeOf(root), 0700u);
        // Checks both directions: admitted items must have the new mode, and the others must still
        // have the old one.
        for (const QString& path : folders)
            ASSERT_EQ(permModeOf(path), c.folders ? 0700u : 0755u) << path.toStdString();
        for (const QString& path : files)
            ASSERT_EQ(permModeOf(path), c.files ? 0700u : 0755u) << path.toStdString();
    }

    const QList<QUrl> failed =
        Permissions::applyAttributes({std::nullopt, u"no-such-group-here"_s, PermissionRecursion::all}, {permUrl(root)});
    QStringList got;
    for (const QUrl& url : failed)
        got << url.toLocalFile();
    QStringList expected = folders + files + QStringList{root};
    // Equal sets show that no item is missing or foreign, and equal sizes that none is repeated:
    // 228 entries on both sides.
    EXPECT_EQ(QSet<QString>(got.begin(), got.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(got.size(), expected.size());
    // Looks at each pair once, with i before j. If a later path starts with an earlier one plus a
    // slash, a folder was reported before something inside it. This is the reverse of the order
    // permissionTargets gives.
    for (qsizetype i = 0; i < got.size(); ++i)
        for (qsizetype j = i + 1; j < got.size(); ++j)
            ASSERT_FALSE(got[j].startsWith(got[i] + u'/')) << "a folder before its contents: " << got[i].toStdString();
}

// In a folder other users can write, an item the walk saw as a file can be
// swapped for a link to someone's private file before the change reaches it:
// the change must never go through that link.
TEST(PermissionApply, AnItemSwappedForALinkDuringTheChangeIsLeftAlone)
{
    const QString root = TestHome::makeScratchFolder(u"perm-swap"_s);
    const QString shared = root + u"/shared"_s;
    const QString victim = root + u"/private"_s;
    ASSERT_TRUE(QDir().mkpath(shared));
    // Lies beside the shared folder, not in it, so the walk can reach it through the link alone.
    // Its mode differs from the 0664 applied below, so a single slip leaves a lasting trace.
    permMakeFile(victim, 0600);
    permMakeFile(shared + u"/item"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(shared + u"/other"_s).constData()), 0);

    // Swaps the file and the link back and forth, each exchange atomic.
    std::atomic<bool> stop = false;
    // The lambda holds references to stop and shared, so both must outlive the thread. Because the
    // exchange is atomic, both names exist at every moment and the change meets either the file or
    // the link.
    std::jthread swapper([&] {
        const QByteArray a = QFile::encodeName(shared + u"/item"_s);
        const QByteArray b = QFile::encodeName(shared + u"/other"_s);
        while (!stop)
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    const PermissionChange change{0664, std::nullopt, PermissionRecursion::all};
    // The race is a matter of timing, so it is tried up to 3000 times; the loop ends early once
    // the private file's mode has changed. The returned failures are ignored, since an item caught
    // in mid-swap may rightly be reported.
    for (int round = 0; round < 3000 && permModeOf(victim) == 0600u; ++round)
        (void)Permissions::applyAttributes(change, {permUrl(shared)});
    // Has to come before the join. The lambda takes no stop token, so the flag is the one thing
    // that ends its loop.
    stop = true;
    swapper.join();
    EXPECT_EQ(permModeOf(victim), 0600u);
}

TEST(PermissionCommands, OrderModeTextAndTheLimit)
{
    // A quote and a leading dash would need care in a shell. The commands are lists of separate
    // arguments, so both names appear in the results unchanged.
    const QUrl a = permUrl(u"/tmp/a'b"_s);
    const QUrl b = permUrl(u"/tmp/-b"_s);
    struct Case {
        const char* what;
        PermissionChange change;
        QList<QStringList> expected;
    };
    // For each item chgrp comes before chmod, and one item is finished before the next begins.
    // Modes are octal text padded to at least three digits: 07 becomes "007", while 04755 keeps
    // its four. The recursion adds nothing here, as the items passed in are taken as the complete
    // list.
    const Case cases[] = {
        {"group and mode", {0644, u"staff"_s, std::nullopt},
         {{u"chgrp"_s, u"staff"_s, u"/tmp/a'b"_s}, {u"chmod"_s, u"644"_s, u"/tmp/a'b"_s},
          {u"chgrp"_s, u"staff"_s, u"/tmp/-b"_s}, {u"chmod"_s, u"644"_s, u"/tmp/-b"_s}}},
        {"setuid mode only", {04755, std::nullopt, PermissionRecursion::all},
         {{u"chmod"_s, u"4755"_s, u"/tmp/a'b"_s}, {u"chmod"_s, u"4755"_s, u"/tmp/-b"_s}}},
        {"small mode", {07, std::nullopt, std::nullopt},
         {{u"chmod"_s, u"007"_s, u"/tmp/a'b"_s}, {u"chmod"_s, u"007"_s, u"/tmp/-b"_s}}},
        {"group only", {std::nullopt, u"-rf"_s, std::nullopt},
         {{u"chgrp"_s, u"-rf"_s, u"/tmp/a'b"_s}, {u"chgrp"_s, u"-rf"_s, u"/tmp/-b"_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Permissions::permissionCommands({a, b}, c.change), c.expected);
    }

    // Asks for a group and a mode, so each item needs two commands.
    const PermissionChange both{0644, u"staff"_s, std::nullopt};
    QList<QUrl> thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.append(permUrl(u"/tmp/item-%1"_s.arg(i)));
    const auto allowed = Permissions::helperArguments(Permissions::permissionCommands(thousand, both));
    ASSERT_TRUE(allowed);
    // 1000 items with two commands of three arguments each give 6000. One more item would make
    // 6006, and then no argument list is returned at all rather than a shortened one.
    EXPECT_EQ(allowed->size(), 6000);
    thousand.append(permUrl(u"/tmp/one-more"_s));
    EXPECT_FALSE(Permissions::helperArguments(Permissions::permissionCommands(thousand, both)));
}
