#include "core/remote/RemoteEntry.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RemoteEntry, PermissionsSummaryJoinsModeOwnerAndGroup)
{
    struct Case {
        QString permissions;
        QString owner;
        QString group;
        QString summary;
    };
    const Case cases[] = {
        {u"drwxr-xr-x"_s, u"ann"_s, u"staff"_s, u"drwxr-xr-x  ann:staff"_s},
        {u"-rw-------"_s, u"1001"_s, u""_s, u"-rw-------  1001:"_s},
        {u""_s, u"ann"_s, u"staff"_s, u""_s},
    };
    for (const Case& c : cases) {
        RemoteEntry entry;
        entry.permissions = c.permissions;
        entry.owner = c.owner;
        entry.group = c.group;
        EXPECT_EQ(entry.permissionsSummary(), c.summary);
    }
}
