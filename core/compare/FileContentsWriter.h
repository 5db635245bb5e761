#pragma once
// Replaces the contents of an existing file atomically, the way an editor
// saves: the bytes go to a hidden temporary beside the file, which takes the
// file's permission bits, owner and group (where allowed) and its "user."
// extended attributes, and is then renamed over it. A symbolic link is
// followed to the file it names, so the link stays a link and the file it
// points to gets the new contents, unless the caller asks to replace a link
// there itself (one that was not there when the file was read, say). A file
// that does not exist yet is made
// with the usual mode (0666 less the umask). On failure nothing has changed
// and the temporary is gone; where the folder takes no new entry (its
// permission, or a flag that forbids any change) or is gone, the error names
// the folder (PlatformError::folder), not the file. Synchronous, on the
// calling thread.
//
// A caller that asked the user about the file (or found nothing to ask)
// says what it expects there; the disk is looked at again when the new
// contents take the place, and anything else found there is left as it is.

#include "core/platform/PlatformError.h"

#include <QByteArray>

#include <expected>
#include <functional>
#include <optional>

namespace FileContentsWriter {

// What the caller expects at the path when the new contents go in.
struct Expectation {
    // No file: the contents are moved in without replacing anything
    // (FileOps::moveNoReplace), so a file another program made meanwhile stays.
    bool noFile = false;
    // A file: asked right before the rename whether the file there is still
    // the one the caller knows. Unset: whatever file is there is replaced.
    // Where a link is followed, the path must still lead to the file the
    // write began with as well.
    std::function<bool()> sameFile;
    // A symbolic link at the path is replaced itself, never followed.
    bool replacesLink = false;
};

enum class Outcome {
    written,
    notAsExpected, // something else was there: nothing was written
};

std::expected<Outcome, PlatformError> replaceContents(const QByteArray& path, const QByteArray& bytes,
                                                      const Expectation& expected = {});

// The path a save through `path` writes: the file at the end of its chain of
// symbolic links (at most 40), or the path itself when it is no link.
QByteArray finalTarget(const QByteArray& path);

// The text of the symbolic link at `path`, as it is written in the link;
// nothing when no link can be read there.
std::optional<QByteArray> linkText(const QByteArray& path);

} // namespace FileContentsWriter
