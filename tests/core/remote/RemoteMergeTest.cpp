/*
 * Checks the plan that sends local items to a server without losing what is already there, and the
 * later choice of which local originals a move may trash. The planner turns a local path, plus
 * what the server holds under that name, into a list of steps, asking a callback for server
 * listings as it descends. The tests replace that callback with a table and compare the steps, so
 * no server is involved. Local files, links and FIFOs are real ones in a temporary folder. One
 * planner stands for one run: its tokens, its kept-items folder and its left-out list carry over
 * from item to item.
 */
#include "core/remote/RemoteMerge.h"

#include "core/platform/FileOps.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "core/transfer/ItemNameList.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Step = RemoteMerge::Step;

namespace {

// Steps written as short lines, so that a table can show a whole plan:
// "mkdir P", "mkdir? P" (may exist), "put L P", "put -r L P", "aside P T",
// "aside -r P T" (a server folder), "place P T", "fail P: reason". Local paths are relative
// to the fixture's folder, staging names read "~<n>" after their folder.
QStringList described(const QList<Step>& steps, const QString& base)
{
    QStringList lines;
    // The extra 1 drops the slash after the base folder, so "<base>/docs/new.txt" reads
    // "docs/new.txt".
    const auto shortLocal = [&](const QString& local) { return local.mid(base.size() + 1); };
    const auto shortPath = [](QString path) {
        const qsizetype at = path.indexOf(u".vorel-up-T"_s);
        // The prefix ".vorel-up-T" is 11 characters long, so the token's number starts at + 11 and
        // ends at the next dash. "/srv/.vorel-up-T2-a.txt" becomes "/srv/~2"; what follows the
        // dash is cut off.
        if (at >= 0) {
            const qsizetype dash = path.indexOf(u'-', at + 11);
            path = path.left(at) + u'~' + path.mid(at + 11, dash - at - 11);
        }
        return path;
    };
    for (const Step& step : steps) {
        // Staging names are shortened just where a plan should have them, as the path of an upload
        // or a place step. In a folder's path or a target one would be printed in full and so fail
        // the comparison.
        switch (step.kind) {
        case Step::Kind::makeFolder:
            lines.append((step.mayExist ? u"mkdir? "_s : u"mkdir "_s) + step.path);
            break;
        case Step::Kind::upload:
            lines.append((step.isFolder ? u"put -r "_s : u"put "_s) + shortLocal(step.local) + u' ' +
                         shortPath(step.path));
            break;
        case Step::Kind::setAside:
            lines.append((step.isFolder ? u"aside -r "_s : u"aside "_s) + step.path + u' ' + step.target);
            break;
        case Step::Kind::place:
            lines.append(u"place "_s + shortPath(step.path) + u' ' + step.target);
            break;
        case Step::Kind::failAlone:
            lines.append(u"fail "_s + step.path + u": "_s + step.reason);
            break;
        }
    }
    return lines;
}

RemoteEntry entry(const QString& name, RemoteEntry::Kind kind)
{
    RemoteEntry made;
    made.name = name;
    made.kind = kind;
    return made;
}

} // namespace

// Gives each test its own temporary folder as the local side and builds planners with predictable
// tokens. The fields whole and unopenable are copied into the options when planner() runs, so a
// test must set them before that call; a later change does not reach a planner already built.
class RemoteMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.path();
    }

    // Makes the parent folders as needed, so a test can name a nested file straight away.
    void write(const QString& relative, const QByteArray& data = "x")
    {
        QDir().mkpath(QFileInfo(base + u'/' + relative).absolutePath());
        TestFiles::writeFile(QFile::encodeName(base + u'/' + relative), data);
    }

    // The server is a table from folder path to its entries. A folder absent from it fails to
    // list, which is not the same as an empty folder: that one needs an entry with an empty list.
    // The list behind the pointer must outlive the planner, which writes to it during item().
    RemoteMerge::Planner planner(QHash<QString, QList<RemoteEntry>> server, QStringList* listed = nullptr)
    {
        // The count is shared, so copies of the lambda go on with one sequence T1, T2, T3 instead
        // of each starting again at T1.
        auto next = std::make_shared<int>(0);
        RemoteMerge::Options options{u"2026-01-02 030405"_s, whole, [next]() -> QString { return u"T"_s + QString::number(++*next); }};
        options.unopenable = unopenable;
        return RemoteMerge::Planner(
            u"/srv"_s,
            [server, listed](const QString& folder) -> std::expected<QList<RemoteEntry>, QString> {
                // Noted before the lookup, so that a listing that fails is recorded as well.
                if (listed)
                    listed->append(folder);
                if (!server.contains(folder))
                    return std::unexpected(u"no such folder "_s + folder);
                return server.value(folder);
            },
            options);
    }

    QTemporaryDir dir;
    QString base;
    // Whether a new folder may go up in a single recursive step instead of file by file.
    bool whole = false;
    // Gets the local path and the path to show in messages; a text it returns is the reason the
    // file cannot be opened, and nullopt means that it can.
    std::function<std::optional<QString>(const QString&, const QString&)> unopenable{};
};

