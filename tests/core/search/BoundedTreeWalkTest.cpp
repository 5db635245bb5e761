/*
 * Builds small real folder trees on disk and checks which entries BoundedTreeWalk reports, in what
 * order and with which ending. `make` creates a tree under the scratch root, then `walk` runs the
 * walker over that root and turns the reported byte paths into names relative to it. Each test
 * therefore calls `make` before walking and compares the collected names and the ending. The
 * cancel-while-running case calls the walker directly, because it has to act from inside the visit
 * callback.
 */
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/search/BoundedTreeWalk.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class BoundedTreeWalkTest : public ::testing::Test {
protected:
    QString root_ = TestHome::makeScratchFolder(u"walk"_s);

    // ASSERT macros need a function returning void, and a failure leaves only `make`: the calling
    // test is marked failed but goes on with a partial tree.
    void make(const QStringList& paths) const
    {
        for (const QString& path : paths) {
            if (path.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(root_ + u'/' + path));
                continue;
            }
            // Opening a file does not create its folders, so the parents come first. That is why
            // "a/b/c/deep.txt" needs no separate "a/b/c/" entry.
            QDir().mkpath(QFileInfo(root_ + u'/' + path).path());
            QFile file(root_ + u'/' + path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    struct Walked {
        QStringList entries; // relative to the root, folders with a trailing "/"
        BoundedTreeWalk::Ending ending;
    };

    Walked walk(const BoundedTreeWalk::Limits& limits = {}, const QStringList& skip = {}, const CancelToken& cancel = {}) const
    {
        Walked walked;
        QList<QByteArray> skipped;
        for (const QString& path : skip)
            skipped << QFile::encodeName(root_ + u'/' + path);
        const QByteArray root = QFile::encodeName(root_);
        walked.ending = BoundedTreeWalk::walk({root}, skipped, limits, cancel,
                                              [&](const QByteArray& path, QByteArrayView, bool isFolder) {
            // The cut is made on bytes, before decoding, because `root.size()` counts bytes. With
            // the root "/tmp/w", `mid(7)` turns "/tmp/w/a/b" into "a/b".
            walked.entries << QFile::decodeName(path.mid(root.size() + 1)) + (isFolder ? u"/"_s : u""_s);
        });
        return walked;
    }
};


TEST_F(BoundedTreeWalkTest, VisitsEveryEntryBreadthFirst)
{
    make({u"a/b/c/deep.txt"_s, u"a/one.txt"_s, u"top.txt"_s, u"empty/"_s});
    const Walked walked = walk();
    EXPECT_EQ(walked.ending, BoundedTreeWalk::Ending::complete);
    // Siblings may arrive in any order, so names are compared sorted; the depth check below needs
    // the unsorted list.
    QStringList sorted = walked.entries;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{u"a/"_s, u"a/b/"_s, u"a/b/c/"_s, u"a/b/c/deep.txt"_s, u"a/one.txt"_s, u"empty/"_s, u"top.txt"_s}));
    // Every shallower entry comes before every deeper one.
    auto depthOf = [](const QString& entry) { return entry.chopped(entry.endsWith(u'/') ? 1 : 0).count(u'/'); };
    // Folders lose their trailing slash before counting: "a/b/" has depth 1, like "a/one.txt".
    // Neighbours of equal depth are fine.
    for (qsizetype i = 1; i < walked.entries.size(); ++i)
        EXPECT_LE(depthOf(walked.entries[i - 1]), depthOf(walked.entries[i])) << walked.entries.join(u' ').toStdString();
}

TEST_F(BoundedTreeWalkTest, StaysInsideItsBounds)
{
    make({u"a/b/c/deep.txt"_s, u".hidden/inside.txt"_s, u"Trash/files/old.txt"_s, u"top.txt"_s});
    const QString outside = TestHome::makeScratchFolder(u"outside"_s);
    QFile(outside + u"/secret.txt"_s).open(QIODevice::WriteOnly);
    // The link points to a real folder holding a file, so following it would add an extra entry.
    // It must also be reported without a trailing slash, as no folder.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root_ + u"/link"_s).constData()), 0);

    BoundedTreeWalk::Limits shallow;
    shallow.maxDepth = 1;
    const Walked walked = walk(shallow, {u"Trash"_s});
    QStringList sorted = walked.entries;
    sorted.sort();
    // The hidden folder, the skipped folder and the link are seen, never entered;
    // "a/b" is seen but, two levels down, not listed.
    EXPECT_EQ(sorted, (QStringList{u".hidden/"_s, u"Trash/"_s, u"a/"_s, u"a/b/"_s, u"link"_s, u"top.txt"_s}));
    EXPECT_EQ(walked.ending, BoundedTreeWalk::Ending::complete);
}

TEST_F(BoundedTreeWalkTest, StopsAtTheEntryCapAndWhenCancelled)
{
    QStringList files;
    for (int i = 0; i < 600; ++i)
        files << u"f%1.txt"_s.arg(i);
    make(files);

    BoundedTreeWalk::Limits capped;
    capped.maxEntries = 10;
    const Walked few = walk(capped);
    EXPECT_EQ(few.ending, BoundedTreeWalk::Ending::capped);
    EXPECT_EQ(few.entries.size(), 10);

    CancelToken cancel;
    cancel.cancel();
    EXPECT_EQ(walk({}, {}, cancel).ending, BoundedTreeWalk::Ending::cancelled);

    // Cancelled while it runs: it stops at its next check.
    CancelToken midway;
    qsizetype visited = 0;
    // The `walk` helper offers no hook into the callback. The cancel comes at the third entry, yet
    // more may follow, up to the check interval.
    const auto ending = BoundedTreeWalk::walk({QFile::encodeName(root_)}, {}, {}, midway,
                                              [&](const QByteArray&, QByteArrayView, bool) {
        if (++visited == 3)
            midway.cancel();
    });
    EXPECT_EQ(ending, BoundedTreeWalk::Ending::cancelled);
    EXPECT_LE(visited, qsizetype(BoundedTreeWalk::cancelCheckInterval));
}

} // namespace
