// How the pane header, the search field and the scope line name the place a
// pane shows: the root, the Trash, a plain folder and a tag's files.
#include "app/window/PaneView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/window/SearchBars.h"
#include "core/platform/AppPaths.h"
#include "core/platform/Trash.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PlaceNamesTest, TheHeaderNamesTheRootAndTheTrashLikeTheSidebar)
{
    // The trash path comes as encoded bytes and has to be decoded before it can be joined to a
    // QString. The folder is created first so that the tab opens on a place that exists; mkpath
    // also succeeds if it is there already.
    const QString trashFiles = QFile::decodeName(Trash::homeTrash()) + u"/files"_s;
    ASSERT_TRUE(QDir().mkpath(trashFiles));
    const QString folder = TestHome::makeScratchFolder(u"Letters"_s);
    // The trash is listed with and without a trailing slash because both spell the same folder and
    // must get the same title.
    const struct {
        QString path;
        QString title;
    } cases[] = {
        {u"/"_s, u"Computer"_s},
        {trashFiles, u"Trash"_s},
        {trashFiles + u'/', u"Trash"_s},
        {folder, QFileInfo(folder).fileName()},
    };
    for (const auto& c : cases) {
        PaneTabs tabs(QUrl::fromLocalFile(c.path));
        PaneView view(&tabs, PaneActions{});
        view.setShowsHeader(true);
        view.resize(600, 400);
        view.show();
        ASSERT_TRUE(view.header());
        EXPECT_EQ(view.header()->titleLabel()->text(), c.title) << c.path.toStdString();
        // The title must add something to the path shown beside it, so "/" is "Computer" in one
        // label and not the same text in both.
        EXPECT_NE(view.header()->titleLabel()->text(), view.header()->pathLabel()->text()) << c.path.toStdString();
    }
}

TEST(PlaceNamesTest, ATagsScopeLineNamesTheTagNotTheFolderUnderneath)
{
    const QString documents = TestHome::makeScratchFolder(u"Documents"_s);
    PaneModel pane(QUrl::fromLocalFile(documents), FileViewMode::details);
    PaneBody body(&pane, true, PaneActions{});
    body.resize(600, 400);
    body.show();
    // The answer is resumed before it is returned, so the tag's listing completes with no files
    // and without any real lookup.
    pane.showVirtual(VirtualLocation::tag(u"Red"_s), [] {
        OneShot<QList<QUrl>> answer;
        answer.resume({});
        return answer;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return body.scopeBar() != nullptr; }, vorelWaitMilliseconds(5000)));
    QComboBox* place = body.scopeBar()->placeMenu();
    EXPECT_EQ(place->currentText(), u"Red"_s);
    EXPECT_FALSE(place->isEnabled()) << "a tag's files are not searched by place";

    pane.goBack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.virtualLocation(); }, vorelWaitMilliseconds(5000)));
    // After going back, the menu must name the real folder again and be usable, with nothing left
    // over from the tag.
    pane.setSearchPlace(SearchablePane::SearchPlace::home);
    ASSERT_TRUE(body.scopeBar());
    EXPECT_TRUE(body.scopeBar()->placeMenu()->isEnabled());
    EXPECT_EQ(body.scopeBar()->placeMenu()->itemText(0), u"In “"_s + QFileInfo(documents).fileName() + u"” and below"_s);
}

} // namespace
