/*
 * Exercises the trash through real files: items are trashed, looked up through the ".trashinfo"
 * record kept for them, and put back by restore or putBack. Some tests let moveToTrash write the
 * record; others build a trash folder and its records by hand, to feed in paths, owners and links
 * of their own choosing. An item's place in the trash is taken from moveToTrash's result, since a
 * name already in use there gets a number. Where a put-back is refused, the item must still lie in
 * the trash.
 */
#include "core/platform/Trash.h"

#include "tests/support/TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestFiles.h"

using TestFiles::scratch;

namespace {

// An ASSERT here returns from this helper alone, so a caller goes on after a failure to open or
// write.
void touch(const QByteArray& path, const QByteArray& data = "data")
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// One read of at most 4096 bytes, enough for the short texts and records here. A missing file and
// an empty one both give an empty array; use exists to tell them apart.
QByteArray readAll(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

} // namespace

TEST(TrashTest, trashesIntoTheHomeTrashAndRestores)
{
    const QByteArray folder = scratch("trash-home");
    // Past the plain one, each name strains something: blanks and a percent sign need encoding, a
    // line break would split the record's Path line, a leading dash looks like an option, and the
    // byte \xff is not valid UTF-8, so names have to pass through as bytes.
    const QByteArray names[] = {"plain.txt", "with space & 100%.txt", "new\nline", "-dash", "bad-\xff-utf8"};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toPercentEncoding().constData());
        const QByteArray original = folder + '/' + name;
        touch(original, name);
        const auto trashed = Trash::moveToTrash(original);
        ASSERT_TRUE(trashed) << trashed.error().localizedDescription().toStdString();
        // The name is expected unchanged, which holds while the home trash has no item of that
        // name.
        EXPECT_EQ(*trashed, Trash::homeTrash() + "/files/" + name);
        EXPECT_FALSE(exists(original));
        EXPECT_EQ(readAll(*trashed), name);
        EXPECT_TRUE(Trash::isInTrash(*trashed));

        const QByteArray info = Trash::homeTrash() + "/info/" + name + ".trashinfo";
        const QList<QByteArray> lines = readAll(info).split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "[Trash Info]");
        // Slashes stay as they are while special bytes are percent-encoded: "new\nline" is
        // recorded as "new%0Aline" on one line, and "100%.txt" as "100%25.txt".
        EXPECT_EQ(lines[1], "Path=" + original.toPercentEncoding("/"));
        EXPECT_TRUE(lines[2].startsWith("DeletionDate="));

        const auto record = Trash::entry(*trashed);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->originalPath, original);
        EXPECT_TRUE(record->deletionDate.isValid());
        EXPECT_LE(qAbs(record->deletionDate.secsTo(QDateTime::currentDateTime())), 60);

        const auto restored = Trash::restore(*trashed);
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, original);
        EXPECT_EQ(readAll(original), name);
        EXPECT_FALSE(exists(info));
        EXPECT_FALSE(exists(*trashed));
    }
}

