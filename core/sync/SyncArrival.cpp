/*
 * Checks, once items have been copied, that they reached the destination: it flushes the
 * destination and compares it with the source by name, type and size, not by content. confirm()
 * passes the copies one by one to a ReadBack, whose top() looks the item up in its folder's
 * listing and hands it to item(); item() and folder() then call one another down the tree.
 * Differences gather in `shortfalls`, while matching files and folders are given the source's
 * times. Destination listings are kept for the whole call, so the copies must be finished before
 * it starts.
 */
#include "SyncArrival.h"

#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/UniqueFd.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// With O_NOFOLLOW the open fails on a link, so the descent does not leave the tree through one.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class ReadBack {
public:
    explicit ReadBack(const FileOps::Stamps& read)
        : read_(read)
    {
    }

    QList<SyncArrival::Shortfall> shortfalls;

    // The item `name` of the source folder (at `sourcePath`) against the one
    // of the same name in the destination folder, which the destination's
    // listing holds.
    void item(int sourceFolder, const char* sourceName, const QByteArray& sourcePath, int destinationFolder,
              const char* destinationName, const QByteArray& destination)
    {
        // This stat tells whether the source still exists; a stamp of the same type then replaces
        // it for both size and times. A file read at 100 bytes that has since grown to 150 passes
        // with 100 bytes at the destination.
        std::expected<FileStat, int> source = FileStat::at(sourceFolder, sourceName);
        if (!source || source->type == FileType::Socket)
            return; // gone since, or reported by the copy
        // What the copy read of it, where known: what it changed into since is not in the copy.
        if (const auto read = read_.constFind(sourcePath); read != read_.cend() && read->type == source->type)
            source = *read;
        // The destination may hold something else under this name: O_NONBLOCK keeps the open from
        // waiting on a pipe without a writer. The flush has to precede the stat below, which would
        // otherwise give the size before writing out.
        if (source->isRegular()) {
            // What the disk holds, not what its driver still has in memory.
            const UniqueFd copy(::openat(destinationFolder, destinationName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (copy.isOpen())
                (void)::fsync(copy.get());
        }
        const std::expected<FileStat, int> arrived = FileStat::at(destinationFolder, destinationName);
        if (!arrived || arrived->type != source->type) {
            // An item of another type is reported like an absent one, without an arrived size.
            shortfalls.append({destination, source->isRegular() ? qint64(source->size) : 0, std::nullopt});
            return;
        }
        // With 5000 bytes expected and 4096 arrived, the entry holds both numbers and the copy's
        // times stay untouched.
        if (source->isRegular() && arrived->size != source->size) {
            shortfalls.append({destination, qint64(source->size), qint64(arrived->size)});
            return;
        }
        // The folder's times are set after its contents are compared, since listing it can move
        // its access time.
        if (source->isDirectory())
            folder(sourceFolder, sourceName, sourcePath, destinationFolder, destinationName, destination);
        if (source->isRegular() || source->isDirectory())
            setTimes(destinationFolder, destinationName, *source);
    }

    // The copied item itself, looked for in its folder's listing (listed
    // once for all the copies into it).
    void top(int sourceFolder, const QByteArray& sourcePath, const QByteArray& destination)
    {
        const QByteArray parent = BytePath::parent(destination);
        // Nothing below item() inserts into listings_, so this iterator stays valid through the
        // descent.
        auto listed = listings_.find(parent);
        if (listed == listings_.end()) {
            UniqueFd folder(::open(parent.constData(), folderFlags));
            Listing listing{std::make_shared<UniqueFd>(std::move(folder)), {}};
            if (listing.folder->isOpen())
                (void)::fsync(listing.folder->get());
            // A parent that cannot be opened is kept with no names, so the copies into it go to
            // missing().
            if (listing.folder->isOpen())
                for (const QByteArray& name : list(listing.folder->get()))
                    listing.names.insert(name);
            listed = listings_.insert(parent, std::move(listing));
        }
        const QByteArray name = BytePath::name(destination);
        const QByteArray sourceName = BytePath::name(sourcePath);
        if (!listed->names.contains(name)) {
            missing(sourceFolder, sourceName.constData(), destination);
            return;
        }
        item(sourceFolder, sourceName.constData(), sourcePath, listed->folder->get(), name.constData(), destination);
    }

private:
    // A missing folder makes one entry with 0 bytes; its contents are not listed one by one.
    void missing(int sourceFolder, const char* sourceName, const QByteArray& destination)
    {
        const std::expected<FileStat, int> source = FileStat::at(sourceFolder, sourceName);
        if (source && source->type != FileType::Socket)
            shortfalls.append({destination, source->isRegular() ? qint64(source->size) : 0, std::nullopt});
    }

    void folder(int sourceParent, const char* sourceName, const QByteArray& sourcePath, int destinationParent,
                const char* destinationName, const QByteArray& destination)
    {
        // Both descriptors stay open while the levels below are compared, so a descent holds two
        // per level.
        UniqueFd from(::openat(sourceParent, sourceName, folderFlags));
        UniqueFd to(::openat(destinationParent, destinationName, folderFlags));
        if (!from.isOpen())
            return; // what could not be read was reported by the copy
        std::vector<QByteArray> names = list(from.get());
        std::sort(names.begin(), names.end()); // told in byte order
        QSet<QByteArray> there;
        if (to.isOpen())
            (void)::fsync(to.get());
        // If the destination folder cannot be opened, `there` stays empty and the source's names
        // are treated as missing.
        if (to.isOpen())
            for (const QByteArray& name : list(to.get()))
                there.insert(name);
        for (const QByteArray& name : names) {
            const QByteArray path = BytePath::join(destination, name);
            if (!there.contains(name)) {
                missing(from.get(), name.constData(), path);
                continue;
            }
            item(from.get(), name.constData(), BytePath::join(sourcePath, name), to.get(), name.constData(), path);
        }
    }

    // Names are copied out in full before the caller looks at an item, so reader_ is free again
    // when folder() recurses.
    std::vector<QByteArray> list(int folder)
    {
        std::vector<QByteArray> names;
        reader_.read(folder, [&](const char* name, unsigned char) {
            names.emplace_back(name);
            return true;
        });
        return names;
    }

    // Both times: some drivers (fusefat) drop a change that leaves one as it is.
    static void setTimes(int folder, const char* name, const FileStat& source)
    {
        // utimensat expects the access time first, then the modification time.
        const timespec times[2] = {{time_t(source.accessed.seconds), long(source.accessed.nanoseconds)},
                                   {time_t(source.modified.seconds), long(source.modified.nanoseconds)}};
        (void)::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW); // where times cannot be set, the copy's stay
    }

    struct Listing {
        // Copies of a Listing share this one descriptor, open as long as the cache lives.
        std::shared_ptr<UniqueFd> folder;
        QSet<QByteArray> names;
    };

    // Held by reference: the stamps must outlive the ReadBack.
    const FileOps::Stamps& read_;
    DirectoryReader reader_;
    QHash<QByteArray, Listing> listings_; // destination folder -> what its listing holds
};

} // namespace

namespace SyncArrival {

QString Shortfall::message() const
{
    const QString name = FileOps::decodePath(BytePath::name(destination));
    // An arrived size of 0 is still a value, so an empty copy gets the second message.
    if (!arrivedBytes)
        return localizedFormat(u"“%@” is not there after the copy."_s, {name});
    return localizedFormat(u"“%@” holds %@ after the copy instead of %@."_s,
                           {name, ByteCount::fileStyle(*arrivedBytes), ByteCount::fileStyle(expectedBytes)});
}

QList<Shortfall> confirm(const QList<Copy>& copies, const FileOps::Stamps& read)
{
    ReadBack readBack(read);
    for (const Copy& copy : copies) {
        // O_PATH is enough here, as the descriptor serves as a base for lookups by name and is not
        // read itself.
        UniqueFd sourceFolder(::open(BytePath::parent(copy.source).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (sourceFolder.isOpen())
            readBack.top(sourceFolder.get(), copy.source, copy.destination);
    }
    return readBack.shortfalls;
}

} // namespace SyncArrival
