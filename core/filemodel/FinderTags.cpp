/*
 * Moves tag lists between memory and two extended attributes, one holding labels with colours and
 * one holding plain names. Reads take the first attribute that has bytes and decode it with the
 * matching decoder; writes deduplicate, encode both forms and store the coloured one before the
 * mirror. The functions taking a folder descriptor try the calls relative to it first and fall
 * back to a path when the kernel lacks them. That finding is kept in a flag per call for the rest
 * of the process, the only state here.
 */
#include "FinderTags.h"

#include "BinaryPropertyList.h"
#include "core/platform/AttributesAt.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>
#include <sys/xattr.h>

namespace FinderTags {

namespace {

// Most attributes fit here, so a listing pays one system call per item.
constexpr size_t firstReadSize = 1024;
// The largest attribute Linux file systems keep.
constexpr ssize_t largestAttribute = 64 * 1024;

// Reads into the stack buffer first and asks for the size only when that fails with ERANGE. A
// 3000-byte attribute therefore takes three calls: the failed read, the size query and the read
// into a buffer of 3000 bytes. A missing, empty or unreadable attribute comes back as an empty
// array.
QByteArray readAttribute(const QByteArray& path, const char* attribute)
{
    // Most items have no tags: nothing is allocated for them.
    char first[firstReadSize];
    const ssize_t read = ::lgetxattr(path.constData(), attribute, first, sizeof first);
    if (read > 0)
        return QByteArray(first, read);
    // errno is meaningful only after a negative result, so the zero case has to be tested before
    // it.
    if (read == 0 || errno != ERANGE)
        return {};
    const ssize_t size = ::lgetxattr(path.constData(), attribute, nullptr, 0);
    if (size <= 0 || size > largestAttribute)
        return {};
    QByteArray buffer(size, Qt::Uninitialized);
    const ssize_t again = ::lgetxattr(path.constData(), attribute, buffer.data(), buffer.size());
    if (again <= 0)
        return {};
    // The attribute can be replaced by a shorter one between the two calls; without the cut the
    // uninitialized tail would be decoded too.
    buffer.truncate(again);
    return buffer;
}

// The attribute relative to an open folder; absent when the kernel has no
// getxattrat (then the caller reads by path).
std::optional<QByteArray> readAttributeAt(int folderFd, const char* name, const char* attribute)
{
    // Relaxed order is enough because the flag guards no other data; a thread that misses the
    // update merely makes one more call that fails with ENOSYS.
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed))
        return std::nullopt;
    char first[firstReadSize];
    const long read = AttributesAt::get(folderFd, name, false, attribute, first, sizeof first);
    if (read > 0)
        return QByteArray(first, qsizetype(read));
    // An empty array means the question is settled and the item has no such attribute, whereas
    // nullopt sends the caller to the read by path.
    if (read == 0 || errno == ENODATA || errno == ENOTSUP)
        return QByteArray();
    if (errno == ENOSYS) {
        unsupported = true;
        return std::nullopt;
    }
    if (errno != ERANGE)
        return QByteArray();
    return std::nullopt; // large: read by path, which sizes the buffer first
}

// Whether the item in an open folder holds neither of the tag attributes,
// told by one listing of its attribute names (most items have none at all);
// false whenever that cannot be told so cheaply.
bool lacksTagAttributesAt(int folderFd, const char* name)
{
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed))
        return false;
    char list[firstReadSize];
    const long size = AttributesAt::list(folderFd, name, false, list, sizeof list);
    if (size < 0) {
        if (errno == ENOSYS)
            unsupported = true;
        // Not an answer of "has tags": a list too long for the buffer or any other failure just
        // makes tagsAt go on to read the attributes themselves.
        return false;
    }
    // The list is a run of names, each closed by a zero byte. "user.xdg.tags" has 13 characters,
    // so the next name starts 14 bytes further on; strnlen keeps the scan inside the bytes
    // returned.
    for (long at = 0; at < size;) {
        const char* attribute = list + at;
        const size_t length = ::strnlen(attribute, size_t(size - at));
        const std::string_view listed(attribute, length);
        if (listed == attributeName || listed == sharedAttributeName)
            return false;
        at += long(length) + 1;
    }
    return true;
}

