#pragma once
// Reads the names in an open folder in large batches (getdents64). "." and
// ".." are skipped; every other entry reaches visit(name, type), where type
// is the DT_* value the file system gave (DT_UNKNOWN where it gives none).
// The buffer is kept between calls, so one reader serves a whole walk.
// Not thread-safe: one reader per walking thread.

#include <dirent.h>

#include <cstddef>
#include <vector>

class DirectoryReader {
public:
    enum class Outcome { finished, stopped, failed }; // failed: errno says why

    explicit DirectoryReader(std::size_t bufferSize = 64 * 1024) : buffer_(bufferSize) {}

    // visit(const char* name, unsigned char type) returns false to stop early.
    template <typename Visit>
    Outcome read(int dirFd, Visit&& visit)
    {
        for (;;) {
            const ssize_t length = ::getdents64(dirFd, buffer_.data(), buffer_.size());
            if (length < 0)
                return Outcome::failed;
            if (length == 0)
                return Outcome::finished;
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                if (!visit(name, entry->d_type))
                    return Outcome::stopped;
            }
        }
    }

private:
    std::vector<char> buffer_;
};
