/*
 * Turns a NameIndex and its settings into one block of bytes and back. Writing renumbers the live
 * entries without gaps, streams settings, columns, names, tops and tags through Writer, which
 * counts and sums them, and fills in the header last, because size and checksum are known only
 * then. Decoding checks the header, then lets Reader copy the columns straight into a fresh index,
 * tests them entry by entry and finally has finishBulk() build the folded names and the hash
 * table, which the file does not hold. writePayload() and decode() must agree on the order and
 * width of the fields.
 */
#include "IndexCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Eight characters including the closing zero; fillHeader() copies and decode() compares the full
// eight.
constexpr char Magic[8] = {'V', 'R', 'S', 'D', 'I', 'D', 'X', '\0'};
// A machine of the other byte order reads this value back as 0x04030201, so the comparison in
// decode() fails.
constexpr uint32_t ByteOrderMark = 0x01020304u;
// 8 bytes of magic + 4 version + 4 marker + 8 payload size + 8 checksum = 32. It has to stay a
// multiple of 8, because Writer::pad() counts from the start of the payload and Reader::pad() from
// the start of the file.
constexpr qsizetype HeaderSize = 32;
// Upper bound for a list count read from a file, tested before the loop that would append that
// many strings.
constexpr uint32_t MaxListCount = 1u << 16;
constexpr uint32_t MaxTagsPerEntry = 1024;

// Walks forward through a block of bytes it does not own. pos_ never passes size_, so size_ - pos_
// cannot wrap around. After a failed read the position may lie in the middle of a field, so
// callers give up at the first false.
class Reader {
public:
    // base is the offset of data within the file; pad() needs it to align as the writer did.
    Reader(const char* data, size_t size, size_t base) : data_(data), size_(size), base_(base) {}
    template <typename T> bool get(T& value)
    {
        if (size_ - pos_ < sizeof value)
            return false;
        std::memcpy(&value, data_ + pos_, sizeof value);
        pos_ += sizeof value;
        return true;
    }
    // Reads a 32-bit length and then that many bytes. The length is held against both maxSize and
    // the bytes left before a copy is made, so a wrong length cannot cause a large allocation.
    bool getString(QByteArray& s, uint32_t maxSize = 1u << 20)
    {
        uint32_t n = 0;
        if (!get(n) || n > maxSize || size_ - pos_ < n)
            return false;
        s = QByteArray(data_ + pos_, qsizetype(n));
        pos_ += n;
        return true;
    }
    template <typename T> bool getArray(std::vector<T>& out, size_t count)
    {
        // Dividing the bytes left avoids the overflow that count * sizeof(T) could have. With 10
        // bytes left and 4-byte items, 10 / 4 = 2, so a count of 3 is refused before memory is
        // taken.
        if (count > (size_ - pos_) / sizeof(T))
            return false;
        const T* first = reinterpret_cast<const T*>(data_ + pos_);
        // The settings strings have any length, so the 32-bit columns behind them may start at an
        // odd address. Typed reading is allowed only when aligned; otherwise the bytes are copied.
        if (reinterpret_cast<uintptr_t>(first) % alignof(T) == 0) {
            out.assign(first, first + count);
        } else {
            out.resize(count);
            // For an empty vector data() may be null, which memcpy must not be given.
            if (count)
                std::memcpy(out.data(), data_ + pos_, count * sizeof(T));
        }
        pos_ += count * sizeof(T);
        return true;
    }
    // Steps to the next multiple of 8 in the file: at offset 45 it skips three bytes to 48. The
    // skipped bytes are not looked at.
    bool pad()
    {
        while ((base_ + pos_) % 8) {
            if (pos_ >= size_)
                return false;
            ++pos_;
        }
        return true;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t base_;
};

std::unexpected<QString> damaged(const char* what)
{
    return std::unexpected(QStringLiteral("The index cache is damaged (%1).").arg(QLatin1String(what)));
}

} // namespace