TEST_F(RemoteMergeTest, PlansEachItemSoThatNothingThereIsLost)
{
    using K = RemoteEntry::Kind;
    // The run's kept-items folder is named by the first token (T1).
    const QString kept = u"/srv/.vorel-replaced/2026-01-02 030405 T1"_s;
    struct Case {
        const char* what;
        const char* local;
        bool whole;
        // What the server already holds under the item's name there; nullopt when the name is
        // free.
        std::optional<K> existing;
        QHash<QString, QList<RemoteEntry>> server;
        QStringList expected;
        const char* name = ""; // the name it gets on the server; empty: its own
    };
    // The run's folder takes T1 even when it is never made, so the first staged item is ~2. The
    // new data goes up before the old item is set aside, and the final name is taken last, so a
    // failed upload leaves the old item in place. In the merge of docs, the folders below the
    // kept-items folder are made just ahead of the first item that needs them, and the server's
    // "old", which has no local counterpart, appears in no step.
    const Case cases[] = {
        {"a new file goes up staged and takes its name", "a.txt", false, std::nullopt, {},
         {u"put a.txt /srv/~2"_s, u"place /srv/~2 /srv/a.txt"_s}},
        {"a replaced file is kept first", "a.txt", false, K::file, {},
         {u"put a.txt /srv/~2"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"aside /srv/a.txt "_s + kept + u"/a.txt"_s, u"place /srv/~2 /srv/a.txt"_s}},
        {"a file replacing a server folder keeps the folder", "a.txt", false, K::folder, {},
         {u"put a.txt /srv/~2"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"aside -r /srv/a.txt "_s + kept + u"/a.txt"_s, u"place /srv/~2 /srv/a.txt"_s}},
        {"a folder on both sides is merged child by child", "docs", false, K::folder,
         {{u"/srv/docs"_s, {entry(u"report.txt"_s, K::file), entry(u"sub"_s, K::folder), entry(u"old"_s, K::file)}},
          {u"/srv/docs/sub"_s, {entry(u"deep.txt"_s, K::file)}}},
         {u"put docs/new.txt /srv/docs/~2"_s, u"place /srv/docs/~2 /srv/docs/new.txt"_s,
          u"put docs/report.txt /srv/docs/~3"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"mkdir "_s + kept + u"/docs"_s, u"aside /srv/docs/report.txt "_s + kept + u"/docs/report.txt"_s,
          u"place /srv/docs/~3 /srv/docs/report.txt"_s, u"put docs/sub/deep.txt /srv/docs/sub/~4"_s,
          u"mkdir "_s + kept + u"/docs/sub"_s, u"aside /srv/docs/sub/deep.txt "_s + kept + u"/docs/sub/deep.txt"_s,
          u"place /srv/docs/sub/~4 /srv/docs/sub/deep.txt"_s}},
        {"a new folder is made by name, its files staged", "docs", false, std::nullopt, {},
         {u"mkdir /srv/docs"_s, u"put docs/new.txt /srv/docs/~2"_s, u"place /srv/docs/~2 /srv/docs/new.txt"_s,
          u"put docs/report.txt /srv/docs/~3"_s, u"place /srv/docs/~3 /srv/docs/report.txt"_s, u"mkdir /srv/docs/sub"_s,
          u"put docs/sub/deep.txt /srv/docs/sub/~4"_s, u"place /srv/docs/sub/~4 /srv/docs/sub/deep.txt"_s}},
        {"a new folder goes up whole where the protocol can", "docs", true, std::nullopt, {},
         {u"put -r docs /srv/~2"_s, u"place /srv/~2 /srv/docs"_s}},
        {"a folder replacing a server file keeps the file", "docs", true, K::file, {},
         {u"put -r docs /srv/~2"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"aside /srv/docs "_s + kept + u"/docs"_s, u"place /srv/~2 /srv/docs"_s}},
        {"a file sent under another name replaces and keeps that name's item", "a.txt", false, K::file, {},
         {u"put a.txt /srv/~2"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"aside /srv/b.txt "_s + kept + u"/b.txt"_s, u"place /srv/~2 /srv/b.txt"_s},
         "b.txt"},
        {"a folder sent under another name merges into that name's folder", "docs", true, K::folder,
         {{u"/srv/other"_s, {entry(u"new.txt"_s, K::file)}}},
         {u"put docs/new.txt /srv/other/~2"_s, u"mkdir? /srv/.vorel-replaced"_s, u"mkdir "_s + kept,
          u"mkdir "_s + kept + u"/other"_s, u"aside /srv/other/new.txt "_s + kept + u"/other/new.txt"_s,
          u"place /srv/other/~2 /srv/other/new.txt"_s, u"put docs/report.txt /srv/other/~3"_s,
          u"place /srv/other/~3 /srv/other/report.txt"_s, u"put -r docs/sub /srv/other/~4"_s,
          u"place /srv/other/~4 /srv/other/sub"_s},
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder at the same path, so base stays valid after the
        // removal.
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(base));
        write(u"a.txt"_s);
        write(u"docs/report.txt"_s);
        write(u"docs/new.txt"_s);
        write(u"docs/sub/deep.txt"_s);
        whole = c.whole;
        RemoteMerge::Planner plan = planner(c.server);
        const QString local = base + u'/' + QString::fromUtf8(c.local);
        const auto steps = plan.item(local, c.existing, QString::fromUtf8(c.name));
        ASSERT_TRUE(steps.has_value()) << steps.error().toStdString();
        EXPECT_EQ(described(*steps, base), c.expected);
        // The local items here are plain files and folders, so none may be passed over.
        EXPECT_TRUE(plan.leftOut().isEmpty());
    }
}

