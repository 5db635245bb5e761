/*
 * Checks how tags are read from the settings, offered in a menu and written to files. The plain
 * tests work on values: label numbers, the stored custom list and the menu built for a set of
 * items. The tests on the fixture create real files, change tags through commands, dialogs or
 * direct calls, and read them back from the files. Dialog answers are queued beforehand and handed
 * out by a replacement presenter, which also records questions and alerts. The undo history,
 * notifications and custom list are shared objects, so tests set up the state they compare
 * against.
 */
#include "app/fileops/Tags.h"

#include "tests/support/QtPrinters.h"
#include "app/explorer/RuduzovaModel.h"
#include "core/filemodel/FinderTags.h"
#include "app/fileops/FileUndo.h"
#include "app/looks/FileLabels.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/PlatformError.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Tags print as their stored labels.
void PrintTo(const FinderTag& tag, std::ostream* out)
{
    *out << '"' << tag.storedLabel().replace(u'\n', u"\\n"_s).toStdString() << '"';
}

namespace {

using K = FileMenuAction::Kind;

// The URL under /tmp need not name a real file, since the menu is built from the item's fields. A
// test that writes tags has to put a real URL in its place.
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
    // 0, 8 and -1 lie just outside the seven label numbers and give no colour. 6 is red's number,
    // the same one that follows the name in a stored label such as "Urgent\n6".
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
    // A stored entry is a name, optionally followed by a line break and a label number. The empty
    // entry is skipped, so four entries give three tags, and "red\n2" keeps its own green although
    // a system tag has that name.
    defaults.setStringList(u"tags.custom"_s, {u"Work"_s, u"Urgent\n6"_s, u""_s, u"red\n2"_s});
    EXPECT_EQ(customTags(), (QList<FinderTag>{{u"Work"_s, FinderTag::Color::none},
                                              {u"Urgent"_s, FinderTag::Color::red},
                                              {u"red"_s, FinderTag::Color::green}}));
    const QList<FinderTag> known = knownTags();
    // Seven system tags plus Work and Urgent make nine. The custom "red" equals the system "Red"
    // when case is ignored, so it is left out. Custom tags follow the system ones, which puts Work
    // at index 7.
    EXPECT_EQ(known.size(), 9) << "the custom red is hidden by the system tag";
    EXPECT_EQ(known[7].name, u"Work"_s);

    // A single text under the same key is not split or wrapped into a list: it reads as no custom
    // tags.
    defaults.setString(u"tags.custom"_s, u"Work"_s);
    EXPECT_TRUE(customTags().isEmpty()) << "not a list of texts";
}