bool hasNoAttribute(const QByteArray& path, const char* attribute)
{
    if (::lgetxattr(path.constData(), attribute, nullptr, 0) >= 0)
        return false;
    // Other errors leave the question open and count as "may have it", so removeAttribute then
    // reports its failure instead of hiding it.
    return errno == ENODATA || errno == ENOTSUP;
}

std::expected<void, PlatformError> removeAttribute(const QByteArray& path, const char* attribute)
{
    if (::lremovexattr(path.constData(), attribute) == 0 || errno == ENODATA)
        return {};
    // Links and some file systems refuse the removal outright; an item that
    // cannot hold the attribute has no tags, which is what was asked.
    const int error = errno;
    // The error was copied beforehand because hasNoAttribute makes a system call of its own, which
    // can overwrite errno.
    if ((error == EPERM || error == ENOTSUP) && hasNoAttribute(path, attribute))
        return {};
    return std::unexpected(PlatformError::posix(error, path));
}

std::expected<void, PlatformError> setAttribute(const QByteArray& path, const char* attribute, const QByteArray& bytes)
{
    if (::lsetxattr(path.constData(), attribute, bytes.constData(), size_t(bytes.size()), 0) != 0)
        return std::unexpected(PlatformError::posix(errno, path));
    return {};
}

// The item `name` of the open folder `folderFd` (at `folderPath`) as a path
// that reaches it through the descriptor itself.
QByteArray throughFolder(int folderFd, const QByteArray& folderPath, const char* name)
{
    // The result serves for system calls only; errors that carry it go through shownAt before they
    // reach a caller.
    return BytePath::join(FileOps::throughDescriptor(folderFd, folderPath), QByteArrayView(name));
}

// An error of a call made so, told with the item's own path.
std::expected<void, PlatformError> shownAt(std::expected<void, PlatformError> done, int folderFd,
                                           const QByteArray& folderPath)
{
    if (!done)
        return std::unexpected(
            FileOps::shownByFolder(done.error(), FileOps::throughDescriptor(folderFd, folderPath), folderPath));
    return done;
}

// Sets an attribute relative to an open folder; kernels without setxattrat
// get the item's path through the folder's descriptor.
std::expected<void, PlatformError> setAttributeAt(int folderFd, const QByteArray& folderPath, const char* name,
                                                  const char* attribute, const QByteArray& bytes)
{
    static std::atomic<bool> unsupported{false};
    if (!unsupported.load(std::memory_order_relaxed)) {
        if (AttributesAt::set(folderFd, name, false, attribute, bytes.constData(), size_t(bytes.size()), 0) == 0)
            return {};
        // Only ENOSYS leads to the fallback. Any other error is the real outcome for this item and
        // is reported with its ordinary path, so it needs no shownAt.
        if (const int error = errno; error != ENOSYS)
            return std::unexpected(PlatformError::posix(error, BytePath::join(folderPath, QByteArrayView(name))));
        unsupported = true;
    }
    return shownAt(setAttribute(throughFolder(folderFd, folderPath, name), attribute, bytes), folderFd, folderPath);
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    // Line feed, vertical tab, form feed, carriage return, next line, and the Unicode line and
    // paragraph separators.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    // The tab is tested by itself because Unicode classes it as a control character, not as a
    // space separator.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The names mirrored after our attribute was written. ext4 keeps all of a
// file's attributes in one block: where the mirror finds no room beside a
// large list, the tags stand in our attribute alone and a stale mirror goes.
std::expected<void, PlatformError> keptMirror(std::expected<void, PlatformError> mirrored, const QByteArray& path)
{
    // Success and errors other than lack of room pass through unchanged. In the latter case the
    // caller gets an error although the coloured attribute has already been stored.
    if (mirrored || (mirrored.error().code != ENOSPC && mirrored.error().code != E2BIG))
        return mirrored;
    return removeAttribute(path, sharedAttributeName);
}

} // namespace

