/*
 * Feeds hand-written status records to the parser and compares the GitStatus that comes out,
 * without running git. records() joins the lines, parse() fills the branch, the counts, the files
 * and the changed folders, and code() answers for one path. Further tests look for repository
 * roots in scratch folders, check the command the loader would run and the driver names it reads,
 * and ask GitView for an item's label. The tests on allocator settings and on the stored
 * preference change state shared by the process, so each value is set just before the call that
 * reads it.
 */
#include "core/git/GitStatusLoader.h"
#include "core/git/GitStatusParser.h"
#include "core/git/GitView.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Code = GitStatus::Code;

namespace {

// NUL-terminated records, as git prints them with -z.
QByteArray records(std::initializer_list<QByteArray> lines)
{
    QByteArray output;
    // The NUL is added as a single character. As the C string "\0" it would count as empty and the
    // records would run together.
    for (const QByteArray& line : lines)
        output += line + '\0';
    return output;
}

// The eight fields before the path of a type 1 record, with the space that ends them: type, state,
// submodule, three modes and two object names. In .M the dot means unchanged in the index and the
// M modified in the working tree.
const QByteArray ordinary = "1 .M N... 100644 100644 100644 e69de29 e69de29 ";

} // namespace

TEST(GitStatusParser, EmptyOutputIsTheEmptyStatus)
{
    EXPECT_EQ(GitStatusParser::parse({}), GitStatus());
    // Three NULs are three empty records, which are skipped.
    EXPECT_EQ(GitStatusParser::parse(QByteArray(3, '\0')), GitStatus());
    EXPECT_EQ(GitStatus().changedFileCount(), 0);
}

TEST(GitStatusParser, BranchHeaders)
{
    struct Case {
        QByteArray output;
        std::optional<QString> branch;
        qint64 ahead;
        qint64 behind;
    };
    // A later head line replaces an earlier one, and "(detached)" clears the name. The signs tell
    // the counts apart, not their order: "-7 +12" is 12 ahead and 7 behind. A sign without digits
    // counts as 0, and so does 99999999999999999999, which is beyond the qint64 limit of about
    // 9.2e18, while the -2 beside it still counts.
    const Case cases[] = {
        {records({"# branch.oid 1234", "# branch.head main", "# branch.upstream origin/main", "# branch.ab +3 -1"}),
         u"main"_s, 3, 1},
        {records({"# branch.head (detached)"}), std::nullopt, 0, 0},
        {records({"# branch.head main", "# branch.head topic/x y"}), u"topic/x y"_s, 0, 0},
        {records({"# branch.head main", "# branch.head (detached)"}), std::nullopt, 0, 0},
        {records({"# branch.ab +0 -0"}), std::nullopt, 0, 0},
        {records({"# branch.ab   -7   +12 "}), std::nullopt, 12, 7},
        {records({"# branch.ab + -x"}), std::nullopt, 0, 0},
        {records({"# branch.ab +99999999999999999999 -2"}), std::nullopt, 0, 2},
        {records({"# branch.head"}), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const GitStatus status = GitStatusParser::parse(c.output);
        EXPECT_EQ(status.branch, c.branch) << c.output.toStdString();
        EXPECT_EQ(status.ahead, c.ahead) << c.output.toStdString();
        EXPECT_EQ(status.behind, c.behind) << c.output.toStdString();
    }
}

TEST(GitStatusParser, EntryCodes)
{
    struct Case {
        QByteArray record;
        QString path;
        Code code;
    };
    // The first letter is the state in the index, the second that in the working tree. Where both
    // are set, added wins over the rest (AD, AM) and deleted over modified (MD). The path is all
    // that follows the fixed fields, eight for type 1 and ten for u, so spaces and line breaks in
    // it survive. A byte that is not valid UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {ordinary + "plain.txt", u"plain.txt"_s, Code::modified},
        {"1 M. N... 100644 100644 100644 a b staged.txt", u"staged.txt"_s, Code::modified},
        {"1 A. N... 000000 100644 100644 0 b new.txt", u"new.txt"_s, Code::added},
        {"1 AD N... 000000 100644 000000 0 b added then removed", u"added then removed"_s, Code::added},
        {"1 AM N... 000000 100644 100644 0 b am.txt", u"am.txt"_s, Code::added},
        {"1 D. N... 100644 000000 000000 a 0 gone.txt", u"gone.txt"_s, Code::deleted},
        {"1 .D N... 100644 100644 000000 a a removed.txt", u"removed.txt"_s, Code::deleted},
        {"1 MD N... 100644 100644 000000 a b both.txt", u"both.txt"_s, Code::deleted},
        {"u UU N... 100644 100644 100644 100644 a b c clash.txt", u"clash.txt"_s, Code::conflict},
        {"u AA N... 000000 100644 100644 100644 0 b c both added.txt", u"both added.txt"_s, Code::conflict},
        {"? loose.txt", u"loose.txt"_s, Code::untracked},
        {ordinary + "name with  two  spaces.txt", u"name with  two  spaces.txt"_s, Code::modified},
        {ordinary + "line\nbreak.txt", u"line\nbreak.txt"_s, Code::modified},
        {ordinary + "caf\xc3\xa9.txt", u"café.txt"_s, Code::modified},
        {ordinary + "bad\xff.txt", u"bad\uFFFD.txt"_s, Code::modified},
    };
    for (const Case& c : cases) {
        const GitStatus status = GitStatusParser::parse(records({c.record}));
        EXPECT_EQ(status.files, (QHash<QString, Code>{{c.path, c.code}})) << c.record.toStdString();
        EXPECT_EQ(status.code(c.path, false), c.code) << c.record.toStdString();
    }
}