TEST_F(RemoteMergeTest, KeptItemsFolderIsMadeOncePerRunAndNamedByIt)
{
    write(u"a.txt"_s);
    write(u"b.txt"_s);
    RemoteMerge::Planner plan = planner({});
    // The name stays empty until a step needs the folder, so a caller can tell whether anything
    // was kept.
    EXPECT_TRUE(plan.keptFolder().isEmpty());
    const auto first = plan.item(base + u"/a.txt"_s, RemoteEntry::Kind::file);
    const auto second = plan.item(base + u"/b.txt"_s, RemoteEntry::Kind::file);
    ASSERT_TRUE(first && second);
    // The first replacement makes the shared parent and the run's own folder; the second finds
    // both already planned and makes neither.
    EXPECT_EQ(std::ranges::count(*first, Step::Kind::makeFolder, &Step::kind), 2);
    EXPECT_EQ(std::ranges::count(*second, Step::Kind::makeFolder, &Step::kind), 0);
    EXPECT_EQ(plan.keptFolder(), u"/srv/.vorel-replaced/2026-01-02 030405 T1"_s);
    // A long token is cut to its first eight characters, while the short T1 above is used whole.
    EXPECT_EQ(RemoteMerge::runFolderName(u"2026-01-02 030405"_s, u"0123456789ABCDEF"_s), u"2026-01-02 030405 01234567"_s);
}

TEST_F(RemoteMergeTest, LinksAndSpecialFilesBelowAFolderAreLeftOutAndNamed)
{
    write(u"site/index.html"_s);
    write(u"secret"_s, "SECRET");
    // The link points out of the chosen folder, so following it would send a file the user did not
    // choose.
    ASSERT_EQ(::symlink(QFile::encodeName(base + u"/secret"_s).constData(),
                        QFile::encodeName(base + u"/site/notes.txt"_s).constData()),
              0);
    // Opening a FIFO to read waits for a writer, so a planner that opened each item in turn could
    // hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(base + u"/site/pipe"_s).constData(), 0600), 0);
    // Both runs expect the same plan: one recursive upload would take the link and the pipe along,
    // so a folder that holds such items is sent file by file even where whole folders are
    // possible.
    for (const bool wholeFolders : {false, true}) {
        SCOPED_TRACE(wholeFolders ? "whole folders" : "item by item");
        whole = wholeFolders;
        RemoteMerge::Planner plan = planner({});
        const auto steps = plan.item(base + u"/site"_s, std::nullopt);
        ASSERT_TRUE(steps.has_value());
        const QStringList lines = described(*steps, base);
        // The filter matches "put" anywhere in a line, so the file names in this test must not
        // contain it.
        EXPECT_EQ(lines.filter(u"put"_s), QStringList{u"put site/index.html /srv/site/~2"_s}) << lines.join(u"; ").toStdString();
        EXPECT_EQ(plan.leftOut(), (QStringList{base + u"/site/notes.txt"_s, base + u"/site/pipe"_s}));
    }
}

