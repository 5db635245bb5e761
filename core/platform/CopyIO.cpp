/*
 * Forwards each operation straight to its system call or to ChangeGuard; short counts are passed
 * on as they come, so looping is left to the caller.
 */
#include "CopyIO.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

int CopyIO::clone(int sourceFd, int destinationFd)
{
    return ::ioctl(destinationFd, FICLONE, sourceFd);
}

ssize_t CopyIO::copyRange(int sourceFd, int destinationFd, size_t length)
{
    return ::copy_file_range(sourceFd, nullptr, destinationFd, nullptr, length, 0);
}

ssize_t CopyIO::sendFile(int sourceFd, int destinationFd, size_t length)
{
    // sendfile takes the destination first, the reverse of this method's order.
    return ::sendfile(destinationFd, sourceFd, nullptr, length);
}

ssize_t CopyIO::read(int fd, void* buffer, size_t length)
{
    // Without the :: the name would find this member and recurse endlessly.
    return ::read(fd, buffer, length);
}

ssize_t CopyIO::write(int fd, const void* buffer, size_t length)
{
    return ::write(fd, buffer, length);
}

ChangeGuard::Writers CopyIO::writers(int fd)
{
    return ChangeGuard::writersOf(fd);
}

int64_t CopyIO::timeStep(int fd)
{
    return ChangeGuard::timeStepOf(fd);
}

CopyIO& CopyIO::system()
{
    static CopyIO io;
    return io;
}