// The same name is trashed from three folders without a restore in between, so the second and
// third have to be given a number.
TEST(TrashTest, givesEachTrashedItemItsOwnName)
{
    const QByteArray one = scratch("trash-names-1");
    const QByteArray two = scratch("trash-names-2");
    const QByteArray three = scratch("trash-names-3");
    struct Case {
        const char* name;
        bool folder;
        QList<QByteArray> expected;
    };
    // For a file the number goes before the extension. A folder's name is taken whole, so
    // "photos.2023" becomes "photos.2023 2", and a leading dot does not start an extension, so
    // ".hidden" becomes ".hidden 2".
    const Case cases[] = {
        {"report.pdf", false, {"report.pdf", "report 2.pdf", "report 3.pdf"}},
        {"photos.2023", true, {"photos.2023", "photos.2023 2", "photos.2023 3"}},
        {".hidden", false, {".hidden", ".hidden 2", ".hidden 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> got;
        for (const QByteArray& folder : {one, two, three}) {
            const QByteArray path = folder + '/' + c.name;
            if (c.folder)
                ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
            else
                touch(path);
            const auto trashed = Trash::moveToTrash(path);
            ASSERT_TRUE(trashed);
            got.append(trashed->mid(trashed->lastIndexOf('/') + 1));
            // The record keeps the real path, so the number in the trash name does not reach the
            // restored file.
            EXPECT_EQ(Trash::entry(*trashed)->originalPath, path);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TrashTest, fitsALongNameAndItsRecordIntoTheNameLimit)
{
    const QByteArray folder = scratch("trash-long");
    // 84 three-byte characters: 252 bytes, which ".trashinfo" would push past 255.
    QByteArray name;
    for (int i = 0; i < 84; ++i)
        name += "\xe2\x82\xac";
    touch(folder + '/' + name);
    const auto trashed = Trash::moveToTrash(folder + '/' + name);
    ASSERT_TRUE(trashed) << trashed.error().localizedDescription().toStdString();
    const QByteArray given = trashed->mid(trashed->lastIndexOf('/') + 1);
    // The 10 is the length of ".trashinfo", which leaves 245 bytes for the name: at three bytes
    // each, 81 whole characters (243 bytes) fit and 82 (246) do not.
    EXPECT_LE(given.size() + 10, 255);
    // A name cut within a character decodes to a replacement character, which encodes to other
    // bytes than it came from.
    EXPECT_TRUE(QString::fromUtf8(given).toUtf8() == given) << "cut inside a character";
    EXPECT_EQ(Trash::entry(*trashed)->originalPath, folder + '/' + name);
    // The full name comes back from the record, not from the shortened name in the trash.
    ASSERT_TRUE(Trash::restore(*trashed));
    EXPECT_TRUE(exists(folder + '/' + name));
}

TEST(TrashTest, restoreNeverReplacesAndRemakesMissingFolders)
{
    const QByteArray folder = scratch("trash-restore");
    const QByteArray inner = folder + "/gone/deeper";
    ASSERT_EQ(::mkdir(QByteArray(folder + "/gone").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(inner.constData(), 0755), 0);
    touch(inner + "/item", "old");
    const auto trashed = Trash::moveToTrash(inner + "/item");
    ASSERT_TRUE(trashed);

    // With a new file at the old path, restore has to fail with EEXIST and leave both files as
    // they are.
    touch(inner + "/item", "new");
    const auto refused = Trash::restore(*trashed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readAll(inner + "/item"), "new");
    EXPECT_TRUE(Trash::entry(*trashed)); // still in the trash with its record

    ::unlink(QByteArray(inner + "/item").constData());
    ::rmdir(inner.constData());
    ::rmdir(QByteArray(folder + "/gone").constData());
    // Both "gone" and "gone/deeper" were removed above, so restore has to make two levels before
    // it can move the item.
    ASSERT_TRUE(Trash::restore(*trashed));
    EXPECT_EQ(readAll(inner + "/item"), "old");
}

TEST(TrashTest, tellsWhatLiesInATrash)
{
    const QByteArray home = Trash::homeTrash();
    struct Case {
        QByteArray path;
        bool inTrash;
    };
    // The answer follows from the shape of the path; the /media paths are not created here.
    // ".Trash-" needs a number after it and ".Trash" a numbered folder below, so ".Trash-abc" and
    // ".Trash/files" fail. A trash folder itself counts, while home + "-other" merely begins with
    // the same text.
    const Case cases[] = {
        {home, true},
        {home + "/files/a", true},
        {home + "/files/a/b/c", true},
        {"/media/disk/.Trash-1000/files/x", true},
        {"/media/disk/.Trash/1000/files/x", true},
        {"/media/disk/.Trash/1000", true},
        {"/media/disk/.Trash/files/x", false},
        {"/media/disk/.Trash-abc/files/x", false},
        {"/media/disk/Trash/files/x", false},
        {home + "-other/files/a", false},
        {"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trash::isInTrash(c.path), c.inTrash) << c.path.constData();
}

TEST(TrashTest, refusesWhatCannotBeTrashed)
{
    const QByteArray folder = scratch("trash-refuse");
    struct Case {
        QByteArray path;
        int code;
    };
    // Trashed first to get a real path inside the trash, which the last row then tries to trash
    // again.
    touch(folder + "/x");
    const auto trashed = Trash::moveToTrash(folder + "/x");
    ASSERT_TRUE(trashed);
    const Case cases[] = {
        {folder + "/missing", ENOENT},
        {"relative/path", EINVAL},
        {*trashed, EINVAL},
    };
    for (const Case& c : cases) {
        const auto result = Trash::moveToTrash(c.path);
        ASSERT_FALSE(result) << c.path.constData();
        EXPECT_EQ(result.error().code, c.code) << c.path.constData();
    }
}

// A record in a volume's trash names where its item goes back to: never
// outside that volume's top folder, whatever the record says.
TEST(TrashTest, aRecordNeverLeadsOutsideItsVolume)
{
    // An ordinary scratch folder serves as the volume's top: the folder holding ".Trash-1000" is
    // the base for relative paths.
    const QByteArray volume = scratch("trash-records");
    const QByteArray trash = volume + "/.Trash-1000";
    // The empty string comes first and makes the trash folder itself, which the other two need.
    for (const char* folder : {"", "/files", "/info"})
        ASSERT_EQ(::mkdir(QByteArray(trash + folder).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QByteArray(volume + "/docs").constData(), 0755), 0);
    // Relative paths are taken from the volume's top and percent-decoded: "docs%20x/b%2Ec" gives
    // "docs x/b.c". A "." or ".." part is refused, even in "docs/./d.txt", which would stay
    // inside, and so is an encoded zero byte, which would end a C string early. volume +
    // "x/sibling.txt" shares the volume's text but lacks the slash, so it lies outside.
    const struct {
        QByteArray path; // as the record holds it
        QByteArray expected; // empty: refused
    } cases[] = {
        {"docs/a.txt", volume + "/docs/a.txt"},
        {"docs%20x/b%2Ec", volume + "/docs x/b.c"},
        {volume + "/docs/c.txt", volume + "/docs/c.txt"},
        {"../outside.txt", ""},
        {"docs/../../outside.txt", ""},
        {"docs/./d.txt", ""},
        {"/etc/cron.d/planted", ""},
        {volume + "/docs/../../outside.txt", ""},
        {volume + "x/sibling.txt", ""},
        {"docs/a%00b", ""},
    };
    int n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.constData());
        const QByteArray name = "item" + QByteArray::number(++n);
        touch(trash + "/files/" + name, "trashed");
        touch(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + row.path + "\nDeletionDate=2026-12-01T10:00:00\n");
        const auto record = Trash::entry(trash + "/files/" + name);
        if (row.expected.isEmpty()) {
            EXPECT_FALSE(record.has_value());
            EXPECT_FALSE(Trash::restore(trash + "/files/" + name).has_value());
            EXPECT_TRUE(exists(trash + "/files/" + name));
        } else {
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->originalPath, row.expected);
        }
    }
    EXPECT_FALSE(exists(QFile::encodeName(TestHome::path()) + "/outside.txt"));

    // The home trash holds absolute paths; one with ".." is refused too.
    const QByteArray home = Trash::homeTrash();
    // Results go unchecked because the folders may already be there.
    for (const char* folder : {"", "/files", "/info"})
        ::mkdir(QByteArray(home + folder).constData(), 0700);
    touch(home + "/files/dotted");
    // The path would resolve to "x" inside the scratch folder, yet the ".." alone is enough for a
    // refusal.
    touch(home + "/info/dotted.trashinfo", "[Trash Info]\nPath=" + volume + "/docs/../x\nDeletionDate=2026-12-01T10:00:00\n");
    EXPECT_FALSE(Trash::entry(home + "/files/dotted").has_value());
}

// An item goes back only into the folder it left. Another user who may
// change the folder above it (mode 0777, no sticky bit) can rename that
// folder away and put a link to a folder of theirs, or a folder of their
// own, in its place: the item then stays in the Trash with its record, and
// the error names the folder. The folder it left, reached another way, or
// one made anew where it is gone, takes it back. A record another program
// wrote names no folder: a link on the way or a folder of another user's
// keeps the item in the Trash too.
TEST(TrashTest, anItemGoesBackOnlyIntoTheFolderItLeft)
{
    // chown takes a bare number, so no account with this uid has to exist.
    constexpr uid_t otherUser = 54321;
    enum class Op { rename, makeFolder, removeFolder, link, giveAway };
    struct Step {
        Op op;
        const char* path; // below the shared folder
        // A rename's target is taken below the shared folder, but a link's is stored as written
        // and resolves from the folder holding the link: "../theirs" at "proj/sub" leads to
        // "theirs" in the shared folder.
        const char* to = nullptr; // a rename's new path, a link's target
    };
    // "ours" keeps the record moveToTrash wrote; "anotherPrograms" replaces it with one that has
    // just Path and DeletionDate, so nothing in it identifies the folder.
    enum class Record { ours, anotherPrograms };
    struct Case {
        const char* what;
        Record record;
        QList<Step> meanwhile; // after the trash of "proj/sub/salaries.txt"
        int code;              // 0: put back
        const char* folder;    // the folder the error names, or where the item is put back
    };
    // ESTALE marks a folder that is not the one left, or a link that a record without folder
    // details cannot vouch for; EPERM marks one owned by another user. With "proj/sub" gone and
    // "proj" given away, the error names "proj", the nearest folder still there. In the "moved"
    // row the link leads to the very folder the item left, so it is put back there.
    const Case cases[] = {
        {"the folder swapped for a link to another's folder", Record::ours,
         {{Op::rename, "proj/sub", "away"}, {Op::makeFolder, "theirs"}, {Op::link, "proj/sub", "../theirs"}}, ESTALE,
         "proj/sub"},
        {"the folder swapped for another folder", Record::ours,
         {{Op::rename, "proj/sub", "away"}, {Op::makeFolder, "proj/sub"}}, ESTALE, "proj/sub"},
        {"the folder gone and the one above swapped for a link", Record::ours,
         {{Op::removeFolder, "proj/sub"},
          {Op::rename, "proj", "away"},
          {Op::makeFolder, "theirs"},
          {Op::makeFolder, "theirs/sub"},
          {Op::link, "proj", "theirs"}},
         ESTALE, "proj/sub"},
        {"the folder gone and the one above swapped for another user's", Record::ours,
         {{Op::removeFolder, "proj/sub"},
          {Op::rename, "proj", "away"},
          {Op::makeFolder, "proj"},
          {Op::giveAway, "proj"}},
         EPERM, "proj"},
        {"the folder moved and a link to it in its place", Record::ours,
         {{Op::rename, "proj/sub", "moved"}, {Op::link, "proj/sub", "../moved"}}, 0, "moved"},
        {"the folder gone", Record::ours, {{Op::removeFolder, "proj/sub"}}, 0, "proj/sub"},
        {"another program's record, the folder as it was", Record::anotherPrograms, {}, 0, "proj/sub"},
        {"another program's record, the folder swapped for a link", Record::anotherPrograms,
         {{Op::rename, "proj/sub", "away"}, {Op::makeFolder, "theirs"}, {Op::link, "proj/sub", "../theirs"}}, ESTALE,
         "proj/sub"},
        {"another program's record, the folder another user's", Record::anotherPrograms,
         {{Op::giveAway, "proj/sub"}}, EPERM, "proj/sub"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looked up before anything is made, so a case that needs root is passed over whole while
        // the others still run; GTEST_SKIP would end the entire test.
        const bool givesAway = std::ranges::any_of(c.meanwhile, [](const Step& step) { return step.op == Op::giveAway; });
        if (givesAway && ::geteuid() != 0) {
            std::cout << "SKIPPED LOUDLY: giving a folder to another user needs root: " << c.what << "\n";
            continue;
        }
        const QByteArray name = "trash-shared-" + QByteArray::number(++n);
        const QByteArray shared = scratch(name.constData());
        const auto at = [&](const char* path) { return QByteArray(shared + '/' + path); };
        // chmod sets 0777 whatever the umask, so that other users may write here.
        ASSERT_EQ(::chmod(shared.constData(), 0777), 0);
        ASSERT_EQ(::mkdir(at("proj").constData(), 0777), 0);
        ASSERT_EQ(::mkdir(at("proj/sub").constData(), 0777), 0);
        const QByteArray original = at("proj/sub/salaries.txt");
        touch(original, "salaries");
        const auto trashed = Trash::moveToTrash(original);
        ASSERT_TRUE(trashed);
        // Fetched now, since after the steps below entry may refuse and give no infoPath.
        const QByteArray info = Trash::entry(*trashed)->infoPath;
        if (c.record == Record::anotherPrograms)
            touch(info, "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate=2026-12-01T10:00:00\n");
        for (const Step& step : c.meanwhile) {
            const QByteArray path = at(step.path);
            switch (step.op) {
            case Op::rename: ASSERT_EQ(::rename(path.constData(), at(step.to).constData()), 0); break;
            case Op::makeFolder: ASSERT_EQ(::mkdir(path.constData(), 0777), 0); break;
            case Op::removeFolder: ASSERT_EQ(::rmdir(path.constData()), 0); break;
            case Op::link: ASSERT_EQ(::symlink(step.to, path.constData()), 0); break;
            case Op::giveAway: ASSERT_EQ(::chown(path.constData(), otherUser, otherUser), 0); break;
            }
        }

        const auto back = Trash::putBack(*trashed, original);
        if (c.code != 0) {
            ASSERT_FALSE(back);
            EXPECT_EQ(back.error().code, c.code);
            EXPECT_EQ(back.error().folder, QString::fromUtf8(at(c.folder)));
            EXPECT_EQ(readAll(*trashed), "salaries") << "stays in the Trash";
            EXPECT_TRUE(exists(info)) << "with its record";
            // The places the item could land in if a swapped link or folder were followed.
            for (const char* elsewhere : {"theirs/salaries.txt", "theirs/sub/salaries.txt", "proj/salaries.txt"})
                EXPECT_FALSE(exists(at(elsewhere))) << elsewhere;
        } else {
            ASSERT_TRUE(back) << back.error().localizedDescription().toStdString();
            // For the "moved" row this is the folder's new place, not the path the item was
            // trashed from.
            EXPECT_EQ(readAll(at(c.folder) + "/salaries.txt"), "salaries");
            EXPECT_FALSE(exists(*trashed));
            EXPECT_FALSE(exists(info));
        }
    }
}

// A folder removed and made anew often gets the inode of the one removed:
// its birth time tells them apart, and the item stays in the Trash. Here
// the record names the folder's inode with another birth time, as it would
// for a folder made anew in the old one's inode.
TEST(TrashTest, aFolderMadeAnewInTheOldInodeIsNotTheFolderTheItemLeft)
{
    const QByteArray folder = scratch("trash-born") + "/proj";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray original = folder + "/notes.txt";
    touch(original, "notes");
    const auto trashed = Trash::moveToTrash(original);
    ASSERT_TRUE(trashed);
    const QByteArray info = Trash::entry(*trashed)->infoPath;
    QByteArray text = readAll(info);
    const qsizetype born = text.indexOf("X-Vorel-FolderBorn=");
    if (born < 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: the disk keeps no birth times";
    // The replacement stops short of the line break, so the other lines of the record, the inode
    // among them, stay true.
    const qsizetype end = text.indexOf('\n', born);
    text.replace(born, end - born, "X-Vorel-FolderBorn=1.000000000");
    ASSERT_EQ(::unlink(info.constData()), 0);
    touch(info, text);

    const auto back = Trash::putBack(*trashed, original);
    ASSERT_FALSE(back);
    // Same path and same inode, so the altered birth time is the one thing left to give ESTALE.
    EXPECT_EQ(back.error().code, ESTALE);
    EXPECT_EQ(back.error().folder, QString::fromUtf8(folder));
    EXPECT_EQ(readAll(*trashed), "notes") << "stays in the Trash";
    EXPECT_FALSE(exists(original));
}

// A volume's trash is read only where the user may trust it: another user
// who may write to the volume's top folder (mode 0777, no sticky bit) can
// rename the user's "$topdir/.Trash-$uid" away and put a trash of theirs in
// its place, whose record names a folder of theirs and whose "files" leads
// to the user's item. The put-back then leaves the item in the Trash and
// names the trash folder: another user's ".Trash-$uid" or "$uid", a link in
// the place of either, a "$topdir/.Trash" without the sticky bit or a link.
TEST(TrashTest, anItemGoesBackOnlyFromATrashOfTheUsersOwn)
{
    constexpr uid_t otherUser = 54321;
    enum class Swap {
        none,
        anotherUsersTrash,
        trashForALink,
        sharedWithoutStickyBit,
        sharedForALink,
        anotherUsersUidFolder,
    };
    struct Case {
        const char* what;
        bool shared;  // in "$topdir/.Trash/$uid", else "$topdir/.Trash-$uid"
        Swap swap;
        int code;              // 0: put back
        const char* folder;    // the folder the error names
    };
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    // These two must outlive the table below, which keeps bare pointers into them.
    const QByteArray own = ".Trash-" + uid;
    const QByteArray mine = ".Trash/" + uid;
    // The folder named is the one at fault: ".Trash" when the shared folder is a link or lacks the
    // sticky bit, the uid folder below it when that one belongs to another user. A link or a
    // missing sticky bit gives ESTALE, a foreign owner EPERM.
    const Case cases[] = {
        {"the user's own trash", false, Swap::none, 0, ""},
        {"the user's own folder in the shared trash", true, Swap::none, 0, ""},
        {"another user's trash in its place", false, Swap::anotherUsersTrash, EPERM, own.constData()},
        {"a link to the trash moved away in its place", false, Swap::trashForALink, ESTALE, own.constData()},
        {"the shared trash without the sticky bit", true, Swap::sharedWithoutStickyBit, ESTALE, ".Trash"},
        {"a link to a sticky folder in the shared trash's place", true, Swap::sharedForALink, ESTALE, ".Trash"},
        {"the user's folder in the shared trash another user's", true, Swap::anotherUsersUidFolder, EPERM,
         mine.constData()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.swap == Swap::anotherUsersTrash || c.swap == Swap::anotherUsersUidFolder) && ::geteuid() != 0) {
            std::cout << "SKIPPED LOUDLY: giving a folder to another user needs root: " << c.what << "\n";
            continue;
        }
        const QByteArray volume = scratch(QByteArray("trash-trust-" + QByteArray::number(++n)).constData());
        const auto at = [&](const QByteArray& path) { return QByteArray(volume + '/' + path); };
        ASSERT_EQ(::chmod(volume.constData(), 0777), 0);
        ASSERT_EQ(::mkdir(at("docs").constData(), 0777), 0);
        const QByteArray trash = c.shared ? mine : own;
        if (c.shared) {
            ASSERT_EQ(::mkdir(at(".Trash").constData(), 0777), 0);
            ASSERT_EQ(::chmod(at(".Trash").constData(), 01777), 0);
        }
        for (const char* folder : {"", "/files", "/info"})
            ASSERT_EQ(::mkdir(at(trash + folder).constData(), 0700), 0);
        // The trash is built by hand: moveToTrash would send an item of a scratch folder to the
        // home trash, not to one beside it.
        touch(at(trash + "/files/pay.txt"), "pay");
        touch(at(trash + "/info/pay.txt.trashinfo"),
              "[Trash Info]\nPath=docs/pay.txt\nDeletionDate=2026-12-01T10:00:00\n");
        // Tracks where the item really lies after a swap, since the path through the trash may
        // then lead elsewhere or pass through a link.
        QByteArray itemNow = at(trash + "/files/pay.txt");
        switch (c.swap) {
        case Swap::none: break;
        case Swap::anotherUsersTrash: {
            // Their own trash, whose "files" leads to the user's, and their
            // own "docs" in place of the user's, named by their record.
            ASSERT_EQ(::rename(at(own).constData(), at(own + ".away").constData()), 0);
            ASSERT_EQ(::rename(at("docs").constData(), at("docs.away").constData()), 0);
            ASSERT_EQ(::mkdir(at("docs").constData(), 0777), 0);
            ASSERT_EQ(::chown(at("docs").constData(), otherUser, otherUser), 0);
            struct stat docs {};
            // The planted record below gives this folder's real inode and owner, so the folder
            // agrees with the record and the refusal has to come from the trash itself.
            ASSERT_EQ(::stat(at("docs").constData(), &docs), 0);
            ASSERT_EQ(::mkdir(at(own).constData(), 0755), 0);
            ASSERT_EQ(::mkdir(at(own + "/info").constData(), 0755), 0);
            // Resolved from inside the new trash folder, so one step up reaches the volume: for
            // uid 0 it reads "../.Trash-0.away/files".
            const QByteArray theUsersFiles = "../" + own + ".away/files";
            ASSERT_EQ(::symlink(theUsersFiles.constData(), at(own + "/files").constData()), 0);
            touch(at(own + "/info/pay.txt.trashinfo"),
                  "[Trash Info]\nPath=docs/pay.txt\nDeletionDate=2026-12-01T10:00:00\nX-Vorel-FolderInode="
                      + QByteArray::number(qulonglong(docs.st_ino)) + "\nX-Vorel-FolderOwner="
                      + QByteArray::number(otherUser) + "\n");
            for (const QByteArray& path : {own, QByteArray(own + "/info"), QByteArray(own + "/info/pay.txt.trashinfo")})
                ASSERT_EQ(::lchown(at(path).constData(), otherUser, otherUser), 0);
            itemNow = at(own + ".away/files/pay.txt");
            break;
        }
        case Swap::trashForALink:
            ASSERT_EQ(::rename(at(own).constData(), at(own + ".away").constData()), 0);
            // The target is still the user's own trash, so the link alone is the reason to refuse.
            ASSERT_EQ(::symlink(QByteArray(own + ".away").constData(), at(own).constData()), 0);
            itemNow = at(own + ".away/files/pay.txt");
            break;
        case Swap::sharedWithoutStickyBit: ASSERT_EQ(::chmod(at(".Trash").constData(), 0777), 0); break;
        case Swap::sharedForALink:
            // The folder moved to "sticky" keeps its mode and owner; what changes is that ".Trash"
            // is now a link.
            ASSERT_EQ(::rename(at(".Trash").constData(), at("sticky").constData()), 0);
            ASSERT_EQ(::symlink("sticky", at(".Trash").constData()), 0);
            itemNow = at("sticky/" + uid + "/files/pay.txt");
            break;
        case Swap::anotherUsersUidFolder: ASSERT_EQ(::chown(at(mine).constData(), otherUser, otherUser), 0); break;
        }

        // Asked for by the paths from before the swap, the way a caller that trashed the item
        // earlier would know them.
        const auto back = Trash::putBack(at(trash + "/files/pay.txt"), at("docs/pay.txt"));
        if (c.code == 0) {
            ASSERT_TRUE(back) << back.error().localizedDescription().toStdString();
            EXPECT_EQ(readAll(at("docs/pay.txt")), "pay");
            EXPECT_FALSE(exists(at(trash + "/info/pay.txt.trashinfo")));
            continue;
        }
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().code, c.code);
        EXPECT_EQ(back.error().folder, QString::fromUtf8(at(c.folder)));
        EXPECT_FALSE(exists(at("docs/pay.txt"))) << "nothing goes into their folder";
        EXPECT_EQ(readAll(itemNow), "pay") << "stays in the Trash";
        // Reading the record is refused as well, so a caller that looks up entry first gets no
        // path from it.
        EXPECT_FALSE(Trash::entry(at(trash + "/files/pay.txt")).has_value()) << "no record read from there";
    }
}