namespace IndexCacheFormat {

// The checksum's running state: 32-byte blocks in four lanes, then the
// bytes of the last short block one by one, so the file can be summed as it
// is written, in pieces of any size.
class RunningChecksum {
public:
    // Takes the input in pieces of any size with the same result as in one piece. With 10 bytes
    // held and 50 arriving, 22 complete the block, which is mixed, and the other 28 are held for
    // the next call.
    void add(const char* data, size_t size)
    {
        total_ += size;
        if (held_ > 0) {
            const size_t take = std::min(size, sizeof block_ - held_);
            std::memcpy(block_ + held_, data, take);
            held_ += take;
            data += take;
            size -= take;
            // The piece did not fill the block. Going on would reach the end of the method with
            // size 0 and reset held_, losing the bytes just stored.
            if (held_ < sizeof block_)
                return;
            mix(block_);
            held_ = 0;
        }
        for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_)
            mix(data);
        std::memcpy(block_, data, size);
        held_ = size;
    }

    // Folds the lanes, the total length and the held bytes into one number. It leaves the state as
    // it was, so calling it twice gives the same sum.
    uint64_t finish() const
    {
        constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
        uint64_t h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18) + total_;
        for (size_t i = 0; i < held_; ++i)
            h = rotl(h ^ (uint8_t(block_[i]) * P3), 11) * P1;
        h ^= h >> 33;
        h *= P2;
        h ^= h >> 29;
        h *= P3;
        h ^= h >> 32;
        return h;
    }

private:
    // r must lie between 1 and 63; with 0 the right shift would be by 64, which C++ leaves
    // undefined.
    static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

    // Mixes one 32-byte block, 8 bytes into each lane. memcpy is used because the block may lie at
    // any address; the words are in native byte order, like the rest of the file.
    void mix(const char* block)
    {
        constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, block + size_t(k) * 8, 8);
            lanes_[k] = rotl(lanes_[k] + w * P2, 31) * P1;
        }
    }

    // Changing these start values, the multipliers or the rotations changes the sums, and cache
    // files already written would then be refused for a checksum mismatch.
    uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0, 0 - 0x9E3779B185EBCA87ull};
    char block_[32] = {};
    size_t held_ = 0;
    uint64_t total_ = 0;
};

} // namespace IndexCacheFormat

// Writes the payload through a buffer to `out`, summing it on the way; the
// columns of a large index go out straight from memory, never copied whole.
class IndexCache::Writer {
public:
    using Out = std::function<bool(const char*, size_t)>;
    // The full capacity is taken at once, so the buffer does not grow while it is filled.
    explicit Writer(Out out) : out_(std::move(out)) { buffer_.reserve(BufferSize); }

    // The type of the argument sets how many bytes are written, so callers cast to the exact width
    // that decode() reads back.
    template <typename T> void put(T value) { putBytes(reinterpret_cast<const char*>(&value), sizeof value); }
    void putBytes(const char* data, size_t size)
    {
        written_ += size;
        // A piece of 262,144 bytes or more skips the buffer. What is buffered must go out first,
        // or the bytes would change order in the file and in the sum.
        if (size >= BufferSize / 4) {
            flush();
            send(data, size);
            return;
        }
        if (buffer_.size() + size > BufferSize)
            flush();
        buffer_.insert(buffer_.end(), data, data + size);
    }
    void putString(const QByteArray& s)
    {
        put(uint32_t(s.size()));
        putBytes(s.constData(), size_t(s.size()));
    }
    // The header before the payload is a multiple of 8 bytes long.
    void pad()
    {
        static constexpr char zeros[8] = {};
        if (written_ % 8)
            putBytes(zeros, 8 - written_ % 8);
    }
    // False when the output failed on the way.
    bool finish()
    {
        flush();
        return ok_;
    }
    uint64_t size() const { return written_; }
    // Valid only after finish(): bytes still in the buffer are counted by size() but not yet
    // summed.
    uint64_t checksum() const { return sum_.finish(); }

private:
    static constexpr size_t BufferSize = 1 << 20;