TEST_F(RemoteMergeTest, AChosenLinkToAFileSendsTheFile)
{
    write(u"real.txt"_s);
    // The target is relative and is resolved from the link's own folder, not from the working
    // directory.
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(base + u"/link.txt"_s).constData()), 0);
    RemoteMerge::Planner plan = planner({});
    const auto steps = plan.item(base + u"/link.txt"_s, std::nullopt);
    ASSERT_TRUE(steps.has_value());
    // A link the user chose is followed, unlike one found inside a folder. The step keeps the
    // link's path and the server item gets the link's name, not that of real.txt.
    EXPECT_EQ(described(*steps, base), (QStringList{u"put link.txt /srv/~2"_s, u"place /srv/~2 /srv/link.txt"_s}));
    EXPECT_TRUE(plan.leftOut().isEmpty());
}

TEST_F(RemoteMergeTest, AFolderThatCannotBeListedFailsTheItem)
{
    write(u"docs/a.txt"_s);
    QStringList listed;
    // The empty table makes the listing of /srv/docs fail although the caller says that a folder
    // stands there.
    RemoteMerge::Planner plan = planner({}, &listed);
    const auto steps = plan.item(base + u"/docs"_s, RemoteEntry::Kind::folder);
    ASSERT_FALSE(steps.has_value());
    // The listing's error comes back unchanged in place of a plan. Treating the failure as an
    // empty folder would hide the items that must be kept before they are replaced.
    EXPECT_EQ(steps.error(), u"no such folder /srv/docs"_s);
    // The folder was asked for once, so the failure is not tried again.
    EXPECT_EQ(listed, QStringList{u"/srv/docs"_s});
}

TEST_F(RemoteMergeTest, StagingNamesOnTheServerAreNotMergedInto)
{
    write(u"docs/.vorel-up-X-a.txt"_s);
    // Both sides hold the same name. For an ordinary file, such as report.txt in the merge above,
    // this would plan a set-aside step.
    RemoteMerge::Planner plan =
        planner({{u"/srv/docs"_s, {entry(u".vorel-up-X-a.txt"_s, RemoteEntry::Kind::file)}}});
    const auto steps = plan.item(base + u"/docs"_s, RemoteEntry::Kind::folder);
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(std::ranges::count(*steps, Step::Kind::setAside, &Step::kind), 0);
}

