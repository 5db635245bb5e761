#pragma once
// Another program that holds a file mapped shared and writable, as databases
// and download clients do: a child process maps the file and writes every
// page once (a writer that wrote shortly before). Linux dates a mapped page
// only at its first write after writeback, so what rewrite() then writes
// through the mapping leaves the file's size and times as they were. The
// child keeps the mapping until the object goes. A child process, not a
// thread: a read lease is refused for any descriptor open for writing, the
// test's own included, so only a writer of its own is a faithful one.

#include <QByteArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

class MappedWriter {
public:
    explicit MappedWriter(const QByteArray& path)
    {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            // Only calls that are safe after a fork of a process with threads.
            ::close(commands[1]);
            ::close(answers[0]);
            const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0)
                ::_exit(1);
            const size_t size = size_t(info.st_size);
            void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (mapped == MAP_FAILED)
                ::_exit(1);
            auto* bytes = static_cast<volatile char*>(mapped);
            for (size_t at = 0; at < size; at += 4096)
                bytes[at] = bytes[at]; // every page written once: dirty, dated
            char command = 'r';
            (void)!::write(answers[1], &command, 1);
            while (::read(commands[0], &command, 1) == 1 && command != 0) {
                std::memset(mapped, command, size);
                (void)!::write(answers[1], &command, 1);
            }
            ::munmap(mapped, size);
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        commands_ = commands[1];
        answers_ = answers[0];
        if (child_ < 0) {
            ADD_FAILURE() << "no child";
            return;
        }
        char ready = 0;
        EXPECT_EQ(::read(answers_, &ready, 1), 1) << "the writer never mapped " << path.constData();
    }
    ~MappedWriter()
    {
        if (commands_ >= 0) {
            const char stop = 0;
            (void)!::write(commands_, &stop, 1);
            ::close(commands_);
        }
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        if (answers_ >= 0)
            ::close(answers_);
    }
    MappedWriter(const MappedWriter&) = delete;
    MappedWriter& operator=(const MappedWriter&) = delete;

    // Writes `fill` over every byte through the mapping; returns once done.
    void rewrite(char fill)
    {
        ASSERT_NE(fill, 0);
        ASSERT_EQ(::write(commands_, &fill, 1), 1);
        char done = 0;
        ASSERT_EQ(::read(answers_, &done, 1), 1);
    }

private:
    pid_t child_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};
