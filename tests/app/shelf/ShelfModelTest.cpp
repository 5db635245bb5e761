/*
 * Checks that the shelf model keeps its list of local file URLs in step with the string array
 * stored under "shelf.items". Tests build a ShelfFixture first and a ShelfModel on its defaults
 * second, act on the model, then compare its items with the paths read back from the defaults.
 * Declared first, the fixture outlives the model. The table-driven tests make a fresh fixture for
 * each case, so neither files nor stored items carry over.
 */
#include "app/shelf/ShelfModel.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A scratch folder with the files "a", "b", a folder "dir" and a link
// "dangling" whose target is gone, plus the test's own defaults file.
struct ShelfFixture {
    explicit ShelfFixture(const QString& name)
        : root(TestHome::makeScratchFolder(name))
        , defaults(root + u"/defaults.json"_s)
    {
        for (const QString& file : {u"a"_s, u"b"_s}) {
            QFile f(path(file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        EXPECT_TRUE(QDir(root).mkdir(u"dir"_s));
        // symlink() doesn't check its target, so this succeeds and leaves an entry that a
        // link-following test such as QFileInfo::exists reports as missing.
        EXPECT_EQ(::symlink("/nonexistent/target", path(u"dangling"_s).toLocal8Bit().constData()), 0);
    }
    QString path(const QString& name) const { return root + u'/' + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QStringList stored() const
    {
        // The marker tells a key with no string list from a stored empty list, so "nothing added
        // still saves" passes only if an empty array was written.
        return defaults.stringListValue(u"shelf.items"_s).value_or(QStringList{u"<absent>"_s});
    }

    // Must stay above defaults: members are initialised in declaration order, and the path of the
    // defaults file is built from root.
    QString root;
    UserDefaults defaults;
};

TEST(ShelfModelTest, AddKeepsExistingUniqueStandardisedItems)
{
    struct Case {
        const char* what;
        QStringList added; // names relative to the scratch folder
        QStringList expected;
    };
    // url() joins names as they stand, so the dot-segment case hands over five different
    // spellings: three come down to "a" and two to "dir", the one with a trailing slash included.
    // The first of each group sets its place in the list.
    const QList<Case> cases{
        {"in order", {u"b"_s, u"a"_s}, {u"b"_s, u"a"_s}},
        {"a batch naming one file twice", {u"a"_s, u"a"_s}, {u"a"_s}},
        {"dot segments match the plain path", {u"a"_s, u"./a"_s, u"dir/../a"_s, u"dir/./"_s, u"dir"_s}, {u"a"_s, u"dir"_s}},
        {"a missing file is skipped", {u"missing"_s, u"b"_s}, {u"b"_s}},
        {"a dangling link still exists", {u"dangling"_s}, {u"dangling"_s}},
        {"nothing added still saves", {u"missing"_s}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ShelfFixture fx(u"shelf-add-%1"_s.arg(n++));
        ShelfModel model(fx.defaults);
        QList<QUrl> urls;
        for (const QString& name : c.added)
            urls.append(fx.url(name));
        model.add(urls);
        QList<QUrl> expected;
        QStringList expectedPaths;
        for (const QString& name : c.expected) {
            expected.append(fx.url(name));
            expectedPaths.append(fx.path(name));
        }
        EXPECT_EQ(model.items(), expected) << c.what;
        EXPECT_EQ(fx.stored(), expectedPaths) << c.what;
    }
}

TEST(ShelfModelTest, AddingTheSameFileAgainLeavesOneItem)
{
    ShelfFixture fx(u"shelf-twice"_s);
    ShelfModel model(fx.defaults);
    model.add({fx.url(u"a"_s)});
    // Duplicates are also matched against items from earlier calls: "b" is new and goes to the
    // end, while the second spelling of "a" neither adds an item nor moves the first.
    model.add({fx.url(u"b"_s), QUrl::fromLocalFile(fx.root + u"/dir/../a"_s)});
    EXPECT_EQ(model.items(), (QList<QUrl>{fx.url(u"a"_s), fx.url(u"b"_s)}));
    model.add({QUrl(u"https://example.com/a"_s), QUrl()});
    EXPECT_EQ(model.items().size(), 2) << "only local files are kept";
}

TEST(ShelfModelTest, LoadingKeepsStoredItemsThatExistWithoutRewriting)
{
    ShelfFixture fx(u"shelf-load"_s);
    const QStringList stored{fx.path(u"b"_s), fx.path(u"missing"_s), u""_s, fx.path(u"a"_s)};
    fx.defaults.setStringList(u"shelf.items"_s, stored);
    ShelfModel model(fx.defaults);
    EXPECT_EQ(model.items(), (QList<QUrl>{fx.url(u"b"_s), fx.url(u"a"_s)}));
    EXPECT_EQ(fx.stored(), stored) << "not written back until the next save";

    // "a" exists on disk, so the empty result comes from the value's type and not from a missing
    // file.
    fx.defaults.setString(u"shelf.items"_s, fx.path(u"a"_s));
    EXPECT_TRUE(ShelfModel(fx.defaults).items().isEmpty()) << "not an array of strings";
}

TEST(ShelfModelTest, RemovingForgetsReferencesAndLeavesFiles)
{
    ShelfFixture fx(u"shelf-remove"_s);
    ShelfModel model(fx.defaults);
    model.add({fx.url(u"a"_s), fx.url(u"b"_s), fx.url(u"dir"_s)});

    model.remove(fx.url(u"b"_s));
    EXPECT_EQ(model.items(), (QList<QUrl>{fx.url(u"a"_s), fx.url(u"dir"_s)}));
    EXPECT_EQ(fx.stored(), (QStringList{fx.path(u"a"_s), fx.path(u"dir"_s)}));

    model.removeAll();
    EXPECT_TRUE(model.items().isEmpty());
    // An empty list, not the "<absent>" marker: the key stays, holding an empty array.
    EXPECT_EQ(fx.stored(), QStringList());
    for (const QString& name : {u"a"_s, u"b"_s, u"dir"_s})
        EXPECT_TRUE(QFileInfo::exists(fx.path(name))) << qPrintable(name) << " untouched on disk";
}

TEST(ShelfModelTest, RemoveMissingSavesOnlyWhenSomethingWentAway)
{
    ShelfFixture fx(u"shelf-missing"_s);
    ShelfModel model(fx.defaults);
    model.add({fx.url(u"a"_s), fx.url(u"b"_s)});
    QSignalSpy changed(&model, &ShelfModel::itemsChanged);

    // Overwrites the stored list behind the model's back. The model still holds "a" and "b", so a
    // save of any kind would replace the marker and show up below.
    fx.defaults.setStringList(u"shelf.items"_s, {u"marker"_s});
    model.removeMissing();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fx.stored(), QStringList{u"marker"_s}) << "nothing gone, nothing saved";

    ASSERT_TRUE(QFile::remove(fx.path(u"a"_s)));
    model.removeMissing();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.items(), QList<QUrl>{fx.url(u"b"_s)});
    EXPECT_EQ(fx.stored(), QStringList{fx.path(u"b"_s)});
}

// transferAll passes the whole list and the kind to the closure and returns the closure's answer.
// Only a move answered with true empties the list; the other three cases leave both items in
// place.
TEST(ShelfModelTest, CopyAndMoveHandEveryItemOver)
{
    struct Case {
        const char* what;
        TransferKind kind;
        bool answer;
        bool emptied;
    };
    const QList<Case> cases{
        {"copy keeps the items", TransferKind::copy, true, false},
        {"move empties the drawer", TransferKind::move, true, true},
        {"a refused move changes nothing", TransferKind::move, false, false},
        {"a refused copy changes nothing", TransferKind::copy, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        ShelfFixture fx(u"shelf-transfer-%1"_s.arg(n++));
        ShelfModel model(fx.defaults);
        const QList<QUrl> items{fx.url(u"a"_s), fx.url(u"dir"_s)};
        model.add(items);
        QList<QUrl> handed;
        // Starts empty, so a closure that was never called can't compare equal to the expected
        // kind.
        std::optional<TransferKind> handedKind;
        const bool answered = model.transferAll(
            [&](const QList<QUrl>& urls, TransferKind kind) {
                handed = urls;
                handedKind = kind;
                return c.answer;
            },
            c.kind);
        EXPECT_EQ(answered, c.answer) << c.what;
        EXPECT_EQ(handed, items) << c.what;
        EXPECT_EQ(handedKind, c.kind) << c.what;
        EXPECT_EQ(model.items(), c.emptied ? QList<QUrl>() : items) << c.what;
        // A missing key would read back as one "<absent>" entry, which matches neither 0 nor 2.
        EXPECT_EQ(fx.stored().size(), c.emptied ? 0 : 2) << c.what;
    }
}

} // namespace
