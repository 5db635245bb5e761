/*
 * Issues the extended-attribute system calls by number through syscall(), so no C library wrapper
 * is needed. Reading and writing pass the value's address and size in an Arguments block, while
 * listing passes its buffer directly. Results and errno reach the caller untouched.
 */
#include "AttributesAt.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace AttributesAt {

namespace {

// The numbers are the same on every architecture.
#ifdef SYS_getxattrat
constexpr long getxattratCall = SYS_getxattrat;
#else
// Used when the build's kernel headers do not define the call; whether it works is decided by the
// kernel at run time.
constexpr long getxattratCall = 464;
#endif
#ifdef SYS_setxattrat
constexpr long setxattratCall = SYS_setxattrat;
#else
constexpr long setxattratCall = 463;
#endif
#ifdef SYS_listxattrat
constexpr long listxattratCall = SYS_listxattrat;
#else
constexpr long listxattratCall = 465;
#endif

// The value block getxattrat and setxattrat take.
struct Arguments {
    // The kernel reads this layout directly: 8 + 4 + 4 bytes, 16 without padding. Its size goes
    // along with each call, so fields must not be reordered or resized.
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

int lookupFlags(bool followLinks)
{
    return followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
}

} // namespace

long get(int folderFd, const char* name, bool followLinks, const char* attribute, void* value, std::size_t size)
{
    Arguments arguments{reinterpret_cast<uintptr_t>(value), uint32_t(size), 0};
    return ::syscall(getxattratCall, folderFd, name, lookupFlags(followLinks), attribute, &arguments,
                     sizeof arguments);
}

long set(int folderFd, const char* name, bool followLinks, const char* attribute, const void* value,
         std::size_t size, int flags)
{
    Arguments arguments{reinterpret_cast<uintptr_t>(value), uint32_t(size), uint32_t(flags)};
    return ::syscall(setxattratCall, folderFd, name, lookupFlags(followLinks), attribute, &arguments,
                     sizeof arguments);
}

long list(int folderFd, const char* name, bool followLinks, char* names, std::size_t size)
{
    return ::syscall(listxattratCall, folderFd, name, lookupFlags(followLinks), names, size);
}

} // namespace AttributesAt
