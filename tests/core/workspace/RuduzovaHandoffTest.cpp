/*
 * Checks a handoff made of a text, a list of search hits and a list of selected IDs: which hits
 * count as selected, which folder should open, and that equality looks at all three parts. The
 * hits built here use their path as their ID, so a selection can be written as plain paths.
 */
#include "core/workspace/RuduzovaHandoff.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

SearchHit hitAt(const QString& path)
{
    SearchHit hit;
    hit.stableID = path;
    hit.fileURL = QUrl::fromLocalFile(path);
    hit.displayName = hit.fileURL.fileName();
    return hit;
}

} // namespace

TEST(RuduzovaHandoffTest, SelectedHitsFollowTheHitOrderOnce)
{
    // The selection names three.txt first and twice, and an ID without a hit. The result walks the
    // hits instead, giving one.txt then three.txt, each once, and ignores /gone.
    const RuduzovaHandoff handoff{u"report"_s,
                                  {hitAt(u"/a/one.txt"_s), hitAt(u"/b/two.txt"_s), hitAt(u"/c/three.txt"_s)},
                                  {u"/c/three.txt"_s, u"/a/one.txt"_s, u"/c/three.txt"_s, u"/gone"_s}};
    const QList<SearchHit> selected = handoff.selectedHits();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0].stableID, u"/a/one.txt"_s);
    EXPECT_EQ(selected[1].stableID, u"/c/three.txt"_s);
}

TEST(RuduzovaHandoffTest, FolderToOpen)
{
    struct Case {
        const char* name;
        QList<SearchHit> hits;
        QStringList selected;
        std::optional<QString> folder;
    };
    // The folder is the parent of the first selected hit, so selecting /c/y opens /c. With no
    // selection, or one that matches no hit, the first hit decides. No hits means no folder, and a
    // file directly under the root gives "/" rather than an empty path.
    const QList<Case> cases = {
        {"no hits", {}, {u"/a/x"_s}, std::nullopt},
        {"nothing selected: the first hit's folder", {hitAt(u"/a/b/x.txt"_s), hitAt(u"/c/y"_s)}, {}, u"/a/b"_s},
        {"the first selected hit's folder", {hitAt(u"/a/b/x.txt"_s), hitAt(u"/c/y"_s)}, {u"/c/y"_s}, u"/c"_s},
        {"a selection that names no hit", {hitAt(u"/a/b/x.txt"_s)}, {u"/zzz"_s}, u"/a/b"_s},
        {"a file at the root", {hitAt(u"/x.txt"_s)}, {}, u"/"_s},
    };
    for (const Case& c : cases) {
        const RuduzovaHandoff handoff{u"q"_s, c.hits, c.selected};
        const std::optional<QUrl> folder = handoff.folderToOpen();
        // This check ends the test on a mismatch, so the expected value is not read below when it
        // is absent.
        ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.name;
        if (folder) {
            EXPECT_EQ(folder->toLocalFile(), *c.folder) << c.name;
            // The whole URL is compared too, since toLocalFile() leaves out parts such as a query.
            EXPECT_EQ(*folder, QUrl::fromLocalFile(*c.folder)) << c.name;
        }
    }
}

TEST(RuduzovaHandoffTest, EqualityCoversEveryField)
{
    const RuduzovaHandoff base{u"q"_s, {hitAt(u"/a/x"_s)}, {u"/a/x"_s}};
    // The extra parentheses keep the macro from splitting the braced values at their commas. Each
    // later line changes one field alone.
    EXPECT_EQ(base, (RuduzovaHandoff{u"q"_s, {hitAt(u"/a/x"_s)}, {u"/a/x"_s}}));
    EXPECT_NE(base, (RuduzovaHandoff{u"p"_s, {hitAt(u"/a/x"_s)}, {u"/a/x"_s}}));
    EXPECT_NE(base, (RuduzovaHandoff{u"q"_s, {hitAt(u"/a/y"_s)}, {u"/a/x"_s}}));
    EXPECT_NE(base, (RuduzovaHandoff{u"q"_s, {hitAt(u"/a/x"_s)}, {}}));
}