TEST(TagsTest, SubmenuStatesFollowTheItems)
{
    UserDefaults::standard().setStringList(u"tags.custom"_s, {u"Work"_s});
    const FinderTag work{u"Work"_s, FinderTag::Color::none};
    const FinderTag trip{u"Trip"_s, FinderTag::Color::blue};
    // Red is on a and, as "RED", on b. Work is on b and c, and Trip is on a alone. None of the
    // three is on every item, so all of them are mixed states.
    const QList<FileItem> items{itemWith(u"a"_s, {red, trip}), itemWith(u"b"_s, {work, {u"RED"_s, red.color}}),
                                itemWith(u"c"_s, {work})};

    const FileMenuEntry menu = tagsMenuEntries(items, true);
    EXPECT_EQ(menu.action, FileMenuAction(K::tagsMenu));
    EXPECT_EQ(menu.title, u"Tags"_s);
    EXPECT_TRUE(menu.startsGroup);
    // Seven system tags, then Work from the custom list and Trip from the items, then the two
    // commands for a new tag and for removing all.
    ASSERT_EQ(menu.children.size(), 7 + 2 + 2);
    const FileMenuEntry& redEntry = menu.children[0];
    EXPECT_EQ(redEntry.state, Qt::PartiallyChecked);
    // A mixed tag toggles towards adding: with red on two of three items, the command carries true
    // and gives it to the third as well.
    EXPECT_EQ(redEntry.action, FileMenuAction::toggleTag(red, true));
    EXPECT_EQ(redEntry.tint, tagColor(6));
    EXPECT_FALSE(menu.children[6].startsGroup);
    const FileMenuEntry& workEntry = menu.children[7];
    EXPECT_EQ(workEntry.title, u"Work"_s);
    EXPECT_TRUE(workEntry.startsGroup) << "the first tag after the system tags";
    EXPECT_EQ(workEntry.state, Qt::PartiallyChecked);
    // A tag without a colour gets no tint at all, not a neutral one.
    EXPECT_EQ(workEntry.tint, std::nullopt);
    EXPECT_EQ(menu.children[8].title, u"Trip"_s) << "a tag found on the items";
    EXPECT_EQ(menu.children[9].action, FileMenuAction(K::newTag));
    EXPECT_TRUE(menu.children[9].startsGroup);
    EXPECT_EQ(menu.children[10].action, FileMenuAction(K::removeAllTags));

    // Both b and c carry Work, so its state is checked and its action turns to removal. The second
    // system tag is on neither of them.
    const FileMenuEntry all = tagsMenuEntries({items[1], items[2]}, false);
    EXPECT_EQ(all.children[7].state, Qt::Checked);
    EXPECT_EQ(all.children[7].action, FileMenuAction::toggleTag(work, false)) << "every item has it: removes";
    EXPECT_EQ(all.children[1].state, Qt::Unchecked);

    const FileMenuEntry none = tagsMenuEntries({}, false);
    // Without items the list holds the seven system tags and the custom Work, eight entries in
    // all. Trip is gone, because it was known from an item only.
    for (const FileMenuEntry& entry : none.children.mid(0, 8))
        EXPECT_EQ(entry.state, Qt::Unchecked) << entry.title.toStdString();
    EXPECT_EQ(none.children.last().action, FileMenuAction(K::newTag)) << "nothing to remove";
}

// Files in a folder of the test's home (where the rename's search walks),
// with their tags written and read through the attribute. User attributes
// must be kept by the file system there.
class TagWritesTest : public ::testing::Test {
protected:
    // Prepares an empty folder, makes sure that the file system there keeps user attributes, and
    // installs the replacement dialogs. When the probe fails the test is skipped, as no tag could
    // be stored.
    void SetUp() override
    {
        root_ = TestHome::makeScratchFolder(u"tagged"_s);
        const QByteArray probe = QFile::encodeName(root_ + u"/.probe"_s);
        // The temporary object creates the empty file and closes it at the end of the statement,
        // so the probe path exists for the attribute call.
        QFile(QString::fromUtf8(probe)).open(QIODevice::WriteOnly);
        if (::lsetxattr(probe.constData(), "user.vorel.probe", "1", 1, 0) != 0) {
            // errno is copied at once, because the printing that follows may change it before the
            // second use.
            const int error = errno;
            std::fprintf(stderr, "SKIPPED: %s keeps no user.* attributes (%s)\n", qPrintable(root_),
                         std::strerror(error));
            GTEST_SKIP() << qPrintable(root_) << " keeps no user.* extended attributes: " << std::strerror(error);
        }
        QFile::remove(QString::fromUtf8(probe));
        // The history is shared by the tests in this program, and some of them expect that nothing
        // can be undone. Steps left by an earlier test would break that.
        FreshAppState::undoHistory();
        // Each question takes the first queued answer. An empty queue answers with no value, which
        // stands for a cancelled dialog, so a test that queues nothing cancels.
        setTagDialogPresenter({[this](const TagNameQuestion& question) -> std::optional<QString> {
                                   questions_.append(question);
                                   if (answers_.isEmpty())
                                       return std::nullopt;
                                   return answers_.takeFirst();
                               },
                               [this](const QString& message, const QString& informative) {
                                   // Both texts are joined with " | " so that one string can be
                                   // compared. An alert without an informative text therefore ends
                                   // in " | ".
                                   alerts_.append(message + u" | "_s + informative);
                               }});
    }

    // The presenter's functions capture this fixture, which is destroyed after the test. Left
    // installed, they would be called on a dead object.
    void TearDown() override { setTagDialogPresenter({}); }

    // Creates an empty file below the root, whose parent folder must exist already. Tags are
    // written directly, not through the tested commands, so this adds no undo step.
    QUrl file(const QString& name, const QList<FinderTag>& tags = {})
    {
        const QString path = root_ + u"/"_s + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        const QUrl url = QUrl::fromLocalFile(path);
        // With no tags nothing is written, so the file starts without a tag attribute from here.
        if (!tags.isEmpty()) {
            EXPECT_TRUE(FinderTags::write(tags, url).has_value());
        }
        return url;
    }

