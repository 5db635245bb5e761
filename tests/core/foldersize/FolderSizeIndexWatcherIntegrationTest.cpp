// The watcher under a flood of real events: tar unpacking 50,000 files into
// followed folders.
#include "core/foldersize/FolderSizeIndexWatcher.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/ProcessRunner.h"

#include "Eventually.h"
#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Runs to completion before returning, so the archive is finished before it is unpacked.
bool tar(const QStringList& arguments)
{
    ProcessSpec spec;
    spec.program = u"tar"_s;
    spec.arguments = arguments;
    return ProcessRunner::run(spec).succeeded();
}
} // namespace

TEST(FolderSizeIndexWatcherIntegrationTest, UnpackingFiftyThousandFilesArrivesInFewBatches)
{
    const QString source = TestHome::makeScratchFolder(u"source"_s);
    const QString target = QDir(TestHome::makeScratchFolder(u"target"_s)).canonicalPath();
    // Ten folders of 5000 files make the 50,000.
    constexpr int folders = 10, filesPerFolder = 5000;
    for (int f = 0; f < folders; ++f) {
        const QString folder = u"/s"_s + QString::number(f);
        ASSERT_TRUE(QDir().mkpath(source + folder));
        ASSERT_TRUE(QDir().mkpath(target + folder)); // already measured, so followed
        for (int i = 0; i < filesPerFolder; ++i) {
            const QByteArray name = FileOps::encodePath(source + folder + u"/file"_s + QString::number(i));
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Sizes go round 1, 2, 3, 4 bytes, so the files of a folder differ and a wrong byte
            // total stands out from a wrong file count.
            ASSERT_EQ(::write(fd, "data", 1 + i % 4), 1 + i % 4);
            ::close(fd);
        }
    }
    const QString archive = TestHome::makeScratchFolder(u"archive"_s) + u"/files.tar"_s;
    ASSERT_TRUE(tar({u"-cf"_s, archive, u"-C"_s, source, u"."_s}));

    FolderSizeIndex index(10000);
    FileSystemEvents events;
    const FolderSizeIndexWatcher::Timing timing{1000ms, 3000ms};
    FolderSizeIndexWatcher watcher(index, timing, events);
    watcher.start(FolderSizeIndexWatcher::folderSizesURL(), 60s);
    // start() returns before the index is being followed, so a measurement made straight away
    // could come too early.
    ASSERT_TRUE(eventually([&] { return index.tracking(); }));
    const QUrl url = QUrl::fromLocalFile(target);
    // Measuring the empty folders puts them in the table and has them followed. Without this step
    // the events of the unpacking would find nothing to mark.
    ASSERT_EQ(index.measure(url, 2000), (FolderSize{0, 0, 0}));

    const int64_t revision = index.revision();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tar({u"-xf"_s, archive, u"-C"_s, target}));
    const auto unpacked = std::chrono::steady_clock::now();
    const QByteArray last = FileOps::encodePath(target + u"/s"_s + QString::number(folders - 1));
    // Everything tar did has reached the index once the last folder is
    // marked and a latency has passed without a new batch.
    ASSERT_TRUE(eventually([&] {
        const std::optional<FolderSizeIndex::Node> node = index.node(last);
        return node && node->dirtyAt != 0;
    }));
    int64_t settled = index.revision();
    // Each change restarts the wait. The loop ends once two latencies, 2 seconds here, pass with
    // the same revision.
    while (eventually([&] { return index.revision() != settled; }, 2 * timing.latency))
        settled = index.revision();
    const auto applied = std::chrono::steady_clock::now();

    // One mark and one event id per batch; a batch at most once per latency.
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(applied - start).count() / 1000.0;
    // A batch moves the revision by two, once for its mark and once for its event id, so 8 steps
    // are 4 batches.
    const int64_t batches = (settled - revision) / 2;
    RecordProperty("batches", int(batches));
    // If 4.5 seconds pass at a latency of 1 second, the limit is 4 + 2 = 6 batches. The two extra
    // allow for a batch at either end of the period.
    EXPECT_LE(batches, int64_t(seconds / (timing.latency.count() / 1000.0)) + 2)
        << "events of " << std::chrono::duration_cast<std::chrono::milliseconds>(unpacked - start).count()
        << " ms of unpacking came in " << batches << " batches";

    // Both walks must agree on the full result, which shows that batching lost no folder.
    EXPECT_EQ(index.measure(url, 2000), FolderSizer::measure(url, 2000));
    EXPECT_EQ(index.measure(url, 2000)->fileCount, folders * filesPerFolder);
    watcher.stopAndSave();
}
