#pragma once
// A CopyIO for tests of a source that another program writes to while it is
// copied: every file's data goes through read/write in buffers (no clone,
// copy_file_range or sendfile), and before each read of the file whose name
// is `changing`, `change` is asked with its path, the offset the read starts
// at and how many reads of it started at 0 so far (its tries, the current
// one included). Reads of other files pass untouched. Any thread.

#include "FaultyCopyIO.h"
#include "MappedWriter.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

class RewritingCopyIO : public FaultyCopyIO {
public:
    using Change = std::function<void(const QByteArray& path, int64_t offset, int tries)>;

    RewritingCopyIO(QByteArray changing, Change change)
        : changing_(std::move(changing))
        , change_(std::move(change))
    {
        cloneMissing = true;
        rangeMissing = true;
        sendMissing = true;
    }

    ssize_t read(int fd, void* buffer, size_t length) override
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t size = ::readlink(link, target, sizeof target);
        const QByteArray path = size > 0 ? QByteArray(target, size) : QByteArray();
        if (path.endsWith(QByteArray('/' + changing_))) {
            const int64_t offset = ::lseek(fd, 0, SEEK_CUR);
            std::lock_guard lock(mutex_);
            if (offset == 0)
                ++tries_;
            change_(path, offset, tries_);
        }
        return FaultyCopyIO::read(fd, buffer, length);
    }

    // The ways another program changes a file: each leaves it dated
    // `seconds` (distinct dates, so the change shows whatever the clock's step).
    static void rewrite(const QByteArray& path, const QByteArray& data, int64_t seconds)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::pwrite(fd, data.constData(), size_t(data.size()), 0), data.size());
        ::close(fd);
        date(path, seconds);
    }
    static void append(const QByteArray& path, const QByteArray& data, int64_t seconds)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
        ::close(fd);
        date(path, seconds);
    }
    static void date(const QByteArray& path, int64_t seconds)
    {
        const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0) << path.constData();
    }

    // The table the engine's and the sync's tests share: a file of
    // `original` bytes, dated `dated`, that another program changes while
    // it is copied, and what its copy then holds, dated as `arrivesDated`
    // (empty: the copy fails, the file changing on every read). Where the
    // other program holds the file open from before the copy, `holdsOpen`
    // starts it, given the file's path, and it stops when what it gave goes:
    // call it before the copy.
    struct Case {
        const char* what;
        Change change;
        QByteArray arrives;
        int64_t arrivesDated = 0;
        std::function<std::shared_ptr<void>(const QByteArray& path)> holdsOpen{};
    };
    static QList<Case> cases(const QByteArray& original, int64_t dated)
    {
        const int64_t later = dated + 1000;
        const QByteArray rewritten(original.size(), 'n');
        const int64_t middle = 128 * 1024; // after the first buffer
        return {
            {"nothing changed", [](const QByteArray&, int64_t, int) {}, original, dated},
            {"rewritten before its read, its size kept",
             [=](const QByteArray& path, int64_t offset, int tries) {
                 if (tries == 1 && offset == 0)
                     rewrite(path, rewritten, later);
             },
             rewritten, later},
            {"rewritten during its read, its size kept",
             [=](const QByteArray& path, int64_t offset, int tries) {
                 if (tries == 1 && offset == middle)
                     rewrite(path, rewritten, later);
             },
             rewritten, later},
            {"appended to during its read",
             [=](const QByteArray& path, int64_t offset, int tries) {
                 if (tries == 1 && offset == middle)
                     append(path, "++", later);
             },
             original + "++", later},
            {"rewritten during every read",
             [=](const QByteArray& path, int64_t offset, int tries) {
                 if (offset == middle)
                     rewrite(path, QByteArray(original.size(), char('a' + tries)), later + tries);
             },
             {}, 0},
            mappedCase(rewritten, dated),
        };
    }

    // A program that mapped the file before the copy (dated `dated` again
    // once it did) rewrites it through its mapping during the first read:
    // no size or time moves. The copy holds the new version, dated as the file.
    static Case mappedCase(const QByteArray& rewritten, int64_t dated)
    {
        auto writer = std::make_shared<std::weak_ptr<MappedWriter>>();
        return {"rewritten through a shared mapping during its read, its size and times unmoved",
                [=](const QByteArray&, int64_t offset, int tries) {
                    if (tries == 1 && offset == 128 * 1024)
                        if (const auto holding = writer->lock())
                            holding->rewrite(rewritten.at(0));
                },
                rewritten, dated,
                [=](const QByteArray& path) -> std::shared_ptr<void> {
                    auto started = std::make_shared<MappedWriter>(path);
                    *writer = started;
                    date(path, dated);
                    return started;
                }};
    }

private:
    QByteArray changing_;
    Change change_;
    std::mutex mutex_;
    int tries_ = 0;
};