TEST(GitStatusParser, ChangedFolders)
{
    // Each parent of a path is marked: src/core/deep.cpp gives src/core and src, and the untracked
    // notes.txt gives src once more.
    const GitStatus status = GitStatusParser::parse(records({ordinary + "src/core/deep.cpp", "? src/notes.txt"}));
    EXPECT_EQ(status.changedFolders, (QSet<QString>{u"src"_s, u"src/core"_s}));
    EXPECT_EQ(status.code(u"src"_s, true), Code::modified);
    EXPECT_EQ(status.code(u"src/core"_s, true), Code::modified);
    // Folder marks answer only when the path is asked for as a folder, so a file called src would
    // get no code.
    EXPECT_EQ(status.code(u"src"_s, false), std::nullopt);
    EXPECT_EQ(status.code(u"src/other"_s, true), std::nullopt);
    EXPECT_EQ(status.code(u"src/core/deep.cpp"_s, false), Code::modified);
    // Files alone are counted, not the two folders marked on their behalf.
    EXPECT_EQ(status.changedFileCount(), 2);
}

TEST(GitStatusParser, RenamesSkipTheirFormerPath)
{
    // With -z a type 2 record is followed by the former path as a record of its own, which must be
    // consumed with it. The copy at the end proves this: its former path reads "? orig.txt" and
    // would otherwise appear as an untracked file.
    const GitStatus status = GitStatusParser::parse(records({
        "2 R. N... 100644 100644 100644 a a R100 docs/new name.md",
        "docs/old name.md",
        "? after.txt",
    }));
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"docs/new name.md"_s, Code::renamed},
                                                  {u"after.txt"_s, Code::untracked}}));
    EXPECT_EQ(status.changedFolders, QSet<QString>{u"docs"_s});

    // A copy is reported the same way.
    EXPECT_EQ(GitStatusParser::parse(records({"2 C. N... 100644 100644 100644 a a C75 copy.txt", "? orig.txt"})).files,
              (QHash<QString, Code>{{u"copy.txt"_s, Code::renamed}}));
}

TEST(GitStatusParser, UntrackedAndIgnoredFolders)
{
    const GitStatus status = GitStatusParser::parse(records({"? new/dir/", "! build/", "! app.log"}));
    // The untracked folder loses the slash git prints, so it is found by its plain path. The
    // ignored folder keeps it and is not found as build.
    EXPECT_EQ(status.code(u"new/dir"_s, true), Code::untracked);
    EXPECT_EQ(status.files.value(u"build/"_s), Code::ignored);
    EXPECT_FALSE(status.files.contains(u"build"_s));
    EXPECT_EQ(status.code(u"app.log"_s, false), Code::ignored);
    EXPECT_EQ(status.changedFolders, QSet<QString>{u"new"_s});
    // Only new/dir counts; neither ignored entry does.
    EXPECT_EQ(status.changedFileCount(), 1);
}

