/*
 * Checks the value type behind the menu commands without opening a window: equality and hashing,
 * the text given for a command, and the painted dot of a tag colour. A bare kind converts to an
 * action by itself, so the table mixes plain kinds with actions that carry a tag, a name or an
 * application id. Expected texts are written out as literals, so a renamed command fails here.
 */
#include "app/menus/FileMenuAction.h"
#include "app/menus/FileMenuEntry.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

TEST(FileMenuActionTest, EqualOnlyWithEqualValues)
{
    const FinderTag red{u"Red"_s, FinderTag::Color::red};
    struct Case {
        const char* name;
        FileMenuAction a;
        FileMenuAction b;
        bool equal;
    };
    const Case cases[] = {
        {"plain commands", K::open, K::open, true},
        {"different commands", K::open, K::openInNewTab, false},
        {"same tag, same direction", FileMenuAction::toggleTag(red, true), FileMenuAction::toggleTag(red, true), true},
        {"same tag, other direction", FileMenuAction::toggleTag(red, true), FileMenuAction::toggleTag(red, false),
         false},
        {"same name, other colour", FileMenuAction::toggleTag(red, true),
         FileMenuAction::toggleTag({u"Red"_s, FinderTag::Color::orange}, true), false},
        {"other name", FileMenuAction::toggleTag(red, true), FileMenuAction::toggleTag({u"red"_s, red.color}, true),
         false},
        {"rename to the same name", FileMenuAction::renameTo(u"a"_s), FileMenuAction::renameTo(u"a"_s), true},
        {"rename to another name", FileMenuAction::renameTo(u"a"_s), FileMenuAction::renameTo(u"b"_s), false},
        {"open with another application", FileMenuAction::openWith(u"a.desktop"_s),
         FileMenuAction::openWith(u"b.desktop"_s), false},
        {"open with versus the submenu", FileMenuAction::openWith(u"a.desktop"_s), K::openWithMenu, false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.name;
        if (row.equal) {
            // Equal values must hash alike, or a QSet would keep both; unequal values may collide,
            // so nothing is asked of their hashes.
            EXPECT_EQ(qHash(row.a), qHash(row.b)) << row.name;
        }
    }
    // The first and third values are equal, so three insertions leave 2; the direction counts as
    // part of the value.
    const QSet<FileMenuAction> set{FileMenuAction::toggleTag(red, true), FileMenuAction::toggleTag(red, false),
                                   FileMenuAction::toggleTag(red, true)};
    EXPECT_EQ(set.size(), 2);
}

TEST(FileMenuActionTest, NamesFollowTheDeclarationOrder)
{
    EXPECT_EQ(toString(K::open), u"open"_s);
    EXPECT_EQ(toString(K::analyzeInDunmore), u"analyzeInDunmore"_s);
    EXPECT_EQ(toString(K::chooseOpenWith), u"chooseOpenWith"_s);
    // kindCount has to stay one above the value of chooseOpenWith, so a kind added behind it fails
    // here once the count grows.
    EXPECT_EQ(int(K::chooseOpenWith) + 1, FileMenuAction::kindCount);
    EXPECT_EQ(toString(FileMenuAction::renameTo(u"notes.txt"_s)), u"renameTo(notes.txt)"_s);
}

TEST(FileMenuActionTest, TagDotFillsTheInsetCircle)
{
    QImage image(12, 12, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, and the alpha checks need a clear start.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_TRUE(tagColorDot(painter, Qt::red, QRectF(0, 0, 12, 12)));
    painter.end();
    EXPECT_EQ(image.pixelColor(6, 6), QColor(Qt::red)) << "the middle is filled";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "a corner stays clear";
    EXPECT_EQ(image.pixelColor(6, 0).alpha(), 0) << "the inset keeps the edge clear";
    // In column 6, row 0 is clear and row 2 has colour, so the circle's top lies between them;
    // only alpha above 0 is asked, since an edge pixel may be partly covered.
    EXPECT_GT(image.pixelColor(6, 2).alpha(), 0) << "the dot reaches close to the inset";
}

} // namespace
