/*
 * Checks how server entries appear in a listing: the permissions line, the order of a whole list,
 * and the sorter that takes entries one at a time. The order is first pinned by a written-out
 * list, and the same sort then serves as the reference for the sorter. A fault shared by both
 * sorts can therefore show up in the written-out list alone.
 */
#include "core/remote/RemoteEntry.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

TEST(RemoteEntry, PermissionsSummaryJoinsModeOwnerAndGroup)
{
    struct Case {
        QString permissions;
        QString owner;
        QString group;
        QString summary;
    };
    // An empty mode empties the whole summary even with owner and group known, while an empty
    // group leaves its colon standing.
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

TEST(RemoteEntry, ListingOrderPutsFoldersFirstThenNamesAndKeepsTies)
{
    const auto make = [](const QString& name, RemoteEntry::Kind kind, qint64 size) {
        RemoteEntry entry;
        entry.name = name;
        entry.kind = kind;
        entry.size = size;
        return entry;
    };
    using Kind = RemoteEntry::Kind;
    // Case does not count ("alpha" before "Zeta"), digits compare as numbers ("a9" before "a10"),
    // and a link sorts among the files.
    const QList<RemoteEntry> listed{make(u"b.txt"_s, Kind::file, 0),  make(u"Zeta"_s, Kind::folder, 0),
                                    make(u"a10"_s, Kind::file, 0),    make(u"link"_s, Kind::link, 0),
                                    make(u"alpha"_s, Kind::folder, 0), make(u"a9"_s, Kind::file, 0),
                                    make(u"same"_s, Kind::file, 1),   make(u"same"_s, Kind::file, 2)};
    QStringList order;
    QList<qint64> sizes;
    for (const RemoteEntry& entry : RemoteEntry::sortForListing(listed)) {
        order.append(entry.name);
        sizes.append(entry.size);
    }
    EXPECT_EQ(order, (QStringList{u"alpha"_s, u"Zeta"_s, u"a9"_s, u"a10"_s, u"b.txt"_s, u"link"_s, u"same"_s,
                                  u"same"_s}));
    // The two "same" files stand last, at places 6 and 7, and their sizes tell which of them was
    // listed first.
    EXPECT_EQ(sizes.mid(6), (QList<qint64>{1, 2})) << "equal entries keep their order";
}

// Entries sorted while they arrive, in blocks on the thread pool, come out
// as the whole list sorted at once: around the block size, and with names
// that tie (each entry's size is its place in arrival, so a tie out of
// order shows).
TEST(RemoteEntry, ListingSorterGivesWhatSortingTheWholeListGives)
{
    // A fixed seed gives the same entries on each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const QStringList stems{u"a"_s, u"B"_s, u"file-"_s, u"Ärger"_s, u"z"_s, u"file"_s};
    for (const qsizetype count : {0, 1, 1023, 1024, 1025, 3 * 1024 + 17}) {
        QList<RemoteEntry> arriving;
        for (qsizetype i = 0; i < count; ++i) {
            RemoteEntry entry;
            // Six stems and 200 numbers make at most 1200 names, or 2400 pairs of name and kind,
            // so the largest list of 3089 entries must hold full ties.
            entry.name = stems[qsizetype(random() % stems.size())] + QString::number(random() % 200);
            entry.kind = random() % 5 == 0 ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
            entry.size = i;
            arriving.append(entry);
        }
        ListingSorter sorter;
        for (const RemoteEntry& entry : std::as_const(arriving))
            sorter.add(entry);
        EXPECT_EQ(sorter.sorted(), RemoteEntry::sortForListing(arriving)) << count << " entries";
    }
}
