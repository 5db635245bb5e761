/*
 * Checks what the sidebar's model shows and stores: favourites, drives and servers, hidden items,
 * tags and the reloads after an eject. Volumes, host name and mounted servers come from a fake
 * source, while favourites, servers, hidden items and custom tags are written to UserDefaults. A
 * test sets the store first and then makes the model, which reads it at construction; later
 * changes are seen after a reload call or a notification. What is shown and what is stored are
 * compared apart, since a missing folder stays stored while it is not shown.
 */
#include "app/sidebar/SidebarModel.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "app/fileops/Tags.h"
#include "app/looks/FileLabels.h"
#include <QSignalSpy>
#include "app/network/NetworkFavorites.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Place = SidebarModel::Place;
using Item = SidebarModel::Item;
using Volume = SidebarModel::Volume;

// A volume source the test fills; volumes are real folders in the home.
struct FakeVolumes {
    // Read afresh at each call of the source, so a test edits the list and then asks the model to
    // reload.
    QList<Volume> volumes;
    QString host = u"studio"_s;
    QHash<QString, QUrl> mounted; // server address -> mount point

    // The three functions hold this object's address, so it has to outlive the model; the tests
    // declare it first for that reason.
    SidebarModel::VolumeSource source()
    {
        return {[this] { return volumes; }, [this] { return host; },
                [this](const QUrl& server) -> std::optional<QUrl> {
                    // The key is the server's address as QUrl writes it back, so the entries have
                    // to be inserted in that same form.
                    const auto found = mounted.constFind(server.toString());
                    if (found == mounted.constEnd())
                        return std::nullopt;
                    return *found;
                }};
    }
};

