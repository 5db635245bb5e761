#include "ChangeGuard.h"

#include <cerrno>

namespace ChangeGuard {

bool sameItem(const FileStat& read, const FileStat& now)
{
    // A number freed by a removal is soon given again: a folder removed and
    // made anew often has the old one's inode, but never its birth time.
    return read.type == now.type && read.dev == now.dev && read.ino == now.ino && read.born == now.born;
}

bool sameLocal(const FileStat& read, const FileStat& now)
{
    if (!sameItem(read, now))
        return false;
    if (now.isDirectory())
        return true;
    return read.size == now.size && read.modified == now.modified && read.changed == now.changed;
}

Verdict localAt(const QByteArray& path, const FileStat& read)
{
    const auto now = FileStat::of(path);
    if (!now)
        return now.error() == ENOENT || now.error() == ENOTDIR ? Verdict::gone : Verdict::changed;
    return sameLocal(read, *now) ? Verdict::same : Verdict::changed;
}

bool changedAfter(const FileStat& now, int64_t sinceMilliseconds)
{
    return now.changed.seconds * 1000 + now.changed.nanoseconds / 1'000'000 > sinceMilliseconds;
}

bool readWhole(const FileStat& before, const FileStat& after)
{
    return before.dev == after.dev && before.ino == after.ino && before.size == after.size
        && before.modified == after.modified && before.changed == after.changed;
}

Verdict listed(const Listed& read, const std::optional<Listed>& now)
{
    if (!now)
        return Verdict::gone;
    if (now->kind != read.kind)
        return Verdict::changed;
    if (read.kind == Listed::Kind::folder)
        return Verdict::same;
    return now->size == read.size && now->modified == read.modified ? Verdict::same : Verdict::changed;
}

} // namespace ChangeGuard