    // The result has one list for each URL, in the same order, so the tags of several files can be
    // compared in one expectation.
    static QList<QList<FinderTag>> tagsOf(const QList<QUrl>& urls)
    {
        QList<QList<FinderTag>> lists;
        for (const QUrl& url : urls)
            lists.append(FinderTags::tags(url));
        return lists;
    }

    // Setting an extended attribute moves a file's status change time but not its modification
    // time, so a rewrite with equal content still shows here. lstat reads a link itself, not its
    // target.
    static struct timespec changeTime(const QUrl& url)
    {
        struct stat st{};
        ::lstat(QFile::encodeName(url.toLocalFile()).constData(), &st);
        return st.st_ctim;
    }

    // Path of the scratch folder, without a slash at the end: paths are built by adding one.
    QString root_;
    // Answers for the coming dialogs, taken from the front.
    QStringList answers_;
    QList<TagNameQuestion> questions_;
    QStringList alerts_;
};

const FinderTag blue{u"Blue"_s, FinderTag::Color::blue};
const FinderTag work{u"Work"_s, FinderTag::Color::none};

TEST_F(TagWritesTest, CommandsChangeTagsInOneUndoableStep)
{
    const QList<QUrl> urls{file(u"a"_s, {red}), file(u"b"_s, {red, blue}), file(u"c"_s)};
    RuduzovaModel window(QUrl::fromLocalFile(root_), QUrl::fromLocalFile(root_));
    QList<FileItem> items;
    for (const QUrl& url : urls)
        items.append(itemWith(url.fileName(), FinderTags::tags(url)));
    // itemWith() made URLs under /tmp. The commands have to reach the files created above, so the
    // real URLs replace them.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].url = urls[i];
    QSignalSpy folders(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    QSignalSpy tagsChanged(&AppNotifications::shared(), &AppNotifications::tagsChanged);
    UndoHistory& history = FileUndo::shared().manager();

    window.perform(FileMenuAction::toggleTag(red, true), items, 0);
    // Adding takes the tag out of the list and appends it: b goes from red, blue to blue, red. For
    // a, with red alone, the same step gives an equal list.
    const QList<QList<FinderTag>> added{{red}, {blue, red}, {red}};
    EXPECT_EQ(tagsOf(urls), added) << "a kept its list; b's red moved to the end";
    EXPECT_EQ(history.undoActionName(), u"Add Tag"_s);
    // All three files lie in one folder, so one notification with one path covers them.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0][0].toStringList(), QStringList{QDir::cleanPath(root_)});
    EXPECT_EQ(tagsChanged.size(), 1);
    EXPECT_TRUE(customTags().isEmpty()) << "a system tag is not remembered";

    history.undo();
    // Undo writes back whole lists, which also restores b's old order, and c returns to having no
    // tags.
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{red}, {red, blue}, {}}));
    EXPECT_EQ(history.redoActionName(), u"Add Tag"_s);
    history.redo();
    EXPECT_EQ(tagsOf(urls), added);
    EXPECT_TRUE(history.canUndo());

    // The items still carry the tags read before the first command. They are read again so that
    // the next commands start from what the files hold now.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].tags = FinderTags::tags(urls[i]);
    window.perform(FileMenuAction::toggleTag(red, false), items, 0);
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{}, {blue}, {}}));
    EXPECT_EQ(history.undoActionName(), u"Remove Tag"_s);
    window.perform(FileMenuAction::Kind::removeAllTags, items, 0);
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{}, {}, {}}));
    EXPECT_EQ(history.undoActionName(), u"Remove All Tags"_s);
    history.undo();
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{}, {blue}, {}})) << "only the tagged file was in the step";
    EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(TagWritesTest, AChangeThatChangesNothingWritesNothing)
{
    const QList<QUrl> urls{file(u"a"_s, {blue, red}), file(u"b"_s, {red})};
    // Taken after the tags are written, so that a later difference can come from the calls below
    // only.
    const QList<struct timespec> before{changeTime(urls[0]), changeTime(urls[1])};
    QSignalSpy tagsChanged(&AppNotifications::shared(), &AppNotifications::tagsChanged);

    // Red is already the last tag in both lists, so moving it to the end gives equal lists. With
    // red, blue instead, this call would have written.
    changeTag(red, true, urls, u"Add Tag"_s);
    removeAllTags({file(u"untagged"_s)}, u"Remove All Tags"_s);
    changeTag(work, false, urls, u"Remove Tag"_s);
    // No write means no undo step and no notification either, otherwise the user could undo
    // something that never changed a file.
    EXPECT_FALSE(FileUndo::shared().manager().canUndo());
    EXPECT_EQ(tagsChanged.size(), 0);
    for (qsizetype i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(changeTime(urls[i]).tv_sec, before[i].tv_sec);
        EXPECT_EQ(changeTime(urls[i]).tv_nsec, before[i].tv_nsec) << "the attribute was not written again";
    }
}