QUrl folderURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Creates the parent folders too, so "mnt/Data" works in a new home, and returns the full path
// whether or not the folder was there before.
QString makeFolder(const QString& name)
{
    const QString path = AppPaths::home() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

// The marker tells a key that was never written from a stored empty list. The two differ in
// meaning: the first shows the defaults, the second no favourites.
QStringList storedFavorites()
{
    return UserDefaults::standard().stringListValue(u"sidebar.favorites"_s).value_or(QStringList{u"<absent>"_s});
}

// Gives the paths in display order, so a comparison covers the order as well as the content.
QStringList shownPaths(const SidebarModel& model)
{
    QStringList paths;
    for (const Place& place : model.favorites())
        paths.append(place.url.toLocalFile());
    return paths;
}

QStringList names(const QList<Place>& places)
{
    QStringList out;
    for (const Place& place : places)
        out.append(place.name);
    return out;
}

TEST(SidebarModelTest, AFreshHomeShowsTheUserFoldersInOrder)
{
    // The order is fixed here, and the symbols and the index of the home folder below depend on
    // it.
    const QStringList defaults{AppPaths::desktop(), AppPaths::documents(), AppPaths::downloads(), AppPaths::home(),
                               AppPaths::pictures(), AppPaths::music(),    AppPaths::videos()};
    EXPECT_EQ(SidebarModel::defaultFavorites(), defaults);
    for (const QString& path : defaults)
        QDir().mkpath(path);
    // One of the seven folders is taken away again, to be left out of what is shown.
    QDir(AppPaths::music()).removeRecursively();

    FakeVolumes volumes;
    SidebarModel model(volumes.source());
    QStringList shown = defaults;
    shown.removeAll(AppPaths::music());
    EXPECT_EQ(shownPaths(model), shown) << "a missing default folder is not shown";
    EXPECT_EQ(storedFavorites(), QStringList{u"<absent>"_s}) << "showing writes nothing";

    QStringList symbols;
    for (const Place& place : model.favorites()) {
        symbols.append(place.symbol);
        EXPECT_EQ(place.role, Place::Role::folder);
        EXPECT_FALSE(place.isNetwork || place.isEjectable || place.tint);
        EXPECT_EQ(place.id(), place.url.path());
    }
    // Six symbols for seven defaults, as the music folder is gone: the entry for videos follows
    // the one for pictures directly.
    EXPECT_EQ(symbols, (QStringList{u"menubar.dock.rectangle"_s, u"doc"_s, u"arrow.down.circle"_s, u"house"_s,
                                    u"photo"_s, u"film"_s}));
    // Index 3 is the home folder, after desktop, documents and downloads.
    EXPECT_FALSE(model.favorites()[3].name.isEmpty());
    EXPECT_NE(model.favorites()[3].name, u"home"_s) << "the home folder is named by the user";

    // Writing the store does not by itself reach the model here; reload() makes it read the
    // favourites again.
    UserDefaults::standard().setStringList(u"sidebar.favorites"_s, {});
    model.reload();
    EXPECT_TRUE(model.favorites().isEmpty()) << "a stored empty list means no favourites";
}

// Stored paths that are missing stay stored and keep their places through
// moves, adds and drops.
TEST(SidebarModelTest, MovesAndDropsKeepMissingStoredPathsInPlace)
{
    const QString a = makeFolder(u"A"_s), b = makeFolder(u"B"_s), c = makeFolder(u"C"_s), d = makeFolder(u"D"_s);
    const QString gone = AppPaths::home() + u"/Gone"_s;
    const QString x = makeFolder(u"X"_s), y = makeFolder(u"Y"_s), z = makeFolder(u"Z"_s);
    QFile file(AppPaths::home() + u"/note.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The link leads to a real folder, so refusing it shows that the link itself is judged and not
    // its target.
    ASSERT_TRUE(QFile::link(x, AppPaths::home() + u"/link"_s));

    // Each case acts on a new model and names the list that has to be stored afterwards; what is
    // shown follows from it by leaving out the missing path.
    struct Case {
        const char* what;
        std::function<void(SidebarModel&)> act;
        QStringList stored;
    };
    const QStringList start{a, b, gone, c, d};
    // Positions count the shown list A, B, C, D, in which the missing folder has no number, and
    // mean "before the item now there". Moving 1 to 3 puts B before D, and the stored list becomes
    // A, Gone, C, B, D. Position 4 is past the last item and means the end. Moving 2 and 3 to 3
    // leaves nothing unmoved after the target, so the order stays. Index 99 does not exist and is
    // ignored.
    const QList<Case> cases{
        {"second below the third", [](SidebarModel& m) { m.moveFavorites({1}, 3); }, {a, gone, c, b, d}},
        {"second to the end", [](SidebarModel& m) { m.moveFavorites({1}, 4); }, {a, gone, c, d, b}},
        {"first two to a position whose followers all move",
         [](SidebarModel& m) { m.moveFavorites({2, 3}, 3); }, {a, b, gone, c, d}},
        {"last to the top", [](SidebarModel& m) { m.moveFavorites({3, 99}, 0); }, {d, a, b, gone, c}},
        {"three folders dropped on the second",
         [&](SidebarModel& m) {
             // The position grows with each drop, 1, 2 and 3, so the folders land in the order
             // they were dragged: X before B, then Y and Z behind it.
             for (int i = 0; const QString& path : {x, y, z})
                 m.dropFavorite(folderURL(path), 1 + i++);
         },
         {a, x, y, z, b, gone, c, d}},
        {"a dropped favourite moves instead of appearing twice",
         [&](SidebarModel& m) { m.dropFavorite(folderURL(d + u"/../D"_s), 1); }, {a, d, b, gone, c}},
        {"added at the end, again changes nothing",
         [&](SidebarModel& m) {
             // The second call asks for the top, yet a folder that is already a favourite is not
             // moved by an add. A drop does move it, as the case before shows, even when the path
             // is spelled with "..".
             m.addFavorite(folderURL(x));
             m.addFavorite(folderURL(x), 0);
         },
         {a, b, gone, c, d, x}},
        {"files and links are not favourites",
         [&](SidebarModel& m) {
             // Three refusals in a row, a file, a link and a missing folder, have to leave the
             // stored list as it was.
             m.addFavorite(folderURL(AppPaths::home() + u"/note.txt"_s));
             m.addFavorite(folderURL(AppPaths::home() + u"/link"_s));
             m.dropFavorite(folderURL(AppPaths::home() + u"/missing"_s), 0);
         },
         start},
        {"removed", [&](SidebarModel& m) { m.removeFavorite(folderURL(b)); }, {a, gone, c, d}},
    };
    FakeVolumes volumes;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Stored again for each case and before its model is made, so that no case sees the result
        // of the one before.
        UserDefaults::standard().setStringList(u"sidebar.favorites"_s, start);
        SidebarModel model(volumes.source());
        ASSERT_EQ(shownPaths(model), (QStringList{a, b, c, d}));
        testCase.act(model);
        EXPECT_EQ(storedFavorites(), testCase.stored);
        // The missing path is the one difference allowed between what is stored and what is shown.
        QStringList shown = testCase.stored;
        shown.removeAll(gone);
        EXPECT_EQ(shownPaths(model), shown);
    }

    // Removing from the defaults writes them out without that path.
    UserDefaults::standard().remove(u"sidebar.favorites"_s);
    // With the key absent the model works from the defaults. The first removal has to store the
    // rest of them, or the next start would bring the removed folder back.
    SidebarModel model(volumes.source());
    model.removeFavorite(folderURL(AppPaths::home()));
    QStringList expected = SidebarModel::defaultFavorites();
    expected.removeAll(AppPaths::home());
    EXPECT_EQ(storedFavorites(), expected);
}

TEST(SidebarModelTest, VolumesAreGroupedAndSectionsHide)
{
    const QString disk = makeFolder(u"mnt/Data"_s), stick = makeFolder(u"mnt/Stick"_s);
    const QString share = makeFolder(u"mnt/share"_s), odd = makeFolder(u"mnt/odd"_s);
    FakeVolumes volumes;
    // Listed out of order on purpose, so that the order checked below is the model's own. The
    // fifth entry has nothing but a folder: it takes the folder's name and is placed with the
    // internal disks. The last one's folder was never made, and it does not show up.
    volumes.volumes = {
        {folderURL(share), u"Team"_s, false, false, false, true, true},
        {folderURL(stick), u"Stick"_s, true, false, true, true, false},
        {folderURL(disk), u"Data"_s, true, false, false, false, true},
        {folderURL(u"/"_s), u"File System"_s, true, true, false, false, true},
        {folderURL(odd), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {folderURL(AppPaths::home() + u"/mnt/unplugged"_s), u"Gone"_s, true, false, true, true, false},
    };
    // Of the four stored servers, the one that is not an address is left out, and the mounted one
    // appears as the volume Team instead of as a server.
    UserDefaults::standard().setStringList(
        QString::fromLatin1(favoriteServersKey),
        {u"smb://nas/media"_s, u"sftp://backup.local/srv"_s, u"not a url"_s, u"dav://fail.local/"_s});
    volumes.mounted.insert(u"smb://nas/media"_s, folderURL(share));
    // A recorded failure to connect gives the server the warning symbol and leaves it in the list.
    autoConnectFailures().insert(u"dav://fail.local/"_s);

    SidebarModel model(volumes.source());
    ASSERT_TRUE(model.computer());
    EXPECT_EQ(model.computer()->name, u"studio"_s);
    EXPECT_EQ(model.computer()->url, folderURL(u"/"_s));
    EXPECT_EQ(model.computer()->symbol, u"desktopcomputer"_s);
    EXPECT_EQ(names(model.drives()),
              (QStringList{u"File System"_s, u"Data"_s, u"odd"_s, u"Stick"_s, u"Team"_s, u"backup.local/srv"_s,
                           u"fail.local"_s}))
        << "root, internal, external, network, then the saved servers not mounted";
    const QList<Place>& drives = model.drives();
    struct Expect {
        QString symbol;
        bool network;
        bool ejectable;
    };
    // In the order of the names above: three internal disks, the stick, the mounted share, then
    // the two servers. A server that is not mounted counts as network but has nothing to eject.
    const QList<Expect> expected{{u"internaldrive"_s, false, false},          {u"internaldrive"_s, false, false},
                                 {u"internaldrive"_s, false, false},          {u"externaldrive"_s, false, true},
                                 {u"server.rack"_s, true, true},              {u"server.rack"_s, true, false},
                                 {u"exclamationmark.triangle"_s, true, false}};
    for (qsizetype i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(drives[i].name.toStdString());
        EXPECT_EQ(drives[i].symbol, expected[i].symbol);
        EXPECT_EQ(drives[i].isNetwork, expected[i].network);
        EXPECT_EQ(drives[i].isEjectable, expected[i].ejectable);
    }
    // Index 5 is the first server that is not mounted and index 4 the share that is, so the two
    // roles are seen side by side.
    EXPECT_EQ(drives[5].role, Place::Role::savedServer);
    EXPECT_EQ(drives[5].id(), u"server:sftp://backup.local/srv"_s);
    // A saved server has no folder of its own yet, so its url is just the root; its id comes from
    // the address, which keeps servers apart.
    EXPECT_EQ(drives[5].url, folderURL(u"/"_s));
    EXPECT_TRUE(drives[5].tint.has_value());
    EXPECT_EQ(drives[4].role, Place::Role::volume);

    // Unmounted: the favourite server comes back as a saved server.
    volumes.mounted.clear();
    // The share is the first entry of the fake list. Both steps are needed: the volume has to go,
    // and the server has to stop counting as mounted.
    volumes.volumes.removeFirst();
    model.reloadVolumes();
    // The first four names are the local disks. The server that came back stands first among the
    // servers, as in the stored list.
    EXPECT_EQ(names(model.drives()).mid(4), (QStringList{u"nas/media"_s, u"backup.local/srv"_s, u"fail.local"_s}));

    struct Hide {
        Item item;
        QStringList drives;
        bool computer;
    };
    const QStringList servers{u"nas/media"_s, u"backup.local/srv"_s, u"fail.local"_s};
    // Hiding the hard disks takes the nameless volume along, as it counts as internal. Hiding the
    // computer removes that place alone and keeps the disks.
    const QList<Hide> hides{
        {Item::hardDisks, QStringList{u"Stick"_s} + servers, true},
        {Item::computer, QStringList{u"File System"_s, u"Data"_s, u"odd"_s, u"Stick"_s} + servers, false},
        {Item::externalDisks, QStringList{u"File System"_s, u"Data"_s, u"odd"_s} + servers, true},
        {Item::servers, {u"File System"_s, u"Data"_s, u"odd"_s, u"Stick"_s}, true},
    };
    for (const Hide& hide : hides) {
        SCOPED_TRACE(SidebarModel::itemName(hide.item).toStdString());
        // The flag means shown, not hidden: false hides the item and true brings it back.
        model.setHidden(hide.item, false);
        EXPECT_EQ(names(model.drives()), hide.drives);
        EXPECT_EQ(model.computer().has_value(), hide.computer);
        // Exactly one name may be stored, which also proves that the item before was fully
        // restored.
        EXPECT_EQ(UserDefaults::standard().stringListValue(u"sidebar.hiddenItems"_s),
                  QStringList{SidebarModel::itemName(hide.item)});
        // Brought back before the next round, since each expected list assumes a single hidden
        // item.
        model.setHidden(hide.item, true);
        EXPECT_TRUE(model.hiddenItems().isEmpty());
    }
}

TEST(SidebarModelTest, HiddenItemsAreReadByNameAndHideTheirPlaces)
{
    // "Trash" with a capital and "nonsense" match no item, so they hide nothing and the trash is
    // still there.
    UserDefaults::standard().setStringList(u"sidebar.hiddenItems"_s,
                                           {u"recents"_s, u"Trash"_s, u"nonsense"_s, u"tags"_s});
    FakeVolumes volumes;
    SidebarModel model(volumes.source());
    EXPECT_EQ(model.hiddenItems(), (QSet<Item>{Item::recents, Item::tags})) << "names are exact";
    EXPECT_FALSE(model.recentsPlace());
    EXPECT_TRUE(model.tags().isEmpty());
    ASSERT_TRUE(model.trashPlace());
    EXPECT_EQ(model.trashPlace()->url, folderURL(AppPaths::dataHome() + u"/Trash/files"_s));
    EXPECT_EQ(model.trashPlace()->symbol, u"trash"_s);
    EXPECT_FALSE(model.airDropPlace()) << "no such program here";

    // True shows the recents again; the id and the location can then be read from the place.
    model.setHidden(Item::recents, true);
    ASSERT_TRUE(model.recentsPlace());
    EXPECT_EQ(model.recentsPlace()->id(), u"recents:"_s);
    EXPECT_EQ(model.recentsPlace()->location, VirtualLocation::recents());
    model.setHidden(Item::trash, false);
    EXPECT_FALSE(model.trashPlace());
    // The list is written from the items the model knows, so the two names it could not read are
    // gone and "tags" has been kept.
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"sidebar.hiddenItems"_s),
              (QStringList{u"tags"_s, u"trash"_s}));

    QStringList all;
    // These names are what the store holds, so changing one would make a stored hidden item
    // unreadable.
    for (const Item item : SidebarModel::allItems())
        all.append(SidebarModel::itemName(item));
    EXPECT_EQ(all, (QStringList{u"recents"_s, u"airDrop"_s, u"tags"_s, u"iCloudDrive"_s, u"computer"_s,
                                u"hardDisks"_s, u"externalDisks"_s, u"servers"_s, u"trash"_s}));
}

