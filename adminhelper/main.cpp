// vorel-permissions-helper chgrp GROUP PATH | chmod OCTAL PATH ...
//
// Runs as root (through pkexec) on items that the unprivileged user failed to
// change. The items live in folders that other users may write, so between
// the check and this run any of them may have been swapped for a symbolic
// link to a system file: every item is opened without following a link in
// any part of its path, and the open file itself is changed. The group is
// looked up as a name (then read as a number), never passed to a program.
// The commands run in order; the first failure stops the run with a message
// on standard error and exit status 1. A malformed command line gives 2.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t maxCommands = 2000;

struct Command {
    std::string_view verb;
    std::string_view value;
    const char* path;
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int openNoLinks(const char* path, int flags)
{
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

bool fail(const Command& command, const char* reason)
{
    std::fprintf(stderr, "%s: %s\n", command.path, reason);
    return false;
}

bool failErrno(const Command& command, int error)
{
    if (error == ELOOP)
        return fail(command, "is a symbolic link or lies behind one; left unchanged");
    return fail(command, std::strerror(error));
}

bool groupId(std::string_view text, gid_t& id)
{
    const std::string name(text);
    if (name.empty())
        return false;
    errno = 0;
    if (const group* entry = ::getgrnam(name.c_str())) {
        id = entry->gr_gid;
        return true;
    }
    if (name.find_first_not_of("0123456789") != std::string::npos || name.size() > 10)
        return false;
    const unsigned long long value = std::strtoull(name.c_str(), nullptr, 10);
    if (value >= static_cast<unsigned long long>(static_cast<gid_t>(-1)))
        return false;
    id = static_cast<gid_t>(value);
    return true;
}

bool modeValue(std::string_view text, mode_t& mode)
{
    if (text.size() < 3 || text.size() > 4 || text.find_first_not_of("01234567") != std::string_view::npos)
        return false;
    mode = 0;
    for (const char digit : text)
        mode = static_cast<mode_t>(mode * 8 + static_cast<mode_t>(digit - '0'));
    return true;
}

bool run(const Command& command)
{
    if (command.path[0] != '/')
        return fail(command, "not an absolute path");
    const Fd item(openNoLinks(command.path, O_PATH));
    if (item.get() < 0)
        return failErrno(command, errno);
    struct stat status {};
    if (::fstat(item.get(), &status) != 0)
        return failErrno(command, errno);
    if (S_ISLNK(status.st_mode))
        return failErrno(command, ELOOP);

    if (command.verb == "chgrp") {
        gid_t id = 0;
        if (!groupId(command.value, id))
            return fail(command, "unknown group");
        if (::fchownat(item.get(), "", static_cast<uid_t>(-1), id, AT_EMPTY_PATH) != 0)
            return failErrno(command, errno);
        return true;
    }

    mode_t mode = 0;
    if (!modeValue(command.value, mode))
        return fail(command, "not an octal mode");
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        // Files and folders are opened for real (no device is opened, which
        // could act on the open) and changed through that descriptor, once
        // it is known to be the same item.
        const Fd file(openNoLinks(command.path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
        if (file.get() < 0)
            return failErrno(command, errno);
        struct stat again {};
        if (::fstat(file.get(), &again) != 0)
            return failErrno(command, errno);
        if (again.st_dev != status.st_dev || again.st_ino != status.st_ino)
            return fail(command, "was replaced while it was being changed; left unchanged");
        if (::fchmod(file.get(), mode) != 0)
            return failErrno(command, errno);
        return true;
    }
    // Other kinds of item: through the descriptor's entry in /proc, which
    // names the opened item and nothing else.
    const std::string self = "/proc/self/fd/" + std::to_string(item.get());
    if (::chmod(self.c_str(), mode) != 0)
        return failErrno(command, errno);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 0 ? static_cast<size_t>(argc - 1) : 0;
    if (count == 0 || count % 3 != 0 || count / 3 > maxCommands) {
        std::fputs("usage: vorel-permissions-helper (chgrp GROUP PATH | chmod OCTAL PATH)...\n", stderr);
        return 2;
    }
    std::vector<Command> commands;
    for (size_t i = 1; i + 2 < static_cast<size_t>(argc); i += 3) {
        const std::string_view verb = argv[i];
        if (verb != "chgrp" && verb != "chmod") {
            std::fprintf(stderr, "unknown command: %s\n", argv[i]);
            return 2;
        }
        commands.push_back({verb, argv[i + 1], argv[i + 2]});
    }
    for (const Command& command : commands)
        if (!run(command))
            return 1;
    return 0;
}
