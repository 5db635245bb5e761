/*
 * Stores activity records as lines of a log file and moves long change lists to side files. Adding
 * and rewriting both pass a record through spillChanges and then encodeLine, so a side file is on
 * disk before the line that relies on it. Reading splits the log into lines and leaves the side
 * files alone until changes() is asked for one record. Pruning is a load, a selection and a
 * rewrite.
 */
#include "ActivityLogStore.h"

#include "ActivityRecordJson.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ActivityLogFiles {

// Reads stop here: a log (or side file) beyond this reads as missing, and
// is then never rewritten from what could not be read.
constexpr qint64 readLimit = qint64(4) << 30;

std::expected<QByteArray, int> readWhole(const QByteArray& path)
{
    return FileOps::readSmallFile(path, readLimit);
}

std::expected<void, PlatformError> makeFolder(const QByteArray& folder)
{
    if (QDir().mkpath(FileOps::decodePath(folder)))
        return {};
    // mkpath tells only that it failed, so the reason is looked up afterwards: something that
    // exists at the path is taken to be no folder, otherwise the error of the lookup is passed on.
    const auto st = FileStat::of(folder, true);
    return std::unexpected(PlatformError::posix(st ? ENOTDIR : st.error(), folder));
}

// Whether the last byte of a non-empty file is a line feed; a file that
// cannot be read back counts as ending well (nothing is added).
bool endsWithLineFeed(const QByteArray& path, int64_t size)
{
    // A descriptor of its own, since append holds the log open for writing only. The size must be
    // above zero, or the offset below would be negative.
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char last = '\n';
    const bool read = fd.isOpen() && ::pread(fd.get(), &last, 1, off_t(size - 1)) == 1;
    return !read || last == '\n';
}

} // namespace ActivityLogFiles

ActivityLogStore::ActivityLogStore(const QUrl& fileURL)
    : fileURL(fileURL)
{
}

QString ActivityLogStore::sideFolder() const
{
    return FileOps::decodePath(BytePath::parent(LocalURL::path(fileURL))) + u'/' + sideFolderName;
}

QString ActivityLogStore::sideFilePath(const QUuid& id) const
{
    return sideFolder() + u'/' + JsonStore::uuidText(id) + u".json"_s;
}

QList<ActivityRecord> ActivityLogStore::decodeLog(const QByteArray& text)
{
    QList<ActivityRecord> records;
    if (!QByteArrayView(text).isValidUtf8())
        return records;
    const char* data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size;) {
        // Splitting at raw line feeds works because the encoder escapes those inside strings. A
        // last line without a feed runs to the end of the text and is still tried. For "A\n\nB"
        // the ranges are 0 to 1, 2 to 2 (empty, skipped) and 3 to 4.
        const char* feed = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
        const qsizetype end = feed ? feed - data : size;
        if (end > start)
            if (std::optional<ActivityRecord> record =
                    ActivityRecordJson::decodeRecord(QByteArrayView(data + start, end - start)))
                records.append(std::move(*record));
        start = end + 1;
    }
    return records;
}

QList<ActivityRecord> ActivityLogStore::load() const
{
    const auto text = ActivityLogFiles::readWhole(LocalURL::path(fileURL));
    if (!text)
        return {};
    return decodeLog(*text);
}

std::expected<QByteArray, PlatformError> ActivityLogStore::encodeLine(const ActivityRecord& record)
{
    auto line = ActivityRecordJson::encode(record);
    if (line)
        line->append('\n');
    return line;
}

std::expected<ActivityRecord, PlatformError> ActivityLogStore::spillChanges(const ActivityRecord& record) const
{
    // With the limit at 2000, a record of 2001 changes goes on to a side file and its line keeps
    // only the count 2001. A record spilled earlier has an empty list, so it returns here with its
    // count intact and its side file untouched.
    if (record.changes.size() <= inlineLimit)
        return record;
    const QByteArray folder = FileOps::encodePath(sideFolder());
    if (const auto made = ActivityLogFiles::makeFolder(folder); !made)
        return std::unexpected(made.error());
    const auto content = ActivityRecordJson::encode(record.changes);
    if (!content)
        return std::unexpected(content.error());
    if (const auto written = JsonStore::writeAtomically(sideFilePath(record.id), *content); !written)
        return std::unexpected(written.error());
    ActivityRecord stored = record;
    stored.changeCount = record.changes.size();
    stored.changes.clear();
    return stored;
}