TEST(GitStatusParser, SkipsWhatItDoesNotUnderstand)
{
    // Records with too few fields are dropped. The short type 2 record must not swallow its
    // neighbour either, so the "? former path" line counts as untracked. The u record has nine
    // fields where ten must come before the path. The last record has all eight fields and nothing
    // after the final space, and is still taken.
    const GitStatus status = GitStatusParser::parse(records({
        "1 .M too few fields",
        "2 R. N... short",
        "? former path read as its own record",
        "u UU N... 1 2 3 4 a b",
        "# branch.upstream origin/main",
        "# stash 2",
        "garbage",
        "?no-space",
        "1 .M N... 100644 100644 100644 a b ",
    }));
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"former path read as its own record"_s, Code::untracked},
                                                  {u""_s, Code::modified}}));
    EXPECT_EQ(status.branch, std::nullopt);
}

TEST(GitStatusParser, LaterRecordsReplaceEarlierOnes)
{
    // files holds one code per path, so the second record overwrites the first.
    const GitStatus status = GitStatusParser::parse(records({"? same.txt", ordinary + "same.txt"}));
    EXPECT_EQ(status.files, (QHash<QString, Code>{{u"same.txt"_s, Code::modified}}));
}

TEST(GitStatusParser, HostilePathsEndTheFolderWalk)
{
    // git never prints these; they must still not hang or mark "/".
    const GitStatus status =
        GitStatusParser::parse(records({ordinary + "/abs/file", ordinary + "a//b//c", "? ///", "? ../up"}));
    // The walk up a path must stop at a leading slash. Repeated slashes are not folded: a//b//c
    // marks a//b as well as a.
    EXPECT_FALSE(status.changedFolders.contains(u"/"_s));
    EXPECT_TRUE(status.changedFolders.contains(u"/abs"_s));
    EXPECT_TRUE(status.changedFolders.contains(u"a//b"_s));
    EXPECT_TRUE(status.changedFolders.contains(u"a"_s));
}

TEST(GitStatusParser, CodesHaveTheirLetters)
{
    const std::pair<Code, QString> letters[] = {{Code::modified, u"M"_s},  {Code::added, u"A"_s},
                                                {Code::deleted, u"D"_s},   {Code::renamed, u"R"_s},
                                                {Code::untracked, u"?"_s}, {Code::ignored, u"!"_s},
                                                {Code::conflict, u"U"_s}};
    for (const auto& [code, letter] : letters) {
        EXPECT_EQ(GitStatus::toString(code), letter);
        EXPECT_EQ(GitStatus::codeFromString(letter), code);
    }
    // The letters are matched by case: "M" is modified, "m" is nothing.
    EXPECT_EQ(GitStatus::codeFromString(u"m"), std::nullopt);
}

TEST(GitStatusParser, FindsTheRepositoryRoot)
{
    const QString top = TestHome::makeScratchFolder(u"roots"_s);
    ASSERT_TRUE(QDir().mkpath(top + u"/repo/.git"_s));
    ASSERT_TRUE(QDir().mkpath(top + u"/repo/src/deep"_s));
    ASSERT_TRUE(QDir().mkpath(top + u"/worktree/inner"_s));
    // A linked worktree has a .git file in place of a folder. Finding it is enough: its target
    // /elsewhere plays no part in the result.
    QFile gitFile(top + u"/worktree/.git"_s);
    ASSERT_TRUE(gitFile.open(QIODevice::WriteOnly));
    gitFile.write("gitdir: /elsewhere\n");
    gitFile.close();
    ASSERT_TRUE(QDir().mkpath(top + u"/plain/folder"_s));

    auto root = [](const QString& path) { return GitStatusParser::repositoryRoot(QUrl::fromLocalFile(path)); };
    EXPECT_EQ(root(top + u"/repo/src/deep"_s), QUrl::fromLocalFile(top + u"/repo"_s));
    // The path is tidied before the search: src/deep/../. is src, whose parent holds the .git.
    EXPECT_EQ(root(top + u"/repo/src/deep/../."_s), QUrl::fromLocalFile(top + u"/repo"_s));
    EXPECT_EQ(root(top + u"/repo"_s), QUrl::fromLocalFile(top + u"/repo"_s));
    EXPECT_EQ(root(top + u"/worktree/inner"_s), QUrl::fromLocalFile(top + u"/worktree"_s));
    EXPECT_EQ(root(top + u"/plain/folder"_s), std::nullopt);
    // Neither URL names a local file, the first because it has no scheme, so there is no folder to
    // search.
    EXPECT_EQ(GitStatusParser::repositoryRoot(QUrl(u"relative/path"_s)), std::nullopt);
    EXPECT_EQ(GitStatusParser::repositoryRoot(QUrl(u"https://example.com/repo"_s)), std::nullopt);
}

