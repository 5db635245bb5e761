/*
 * Checks the texts of the two-panel view and the sum that decides how many rows fit, by calling
 * static functions of CommanderPanel, DriveBar and CommanderCommandLine directly, so no widget is
 * built. All but the drive label test walk a table of inputs and expected results. The drive label
 * depends on the machine's root volume, so it is compared with the name DriveBar itself reports.
 */
#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderPanel.h"
#include "app/commander/DriveBar.h"
#include "app/explorer/FileCommands.h"

#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds an item in memory only; nothing is created under /data. Leaving the size out means it is
// unknown, which the tests keep apart from a size of 0.
FileItem entry(const QString& name, ItemKind kind, std::optional<qint64> size = std::nullopt)
{
    FileItem item;
    item.url = QUrl::fromLocalFile(u"/data/"_s + name);
    item.name = name;
    item.kind = kind;
    item.byteSize = size;
    return item;
}

TEST(CommanderTextsTest, RowCellsSplitNamesAndMarkFolders)
{
    struct Case {
        FileItem item;
        const char* name;
        const char* extension;
        const char* size;
    };
    // Only the last dot splits a name, so archive.tar.gz gives archive.tar and gz. A leading dot
    // does not split, and a folder's name stays whole. A size of 0 prints 0, while an unknown size
    // leaves the cell empty.
    const Case cases[] = {
        {entry(u"my.folder"_s, ItemKind::folder), "[my.folder]", "", "<DIR>"},
        {entry(u"archive.tar.gz"_s, ItemKind::file, 12), "archive.tar", "gz", "12"},
        {entry(u".profile"_s, ItemKind::file, 0), ".profile", "", "0"},
        {entry(u"unknown size.txt"_s, ItemKind::file), "unknown size", "txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.name.toStdString());
        EXPECT_EQ(CommanderPanel::nameText(&c.item), QString::fromUtf8(c.name));
        EXPECT_EQ(CommanderPanel::extensionText(&c.item), QString::fromUtf8(c.extension));
        EXPECT_EQ(CommanderPanel::sizeText(&c.item), QString::fromUtf8(c.size));
    }
    // The parent row.
    EXPECT_EQ(CommanderPanel::nameText(nullptr), u".."_s);
    EXPECT_EQ(CommanderPanel::extensionText(nullptr), QString());
    EXPECT_EQ(CommanderPanel::sizeText(nullptr), u"<DIR>"_s);
    // Big sizes carry the locale's grouping.
    const FileItem big = entry(u"big.iso"_s, ItemKind::file, 1234567);
    // Taking the expected text from the same formatter keeps the check independent of the locale's
    // grouping sign.
    EXPECT_EQ(CommanderPanel::sizeText(&big), panelNumberFormatter().toString(qint64(1234567)));
}

TEST(CommanderTextsTest, StatusLineRoundsEachSumUpToKilobytes)
{
    QList<FileItem> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(entry(u"f%1"_s.arg(i), ItemKind::file, 3000));
    twelve.append(entry(u"d1"_s, ItemKind::folder));
    twelve.append(entry(u"d2"_s, ItemKind::folder));
    const FileItem one = entry(u"one"_s, ItemKind::file, 1);
    const FileItem k1024 = entry(u"k1024"_s, ItemKind::file, 1024);
    const FileItem k1025 = entry(u"k1025"_s, ItemKind::file, 1025);
    const FileItem noSize = entry(u"nosize"_s, ItemKind::file);
    const FileItem folder = entry(u"folder"_s, ItemKind::folder);
    struct Case {
        const char* what;
        QList<FileItem> items;
        QList<FileItem> marked;
        const char* text;
    };
    // Each pair reads marked / total. Twelve files make 36,000 bytes, about 35.2 k, which rounds
    // up to 36; 1,024 bytes stay at 1 k and 1,025 become 2.
    const Case cases[] = {
        {"12 files of 3,000 bytes and 2 folders", twelve, {}, "0 k / 36 k in 0 / 12 file(s), 0 / 2 dir(s)"},
        {"an empty folder", {}, {}, "0 k / 0 k in 0 / 0 file(s), 0 / 0 dir(s)"},
        {"1 byte", {one}, {one}, "1 k / 1 k in 1 / 1 file(s), 0 / 0 dir(s)"},
        {"1,024 bytes", {k1024}, {}, "0 k / 1 k in 0 / 1 file(s), 0 / 0 dir(s)"},
        {"1,025 bytes", {k1025}, {}, "0 k / 2 k in 0 / 1 file(s), 0 / 0 dir(s)"},
        {"1 + 1,024 bytes round once, on the sum", {one, k1024}, {}, "0 k / 2 k in 0 / 2 file(s), 0 / 0 dir(s)"},
        {"a file without a size adds nothing", {one, noSize}, {noSize}, "0 k / 1 k in 1 / 2 file(s), 0 / 0 dir(s)"},
        {"a marked folder counts as a dir and adds no size", {one, folder}, {folder},
         "0 k / 1 k in 0 / 1 file(s), 1 / 1 dir(s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommanderPanel::statusText(c.items, c.marked), QString::fromUtf8(c.text)) << c.what;
}

TEST(CommanderTextsTest, VisibleRowsFollowTheListHeight)
{
    // A row is 20 high and only whole rows count: 39 gives 1, 40 gives 2, 419 still gives 20. The
    // result is at least 1, even for a height of 0.
    const std::pair<int, int> cases[] = {{0, 1}, {19, 1}, {39, 1}, {40, 2}, {400, 20}, {419, 20}};
    for (const auto& [height, rows] : cases)
        EXPECT_EQ(CommanderPanel::visibleRowsFor(height), rows) << height;
}

TEST(CommanderTextsTest, FreeSpaceIsTruncatedToKilobytes)
{
    const QString big = panelNumberFormatter().toString(qint64(2000000));
    struct Case {
        const char* what;
        std::optional<qint64> free;
        std::optional<qint64> total;
        bool onShare = false;
        QString text;
    };
    // Free space rounds down, unlike the status line: 1,536 bytes are 1.5 k and show as 1. The
    // total, 2,048,000,000 bytes, is exactly 2,000,000 k. Without a free value the text is empty
    // even when the total is known.
    const Case cases[] = {
        {"not known yet", std::nullopt, qint64(4096), false, QString()},
        {"1,536 bytes", qint64(1536), std::nullopt, false, u"1 k free"_s},
        {"with a total", qint64(1536), qint64(2048000000), false, u"1 k of "_s + big + u" k free"_s},
        {"a share keeps the short form", qint64(2048), qint64(2048000000), true, u"2 k free"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveBar::freeSpaceText(c.free, c.total, c.onShare), c.text) << c.what;
}

TEST(CommanderTextsTest, DriveLabelNamesTheVolumeHoldingTheFolder)
{
    // The root's label, or "File System" where the root has none.
    const QString rootName = DriveBar::volumeName(QUrl::fromLocalFile(u"/"_s));
    EXPECT_FALSE(rootName.isEmpty());
    EXPECT_EQ(DriveBar::volumeRoot(QUrl::fromLocalFile(u"/no/such/folder"_s)), QUrl::fromLocalFile(u"/"_s))
        << "a folder that cannot be read is on the root";
    EXPECT_EQ(DriveBar::driveLabel(QUrl::fromLocalFile(u"/no/such/folder"_s)), u"[-"_s + rootName + u"-]"_s);
}

TEST(CommanderTextsTest, PromptAbbreviatesTheHomeFolder)
{
    const QString home = QDir::homePath();
    // The third row guards the path boundary: with a home of /home/u, the sibling /home/ux shares
    // the prefix but must not be shortened.
    const std::pair<QString, QString> cases[] = {
        {home, u"~>"_s},
        {home + u"/x"_s, u"~/x>"_s},
        {home + u"x"_s, home + u"x>"_s},
        {u"/"_s, u"/>"_s},
        {u"/usr/share"_s, u"/usr/share>"_s},
    };
    for (const auto& [folder, prompt] : cases)
        EXPECT_EQ(CommanderCommandLine::prompt(QUrl::fromLocalFile(folder)), prompt) << folder.toStdString();
}

} // namespace
