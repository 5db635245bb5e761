/*
 * Checks which icon a path gets and what the drawn folder icons look like, by comparing icon cache
 * keys and by sampling pixels. A path may lead to a symbol, which drawnStyleIcon() puts on a
 * folder in the colours of the current look; styledIcon() and shareIcon() hand out that same
 * folder icon for plain folders. The current look is shared by the whole process, so the tests
 * that depend on a certain one set it before drawing.
 */
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"

#include "core/network/NetworkVolumes.h"
#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The RGB32 format has no alpha, so pixels can be compared as plain colours. The sample points in
// the colour test are positions on the default 64 by 64 grid and would have to move with another
// size.
QImage drawn(const QIcon& icon, int side = 64)
{
    return icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether a pixel lies within `tolerance` of an RGB colour in every channel.
bool near(QRgb pixel, QRgb expected, int tolerance = 3)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// Turns components from 0 to 1 into bytes: 0.91, 0.66, 0.16 become 232, 168, 41.
QRgb componentRgb(double r, double g, double b)
{
    return qRgb(qRound(r * 255), qRound(g * 255), qRound(b * 255));
}

} // namespace

TEST(StyledIconTest, WellKnownFoldersOfTheHomeFolderCarryTheirSymbols)
{
    const QString home = QDir::cleanPath(AppPaths::home());
    // The symbol depends on the whole path and not on the last name: Documents counts directly
    // under the home folder but not under work. The row with ".." and a trailing slash shows that
    // paths are tidied before they are compared, and nullopt stands for an ordinary folder.
    const struct {
        QString path;
        std::optional<QString> symbol;
    } cases[] = {
        {home, u"house.fill"_s},
        {home + u"/Desktop"_s, u"menubar.dock.rectangle"_s},
        {home + u"/Documents"_s, u"doc.text.fill"_s},
        {home + u"/Downloads"_s, u"arrow.down.circle.fill"_s},
        {home + u"/Pictures"_s, u"photo.fill"_s},
        {home + u"/Music"_s, u"music.note"_s},
        {home + u"/Videos"_s, u"film.fill"_s},
        {home + u"/Public"_s, u"person.2.fill"_s},
        {u"/usr/share/applications"_s, u"square.grid.2x2.fill"_s},
        {home + u"/.local/share/applications"_s, u"square.grid.2x2.fill"_s},
        {home + u"/Documents/../Documents/"_s, u"doc.text.fill"_s},
        {home + u"/work/Documents"_s, std::nullopt},
        {u"/tmp/Applications"_s, std::nullopt},
        {home + u"/Library"_s, std::nullopt},
        {u"/"_s, std::nullopt},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(specialFolderSymbol(QUrl::fromLocalFile(entry.path)), entry.symbol) << entry.path.toStdString();
}

TEST(StyledIconTest, DrawnFoldersAreCachedPerLookAndSymbol)
{
    const struct {
        RuduzovaStyle style;
        QString key;
    } keys[] = {
        {RuduzovaStyle::windows11, u""_s},           {RuduzovaStyle::windowsXP, u""_s},
        {RuduzovaStyle::macOS, u"blue|doc.text.fill"_s}, {RuduzovaStyle::finder, u"blue|doc.text.fill"_s},
        {RuduzovaStyle::windows95, u"windows95|doc.text.fill"_s}, {RuduzovaStyle::macOS9, u"macOS9|"_s},
    };
    // An expected key that is empty or ends in '|' marks a row asked without a symbol; the others
    // ask with doc.text.fill. Since macOS and finder give the same key, they share one cached
    // drawing, while the retro looks put their own name in front.
    for (const auto& entry : keys) {
        const bool plain = entry.key.isEmpty() || entry.key.endsWith(u'|');
        EXPECT_EQ(DrawnFolder::cacheKey(entry.style, plain ? std::nullopt : std::optional(u"doc.text.fill"_s)),
                  entry.key);
    }

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    const QIcon first = drawnStyleIcon(u"house.fill"_s);
    // Two QIcons have equal cache keys when they share their data, so equality here means that the
    // second call drew nothing new.
    EXPECT_EQ(first.cacheKey(), drawnStyleIcon(u"house.fill"_s).cacheKey()) << "the same image object";
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    EXPECT_NE(drawnStyleIcon(u"house.fill"_s).cacheKey(), first.cacheKey()) << "a new look, a new key";
}

TEST(StyledIconTest, DrawnFoldersTakeTheLooksColours)
{
    // Sample the middle of the back (above the front), the front near its
    // bottom, and for the retro folders the body and the lower band.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    QImage yellow = drawn(drawnStyleIcon(std::nullopt));
    // With the default tolerance of 3, red may lie between 229 and 235. The front of the folder
    // gets a wider margin of 8.
    EXPECT_TRUE(near(yellow.pixel(48, 17), componentRgb(0.91, 0.66, 0.16))) << std::hex << yellow.pixel(48, 17);
    EXPECT_TRUE(near(yellow.pixel(32, 53), componentRgb(0.99, 0.77, 0.22), 8)) << std::hex << yellow.pixel(32, 53);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    QImage blue = drawn(drawnStyleIcon(std::nullopt));
    EXPECT_TRUE(near(blue.pixel(48, 17), componentRgb(0.2, 0.52, 0.9))) << std::hex << blue.pixel(48, 17);
    EXPECT_TRUE(near(blue.pixel(32, 53), componentRgb(0.27, 0.62, 0.96), 8)) << std::hex << blue.pixel(32, 53);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    QImage retro = drawn(drawnStyleIcon(u"house.fill"_s));
    EXPECT_TRUE(near(retro.pixel(32, 28), 0xFFFF99)) << std::hex << retro.pixel(32, 28);
    EXPECT_TRUE(near(retro.pixel(32, 46), 0xE6E67A)) << std::hex << retro.pixel(32, 46);
    EXPECT_TRUE(near(retro.pixel(15, 14), 0xC8C864)) << "the tab" << std::hex << retro.pixel(15, 14);
    EXPECT_TRUE(near(retro.pixel(5, 40), 0x000000, 40)) << "the outline" << std::hex << retro.pixel(5, 40);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS9);
    QImage mac = drawn(drawnStyleIcon(std::nullopt));
    EXPECT_TRUE(near(mac.pixel(32, 28), 0xCCCCFF)) << std::hex << mac.pixel(32, 28);
    EXPECT_TRUE(near(mac.pixel(32, 46), 0xB3B3EE)) << std::hex << mac.pixel(32, 46);
    // Leaves macOS as the look for whatever runs next in this process.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
}

