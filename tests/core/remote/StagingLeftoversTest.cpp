#include "core/remote/StagingLeftovers.h"

#include "core/transfer/TransferJournal.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What a clean of `server` asks to delete, one path at a time and all at
// once; each asked path counts as deleted.
QStringList cleanedOne(const QString& server)
{
    QStringList asked;
    StagingLeftovers::clean(server, [&asked](const QString& path) {
        asked.append(path);
        return true;
    });
    return asked;
}

QStringList cleanedAll(const QString& server)
{
    QStringList asked;
    StagingLeftovers::cleanAll(server, [&asked](const QStringList& paths) {
        asked.append(paths);
        return paths;
    });
    return asked;
}

} // namespace

// A staging path that a running upload noted stays out of every clean until
// the upload released it (then it is a leftover like any other); one it
// settled is gone from the journal. Another server's holds count for it alone.
TEST(StagingLeftovers, ARunningUploadKeepsItsStagingPathsFromClean)
{
    using Clean = QStringList (*)(const QString&);
    for (const Clean cleaned : {Clean(cleanedOne), Clean(cleanedAll)}) {
        const QString server = u"sftp://ann@example.org:22"_s;
        const QString other = u"ftp://ann@example.org:21"_s;
        const QString sending = u"/up/.vorel-up-1-big.bin"_s;
        const QString lost = u"/up/.vorel-up-2-old.bin"_s;
        const QString placed = u"/up/.vorel-up-3-done.bin"_s;
        ASSERT_TRUE(StagingLeftovers::record(server, sending));
        ASSERT_TRUE(StagingLeftovers::record(server, placed));
        ASSERT_TRUE(StagingLeftovers::record(other, sending));
        // Left by an earlier run: in the journal, held by nobody.
        ASSERT_TRUE(transferJournal().recordServerStaging(server, lost));
        StagingLeftovers::settled(server, placed);

        EXPECT_EQ(cleaned(server), QStringList{lost});
        EXPECT_EQ(transferJournal().serverStagings(server), QStringList{sending});

        StagingLeftovers::released(server, {sending, placed});
        EXPECT_EQ(cleaned(server), QStringList{sending});
        EXPECT_TRUE(transferJournal().serverStagings(server).isEmpty());
        EXPECT_TRUE(cleaned(other).isEmpty());

        StagingLeftovers::released(other, {sending});
        EXPECT_EQ(cleaned(other), QStringList{sending});
    }
}
