#pragma once
// Reading, writing and editing the tags of local files. Tags live in the
// extended attribute `FinderTags::attributeName`, whose bytes are a binary
// property list holding an array of stored labels (FinderTag::storedLabel), in
// tag order; a file without tags has no such attribute. The attribute name and
// bytes are those of the other platform, so tags survive copies between them.
//
// Every write also mirrors the names (no colours) to `sharedAttributeName`,
// the comma-separated list the Linux desktop's file managers and search read
// and write; removing all tags removes both. Reading prefers our attribute
// and falls back to the shared one, so a file tagged by another program shows
// its names without colours, and our next change rewrites both. Where the
// file system has no room for the mirror beside a large list (ext4 keeps a
// file's attributes in one block), the list is kept in our attribute alone.
//
// A symbolic link's own attribute is read and written, never its target's.
// Linux keeps no user attributes on links and some file systems keep none at
// all: such items read as untagged, and writing tags to them fails with the
// system's error. Stateless; safe on any thread; two writers of one file race
// at the attribute level (the last write wins).

#include "FinderTag.h"
#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <expected>
#include <optional>

namespace FinderTags {

inline constexpr char attributeName[] = "user.com.apple.metadata:_kMDItemUserTags";
inline constexpr char sharedAttributeName[] = "user.xdg.tags";

// The tags of the item at a file URL, in stored order. Never fails: an item
// without the attribute, one that cannot be read or whose bytes do not decode
// has no tags. Costs one getxattr (two when the attribute is large).
QList<FinderTag> tags(const QUrl& at);
QList<FinderTag> tags(const QByteArray& path);
// The same for `name` in the open folder `folderFd` at `folderPath`:
// getxattrat(2) spares the kernel the walk along the whole path, which
// listings and the index pay for every item; kernels before 6.13 lack it,
// and then the item's whole path is read.
QList<FinderTag> tagsAt(int folderFd, const QByteArray& folderPath, const char* name);

// Replaces the item's tags with `tags` (deduplicated first) or, for an empty
// list, removes the attribute; removing from an item that has none succeeds.
// Errors: POSIX domain with errno and the item's path (ENOENT when the URL is
// not a local file; EPERM for a symbolic link; ENOTSUP where the file system
// keeps no user attributes).
std::expected<void, PlatformError> write(const QList<FinderTag>& tags, const QUrl& to);
// The same for `name` in the open folder `folderFd` at `folderPath` (errors
// name the item's whole path): setxattrat(2) spares the kernel the walk
// along the whole path; kernels before 6.13 lack it, and then the item is
// written through the folder's descriptor, as are removals, so nothing on
// the way to the folder is looked up again. A link is refused as by write().
std::expected<void, PlatformError> writeAt(const QList<FinderTag>& tags, int folderFd, const QByteArray& folderPath,
                                           const char* name);

// The same with the attributes' bytes already made (encode() and
// encodeNames() of a deduplicated, non-empty list), for writers of one list to
// many items.
std::expected<void, PlatformError> writeEncodedAt(const QByteArray& bytes, const QByteArray& sharedBytes,
                                                  int folderFd, const QByteArray& folderPath, const char* name);

// The attribute's bytes for a tag list (not deduplicated).
QByteArray encode(const QList<FinderTag>& tags);

// The tags in attribute bytes; labels with an empty name are dropped, repeated
// names kept. Bytes that are not a binary property list holding an array of
// strings give no tags.
QList<FinderTag> decode(QByteArrayView bytes);

// The shared attribute's bytes for a tag list: the names in UTF-8, in order,
// joined by commas; a comma inside a name is written as a backslash and a
// comma.
QByteArray encodeNames(const QList<FinderTag>& tags);

// The colourless tags in shared attribute bytes: split at every comma not
// preceded by a backslash, "\," read as a comma; each name made storable as
// by cleanName() (which drops blank ones).
QList<FinderTag> decodeNames(QByteArrayView bytes);

// The list without later tags whose name repeats an earlier one ignoring
// case; the first spelling and colour win.
QList<FinderTag> deduplicated(const QList<FinderTag>& tags);

// Removes every tag named like `tag` ignoring case, then appends `tag` when
// `add` is true (so adding a present tag moves it to the end with the given
// colour).
QList<FinderTag> toggle(const FinderTag& tag, const QList<FinderTag>& in, bool add);

// A typed tag name made storable: line breaks become single blanks, blanks and
// tabs are trimmed from both ends. Absent when nothing is left.
std::optional<QString> cleanName(const QString& typed);

} // namespace FinderTags