TEST_F(TagWritesTest, AddDialogCleansAndMatchesNames)
{
    // The text typed, the tag expected on the file, and the whole custom list expected once the
    // case has run.
    struct Case {
        const char* typed;
        FinderTag expected;
        QList<FinderTag> custom;
    };
    // The order matters, as the custom list carries over from case to case. The first adds "two
    // words", its line break and spaces collapsed. "RED" finds the system tag and leaves the list
    // alone. "Two Words" finds the first entry, whose spelling wins over the typed one.
    const QList<Case> cases{
        {"  two\nwords  ", {u"two words"_s, FinderTag::Color::none}, {{u"two words"_s, FinderTag::Color::none}}},
        {"RED", red, {{u"two words"_s, FinderTag::Color::none}}},
        {"Two Words", {u"two words"_s, FinderTag::Color::none}, {{u"two words"_s, FinderTag::Color::none}}},
    };
    for (const Case& c : cases) {
        // The typed text may hold a line break and outer spaces, so it is simplified before it
        // becomes a file name: the first case gives "two words.txt".
        const QUrl url = file(QString::fromUtf8(c.typed).simplified() + u".txt"_s);
        answers_ = {QString::fromUtf8(c.typed)};
        showAddTagDialog({url});
        EXPECT_EQ(FinderTags::tags(url), QList<FinderTag>{c.expected}) << c.typed;
        EXPECT_EQ(customTags(), c.custom) << c.typed;
    }
    ASSERT_FALSE(questions_.isEmpty());
    EXPECT_EQ(questions_[0], (TagNameQuestion{u"New Tag"_s,
                                              u"The tag is added to the selected items and listed in the sidebar."_s,
                                              u"Tag name"_s, QString(), u"Add"_s}));

    EXPECT_TRUE(FileUndo::shared().manager().canUndo());
    answers_ = {u"Later"_s};
    showAddTagDialog({});
    EXPECT_EQ(customTags().last().name, u"Later"_s) << "no files: only listed";
    const QUrl untouched = file(u"untouched"_s);
    // The first answer is blank once cleaned. The second leaves the queue empty, so the presenter
    // reports a cancelled dialog. Both must end without a tag on the file or in the list, which
    // stays at "two words" and "Later".
    for (const QStringList& answer : {QStringList{u" \n "_s}, QStringList{}}) {
        answers_ = answer;
        showAddTagDialog({untouched});
    }
    EXPECT_TRUE(FinderTags::tags(untouched).isEmpty()) << "blank or cancelled";
    EXPECT_EQ(customTags().size(), 2);
}