TEST(GitStatusLoader, RunsGitWithoutHooksLocksOrInheritedRepositories)
{
    // The last part of the root starts with a dash, and it must still reach git as the value of
    // -C. Its parent /home/ann is the ceiling, which keeps git from searching above the root.
    const ProcessSpec spec = GitStatusLoader::statusCommand(u"/usr/bin/git"_s, u"/home/ann/-project"_s);
    EXPECT_EQ(spec.program, u"/usr/bin/git"_s);
    EXPECT_EQ(spec.arguments, (QStringList{u"-c"_s, u"core.fsmonitor=false"_s, u"-C"_s, u"/home/ann/-project"_s,
                                           u"status"_s, u"--porcelain=v2"_s, u"-z"_s, u"--branch"_s,
                                           u"--untracked-files=normal"_s}));
    // Works on a copy, so that take() can remove the allocator setting. Its full value depends on
    // what this process inherited; the rest is then compared exactly.
    QHash<QString, QString> environment = spec.environment;
    EXPECT_TRUE(environment.take(u"GLIBC_TUNABLES"_s).contains(u"glibc.malloc.hugetlb"_s));
    EXPECT_EQ(environment, (QHash<QString, QString>{{u"GIT_OPTIONAL_LOCKS"_s, u"0"_s},
                                                    {u"GIT_CEILING_DIRECTORIES"_s, u"/home/ann"_s}}));
    EXPECT_EQ(spec.unsetEnvironment, (QStringList{u"GIT_DIR"_s, u"GIT_WORK_TREE"_s, u"GIT_INDEX_FILE"_s}));
    EXPECT_EQ(spec.timeout, std::chrono::milliseconds(5000));
    EXPECT_FALSE(spec.standardInput.has_value());
}

// git asks for huge pages unless the environment already chose; other
// allocator settings are kept.
TEST(GitStatusLoader, AddsTheHugePageSettingToTheAllocatorSettings)
{
    const QByteArray saved = qgetenv("GLIBC_TUNABLES");
    // Kept apart from the value, because an unset variable and an empty one both read as empty and
    // must be restored differently.
    const bool wasSet = qEnvironmentVariableIsSet("GLIBC_TUNABLES");
    // A null inherited means that the variable is unset. A new setting is joined on with a colon,
    // and a hugetlb value already present stays, even when it is 0.
    const struct {
        const char* inherited;
        QString passed;
    } cases[] = {
        {nullptr, u"glibc.malloc.hugetlb=1"_s},
        {"glibc.malloc.arena_max=2", u"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"_s},
        {"glibc.malloc.hugetlb=0", u"glibc.malloc.hugetlb=0"_s},
    };
    for (const auto& row : cases) {
        if (row.inherited)
            qputenv("GLIBC_TUNABLES", row.inherited);
        else
            qunsetenv("GLIBC_TUNABLES");
        EXPECT_EQ(GitStatusLoader::statusCommand(u"/usr/bin/git"_s, u"/r"_s).environment.value(u"GLIBC_TUNABLES"_s),
                  row.passed);
    }
    if (wasSet)
        qputenv("GLIBC_TUNABLES", saved);
    else
        qunsetenv("GLIBC_TUNABLES");
}