    void flush()
    {
        send(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void send(const char* data, size_t size)
    {
        if (size == 0)
            return;
        sum_.add(data, size);
        // Once an output call fails, ok_ stays false and out_ is not called again; the writing
        // code runs on without checks and learns of it from finish().
        ok_ = ok_ && out_(data, size);
    }

    Out out_;
    std::vector<char> buffer_;
    uint64_t written_ = 0;
    IndexCacheFormat::RunningChecksum sum_;
    bool ok_ = true;
};

uint64_t IndexCache::checksum(const char* data, size_t size)
{
    IndexCacheFormat::RunningChecksum sum;
    sum.add(data, size);
    return sum.finish();
}

namespace {

// Writes all 32 header bytes at h. The sum covers the payload alone, so filling in the header does
// not change it.
void fillHeader(char* h, uint64_t payloadSize, uint64_t sum)
{
    std::memcpy(h, Magic, 8);
    const uint32_t version = IndexCache::FormatVersion;
    std::memcpy(h + 8, &version, 4);
    std::memcpy(h + 12, &ByteOrderMark, 4);
    std::memcpy(h + 16, &payloadSize, 8);
    std::memcpy(h + 24, &sum, 8);
}

// The error code comes as an argument because errno itself may change with the next library call.
QString unwritable(const QString& path, int code)
{
    return QStringLiteral("The index cache “%1” could not be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

QByteArray IndexCache::encode(const NameIndex& index, const IndexSettings& settings)
{
    QByteArray out(HeaderSize, '\0');
    Writer w([&out](const char* data, size_t size) {
        out.append(data, qsizetype(size));
        return true;
    });
    writePayload(index, settings, w);
    w.finish();
    // out.data() is fetched here and not earlier, since appending the payload may have moved the
    // array.
    fillHeader(out.data(), w.size(), w.checksum());
    return out;
}

std::expected<void, QString> IndexCache::save(const QString& path, const NameIndex& index, const IndexSettings& settings)
{
    // Written beside the file and renamed over it, never synced: a cache cut
    // short by a crash fails its checksum and the index is built again.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(path);
    // The temporary file lies in the target's own folder because rename() cannot move a file to
    // another file system. mkostemp() replaces the X characters in place, so this array then holds
    // the real name.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(unwritable(path, errno));
    int failure = 0;
    // write() may take fewer bytes than offered, so the loop goes on with the rest; an interrupted
    // call is repeated. The first lasting error is kept in failure for the message.
    auto out = [fd, &failure](const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failure = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    };
    char header[HeaderSize] = {};
    // Zeros hold the place of the header so that the payload starts at byte 32. They go past the
    // Writer, which must neither count nor sum them.
    out(header, sizeof header);
    Writer w(out);
    writePayload(index, settings, w);
    if (w.finish() && failure == 0) {
        fillHeader(header, w.size(), w.checksum());
        if (::pwrite(fd, header, sizeof header, 0) != qsizetype(sizeof header))
            failure = errno ? errno : EIO;
    }
    // Some file systems report a failed write only on closing. An earlier error is kept, as it is
    // nearer to the cause.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // Readers of the path see either the old file or the new one. Any failure up to here leaves
    // the old cache in place, and the temporary file is removed below.
    if (failure == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        return std::unexpected(unwritable(path, failure));
    }
    return {};
}

void IndexCache::writePayload(const NameIndex& index, const IndexSettings& settings, Writer& w)
{
    const uint32_t count = index.count();
    // Maps an entry's number in the index to its number in the file. Live entries keep their
    // order, so parents still come before their children, as decode() demands.
    std::vector<uint32_t> remap(count, NameIndex::None);
    uint32_t live = 0;
    // Starts at 1 for the zero byte that opens the arena, then adds each name and its closing
    // zero. For "/home" and "a" that is 1 + 6 + 2 = 9, with the names at offsets 1 and 7.
    size_t namesSize = 1;
    for (uint32_t e = 0; e < count; ++e) {
        if (index.isDead(e))
            continue;
        remap[e] = live++;
        namesSize += index.name(e).size() + 1;
    }

    w.putString(settings.root);
    w.put(uint32_t(settings.excludes.size()));
    for (const QByteArray& e : settings.excludes)
        w.putString(e);
    w.put(uint32_t(settings.includes.size()));
    for (const QByteArray& i : settings.includes)
        w.putString(i);

    uint32_t tops = 0;
    for (uint32_t e = 0; e < count; ++e)
        if (!index.isDead(e) && index.isTop(e))
            ++tops;
    w.put(live);
    w.put(tops);
    w.put(uint64_t(namesSize));
    // Both branches must produce the same layout. This one copies the columns whole, which is
    // right only while entry numbers and name offsets need no change.
    if (index.deadCount() == 0 && index.names_.size() == namesSize) {
        // Nothing to drop: the columns and the arena go out as they are.
        auto putAll = [&w](const auto& column) {
            w.putBytes(reinterpret_cast<const char*>(column.data()), column.size() * sizeof(column[0]));
        };
        putAll(index.parent_);
        putAll(index.nameOffset_);
        putAll(index.flags_);
        w.pad();
        putAll(index.size_);
        putAll(index.modified_);
        putAll(index.names_);
    } else {
        // The parent of a live entry is live too, because NameIndex::remove() takes the whole
        // subtree, so the mapped number is a real one.
        for (uint32_t e = 0; e < count; ++e)
            if (!index.isDead(e))
                w.put(index.parent(e) == NameIndex::None ? NameIndex::None : remap[index.parent(e)]);
        uint32_t offset = 1;
        for (uint32_t e = 0; e < count; ++e) {
            if (index.isDead(e))
                continue;
            w.put(offset);
            offset += uint32_t(index.name(e).size() + 1);
        }
        // The kind takes the low two bits and 0x08 marks a top entry; decode() tests for these
        // same bits.
        for (uint32_t e = 0; e < count; ++e)
            if (!index.isDead(e))
                w.put(uint8_t(uint8_t(index.kind(e)) | (index.isTop(e) ? 0x08 : 0)));
        // The columns so far take 4 + 4 + 1 bytes an entry, so the 8-byte columns that follow need
        // padding to start on a multiple of 8.
        w.pad();
        for (uint32_t e = 0; e < count; ++e)
            if (!index.isDead(e))
                w.put(index.size(e));
        for (uint32_t e = 0; e < count; ++e)
            if (!index.isDead(e))
                w.put(index.modified(e));
        w.put('\0');
        for (uint32_t e = 0; e < count; ++e) {
            if (index.isDead(e))
                continue;
            const std::string_view n = index.name(e);
            w.putBytes(n.data(), n.size());
            w.put('\0');
        }
    }
    w.pad();
    for (uint32_t e = 0; e < count; ++e)
        if (!index.isDead(e) && index.isTop(e))
            w.put(remap[e]);
    // The reader needs the number of tagged entries first, hence a separate counting pass under
    // the same condition as the loop below.
    uint32_t tagged = 0;
    for (const auto& [e, tags] : index.allTags())
        if (!index.isDead(e))
            ++tagged;
    w.put(tagged);
    for (const auto& [e, tags] : index.allTags()) {
        if (index.isDead(e))
            continue;
        w.put(remap[e]);
        w.put(uint32_t(tags.size()));
        for (const QByteArray& t : tags)
            w.putString(t);
    }

}

std::expected<IndexCache::Contents, QString> IndexCache::decode(const QByteArray& bytes, bool verifyChecksum)
{
    if (bytes.size() < HeaderSize || !bytes.startsWith(QByteArrayView(Magic, 8)))
        return damaged("not an index cache");
    uint32_t version = 0, mark = 0;
    uint64_t payloadSize = 0, sum = 0;
    std::memcpy(&version, bytes.constData() + 8, 4);
    std::memcpy(&mark, bytes.constData() + 12, 4);
    std::memcpy(&payloadSize, bytes.constData() + 16, 8);
    std::memcpy(&sum, bytes.constData() + 24, 8);
    if (version != FormatVersion)
        return damaged("other format version");
    if (mark != ByteOrderMark)
        return damaged("other byte order");
    // The length must match exactly. From here on the Reader's bounds are those of the real
    // buffer.
    if (payloadSize != uint64_t(bytes.size() - HeaderSize))
        return damaged("wrong length");
    const char* payload = bytes.constData() + HeaderSize;
    if (verifyChecksum && checksum(payload, payloadSize) != sum)
        return damaged("checksum mismatch");

    Contents contents;
    Reader r(payload, payloadSize, size_t(HeaderSize));
    uint32_t n = 0;
    if (!r.getString(contents.settings.root) || !r.get(n) || n > MaxListCount)
        return damaged("settings");
    for (uint32_t i = 0; i < n; ++i) {
        QByteArray s;
        if (!r.getString(s))
            return damaged("settings");
        contents.settings.excludes.append(s);
    }
    if (!r.get(n) || n > MaxListCount)
        return damaged("settings");
    for (uint32_t i = 0; i < n; ++i) {
        QByteArray s;
        if (!r.getString(s))
            return damaged("settings");
        contents.settings.includes.append(s);
    }

    auto index = std::make_unique<NameIndex>();
    NameIndex& x = *index;
    uint32_t count = 0, tops = 0;
    uint64_t namesSize = 0;
    // None is reserved for "no entry", so it cannot serve as a count.
    if (!r.get(count) || !r.get(tops) || !r.get(namesSize) || count == NameIndex::None || tops > count)
        return damaged("counts");
    // The arena holds the opening zero and at least one closing zero per entry. This also makes it
    // non-empty, which front() and back() rely on below.
    if (namesSize > payloadSize || namesSize > UINT32_MAX || namesSize < uint64_t(count) + 1)
        return damaged("name sizes");
    // The order is that of writePayload(). Reading the columns replaces the opening zero that the
    // NameIndex constructor had put in the arena.
    if (!r.getArray(x.parent_, count) || !r.getArray(x.nameOffset_, count) || !r.getArray(x.flags_, count) || !r.pad()
        || !r.getArray(x.size_, count) || !r.getArray(x.modified_, count) || !r.getArray(x.names_, namesSize)
        || !r.pad() || !r.getArray(x.tops_, tops))
        return damaged("truncated");

    if (x.names_.front() != '\0' || x.names_.back() != '\0')
        return damaged("names");
    uint32_t topFlags = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t begin = x.nameOffset_[e];
        // end is the place of the name's closing zero. With offsets 1 and 7 and an arena of 9
        // bytes, the first name spans 1 to 6 and the second 7 to 8. A next offset of 0 wraps to a
        // huge end and is refused below.
        const uint64_t end = e + 1 < count ? uint64_t(x.nameOffset_[e + 1]) - 1 : namesSize - 1;
        if (begin < 1 || uint64_t(begin) > end || end >= namesSize || (e + 1 < count && x.nameOffset_[e + 1] <= begin))
            return damaged("name offsets");
        if (end == begin || x.names_[begin - 1] != '\0')
            return damaged("names");
        const std::string_view name(x.names_.data() + begin, size_t(end - begin));
        if (name.find('\0') != std::string_view::npos)
            return damaged("names");
        const uint8_t flags = x.flags_[e];
        if (flags & ~uint8_t(0x0B))
            return damaged("flags");
        const bool top = flags & 0x08;
        if (top) {
            ++topFlags;
            if (x.parent_[e] != NameIndex::None || !name.starts_with('/') || (flags & 0x03) != uint8_t(EntryKind::Folder))
                return damaged("top entries");
        } else {
            const uint32_t p = x.parent_[e];
            // A parent must have a smaller number, which rules out cycles, so NameIndex::path()
            // and isWithin() come to an end; it also refuses None for an entry that is no top.
            // Names with a slash, "." and ".." would make paths that lead elsewhere.
            if (p >= e || (x.flags_[p] & 0x03) != uint8_t(EntryKind::Folder) || name.find('/') != std::string_view::npos
                || name == "." || name == "..")
                return damaged("parents");
        }
    }
    if (uint64_t(x.nameOffset_.empty() ? 1 : x.nameOffset_.front()) != 1)
        return damaged("name offsets");
    if (topFlags != tops)
        return damaged("top entries");
    // Strictly rising numbers cannot repeat. As their count equals that of the flagged entries,
    // the list names each top exactly once.
    for (uint32_t i = 0; i < tops; ++i)
        if (x.tops_[i] >= count || !(x.flags_[x.tops_[i]] & 0x08) || (i && x.tops_[i] <= x.tops_[i - 1]))
            return damaged("top entries");

    uint32_t tagged = 0;
    if (!r.get(tagged) || tagged > count)
        return damaged("tags");
    for (uint32_t i = 0; i < tagged; ++i) {
        uint32_t entry = 0, tagCount = 0;
        // NameIndex::setTags() drops an empty list instead of storing it, so a count of 0 does not
        // come from a written index.
        if (!r.get(entry) || !r.get(tagCount) || entry >= count || tagCount == 0 || tagCount > MaxTagsPerEntry)
            return damaged("tags");
        QList<QByteArray> tags;
        for (uint32_t k = 0; k < tagCount; ++k) {
            QByteArray t;
            if (!r.getString(t, 4096))
                return damaged("tags");
            tags.append(t);
        }
        x.tags_[entry] = std::move(tags);
    }
    if (!r.atEnd())
        return damaged("trailing bytes");
    // Must come after the checks, since it reads the names through the offsets.
    x.finishBulk();
    contents.index = std::move(index);
    return contents;
}

std::expected<IndexCache::Contents, QString> IndexCache::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("The index cache “%1” could not be opened.").arg(path));
    // A file that is empty or cut short fails the length checks in decode().
    return decode(file.readAll());
}
