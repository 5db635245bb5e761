#pragma once
// Extended-attribute calls for a name in an open folder (getxattrat(2) and
// its siblings, Linux 6.13 and later): they spare the kernel the walk along
// the item's whole path, which a listing would pay for every item. Each
// returns what the system call returns: a size, or -1 with errno set. On an
// older kernel every call fails with ENOSYS and callers fall back to the
// item's whole path. Stateless; any thread.

#include <cstddef>

namespace AttributesAt {

// The attribute's value into `value` (size 0 asks for its size). A final
// link is followed only with `followLinks`.
long get(int folderFd, const char* name, bool followLinks, const char* attribute, void* value, std::size_t size);

// Sets the attribute (flags as setxattr(2)).
long set(int folderFd, const char* name, bool followLinks, const char* attribute, const void* value,
         std::size_t size, int flags);

// The item's attribute names, each ended by a NUL (size 0 asks for the size).
long list(int folderFd, const char* name, bool followLinks, char* names, std::size_t size);

} // namespace AttributesAt
