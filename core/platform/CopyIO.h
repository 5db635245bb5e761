#pragma once
// The few data-moving system calls of the copier, behind one small interface
// so that tests can make them fail (a full disk, an I/O error halfway through
// a file) without a broken disk, and the two questions it asks of a source
// around a read (so that tests can give a disk FAT's time step). Every data
// call returns what the system call returns and leaves errno set on failure.
// The real implementation is CopyIO::system(); it is stateless and safe to
// share between threads.

#include "ChangeGuard.h"

#include <sys/types.h>

#include <cstddef>

class CopyIO {
public:
    virtual ~CopyIO() = default;

    // ioctl(FICLONE): the destination shares the source's blocks. 0 or -1.
    virtual int clone(int sourceFd, int destinationFd);
    // copy_file_range at both files' current offsets, which it advances.
    virtual ssize_t copyRange(int sourceFd, int destinationFd, size_t length);
    // sendfile at both files' current offsets: between file systems where
    // copy_file_range refuses, the data still moves inside the kernel.
    virtual ssize_t sendFile(int sourceFd, int destinationFd, size_t length);
    virtual ssize_t read(int fd, void* buffer, size_t length);
    virtual ssize_t write(int fd, const void* buffer, size_t length);
    // ChangeGuard::writersOf and ChangeGuard::timeStepOf.
    virtual ChangeGuard::Writers writers(int fd);
    virtual int64_t timeStep(int fd);

    static CopyIO& system();
};
