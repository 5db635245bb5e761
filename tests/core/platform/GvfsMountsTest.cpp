#include "core/platform/GvfsMounts.h"

#include <gtest/gtest.h>

// The start-up holds GIO's volume monitor until its window is painted; the
// release is what makes the sidebar and the share record read the desktop's
// mounts, so it must reach every observer, once, and a held monitor must not
// be made by a read meanwhile.
TEST(GvfsMountsTest, AHeldMonitorIsNotReadAndItsReleaseTellsTheObserversOnce)
{
    int told = 0;
    const int id = GvfsMounts::addObserver([&told] { ++told; });
    GvfsMounts::holdMonitor();
    EXPECT_TRUE(GvfsMounts::isMonitorHeld());
    EXPECT_TRUE(GvfsMounts::current().isEmpty()) << "the list last read: none yet";
    EXPECT_EQ(told, 0);

    GvfsMounts::releaseMonitor();
    EXPECT_FALSE(GvfsMounts::isMonitorHeld());
    EXPECT_EQ(told, 1);
    GvfsMounts::releaseMonitor();
    EXPECT_EQ(told, 1) << "a monitor never held or already released tells nothing";
    GvfsMounts::removeObserver(id);
}