TEST(GitStatusLoader, ReadsFilterDriverNamesAndSwitchesEachOff)
{
    // Each output is a list of NUL-ended keys, and the name lies between "filter." and the last
    // dot. Four lfs keys give one name. Upper keeps its capital, since git tells such names apart
    // by case. An empty list means no drivers; std::nullopt means a name that cannot be switched
    // off by -c, which for example splits a=b at its equals sign.
    const struct {
        QByteArray output;
        std::optional<QStringList> names;
    } cases[] = {
        {"", QStringList()},
        {"filter.lfs.clean\0filter.lfs.smudge\0filter.lfs.process\0filter.lfs.required\0"_ba,
         QStringList{u"lfs"_s}},
        {"filter.odd.name.process\0filter.Upper.clean\0"_ba, QStringList{u"odd.name"_s, u"Upper"_s}},
        {"filter.clean\0"_ba, QStringList()}, // names no driver
        {"filter.a=b.clean\0"_ba, std::nullopt},
        {"filter.a\nb.clean\0"_ba, std::nullopt},
        {"filter.\xff.clean\0"_ba, std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(GitStatusLoader::filterNames(row.output), row.names) << row.output.constData();

    // One name adds four settings, each as -c and a value, so eight arguments come first. required
    // is set to false because git would treat the emptied command of a required driver as an
    // error.
    const ProcessSpec spec = GitStatusLoader::statusCommand(u"/usr/bin/git"_s, u"/r"_s, {u"lfs"_s});
    EXPECT_EQ(spec.arguments.mid(0, 8), (QStringList{u"-c"_s, u"filter.lfs.clean="_s, u"-c"_s, u"filter.lfs.smudge="_s,
                                                     u"-c"_s, u"filter.lfs.process="_s, u"-c"_s,
                                                     u"filter.lfs.required=false"_s}));
    EXPECT_EQ(spec.arguments.mid(8), GitStatusLoader::statusCommand(u"/usr/bin/git"_s, u"/r"_s).arguments);
}

TEST(GitViewTest, AnItemsCodeComesFromItsPathBelowTheRoot)
{
    // Keys are relative to the root, as git prints them, while the items below carry full URLs.
    GitStatus status;
    status.files.insert(u"src/main.cpp"_s, GitStatus::Code::modified);
    status.files.insert(u"new.txt"_s, GitStatus::Code::untracked);
    status.changedFolders.insert(u"src"_s);
    const GitView view{QUrl::fromLocalFile(u"/work/repo"_s), status};
    const auto item = [](const QString& path, ItemKind kind) {
        FileItem made;
        made.url = QUrl::fromLocalFile(path);
        made.kind = kind;
        return made;
    };
    EXPECT_EQ(view.statusLabel(item(u"/work/repo/src/main.cpp"_s, ItemKind::file)), GitStatus::Code::modified);
    EXPECT_EQ(view.statusLabel(item(u"/work/repo/./new.txt"_s, ItemKind::file)), GitStatus::Code::untracked);
    EXPECT_EQ(view.statusLabel(item(u"/work/repo/src"_s, ItemKind::folder)), GitStatus::Code::modified);
    // The root has no path below itself, so it gets no label although src has changed.
    EXPECT_FALSE(view.statusLabel(item(u"/work/repo"_s, ItemKind::folder))) << "the root itself";
    // /work/repository begins with the text /work/repo but does not lie below it, so the match
    // must end at a slash.
    EXPECT_FALSE(view.statusLabel(item(u"/work/repository/new.txt"_s, ItemKind::file)));
    EXPECT_FALSE(view.statusLabel(item(u"/work/repo/clean.txt"_s, ItemKind::file)));
}

TEST(GitViewTest, TheSettingIsOnUnlessStoredFalse)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Removed first, because a value stored earlier would hide the default.
    defaults.remove(u"git.showsStatus"_s);
    EXPECT_TRUE(GitView::showsStatus());
    defaults.setString(u"git.showsStatus"_s, u"false"_s);
    EXPECT_TRUE(GitView::showsStatus()) << "a text is not a Boolean";
    defaults.setBool(u"git.showsStatus"_s, false);
    EXPECT_FALSE(GitView::showsStatus());
}
