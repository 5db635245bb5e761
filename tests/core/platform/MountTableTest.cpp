/*
 * Checks that each well-formed mountinfo line becomes one entry, with its fields taken from the
 * right columns and the octal escapes in paths undone.
 */
#include "core/platform/MountTable.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(MountTable, ParsesMountinfoWithEscapedPaths)
{
    // Optional fields such as shared:5 may stand before the lone hyphen, so type and source are
    // found from the hyphen and not by a fixed column.
    const QByteArray text = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                            "61 27 0:45 / /media/me/My\\040Disk rw shared:5 - vfat /dev/sdb1 rw\n"
                            "garbage line\n"
                            "62 27 0:46 /sub /mnt/back\\134slash rw - tmpfs none rw\n";
    const QList<MountEntry> entries = MountTable::parse(text);
    // The garbage line yields no entry, so index 2 is the fourth line.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].mountId, 61u);
    EXPECT_EQ(entries[1].parentId, 27u);
    EXPECT_EQ(entries[1].mountPoint, QByteArray("/media/me/My Disk"));
    EXPECT_EQ(entries[1].fileSystemType, QByteArray("vfat"));
    EXPECT_EQ(entries[1].source, QByteArray("/dev/sdb1"));
    EXPECT_EQ(entries[2].root, QByteArray("/sub"));
    EXPECT_EQ(entries[2].mountPoint, QByteArray("/mnt/back\\slash"));
}