TEST(SidebarModelTest, TagsFollowTheStoreWithoutRepeats)
{
    const QString red = FileLabels::name(FinderTag::Color::red);
    // An entry is a name, optionally followed by a line break and a colour number. The first
    // repeats a system tag in capitals, and the third repeats the second in small letters.
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey),
                                           {red.toUpper() + u"\n4"_s, u"Work"_s, u"work\n2"_s});
    FakeVolumes volumes;
    SidebarModel model(volumes.source());
    const QList<Place>& tags = model.tags();
    // Seven system tags and Work: both repeats are dropped, as names are compared without regard
    // to case.
    ASSERT_EQ(tags.size(), 8);
    EXPECT_EQ(tags[0].name, red) << "the system tag wins over a custom tag named alike";
    EXPECT_EQ(tags[0].tint, tagColor(int(FinderTag::Color::red)));
    EXPECT_EQ(tags[0].symbol, u"circle.fill"_s);
    EXPECT_EQ(tags[0].id(), u"tag:"_s + red);
    EXPECT_EQ(tags[0].location, VirtualLocation::tag(red));
    // The earlier of the two alike entries wins. It has no colour, so the symbol is an open circle
    // without a tint, although the dropped one named a colour.
    EXPECT_EQ(tags[7].name, u"Work"_s);
    EXPECT_EQ(tags[7].symbol, u"circle"_s);
    EXPECT_FALSE(tags[7].tint);

    QSignalSpy changed(&model, &SidebarModel::tagsChanged);
    // The store is changed before the notification is posted, because the model reads it again
    // when told.
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey), {u"Later\n3"_s});
    AppNotifications::shared().postTagsChanged();
    // Checked without waiting: the signal has to come during the post, and once.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.tags().last().name, u"Later"_s);
}