TEST(StyledIconTest, TheSymbolIsDrawnOnTheModernFolder)
{
    ASSERT_TRUE(SymbolImage::exists(u"house.fill"_s));
    EXPECT_FALSE(SymbolImage::exists(u"no.such.symbol"_s));
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    const QImage plain = drawn(drawnStyleIcon(std::nullopt), 128);
    const QImage home = drawn(drawnStyleIcon(u"house.fill"_s), 128);
    // Counts the changed pixels in the symbol's box, rows 57 to 95 and columns 43 to 83 at size
    // 128. That is 39 by 41, or 1599 pixels, of which more than 100 must differ, so a few stray
    // edge pixels do not pass for a symbol.
    int differing = 0;
    for (int y = int(0.45 * 128); y < int(0.75 * 128); ++y)
        for (int x = int(0.34 * 128); x < int(0.66 * 128); ++x)
            differing += plain.pixel(x, y) != home.pixel(x, y);
    EXPECT_GT(differing, 100) << "the symbol shows inside its box";
    EXPECT_EQ(plain.pixel(10, 100), home.pixel(10, 100)) << "and nowhere else";

    const QImage tinted = SymbolImage::tinted(u"lock.fill"_s, QSize(32, 32), QColor(0xFF9500));
    bool allTint = true, any = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = tinted.pixelColor(x, y);
            // Partly transparent pixels are passed over, as the edges of the shape are blended.
            // The flag any keeps an empty image from passing, because allTint starts out true.
            if (pixel.alpha() == 255) {
                any = true;
                allTint &= pixel.rgb() == QColor(0xFF9500).rgb();
            }
        }
    EXPECT_TRUE(any && allTint) << "a symbol is a silhouette in its tint";
}

TEST(StyledIconTest, RootsVolumesAndFilesGetTheDesktopIcon)
{
    EXPECT_TRUE(isVolumeOrRoot(QUrl::fromLocalFile(u"/"_s)));
    EXPECT_TRUE(isVolumeOrRoot(QUrl::fromLocalFile(u"/proc"_s)));
    const QString folder = TestHome::makeScratchFolder(u"icons"_s);
    EXPECT_FALSE(isVolumeOrRoot(QUrl::fromLocalFile(folder)));

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    // The key of the plain drawn folder is the yardstick below: an ordinary folder must have it,
    // while the root and a directory named like a package must not.
    const qint64 drawnFolder = drawnStyleIcon(std::nullopt).cacheKey();
    EXPECT_EQ(styledIcon(QUrl::fromLocalFile(folder)).cacheKey(), drawnFolder);
    EXPECT_NE(styledIcon(QUrl::fromLocalFile(u"/"_s)).cacheKey(), drawnFolder);
    ASSERT_TRUE(QDir(folder).mkdir(u"Tool.app"_s));
    EXPECT_NE(styledIcon(QUrl::fromLocalFile(folder + u"/Tool.app"_s)).cacheKey(), drawnFolder) << "a package";
    EXPECT_FALSE(styledIcon(QUrl::fromLocalFile(folder + u"/missing.pdf"_s)).isNull());
    // The root counts as a volume when an icon is chosen, but it is not a network mount; the two
    // questions have separate answers.
    EXPECT_FALSE(NetworkVolumes::shared().isMountPoint(QUrl::fromLocalFile(u"/"_s)));
}

TEST(StyledIconTest, ShareIconsComeFromTheExtensionAlone)
{
    const QString folder = TestHome::makeScratchFolder(u"share"_s);
    // shareIcon never opens the file: a missing PDF still gets the PDF icon.
    const QIcon pdf = shareIcon(QUrl::fromLocalFile(folder + u"/report.pdf"_s));
    const QIcon generic = shareIcon(QUrl::fromLocalFile(folder + u"/README"_s));
    EXPECT_FALSE(pdf.isNull());
    EXPECT_FALSE(generic.isNull());
    EXPECT_NE(pdf.cacheKey(), generic.cacheKey());
    // Both sides are made in the same current look, so this holds whichever look an earlier test
    // left behind.
    EXPECT_EQ(shareIcon(QUrl::fromLocalFile(folder)).cacheKey(), drawnStyleIcon(std::nullopt).cacheKey());
}