TEST_F(TagWritesTest, RenameReachesFilesAndTheCustomList)
{
    saveCustomTags({work, {u"Idle"_s, FinderTag::Color::green}});
    // The files cover the tag as spelled, the tag in other letter case next to a second tag, and a
    // file that the rename must leave alone.
    const QList<QUrl> urls{file(u"a"_s, {work}), file(u"b"_s, {{u"WORK"_s, FinderTag::Color::none}, blue}),
                           file(u"c"_s, {red})};
    UndoHistory& history = FileUndo::shared().manager();

    // Onto another known tag, in any case: refused.
    answers_ = {u"blue"_s};
    showRenameTagDialog(u"Work"_s);
    EXPECT_EQ(alerts_, QStringList{u"A tag named “blue” already exists | "_s});
    EXPECT_EQ(questions_.last().message, u"Rename Tag “Work”"_s);
    EXPECT_EQ(questions_.last().text, u"Work"_s);
    EXPECT_EQ(questions_.last().confirmTitle, u"Rename"_s);

    // A change of letter case goes through.
    QSignalSpy tagsChanged(&AppNotifications::shared(), &AppNotifications::tagsChanged);
    // The trailing space is removed, and the tag's own name does not count as a clash, so a change
    // of case alone is allowed.
    answers_ = {u"WoRK "_s};
    showRenameTagDialog(u"Work"_s);
    // The event loop runs until the list shows the new name, for 20 seconds at most. The files are
    // read once afterwards, so this wait has to come first.
    QTRY_COMPARE_WITH_TIMEOUT(customTags().first().name, u"WoRK"_s, 20000);
    const FinderTag renamed{u"WoRK"_s, FinderTag::Color::none};
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{renamed}, {renamed, blue}, {red}}));
    EXPECT_EQ(history.undoActionName(), u"Rename Tag"_s);
    history.undo();
    // Each file gets back its own former spelling: b returns to "WORK", not to the "Work" of the
    // list.
    EXPECT_EQ(tagsOf(urls), (QList<QList<FinderTag>>{{work}, {{u"WORK"_s, FinderTag::Color::none}, blue}, {red}}));
    EXPECT_EQ(customTags().first(), renamed) << "the list keeps the new name";
    EXPECT_EQ(alerts_.size(), 1);

    // A tag no file carries: only the list changes.
    history.removeAllSteps();
    tagsChanged.clear();
    answers_ = {u"Lazy"_s};
    showRenameTagDialog(u"Idle"_s);
    // The entry keeps its place and its green; only the name is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(customTags().last(), (FinderTag{u"Lazy"_s, FinderTag::Color::green}), 20000);
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(tagsChanged.size(), 1);
}

TEST_F(TagWritesTest, AFailedWriteLeavesTheOthersWrittenAndOneAlert)
{
    const QUrl a = file(u"a"_s);
    const QUrl target = file(u"target"_s);
    const QString linkPath = root_ + u"/link"_s;
    // Linux refuses user attributes on a symbolic link with EPERM. The write is aimed at the link
    // itself, so it fails, and the target must stay without tags.
    ASSERT_TRUE(QFile::link(target.toLocalFile(), linkPath));
    const QUrl link = QUrl::fromLocalFile(linkPath);
    const QUrl c = file(u"c"_s);
    const QUrl alsoLink = QUrl::fromLocalFile(root_ + u"/link2"_s);
    ASSERT_TRUE(QFile::link(target.toLocalFile(), alsoLink.toLocalFile()));

    // The failing links stand between and after the good files, which shows that a failure does
    // not stop the rest. Two failures still give one alert.
    changeTag(blue, true, {a, link, c, alsoLink}, u"Add Tag"_s);
    EXPECT_EQ(tagsOf({a, c, target}), (QList<QList<FinderTag>>{{blue}, {blue}, {}}));
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_TRUE(alerts_[0].startsWith(u"Some tags could not be changed | "_s)) << alerts_[0].toStdString();
    // Everything after the first separator is the informative text. It names link, which comes
    // before link2 in the list passed in.
    EXPECT_EQ(alerts_[0].section(u" | "_s, 1), PlatformError::posix(EPERM, link.toLocalFile()).localizedDescription())
        << "the first failure";
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Add Tag"_s) << "registered although a write failed";
    FileUndo::shared().manager().undo();
    // The step holds the writes that worked, so undo takes blue off both files again.
    EXPECT_EQ(tagsOf({a, c}), (QList<QList<FinderTag>>{{}, {}}));
}