TEST(SidebarModelTest, AnEjectReloadsTwiceAndReportsAFailure)
{
    FakeVolumes volumes;
    int reads = 0;
    // A copy of the source whose volume function is replaced by a counter; each reload of the
    // model asks for the volumes once.
    SidebarModel::VolumeSource source = volumes.source();
    source.volumes = [&] {
        ++reads;
        return QList<Volume>();
    };
    QStringList alerts;
    SidebarModel::ejectAlert() = [&](const QString& message, const QString& detail) {
        alerts.append(message + u" | "_s + detail);
    };
    SidebarModel model(source);
    // The readings made while the model was built are not part of the count.
    reads = 0;
    // The first argument is the error, absent on success. Both endings reload twice, so two ejects
    // make four readings, but the first alone raises an alert.
    model.ejectDidFinish(u"Device is busy"_s, u"Stick"_s);
    model.ejectDidFinish(std::nullopt, u"Other"_s);
    // A wait is used because not all of the reloads need to have happened when ejectDidFinish()
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads == 4; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(alerts, QStringList{u"“Stick” could not be ejected | Device is busy"_s});

    reads = 0;
    // A change of the favourite servers reads the volumes once and at once, since a server's row
    // depends on what is mounted.
    AppNotifications::shared().postNetworkFavoritesChanged();
    EXPECT_EQ(reads, 1);
}

} // namespace
