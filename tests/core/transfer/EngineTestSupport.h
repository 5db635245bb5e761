/*
 * Gives the tests small helpers that make, read and look for files by raw byte path, and turns
 * those paths into the URLs the engine takes. BackgroundRun starts the engine on a second thread,
 * stores each progress report under a mutex and wakes the test, which can then pause, resume or
 * cancel at a known point. The engine handed to it must outlive it.
 */
#pragma once
// Shared by the transfer engine's tests: files on byte paths, plans, and a
// run on its own thread whose progress the test can wait for.

#include "core/transfer/TransferEngine.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace EngineTest {

inline QByteArray scratch(const QString& name)
{
    return FileOps::encodePath(TestHome::makeScratchFolder(name));
}

inline QUrl url(const QByteArray& path)
{
    return LocalURL::fromPath(path);
}

inline QByteArray path(const QUrl& url)
{
    return LocalURL::path(url);
}

inline void writeFile(const QByteArray& path, const QByteArray& data)
{
    // ASSERT returns from this helper only, so the calling test goes on after a failure. O_TRUNC
    // rewrites an existing file in place, which keeps its inode.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
}

inline void writeSized(const QByteArray& path, qsizetype size)
{
    writeFile(path, QByteArray(size, 'v'));
}

inline QByteArray readFile(const QByteArray& path)
{
    return TreeCompare::contents(path);
}

inline bool exists(const QByteArray& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.constData(), &st) == 0;
}

inline void makeFolder(const QByteArray& path)
{
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData();
}

// Every name below `folder` (recursively) that starts with ".vorel-".
inline QList<QByteArray> temporariesIn(const QByteArray& folder)
{
    QList<QByteArray> found;
    for (const QByteArray& name : TreeCompare::names(folder)) {
        const QByteArray child = folder + '/' + name;
        // Folders named ".vorel-replaced" hold old files that were set aside on purpose, so they
        // do not count as leftovers.
        if (name.startsWith(".vorel-") && !name.startsWith(".vorel-replaced"))
            found.append(child);
        struct stat st {};
        if (::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            found.append(temporariesIn(child));
    }
    return found;
}

inline TransferItem item(const QByteArray& source, const QByteArray& destinationFolder,
                         TransferItem::Conflict conflict = TransferItem::Conflict::none,
                         ConflictResolution resolution = ConflictResolution::skip,
                         std::optional<int64_t> byteSize = std::nullopt)
{
    TransferItem made;
    made.source = url(source);
    // Takes the last component of the source: "/s/a.txt" into "/d" gives "/d/a.txt".
    made.destination = url(destinationFolder + '/' + source.mid(source.lastIndexOf('/') + 1));
    made.conflict = conflict;
    made.resolution = resolution;
    made.byteSize = byteSize;
    return made;
}

// A run on its own thread; the test waits for progress that matches.
class BackgroundRun {
public:
    BackgroundRun(TransferEngine& engine, const TransferPlan& plan)
    {
        // The thread gets its own copy of the plan but only a reference to the engine.
        future_ = std::async(std::launch::async, [&engine, plan, this] {
            return engine.run(plan, [this](const TransferProgress& progress) {
                {
                    std::lock_guard lock(mutex_);
                    reports_.append(progress);
                }
                changed_.notify_all();
            });
        });
    }

    // Blocks until some report satisfies `test`; returns it.
    TransferProgress waitFor(const std::function<bool(const TransferProgress&)>& test)
    {
        std::unique_lock lock(mutex_);
        // Starts at the first report, so one that came before the call still matches. There is no
        // time limit: a test whose condition may not come should also match the end of the run.
        qsizetype seen = 0;
        for (;;) {
            for (; seen < reports_.size(); ++seen)
                if (test(reports_[seen]))
                    return reports_[seen];
            changed_.wait(lock);
        }
    }

    QList<TransferProgress> reports()
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    TransferResult result() { return future_.get(); }
    std::future<TransferResult>& future() { return future_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QList<TransferProgress> reports_;
    // Declared last so that it is destroyed first: the destructor of a future from std::async
    // waits for the run, which still uses the members above.
    std::future<TransferResult> future_;
};

} // namespace EngineTest
