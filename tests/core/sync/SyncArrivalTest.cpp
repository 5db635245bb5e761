// Reading back a finished copy: a destination that lacks something of the
// source, or holds a file of another size, is told item by item, and what
// arrived gets the source's times.
#include "core/sync/SyncArrival.h"

#include "SyncTreeFixture.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using SyncArrival::Shortfall;

class SyncArrivalTest : public SyncTreeFixture {};

TEST_F(SyncArrivalTest, WhatIsNotThereWholeIsToldAndWhatIsGetsTheSourcesTimes)
{
    file("source/copy/a.txt", 3, 1.5);
    file("source/copy/dir/b.txt", 5, 2.25);
    file("source/copy/dir/sub/c.txt", 2, 3.75);
    // Dated last, because making the file inside changes the folder's own modification time. The
    // differing times let a mix-up between items show.
    date("source/copy/dir/sub", 4);

    struct Case {
        const char* what;
        // Runs after the whole copy has been written and before confirm() looks at it.
        std::function<void(const QByteArray& copy)> damage; // done to the destination
        QList<Shortfall> expected;                          // destinations below "target/<case>"
        QString firstMessage;
    };
    const Case cases[] = {
        {"all there", [](const QByteArray&) {}, {}, {}},
        {"a file cut short", [](const QByteArray& copy) { TestFiles::writeFile(copy + "/dir/b.txt", "xxxx"); },
         {{"dir/b.txt", 5, 4}}, u"“b.txt” holds 4 bytes after the copy instead of 5 bytes."_s},
        {"a file lost", [](const QByteArray& copy) { ::unlink(QByteArray(copy + "/dir/sub/c.txt").constData()); },
         {{"dir/sub/c.txt", 2, std::nullopt}}, u"“c.txt” is not there after the copy."_s},
        {"a folder emptied and a file lost",
         [](const QByteArray& copy) {
             // A failed ASSERT in a lambda leaves only the lambda: the failure is recorded, but
             // the checks of the case still run.
             ASSERT_TRUE(FileOps::removeRecursive(copy + "/dir/sub"));
             // With the folder back but empty, the shortfall names the lost file and not the
             // folder.
             ASSERT_TRUE(FileOps::makeFolders(copy + "/dir/sub"));
             ::unlink(QByteArray(copy + "/a.txt").constData());
         },
         {{"a.txt", 3, std::nullopt}, {"dir/sub/c.txt", 2, std::nullopt}}, u"“a.txt” is not there after the copy."_s},
        {"a file where a folder was",
         [](const QByteArray& copy) {
             ASSERT_TRUE(FileOps::removeRecursive(copy + "/dir/sub"));
             // A file in the folder's place counts as the folder missing: one entry with 0
             // expected bytes, and nothing separate for the "c.txt" that was below it.
             TestFiles::writeFile(copy + "/dir/sub", "x");
         },
         {{"dir/sub", 0, std::nullopt}}, u"“sub” is not there after the copy."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case copies into a folder named after it, so nothing needs clearing between cases.
        const QByteArray copy = path("target/") + c.what;
        ASSERT_TRUE(FileOps::makeFolders(copy + "/dir/sub"));
        TestFiles::writeFile(copy + "/a.txt", "xxx");
        TestFiles::writeFile(copy + "/dir/b.txt", "xxxxx");
        TestFiles::writeFile(copy + "/dir/sub/c.txt", "xx");
        c.damage(copy);

        // Reports what is missing and also sets the times. Until this call the files just written
        // carry the current time.
        const QList<Shortfall> shortfalls = SyncArrival::confirm({{path("source/copy"), copy}});
        QList<Shortfall> expected;
        // The table holds paths relative to the copy; confirm() reports full ones.
        for (const Shortfall& shortfall : c.expected)
            expected.append({copy + '/' + shortfall.destination, shortfall.expectedBytes, shortfall.arrivedBytes});
        EXPECT_EQ(shortfalls, expected);
        if (!shortfalls.isEmpty()) {
            EXPECT_EQ(shortfalls.first().message(), c.firstMessage);
        }
        // Times are compared only for the undamaged copy, where all items exist. The empty name
        // stands for the copied folder itself, since folders get the source's times too.
        if (c.expected.isEmpty()) {
            for (const QByteArray item : {"", "/a.txt", "/dir/b.txt", "/dir/sub", "/dir/sub/c.txt"}) {
                const std::expected<FileStat, int> source = FileStat::of(path("source/copy") + item);
                const std::expected<FileStat, int> arrived = FileStat::of(copy + item);
                ASSERT_TRUE(source && arrived);
                EXPECT_EQ(arrived->modified, source->modified) << item.constData();
            }
        }
    }
}