// A change large enough to be written in parts at once: every file gets its
// own list (equal lists in a row, one with a repeated name, empty ones), the
// first failure in the files' order is the one shown, and each folder is told
// once, those of the new lists first.
TEST_F(TagWritesTest, ALargeChangeIsWrittenInPartsInOrder)
{
    // File i gets the list at i % 5. The third list names blue twice in different case, and
    // reading it back must give what deduplicated() makes of it.
    const QList<QList<FinderTag>> kinds{{red}, {red}, {blue, {u"blue"_s, FinderTag::Color::none}}, {}, {work, red}};
    TagLists lists;
    TagLists previous;
    QList<QUrl> urls;
    QStringList folders;
    for (int i = 0; i < 3000; ++i) {
        // 3000 files at 500 a folder give "part 0" to "part 5". File 1499, for example, goes to
        // "part 2" and gets the last list, work and red.
        const QString folder = u"part "_s + QString::number(i / 500);
        if (i % 500 == 0) {
            ASSERT_TRUE(QDir(root_).mkpath(folder));
            folders.append(root_ + u'/' + folder);
        }
        // Every file really starts with Work, matching its entry in previous, so undo has a state
        // to return to that can be checked.
        const QUrl url = file(folder + u"/f"_s + QString::number(i), {work});
        urls.append(url);
        lists.insert(url, kinds[i % kinds.size()]);
        previous.insert(url, {work});
    }
    const QString target = file(u"target"_s).toLocalFile();
    // Part 5's link is inserted first, yet the alert is expected to name the one in part 0: the
    // order that counts is not that of insertion.
    for (const QString& link : {u"part 5/link"_s, u"part 0/link"_s}) {
        ASSERT_TRUE(QFile::link(target, root_ + u'/' + link));
        lists.insert(QUrl::fromLocalFile(root_ + u'/' + link), {blue});
        previous.insert(QUrl::fromLocalFile(root_ + u'/' + link), {});
    }
    ASSERT_TRUE(QDir(root_).mkpath(u"elsewhere"_s));
    // This file has an old list but no new one. Its folder still has to be told, after those of
    // the new lists.
    previous.insert(file(u"elsewhere/only before"_s), {});
    QSignalSpy told(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);

    applyTagChanges(lists, previous, u"Large"_s);
    // An assertion, not an expectation, so that one wrong file ends the test instead of printing
    // thousands of failures.
    for (qsizetype i = 0; i < urls.size(); ++i)
        ASSERT_EQ(FinderTags::tags(urls[i]), FinderTags::deduplicated(kinds[i % kinds.size()])) << i;
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_[0].section(u" | "_s, 1),
              PlatformError::posix(EPERM, root_ + u"/part 0/link"_s).localizedDescription())
        << "the first failure in the files' order";
    ASSERT_EQ(told.size(), 1);
    // One signal carries seven folders: the six parts, once each in spite of 500 files, and then
    // "elsewhere".
    EXPECT_EQ(told[0][0].toStringList(), folders + QStringList{root_ + u"/elsewhere"_s});

    FileUndo::shared().manager().undo();
    for (const QUrl& url : urls)
        ASSERT_EQ(FinderTags::tags(url), QList<FinderTag>{work}) << url.toString().toStdString();
}

TEST_F(TagWritesTest, CustomListEdits)
{
    saveCustomTags({work, {u"Trip"_s, FinderTag::Color::blue}});
    // "trip" is already known in another case, so the old entry stays with its blue. New is
    // appended, and red is a system tag and is not listed.
    rememberTags({{u"trip"_s, FinderTag::Color::none}, {u"New"_s, FinderTag::Color::red}, red});
    EXPECT_EQ(customTags(), (QList<FinderTag>{work, {u"Trip"_s, FinderTag::Color::blue}, {u"New"_s, FinderTag::Color::red}}));
    // A tag without a colour is stored as its bare name. The others get a line break and their
    // number, 4 for blue and 6 for red.
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"tags.custom"_s),
              (QStringList{u"Work"_s, u"Trip\n4"_s, u"New\n6"_s}));
    // Removing and renaming both find the entry whatever its case, and the renamed tag keeps its
    // red.
    removeCustomTag(u"TRIP"_s);
    renameCustomTag(u"new"_s, u"Old"_s);
    EXPECT_EQ(customTags(), (QList<FinderTag>{work, {u"Old"_s, FinderTag::Color::red}}));
    QSignalSpy tagsChanged(&AppNotifications::shared(), &AppNotifications::tagsChanged);
    removeCustomTag(u"Red"_s);
    EXPECT_EQ(tagsChanged.size(), 1) << "saved and posted even when nothing was removed";
    EXPECT_EQ(systemTags().size(), 7);
}

} // namespace
