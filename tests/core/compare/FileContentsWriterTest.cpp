// Saving a file that did not exist yet: it gets 0666 less the process's
// creation mask, found without setting the mask, which would hand it to every
// other thread making files meanwhile.
#include "core/compare/FileContentsWriter.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <optional>
#include <thread>

namespace {

// From now on umask() on the calling thread alone changes nothing and
// answers 0, as a mask that another thread just set to 0 would read. A
// writer that asks the mask by setting it then makes files 0666.
bool umaskAnswersZeroOnThisThread()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(FileContentsWriterTest, aNewFileGetsTheProcessMaskWhichStaysAsItWas)
{
    const std::optional<mode_t> mask = FileOps::creationMask();
    ASSERT_TRUE(mask);
    if (*mask == 0)
        GTEST_SKIP() << "the process has no creation mask to keep";
    const QByteArray path = TestFiles::scratch("contents-writer") + "/new.txt";

    // On a thread of its own, so that the filter ends with it.
    bool filtered = false;
    std::optional<std::expected<FileContentsWriter::Outcome, PlatformError>> saved;
    std::thread([&] {
        filtered = umaskAnswersZeroOnThisThread();
        if (filtered)
            saved = FileContentsWriter::replaceContents(path, "new\n");
    }).join();
    ASSERT_TRUE(filtered) << "seccomp filters are refused here";

    ASSERT_TRUE(saved && *saved);
    const auto made = FileStat::of(path);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->mode & 0777, 0666 & ~*mask);
    EXPECT_EQ(FileOps::creationMask(), mask);
}

} // namespace
