#pragma once
// Server files dated as a download mostly finds them. Kept out of
// TestFiles.h, which nearly every test program includes, so that only the
// programs that use it build it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <time.h>

namespace TestFiles {

// Dates the item at `path` and every item below it that is not a folder
// (links themselves, not what they point to) ten days back, as a download
// mostly finds a server's files: their listing then tells whether they
// change while they are fetched, so the download neither asks their finer
// time nor waits for the second they were written in to end. Tests of that
// rule itself fetch files just written.
inline void dateLongBefore(const QString& path)
{
    // nftw hands each name as the bytes it has, whatever they are.
    const auto date = [](const char* item, const struct stat*, int kind, struct FTW*) {
        if (kind == FTW_D || kind == FTW_DP || kind == FTW_DNR)
            return 0;
        const time_t before = ::time(nullptr) - 10 * 86400;
        const struct timespec times[2] = {{before, 0}, {before, 0}};
        return ::utimensat(AT_FDCWD, item, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : 1;
    };
    const QByteArray root = QFile::encodeName(path);
    ASSERT_EQ(::nftw(root.constData(), date, 16, FTW_PHYS), 0) << root.constData();
}

} // namespace TestFiles