// A file that cannot be opened fails alone: nothing is staged, set aside or
// made for it, so a run in which nothing else replaces an item makes no
// kept-items folder, and the next item that does makes it then.
TEST_F(RemoteMergeTest, AFileThatCannotBeOpenedFailsAloneAndNothingIsMadeForIt)
{
    using K = RemoteEntry::Kind;
    write(u"a.txt"_s);
    write(u"docs/report.txt"_s);
    write(u"docs/new.txt"_s);
    write(u"docs/sub/deep.txt"_s);
    // One of these files is chosen by itself and the other lies inside a merged folder, so both
    // ways to reach a file are covered.
    const QStringList closed{base + u"/a.txt"_s, base + u"/docs/report.txt"_s};
    // Takes its own copy of the list, and must be set before planner() copies it into the options.
    unopenable = [closed](const QString& local, const QString& shownAs) -> std::optional<QString> {
        if (!closed.contains(local))
            return std::nullopt;
        return u"cannot open "_s + shownAs;
    };
    RemoteMerge::Planner plan = planner({{u"/srv/docs"_s, {entry(u"report.txt"_s, K::file), entry(u"sub"_s, K::folder)}},
                                         {u"/srv/docs/sub"_s, {entry(u"deep.txt"_s, K::file)}}});

    const auto lone = plan.item(base + u"/a.txt"_s, K::file);
    ASSERT_TRUE(lone.has_value());
    // Although the server holds a.txt, the failing step is the whole plan: no folder is made and
    // the server's file stays where it is.
    EXPECT_EQ(described(*lone, base), QStringList{u"fail /srv/a.txt: cannot open a.txt"_s});
    EXPECT_TRUE(plan.keptFolder().isEmpty());

    const QString kept = u"/srv/.vorel-replaced/2026-01-02 030405 T1"_s;
    const auto merged = plan.item(base + u"/docs"_s, K::folder);
    ASSERT_TRUE(merged.has_value());
    // Neither failed file used up a token: T1 named the run, new.txt gets ~2 and deep.txt ~3. The
    // kept-items folder and its docs and sub are all made at deep.txt, the first item that really
    // replaces something; for report.txt, which failed, none were needed.
    EXPECT_EQ(described(*merged, base),
              (QStringList{u"put docs/new.txt /srv/docs/~2"_s, u"place /srv/docs/~2 /srv/docs/new.txt"_s,
                           u"fail /srv/docs/report.txt: cannot open docs/report.txt"_s,
                           u"put docs/sub/deep.txt /srv/docs/sub/~3"_s, u"mkdir? /srv/.vorel-replaced"_s,
                           u"mkdir "_s + kept, u"mkdir "_s + kept + u"/docs"_s, u"mkdir "_s + kept + u"/docs/sub"_s,
                           u"aside /srv/docs/sub/deep.txt "_s + kept + u"/docs/sub/deep.txt"_s,
                           u"place /srv/docs/sub/~3 /srv/docs/sub/deep.txt"_s}));
    EXPECT_EQ(plan.keptFolder(), kept);
    EXPECT_TRUE(plan.leftOut().isEmpty());
}

