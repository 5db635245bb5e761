// Kills a real batch rename at every one of its moves and checks what the
// next start's recovery makes of it: no hidden temporary is left, every file
// is under exactly one name, and a batch killed before its second phase got
// past its first move is back under its old names.
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TreeCompare.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString renameChild = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-rename-child");

struct ChildRun {
    bool finished = false;
    bool killed = false;
    QByteArray output;
};

ChildRun runRenameChild(const QStringList& arguments)
{
    QProcess child;
    child.start(renameChild, arguments);
    if (!child.waitForStarted() || !child.waitForFinished(120000))
        return {};
    return {true, child.exitStatus() == QProcess::CrashExit, child.readAllStandardOutput()};
}

// Name -> contents of every item in the folder.
QMap<QByteArray, QByteArray> contentsByName(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> out;
    for (const QByteArray& name : TreeCompare::names(folder))
        out.insert(name, TestFiles::readFile(QString::fromUtf8(folder + "/" + name)));
    return out;
}

TEST(BatchRenameCrash, RecoveryLeavesEveryFileUnderOneName)
{
    // A rotation: each file takes the name of the next, so every target is
    // another item's old name.
    const QMap<QByteArray, QByteArray> before{{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}};
    const QMap<QByteArray, QByteArray> after{{"1.txt", "three"}, {"2.txt", "one"}, {"3.txt", "two"}};
    const auto prepare = [&](const char* name) {
        const QByteArray folder = TestFiles::scratch(name);
        for (auto it = before.begin(); it != before.end(); ++it)
            TestFiles::writeFile(folder + "/" + it.key(), it.value());
        const QByteArray journal = TestFiles::scratch(QByteArray(QByteArray(name) + "-journal").constData()) + "/journal.json";
        return std::pair{folder, journal};
    };
    const auto arguments = [](const std::pair<QByteArray, QByteArray>& run, int killAt) {
        return QStringList{QString::fromUtf8(run.second), QString::number(killAt), u"1"_s,
                           QString::fromUtf8(run.first + "/3.txt"), QString::fromUtf8(run.first + "/1.txt"),
                           QString::fromUtf8(run.first + "/2.txt")};
    };

    const auto dry = prepare("dry");
    const ChildRun whole = runRenameChild(arguments(dry, 1000));
    ASSERT_TRUE(whole.finished);
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.output.trimmed(), "moves 6");
    ASSERT_EQ(contentsByName(dry.first), after);

    // Moves 1-3 set the items aside, 4-6 give them their new names.
    for (int killAt = 1; killAt <= 6; ++killAt) {
        SCOPED_TRACE("killed before move " + std::to_string(killAt));
        const auto run = prepare(("killed-" + std::to_string(killAt)).c_str());
        const ChildRun killed = runRenameChild(arguments(run, killAt));
        ASSERT_TRUE(killed.finished);
        ASSERT_TRUE(killed.killed);

        TransferJournal journal(TestFiles::url(run.second));
        const TransferJournal::RecoveryReport report = journal.recover();
        EXPECT_EQ(report.unresolved, QStringList());
        EXPECT_TRUE(journal.entries().isEmpty());
        EXPECT_FALSE(FileStat::exists(run.second));
        // Up to the first move of the second phase nothing has its new name
        // yet: every item goes back. Past it, the first item holds another's
        // old name, and each later one moves on to its new name instead.
        EXPECT_EQ(contentsByName(run.first), killAt <= 4 ? before : after);
    }
}

} // namespace
