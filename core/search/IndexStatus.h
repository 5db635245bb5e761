#pragma once
// Whether a search hit was confirmed on disk when its page was built.

enum class IndexStatus {
    current,      // the file's attributes were read when the hit was built
    stale,        // nothing is at the reported path any more
    inaccessible, // something is at the path but its attributes cannot be read
};
