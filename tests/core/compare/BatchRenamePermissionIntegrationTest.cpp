// A batch rename run by a user who may not change every folder: the preview
// marks the items that user cannot rename, and the others still rename.
// Runs as a throwaway user (root may rename anything).

#include "core/compare/BatchRenamer.h"

#include "tests/support/TestFiles.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TreeCompare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;
using Problem = RenamePreview::Problem;

namespace {

// "sticky" in the home: a folder like /tmp (everyone may add, the sticky bit
// set) that root made, holding a file of root's.
void renameWhereSomeItemsAreNotTheUsers()
{
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QByteArray locked = home + "/locked";
    ASSERT_EQ(::mkdir(locked.constData(), 0755), 0);
    writeFile(locked + "/a.txt", "a");
    ASSERT_EQ(::chmod(locked.constData(), 0555), 0);
    writeFile(home + "/sticky/mine.txt", "mine");

    const QList<QUrl> items{url(locked + "/a.txt"), url(home + "/sticky/roots.txt"), url(home + "/sticky/mine.txt")};
    const QList<RenamePreview> previews = BatchRenamer::preview(items, RenameRule{RenameRule::Affix{u""_s, u"-x"_s}});
    QList<Problem> problems;
    for (const RenamePreview& preview : previews)
        problems.append(preview.problem);
    EXPECT_EQ(problems, (QList<Problem>{Problem::notPermitted, Problem::notPermitted, Problem::none}));

    const auto applied = BatchRenamer::apply(previews, nullptr);
    ASSERT_TRUE(applied.has_value()) << applied.error().message.toStdString();
    EXPECT_EQ(applied->size(), 1);
    EXPECT_EQ(TreeCompare::names(locked), QList<QByteArray>{"a.txt"});
    EXPECT_EQ(TreeCompare::names(home + "/sticky"), (QList<QByteArray>{"mine-x.txt", "roots.txt"}));
    ::chmod(locked.constData(), 0755);
}

TEST(BatchRenameAsUser, ItemsTheUserMayNotRenameAreMarkedAndTheRestRename)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: making a throwaway user needs root";
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const QByteArray sticky = QFile::encodeName(user.home()) + "/sticky";
    ASSERT_EQ(::mkdir(sticky.constData(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.constData(), 01777), 0);
    writeFile(sticky + "/roots.txt", "root's");
    const ProcessResult child = user.rerun(u"BatchRenameChild.DISABLED_ItemsTheUserMayNotRename"_s);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

TEST(BatchRenameChild, DISABLED_ItemsTheUserMayNotRename)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    renameWhereSomeItemsAreNotTheUsers();
}

} // namespace
