#include "filelist/Tags.h"

#include "QtPrinters.h"
#include "explorer/RuduzovaModel.h"
#include "looks/FileLabels.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

FileItem itemWith(const QString& name, const QList<FinderTag>& tags)
{
    FileItem item;
    item.url = QUrl::fromLocalFile(u"/tmp/"_s + name);
    item.name = name;
    item.tags = tags;
    return item;
}

const FinderTag red{u"Red"_s, FinderTag::Color::red};

TEST(TagsTest, ColoursOfLabelNumbers)
{
    EXPECT_EQ(tagColor(0), std::nullopt);
    EXPECT_EQ(tagColor(8), std::nullopt);
    EXPECT_EQ(tagColor(-1), std::nullopt);
    EXPECT_EQ(tagColor(6), FileLabels::color(FinderTag::Color::red));
    EXPECT_EQ(systemTags().size(), 7);
    EXPECT_EQ(systemTags().first(), red);
    EXPECT_EQ(systemTags().last().color, FinderTag::Color::gray);
}

TEST(TagsTest, CustomTagsReadLeniently)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setStringList(u"tags.custom"_s, {u"Work"_s, u"Urgent\n6"_s, u""_s, u"red\n2"_s});
    EXPECT_EQ(customTags(), (QList<FinderTag>{{u"Work"_s, FinderTag::Color::none},
                                              {u"Urgent"_s, FinderTag::Color::red},
                                              {u"red"_s, FinderTag::Color::green}}));
    const QList<FinderTag> known = knownTags();
    EXPECT_EQ(known.size(), 9) << "the custom red is hidden by the system tag";
    EXPECT_EQ(known[7].name, u"Work"_s);

    defaults.setString(u"tags.custom"_s, u"Work"_s);
    EXPECT_TRUE(customTags().isEmpty()) << "not a list of texts";
}

TEST(TagsTest, SubmenuStatesFollowTheItems)
{
    UserDefaults::standard().setStringList(u"tags.custom"_s, {u"Work"_s});
    const FinderTag work{u"Work"_s, FinderTag::Color::none};
    const FinderTag trip{u"Trip"_s, FinderTag::Color::blue};
    const QList<FileItem> items{itemWith(u"a"_s, {red, trip}), itemWith(u"b"_s, {work, {u"RED"_s, red.color}}),
                                itemWith(u"c"_s, {work})};

    const FileMenuEntry menu = tagsMenuEntries(items, true);
    EXPECT_EQ(menu.action, FileMenuAction(K::tagsMenu));
    EXPECT_EQ(menu.title, u"Tags"_s);
    EXPECT_TRUE(menu.startsGroup);
    ASSERT_EQ(menu.children.size(), 7 + 2 + 2);
    const FileMenuEntry& redEntry = menu.children[0];
    EXPECT_EQ(redEntry.state, Qt::PartiallyChecked);
    EXPECT_EQ(redEntry.action, FileMenuAction::toggleTag(red, true));
    EXPECT_EQ(redEntry.tint, tagColor(6));
    EXPECT_FALSE(menu.children[6].startsGroup);
    const FileMenuEntry& workEntry = menu.children[7];
    EXPECT_EQ(workEntry.title, u"Work"_s);
    EXPECT_TRUE(workEntry.startsGroup) << "the first tag after the system tags";
    EXPECT_EQ(workEntry.state, Qt::PartiallyChecked);
    EXPECT_EQ(workEntry.tint, std::nullopt);
    EXPECT_EQ(menu.children[8].title, u"Trip"_s) << "a tag found on the items";
    EXPECT_EQ(menu.children[9].action, FileMenuAction(K::newTag));
    EXPECT_TRUE(menu.children[9].startsGroup);
    EXPECT_EQ(menu.children[10].action, FileMenuAction(K::removeAllTags));

    const FileMenuEntry all = tagsMenuEntries({items[1], items[2]}, false);
    EXPECT_EQ(all.children[7].state, Qt::Checked);
    EXPECT_EQ(all.children[7].action, FileMenuAction::toggleTag(work, false)) << "every item has it: removes";
    EXPECT_EQ(all.children[1].state, Qt::Unchecked);

    const FileMenuEntry none = tagsMenuEntries({}, false);
    for (const FileMenuEntry& entry : none.children.mid(0, 8))
        EXPECT_EQ(entry.state, Qt::Unchecked) << entry.title.toStdString();
    EXPECT_EQ(none.children.last().action, FileMenuAction(K::newTag)) << "nothing to remove";
}

TEST(TagsTest, CommandsReachTheWriters)
{
    QStringList calls;
    setTagWriters({[&](const QList<FinderTag>& tags) { calls.append(u"remember "_s + tags.first().name); },
                   [&](const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& action) {
                       calls.append(u"%1 %2 %3 on %4"_s.arg(action, tag.name, add ? u"+"_s : u"-"_s).arg(on.size()));
                   },
                   [&](const QList<QUrl>& from, const QString& action) {
                       calls.append(u"%1 %2"_s.arg(action).arg(from.size()));
                   },
                   [&](const QList<QUrl>& urls) { calls.append(u"dialog %1"_s.arg(urls.size())); }});
    const QString root = TestHome::makeScratchFolder(u"tags"_s);
    RuduzovaModel window(QUrl::fromLocalFile(root), QUrl::fromLocalFile(root));
    const QList<FileItem> items{itemWith(u"a"_s, {}), itemWith(u"b"_s, {})};

    window.perform(FileMenuAction::toggleTag(red, true), items, 0);
    window.perform(FileMenuAction::toggleTag(red, false), items, 0);
    window.perform(K::newTag, items, 0);
    window.perform(K::removeAllTags, items, 0);
    EXPECT_EQ(calls, (QStringList{u"remember Red"_s, u"Add Tag Red + on 2"_s, u"Remove Tag Red - on 2"_s,
                                  u"dialog 2"_s, u"Remove All Tags 2"_s}))
        << "removing a tag does not remember it";
    setTagWriters({});
}

} // namespace
