// Read-only items that carry "user." attributes (a tag, a note), copied by a
// user who is not root through each copier users meet: a lone file and a
// folder holding it through the copier and the transfer engine (which copies,
// restores and syncs), and a backup snapshot. Each copy succeeds and keeps the
// attribute, the read-only bits and the modification time. Root writes
// attributes on anything, so the cases run as a throwaway user.
#include "EngineTestSupport.h"

#include "core/backup/BackupEngine.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileCopier.h"
#include "core/platform/FileStat.h"

#include "tests/support/ThrowawayUser.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstring>
#include <sys/xattr.h>

using namespace EngineTest;
using namespace Qt::StringLiterals;

namespace {

const QByteArray tagAttribute = "user.xdg.tags";
const QByteArray noteAttribute = "user.note";

// The attribute's value; "<none>" when the item has none.
QByteArray attribute(const QByteArray& path, const QByteArray& name)
{
    char value[256];
    const ssize_t size = ::lgetxattr(path.constData(), name.constData(), value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

void setAttribute(const QByteArray& path, const QByteArray& name, const QByteArray& value)
{
    ASSERT_EQ(::lsetxattr(path.constData(), name.constData(), value.constData(), size_t(value.size()), 0), 0)
        << path.constData() << ": " << std::strerror(errno);
}

void dateAndSeal(const QByteArray& path, time_t seconds, mode_t mode)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0) << path.constData();
    ASSERT_EQ(::chmod(path.constData(), mode), 0) << path.constData();
}

// The copy at `copy` matches the read-only original at `original`: its bits,
// the attribute and the modification time.
void expectKept(const QByteArray& original, const QByteArray& copy, const QByteArray& name)
{
    SCOPED_TRACE(copy.constData());
    const auto from = FileStat::of(original);
    const auto made = FileStat::of(copy);
    ASSERT_TRUE(from && made);
    EXPECT_EQ(made->mode & 07777, from->mode & 07777);
    EXPECT_EQ(attribute(copy, name), attribute(original, name));
    EXPECT_EQ(made->modified, from->modified);
}

// The cases themselves, run by a user who is not root.
void copyReadOnlyItemsThroughEachCopier()
{
    const QByteArray base = scratch(u"read-only-copies"_s);
    const QByteArray source = base + "/source";
    const QByteArray shelf = source + "/shelf";
    const QByteArray tagged = shelf + "/tagged.txt";
    makeFolder(source);
    makeFolder(shelf);
    writeFile(tagged, "ro\n");
    setAttribute(tagged, tagAttribute, "Red");
    dateAndSeal(tagged, 1'600'000'000, 0444);
    setAttribute(shelf, noteAttribute, "kept");
    dateAndSeal(shelf, 1'500'000'000, 0555);

    // Copies `item` into the empty folder `into`; an empty text when it worked.
    using Copy = std::function<QString(const QByteArray& item, const QByteArray& into)>;
    const Copy copier = [](const QByteArray& item, const QByteArray& into) {
        FileCopier copier;
        const auto copied = copier.copy(item, into + '/' + BytePath::name(item));
        return copied ? QString() : u"failed with errno %1"_s.arg(copied.error().code);
    };
    const Copy engine = [&](const QByteArray& item, const QByteArray& into) {
        TransferJournal journal(url(base + "/journal.json"));
        TransferEngine engine(false, &journal);
        const TransferResult result = engine.run(TransferPlan(TransferKind::copy, url(into), {EngineTest::item(item, into)}),
                                                 [](const TransferProgress&) {});
        return result.failures.isEmpty() ? QString() : result.failures.first().message;
    };

    struct Case {
        const char* name;
        Copy copy;
        QByteArray item;
        bool folderKept; // the folder's own bits and attribute travel too
    };
    const Case cases[] = {
        {"copier, a lone file", copier, tagged, false},
        {"copier, the folder holding it", copier, shelf, true},
        {"transfer engine, a lone file", engine, tagged, false},
        {"transfer engine, the folder holding it", engine, shelf, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray into = base + "/out" + QByteArray::number(index++);
        makeFolder(into);
        const QString failure = c.copy(c.item, into);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        if (!failure.isEmpty())
            continue;
        if (c.item == tagged) {
            expectKept(tagged, into + "/tagged.txt", tagAttribute);
        } else {
            expectKept(tagged, into + "/shelf/tagged.txt", tagAttribute);
            if (c.folderKept)
                expectKept(shelf, into + "/shelf", noteAttribute);
        }
    }

    // A backup writes and hashes its files itself, then gives them their metadata.
    SCOPED_TRACE("backup snapshot");
    const QByteArray disk = base + "/disk";
    makeFolder(disk);
    BackupTask task;
    task.name = u"Shelf"_s;
    task.sources = {FileOps::decodePath(shelf)};
    task.destinationPath = FileOps::decodePath(disk);
    BackupEngine backups;
    const BackupResult result =
        backups.run(task, QDateTime(QDate(2026, 5, 1), QTime(10, 0), QTimeZone::utc()), [](const BackupProgress&) {});
    ASSERT_TRUE(result.snapshot) << result.outcome.message.toStdString();
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join(u'\n').toStdString();
    expectKept(tagged, path(*result.snapshot) + "/shelf/tagged.txt", tagAttribute);
}

TEST(ReadOnlyCopyAsUser, EachCopierKeepsTheAttributesOfReadOnlyItems)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(copyReadOnlyItemsThroughEachCopier,
                                         u"ReadOnlyCopyChild.DISABLED_EachCopier"_s);
}

TEST(ReadOnlyCopyChild, DISABLED_EachCopier)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    copyReadOnlyItemsThroughEachCopier();
}

} // namespace