QList<FinderTag> tags(const QUrl& at)
{
    const QByteArray path = LocalURL::path(at);
    if (path.isEmpty())
        return {};
    return tags(path);
}

QList<FinderTag> tags(const QByteArray& path)
{
    // The shared names are consulted only when this attribute yields no bytes. Bytes that are
    // present but do not decode give an empty list, not the names from the mirror.
    if (const QByteArray bytes = readAttribute(path, attributeName); !bytes.isEmpty())
        return decode(bytes);
    const QByteArray shared = readAttribute(path, sharedAttributeName);
    if (shared.isEmpty())
        return {};
    return decodeNames(shared);
}

QList<FinderTag> tagsAt(int folderFd, const QByteArray& folderPath, const char* name)
{
    if (lacksTagAttributesAt(folderFd, name))
        return {};
    const std::optional<QByteArray> bytes = readAttributeAt(folderFd, name, attributeName);
    // Absent means the relative read could not settle it, for want of the call or because the
    // value exceeds the first buffer; tags() then starts over by path and handles both attributes.
    if (!bytes)
        return tags(BytePath::join(folderPath, QByteArrayView(name)));
    if (!bytes->isEmpty())
        return decode(*bytes);
    const std::optional<QByteArray> shared = readAttributeAt(folderFd, name, sharedAttributeName);
    if (!shared)
        return tags(BytePath::join(folderPath, QByteArrayView(name)));
    if (shared->isEmpty())
        return {};
    return decodeNames(*shared);
}

std::expected<void, PlatformError> writeAt(const QList<FinderTag>& tags, int folderFd, const QByteArray& folderPath,
                                           const char* name)
{
    const QList<FinderTag> unique = deduplicated(tags);
    if (unique.isEmpty()) {
        const QByteArray item = throughFolder(folderFd, folderPath, name);
        // Both attributes have to go: if the shared one stayed behind, the next read would fall
        // back to it and show the removed tags again as colourless ones.
        if (auto removed = removeAttribute(item, attributeName); !removed)
            return shownAt(removed, folderFd, folderPath);
        return shownAt(removeAttribute(item, sharedAttributeName), folderFd, folderPath);
    }
    return writeEncodedAt(encode(unique), encodeNames(unique), folderFd, folderPath, name);
}

std::expected<void, PlatformError> writeEncodedAt(const QByteArray& bytes, const QByteArray& sharedBytes,
                                                  int folderFd, const QByteArray& folderPath, const char* name)
{
    // The coloured attribute goes first since reads prefer it; if it fails, the mirror is left
    // untouched and the two still agree.
    if (auto written = setAttributeAt(folderFd, folderPath, name, attributeName, bytes); !written)
        return written;
    auto mirrored = setAttributeAt(folderFd, folderPath, name, sharedAttributeName, sharedBytes);
    if (mirrored)
        return mirrored;
    return shownAt(keptMirror(std::move(mirrored), throughFolder(folderFd, folderPath, name)), folderFd, folderPath);
}

std::expected<void, PlatformError> write(const QList<FinderTag>& tags, const QUrl& to)
{
    const QList<FinderTag> unique = deduplicated(tags);
    const QByteArray path = LocalURL::path(to);
    // Checked before anything is encoded or stored, as an empty path marks a URL that names no
    // local file.
    if (path.isEmpty())
        return std::unexpected(PlatformError::posix(ENOENT, to.toString()));

    if (unique.isEmpty()) {
        if (auto removed = removeAttribute(path, attributeName); !removed)
            return removed;
        return removeAttribute(path, sharedAttributeName);
    }

    if (auto written = setAttribute(path, attributeName, encode(unique)); !written)
        return written;
    return keptMirror(setAttribute(path, sharedAttributeName, encodeNames(unique)), path);
}