// A name that is not UTF-8 names its own file all the way: the local path
// of its step opens that file and the server path carries its bytes, in a
// new folder sent item by item, one sent whole and a merged one; a name the
// protocol cannot carry is left out and named.
TEST_F(RemoteMergeTest, NamesThatAreNotUTF8KeepTheirBytes)
{
    const QByteArray folder = QFile::encodeName(base) + "/mixed";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Each file holds its own name as content, so reading a step's local path later shows whether
    // it opened the right file.
    for (const QByteArray& name : {QByteArray("bad\xff\xfe.txt"), QByteArray("normal.txt")})
        TestFiles::writeFile(folder + '/' + name, name);
    // The form in which a QString carries these bytes; encodePath must turn it back into the same
    // bytes.
    const QString bad = FileOps::decodePath("bad\xff\xfe.txt");
    struct Case {
        const char* what;
        bool whole;
        bool lineBreak;                 // the folder also holds "nl\nname.txt", which no step may carry
        std::optional<RemoteEntry::Kind> existing;
        QStringList sent;               // server paths of the files sent one by one
        bool sentWhole;
    };
    // The cases with a line break must stay last: the file they write is not removed again, so a
    // later case without it would find one item too many.
    const QList<Case> cases{
        {"a new folder, item by item", false, false, std::nullopt, {u"/srv/mixed/"_s + bad, u"/srv/mixed/normal.txt"_s}, false},
        {"a new folder of plain files, whole", true, false, std::nullopt, {}, true},
        {"a new folder holding a line break, item by item", true, true, std::nullopt,
         {u"/srv/mixed/"_s + bad, u"/srv/mixed/normal.txt"_s}, false},
        {"a merged folder", true, true, RemoteEntry::Kind::folder, {u"/srv/mixed/"_s + bad, u"/srv/mixed/normal.txt"_s},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lineBreak)
            TestFiles::writeFile(folder + "/nl\nname.txt", "nl");
        whole = c.whole;
        auto next = std::make_shared<int>(0);
        // The fourth option is asked about names; one for which it returns false is left out, and
        // here that is a name with a line break.
        RemoteMerge::Options options{u"2026-01-02 030405"_s, whole, [next]() -> QString { return u"T"_s + QString::number(++*next); },
                                     [](QStringView name) { return !name.contains(u'\n'); }};
        RemoteMerge::Planner plan(u"/srv"_s,
                                  [](const QString&) -> std::expected<QList<RemoteEntry>, QString> { return {}; },
                                  options);
        const auto steps = plan.item(base + u"/mixed"_s, c.existing);
        ASSERT_TRUE(steps.has_value());
        QStringList sent;
        bool sentWhole = false;
        for (const Step& step : *steps) {
            if (step.kind == Step::Kind::failAlone)
                ADD_FAILURE() << "fails: " << step.reason.toStdString();
            if (step.kind == Step::Kind::upload && step.isFolder) {
                sentWhole = true;
                // A folder sent whole names none of its files, so what can be checked is that its
                // path leads back to the same bytes.
                EXPECT_EQ(FileOps::encodePath(step.local), folder);
            } else if (step.kind == Step::Kind::upload) {
                const QByteArray local = FileOps::encodePath(step.local);
                // The fallback text differs from both names, so a path that opens nothing fails
                // here too.
                EXPECT_EQ(FileOps::readSmallFile(local, 100).value_or("<missing>"), local.mid(local.lastIndexOf('/') + 1));
            } else if (step.kind == Step::Kind::place && step.target != u"/srv/mixed"_s) {
                sent.append(step.target);
            }
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(sentWhole, c.sentWhole);
        // The list is empty when the folder went up whole, and front() needs an element. Otherwise
        // the first name is the one with the odd bytes, as "bad" sorts before "normal".
        if (!sent.isEmpty()) {
            EXPECT_EQ(FileOps::encodePath(sent.front()), "/srv/mixed/bad\xff\xfe.txt");
        }
        EXPECT_EQ(plan.leftOut(), c.lineBreak ? QStringList{base + u"/mixed/nl\nname.txt"_s} : QStringList{});
        // The text for the user names the item from the chosen folder down, while leftOut() gives
        // full local paths.
        EXPECT_EQ(ItemNameList::shown(plan.leftOut(), base), c.lineBreak ? u"mixed/nl\nname.txt"_s : QString());
    }
}

// What a move may put in the Trash, read against the plan that sent it:
// the chosen items that hold nothing left out and nothing the plan never
// held, and inside a chosen folder that holds some, what holds none. A
// planned item whose path holds another item by then (a link, a FIFO,
// another file), which the upload may have passed over, stays too, and so
// does a file or a folder renamed away and back (whatever stood there
// meanwhile may be what went up), and so does a planned folder the server
// holds as a file (one a file stood in for while it was sent), whatever its
// times say. So does a planned item below a name the server's listing
// cannot show, whatever stood there: no listing confirms what arrived.
TEST_F(RemoteMergeTest, AMoveTrashesOnlyWhatItPlannedAndHoldsNothingLeftOut)
{
    write(u"a.txt"_s);
    write(u"f/keep.txt"_s);
    write(u"f/go.txt"_s);
    write(u"f/sub/go.txt"_s);
    write(u"f/deep/keep2.txt"_s);
    write(u"f/deep/go2.txt"_s);
    const QString a = base + u"/a.txt"_s;
    const QString f = base + u"/f"_s;
    // What happens to a planned item between plan and check. The last three put the same inode
    // back at its path, so comparing inodes alone would not notice them.
    enum class Replacement { none, link, fifo, file, renamedBack, folderSwappedBack, folderSwappedBackLocked };
    struct Case {
        const char* what;
        // Must not be empty unless all names are to be refused, since each name starts with the
        // empty text; "none" begins no name used here.
        QString refused; // names starting with it are left out
        QString added;   // a file written below the folder after the plan was made
        Replacement replacement;
        QString replaced; // a planned file that another item takes the place of after the plan was made
        // Originals that may be trashed. A folder listed here goes with all it holds, so nothing
        // below it is listed as well.
        QStringList going;
        QStringList stayed;
        // Planned items that are no longer what the plan read, or that the server holds as another
        // kind.
        QStringList changed{};
        QString unshown{}; // a name the server's listing cannot show
        // Planned items whose arrival no listing can show; they stay even when nothing happened to
        // them.
        QStringList unconfirmed{};
    };
    // One item that must stay holds back each folder above it, and the rest is then named piece by
    // piece. With "keep" refused, f and f/deep stay because of keep.txt and keep2.txt, while
    // go2.txt, go.txt and the whole of f/sub may go. For a folder whose name cannot be shown, a
    // swap changes nothing in the result: it is reported as unconfirmed and not as changed.
    const QList<Case> cases{
        {"nothing left out", u"none"_s, {}, Replacement::none, {}, {a, f}, {}},
        {"a chosen item left out", u"a.txt"_s, {}, Replacement::none, {}, {f}, {}},
        {"items inside a folder left out", u"keep"_s, {}, Replacement::none, {},
         {a, f + u"/deep/go2.txt"_s, f + u"/go.txt"_s, f + u"/sub"_s}, {}},
        {"a file added to a folder sent whole", u"none"_s, u"f/sub/new.txt"_s, Replacement::none, {},
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s, f + u"/sub/go.txt"_s}, {f + u"/sub/new.txt"_s}},
        {"a file added beside items left out", u"keep"_s, u"f/deep/new.txt"_s, Replacement::none, {},
         {a, f + u"/deep/go2.txt"_s, f + u"/go.txt"_s, f + u"/sub"_s}, {f + u"/deep/new.txt"_s}},
        {"a chosen file replaced by a link", u"none"_s, {}, Replacement::link, u"a.txt"_s, {f}, {}, {a}},
        {"a file in a folder sent whole replaced by a link", u"none"_s, {}, Replacement::link, u"f/sub/go.txt"_s,
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {}, {f + u"/sub/go.txt"_s}},
        {"a file in a folder sent whole replaced by a FIFO", u"none"_s, {}, Replacement::fifo, u"f/sub/go.txt"_s,
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {}, {f + u"/sub/go.txt"_s}},
        {"a file beside items left out replaced by another file", u"keep"_s, {}, Replacement::file, u"f/go.txt"_s,
         {a, f + u"/deep/go2.txt"_s, f + u"/sub"_s}, {}, {f + u"/go.txt"_s}},
        {"a chosen file renamed away and back", u"none"_s, {}, Replacement::renamedBack, u"a.txt"_s, {f}, {}, {a}},
        {"a folder in a folder sent whole swapped for a file and back", u"none"_s, {},
         Replacement::folderSwappedBack, u"f/sub"_s, {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {},
         {f + u"/sub"_s}},
        {"the same with a name made and removed inside it once back", u"none"_s, {},
         Replacement::folderSwappedBackLocked, u"f/sub"_s,
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {}, {f + u"/sub"_s}},
        {"a folder whose name the listing cannot show", u"none"_s, {}, Replacement::none, {},
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {}, {}, u"sub"_s, {f + u"/sub"_s}},
        {"the same swapped for a file and back with a name made and removed inside it", u"none"_s, {},
         Replacement::folderSwappedBackLocked, u"f/sub"_s,
         {a, f + u"/deep"_s, f + u"/go.txt"_s, f + u"/keep.txt"_s}, {}, {}, u"sub"_s, {f + u"/sub"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The token can stay the same each time, since this test compares no staging names. The
        // lambda refers to the current case, which outlives the planner built in the same turn of
        // the loop.
        RemoteMerge::Options options{u"2026-01-02 030405"_s, true, [] { return u"T"_s; },
                                     [&c](QStringView name) { return !name.startsWith(c.refused); }};
        RemoteMerge::Planner plan(u"/srv"_s,
                                  [](const QString&) -> std::expected<QList<RemoteEntry>, QString> { return {}; },
                                  options);
        // Both items go through one planner, so planned() and leftOut() cover the whole selection
        // when it is judged below.
        ASSERT_TRUE(plan.item(a, std::nullopt).has_value());
        ASSERT_TRUE(plan.item(f, std::nullopt).has_value());
        if (!c.added.isEmpty())
            write(c.added);
        // Without a replacement this is the base folder with a slash, so the steps that unlink or
        // rename it must not run for such a case.
        const QByteArray replaced = QFile::encodeName(base + u'/' + c.replaced);
        switch (c.replacement) {
        case Replacement::none:
            break;
        case Replacement::link:
            ASSERT_EQ(::unlink(replaced.constData()), 0);
            // The target does not exist, and need not: the link itself now stands where the
            // planned file was.
            ASSERT_EQ(::symlink("elsewhere.txt", replaced.constData()), 0);
            break;
        case Replacement::fifo:
            ASSERT_EQ(::unlink(replaced.constData()), 0);
            ASSERT_EQ(::mkfifo(replaced.constData(), 0600), 0);
            break;
        case Replacement::file:
            // A new file put in its place, as an editor saves.
            TestFiles::writeFile(replaced + ".new", "x");
            // The rename puts another inode at the path, though it is a plain file as before.
            ASSERT_EQ(::rename(QByteArray(replaced + ".new").constData(), replaced.constData()), 0);
            break;
        case Replacement::renamedBack:
            // The same inode back at its path, as after a link stood there
            // while sftp read it.
            TestFiles::waitPastChangeTime(replaced);
            // A rename there and back leaves inode, size and content alone. What can give it away
            // is the change time, hence the wait beforehand: within one clock tick it could equal
            // the time the plan read.
            ASSERT_EQ(::rename(replaced.constData(), QByteArray(replaced + ".away").constData()), 0);
            ASSERT_EQ(::rename(QByteArray(replaced + ".away").constData(), replaced.constData()), 0);
            break;
        case Replacement::folderSwappedBack:
        case Replacement::folderSwappedBackLocked:
            // A file stood in the folder's place while sftp sent its parent.
            TestFiles::waitPastChangeTime(replaced);
            ASSERT_EQ(::rename(replaced.constData(), QByteArray(replaced + ".away").constData()), 0);
            // The file is gone again before the check, so the local side ends with the folder and
            // its content as planned. That a file went up shows in the server's tree, built below.
            TestFiles::writeFile(replaced, "in its place");
            ASSERT_EQ(::unlink(replaced.constData()), 0);
            ASSERT_EQ(::rename(QByteArray(replaced + ".away").constData(), replaced.constData()), 0);
            if (c.replacement == Replacement::folderSwappedBackLocked) {
                // As an editor's lock file: the folder's times move together.
                TestFiles::waitPastChangeTime(replaced);
                TestFiles::writeFile(replaced + "/.lock", "lock");
                ASSERT_EQ(::unlink(QByteArray(replaced + "/.lock").constData()), 0);
            }
            break;
        }
        // The server holds what was planned, but for the file sent in a
        // swapped folder's place.
        RemoteMerge::ServerTree server;
        // Server keys are relative to the base folder, such as "f/sub/go.txt"; the 1 skips the
        // slash.
        const qsizetype below = base.size() + 1;
        for (const auto& [path, item] : plan.planned().asKeyValueRange())
            server.insert(path.mid(below), {item.read.isDirectory() ? ChangeGuard::Listed::Kind::folder
                                                                    : ChangeGuard::Listed::Kind::file});
        if (c.replacement == Replacement::folderSwappedBack || c.replacement == Replacement::folderSwappedBackLocked) {
            // A file has nothing below it, so the entries under the swapped folder go and its own
            // entry turns into a file.
            server.removeIf([&c](const auto& item) { return item.key().startsWith(c.replaced + u'/'); });
            server.insert(c.replaced, {ChangeGuard::Listed::Kind::file});
        }
        // An empty unshown name hides nothing, since no part of these paths is empty.
        const auto shows = [&c](QStringView name) { return name != c.unshown; };
        // One name that cannot be shown hides everything below it too: with "sub", both f/sub and
        // f/sub/go.txt drop out of the listing.
        server.removeIf([&shows](const auto& item) {
            return !std::ranges::all_of(QStringView(item.key()).split(u'/'), shows);
        });
        // The last two arguments bring in the server's side: planned items it does not hold as
        // planned, and those no listing could confirm. The local side is read from the disk during
        // this call, so the files must stay as the case left them until it returns.
        const RemoteMerge::Originals originals =
            RemoteMerge::arrivedOriginals({a, f}, plan.planned(), plan.leftOut(),
                                          RemoteMerge::notOnServer({a, f}, plan.planned(), server),
                                          RemoteMerge::unconfirmable({a, f}, plan.planned(), shows));
        EXPECT_EQ(originals.going, c.going);
        EXPECT_EQ(originals.added, c.stayed);
        EXPECT_EQ(originals.changed, c.changed);
        EXPECT_EQ(originals.unconfirmed, c.unconfirmed);
        // The cases share one set of local files, so what a case added is taken away before the
        // next plan is made.
        if (!c.added.isEmpty()) {
            ASSERT_TRUE(QFile::remove(base + u'/' + c.added));
        }
        // A replaced file is written anew, which also turns the link or FIFO back into a plain
        // file. The swapped folders are already back in place, and unlink would fail on a folder.
        if (c.replacement != Replacement::none && c.replacement != Replacement::folderSwappedBack
            && c.replacement != Replacement::folderSwappedBackLocked) {
            ASSERT_EQ(::unlink(replaced.constData()), 0);
            write(c.replaced);
        }
    }
}