std::expected<void, PlatformError> ActivityLogStore::append(const ActivityRecord& record) const
{
    const auto stored = spillChanges(record);
    if (!stored)
        return std::unexpected(stored.error());
    auto line = encodeLine(*stored);
    if (!line)
        return std::unexpected(line.error());
    const QByteArray path = LocalURL::path(fileURL);
    if (const auto made = ActivityLogFiles::makeFolder(BytePath::parent(path)); !made)
        return std::unexpected(made.error());

    // Never O_CREAT here: a log that exists but cannot be opened stays as it
    // is, and only a missing one is created (whole, atomically).
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // errno still belongs to the open above; nothing that could change it may come between.
    if (!fd.isOpen()) {
        if (errno == ENOENT)
            return JsonStore::writeAtomically(FileOps::decodePath(path), *line);
        return std::unexpected(PlatformError::posix(errno, path));
    }
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // written. A device or pipe in the log's place is refused with EINVAL.
    const auto st = FileStat::ofDescriptor(fd.get());
    if (!st || !st->isRegular())
        return std::unexpected(PlatformError::posix(st ? EINVAL : st.error(), path));
    // An interrupted write may have left the last line without its line feed;
    // give it one, or the new line would join it and both would be lost.
    if (st->size > 0 && !ActivityLogFiles::endsWithLineFeed(path, int64_t(st->size)))
        line->prepend('\n');

    ssize_t written = -1;
    do
        written = ::write(fd.get(), line->constData(), size_t(line->size()));
    while (written < 0 && errno == EINTR);
    // Takes errno before the descriptor is closed, which could change it. A short write counts as
    // a full disk: if 40 of 100 bytes went out, the caller gets ENOSPC and the 40 stay as a broken
    // line, which the next append ends with a line feed.
    const int error = written < 0 ? errno : written < line->size() ? ENOSPC : 0;
    fd.reset(); // a failure to close is of no consequence to the line written
    if (error)
        return std::unexpected(PlatformError::posix(error, path));
    return {};
}

QList<ActivityRecord::Change> ActivityLogStore::changes(const ActivityRecord& record) const
{
    // From here on the record's own list is empty, so returning it below means no changes.
    if (!record.changes.isEmpty() || record.changeCount <= 0)
        return record.changes;
    const auto content = ActivityLogFiles::readWhole(FileOps::encodePath(sideFilePath(record.id)));
    if (!content)
        return record.changes;
    std::optional<QList<ActivityRecord::Change>> changes = ActivityRecordJson::decodeChanges(*content);
    return changes ? std::move(*changes) : record.changes;
}

std::expected<void, PlatformError> ActivityLogStore::rewrite(const QList<ActivityRecord>& records) const
{
    const QByteArray path = LocalURL::path(fileURL);
    if (const auto made = ActivityLogFiles::makeFolder(BytePath::parent(path)); !made)
        return std::unexpected(made.error());
    // The whole text is built before the log is touched, so a record that cannot be spilled or
    // encoded leaves the old log in place.
    QByteArray text;
    for (const ActivityRecord& record : records) {
        const auto stored = spillChanges(record);
        if (!stored)
            return std::unexpected(stored.error());
        const auto line = encodeLine(*stored);
        if (!line)
            return std::unexpected(line.error());
        text += *line;
    }
    return JsonStore::writeAtomically(FileOps::decodePath(path), text);
}

QList<ActivityRecord> ActivityLogStore::prune(const QDateTime& now) const
{
    const QList<ActivityRecord> loaded = load();
    QList<ActivityRecord> retained;
    retained.reserve(loaded.size());
    for (const ActivityRecord& record : loaded)
        if (double(record.date.msecsTo(now)) / 1000.0 <= maxAge)
            retained.append(record);
    // A negative limit counts as zero. The surplus goes from the front, the earliest in file order
    // whatever their dates: with 5003 left and a limit of 5000, the first three go.
    const qsizetype keep = qsizetype(std::max<int64_t>(0, maxRecords));
    if (retained.size() > keep)
        retained.remove(0, retained.size() - keep);
    // An unreadable log loads as empty and ends here too, so it is never replaced by an empty one.
    if (retained.size() == loaded.size())
        return retained;

    // Goes by id, so a side file stays as long as a retained record has the same id. For a dropped
    // record that never had one, unlink fails and that is ignored.
    QSet<QUuid> kept;
    for (const ActivityRecord& record : retained)
        kept.insert(record.id);
    for (const ActivityRecord& record : loaded)
        if (!kept.contains(record.id))
            ::unlink(FileOps::encodePath(sideFilePath(record.id)).constData());
    (void)rewrite(retained);
    return retained;
}