QByteArray encode(const QList<FinderTag>& tags)
{
    QStringList labels;
    labels.reserve(tags.size());
    for (const FinderTag& tag : tags)
        labels.append(tag.storedLabel());
    return BinaryPropertyList::writeStringArray(labels);
}

QList<FinderTag> decode(QByteArrayView bytes)
{
    const std::expected<QStringList, BinaryPropertyList::ReadError> labels =
        BinaryPropertyList::readStringArray(bytes);
    if (!labels)
        return {};
    QList<FinderTag> result;
    result.reserve(labels->size());
    for (const QString& label : *labels) {
        // A label without a name is skipped alone; the labels around it keep their order.
        if (std::optional<FinderTag> tag = FinderTag::fromStoredLabel(label))
            result.append(std::move(*tag));
    }
    return result;
}

QByteArray encodeNames(const QList<FinderTag>& tags)
{
    QByteArray bytes;
    for (const FinderTag& tag : tags) {
        if (!bytes.isEmpty())
            bytes.append(',');
        // Replacing after the conversion to UTF-8 is sound because a comma byte never occurs
        // inside a multi-byte character. The names "a,b" and "c" give a\,b,c as bytes.
        bytes.append(tag.name.toUtf8().replace(",", "\\,"));
    }
    return bytes;
}

QList<FinderTag> decodeNames(QByteArrayView bytes)
{
    QList<FinderTag> result;
    QByteArray name;
    // Closes the name collected so far. Blank names, such as the one between two adjacent commas,
    // are dropped by cleanName, and the buffer is emptied either way.
    const auto finish = [&] {
        if (std::optional<QString> cleaned = cleanName(QString::fromUtf8(name)))
            result.append({std::move(*cleaned), FinderTag::Color::none});
        name.clear();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Reading a\,b,c, the backslash at index 1 and the comma after it add one comma to the
        // name, and the comma at index 4 ends "a,b". A backslash before any other character is
        // kept as it stands.
        if (c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == ',') {
            name.append(',');
            ++i;
        } else if (c == ',') {
            finish();
        } else {
            name.append(c);
        }
    }
    // The last name has no comma after it, so it is closed here.
    finish();
    return result;
}

QList<FinderTag> deduplicated(const QList<FinderTag>& tags)
{
    QSet<QString> seen;
    QList<FinderTag> result;
    for (const FinderTag& tag : tags) {
        // The lower-case form serves only for comparing; of "Work" and "work" the first is kept
        // exactly as spelled.
        const QString key = tag.name.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(tag);
    }
    return result;
}

QList<FinderTag> toggle(const FinderTag& tag, const QList<FinderTag>& in, bool add)
{
    QList<FinderTag> result;
    for (const FinderTag& existing : in) {
        // Toggling "work" on in the list "Work", "Home" leaves "Home", "work"; toggling it off
        // leaves "Home" alone.
        if (existing.name.compare(tag.name, Qt::CaseInsensitive) != 0)
            result.append(existing);
    }
    if (add)
        result.append(tag);
    return result;
}

std::optional<QString> cleanName(const QString& typed)
{
    QString joined;
    joined.reserve(typed.size());
    // A line feed separates name and colour in a stored label, so one left in the name would cut
    // it short on reading. Replacing comes before trimming so that breaks at either end are
    // trimmed as well.
    for (QChar c : typed)
        joined.append(isNewline(c) ? QChar(u' ') : c);

    qsizetype start = 0;
    qsizetype end = joined.size();
    while (start < end && isBlank(joined[start]))
        ++start;
    while (end > start && isBlank(joined[end - 1]))
        --end;
    // The first loop runs up to the end when every character is blank, so empty and all-blank
    // input both arrive here with equal bounds.
    if (start == end)
        return std::nullopt;
    return joined.mid(start, end - start);
}

} // namespace FinderTags
