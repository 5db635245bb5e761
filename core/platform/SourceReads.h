#pragma once
// What a copy asks around each read of a source, so that a copy mixing two
// versions is never taken for whole where the source's size and times did
// not move (ChangeGuard: a write through a shared mapping, a write within the
// disk's time step). Before the read: whether a process holds the file open
// for writing, or it is dated within its disk's time step of the read; such
// a read is hashed as it goes, and stands only when a second read from the
// start hashes the same (confirms). After a read that was not hashed: whether
// a process holds it open for writing now; such a read is made again. A file
// no one writes, dated before the step, costs a lease asked and let go on
// each side of its read. Where no lease can be asked (another owner's file,
// a file system without leases) the date and readWhole are all there is.
// One per job; any thread.

#include "CopyIO.h"
#include "FileStat.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class SourceReads {
public:
    explicit SourceReads(CopyIO& io)
        : io_(io)
    {
    }

    // Right before a read of the open source `fd` (read-only), whose values
    // are `before`: whether the read must be hashed and confirmed. Without
    // `askWriters`, by its date alone (a read of a call or two, whose
    // writers writtenNow tells).
    bool mustConfirm(int fd, const FileStat& before, bool askWriters = true);
    // Right after a read that was not to be confirmed: whether a process
    // holds the file open for writing now, so it must be read again.
    bool writtenNow(int fd);
    // The second read: whether the open source, read again from its start,
    // hashes as the first read did (`firstHash`, raw SHA-256) and shows the
    // size and times it showed before the first (`before`). False on a read
    // error too: the caller reads again and fails as it would. `carryOn`,
    // when given, is told the bytes read again so far after each part (a
    // MiB), as the first read tells its progress, and ends the read where
    // it answers false (a cancel; the answer is false then too).
    bool confirms(int fd, const FileStat& before, const QByteArray& firstHash,
                  const std::function<bool(int64_t read)>& carryOn = {});

    // Whether a read of the open source `fd` stands, as every copy judges
    // one once its last byte is read: the size and times the file shows now
    // (`after`) are those it showed when the read began (`before`,
    // ChangeGuard::readWhole), and then a read that was hashed (`firstHash`,
    // where mustConfirm asked for it or a writer was seen after the read
    // before) is confirmed by a second read, while one that was not stands
    // unless a process holds the file open for writing now (`writerSeen`
    // comes back set: the next read is to be hashed). `carryOn` as for
    // confirms, and told 0 before the second read starts; an answer of false
    // ends the judgement as stopped.
    enum class Judgement { whole, changed, stopped };
    Judgement judge(int fd, const FileStat& before, const FileStat& after, const std::optional<QByteArray>& firstHash,
                    bool& writerSeen, const std::function<bool(int64_t read)>& carryOn = {});

private:
    int64_t timeStep(int fd, dev_t device);

    CopyIO& io_;
    std::mutex mutex_;
    std::vector<std::pair<dev_t, int64_t>> steps_; // each device's time step, asked once
};
