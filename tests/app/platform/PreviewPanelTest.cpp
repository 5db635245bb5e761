/*
 * Drives the process-wide PreviewPanel with key presses and a fake controller that acts as both
 * data source and delegate. The panel asks the controller for its items on reloadData, offers it
 * key presses, and shows the current item in a PreviewWidget. Because the panel is shared, the
 * fixture attaches the controller before each test and detaches it afterwards. A test fills
 * controller.urls first, then shows the panel and reloads it.
 */
#include "app/preview/PreviewPanel.h"
#include "app/preview/PreviewWidget.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Supplies the items and can claim key presses. The list is read live, so a test changes what the
// panel finds by assigning urls and calling reloadData.
struct FakePreviewController : PreviewPanelDataSource, PreviewPanelDelegate {
    QList<QUrl> urls;
    bool takesKeys = false;
    int keysSeen = 0;

    int numberOfPreviewItems(PreviewPanel&) override { return urls.size(); }
    QUrl previewItemAt(PreviewPanel&, int index) override { return urls.at(index); }
    bool handlePreviewKey(PreviewPanel&, QKeyEvent*) override
    {
        // Counted before the answer is given, so the tests can tell that a key was offered even
        // when it was declined.
        ++keysSeen;
        return takesKeys;
    }
};

class PreviewPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = TestHome::makeScratchFolder(u"panel"_s);
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s}) {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }
        // The panel outlives the fixture, so it is closed and its pointers to the controller are
        // cleared in TearDown. Otherwise the next test would meet a panel pointing at a destroyed
        // controller.
        panel = PreviewPanel::shared();
        panel->setDataSource(&controller);
        panel->setDelegate(&controller);
    }
    void TearDown() override
    {
        panel->close();
        panel->setDataSource(nullptr);
        panel->setDelegate(nullptr);
    }

    // The two files on disk, a.txt and b.txt. What the panel is given is controller.urls, a list
    // the tests choose from these.
    QList<QUrl> urls;
    FakePreviewController controller;
    PreviewPanel* panel = nullptr;
};


TEST_F(PreviewPanelTest, IsOneToolWindowForTheProcess)
{
    EXPECT_TRUE(PreviewPanel::sharedExists());
    EXPECT_EQ(PreviewPanel::shared(), panel);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
}

TEST_F(PreviewPanelTest, ArrowKeysWalkTwoOrMoreItemsOnly)
{
    struct Step {
        const char* label;
        int items;
        bool delegateTakes;
        QList<Qt::Key> keys;
        int expectedIndex;
    };
    const std::vector<Step> steps{
        {"down moves to the second", 2, false, {Qt::Key_Down}, 1},
        {"right, then up goes back", 2, false, {Qt::Key_Right, Qt::Key_Up}, 0},
        {"stops at the last", 2, false, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 1},
        {"stops at the first", 2, false, {Qt::Key_Up, Qt::Key_Left}, 0},
        {"one item: arrows change nothing", 1, false, {Qt::Key_Down}, 0},
        {"a delegate that handles the key keeps the panel still", 2, true, {Qt::Key_Down}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Takes the first one or two files, so an expected index of 1 means b.txt.
        controller.urls = urls.mid(0, step.items);
        controller.takesKeys = step.delegateTakes;
        controller.keysSeen = 0;
        panel->show();
        panel->reloadData();
        // Steps share one panel, and the first ends at index 1. The expected indexes count from 0,
        // so the reload has to bring the panel back there.
        ASSERT_EQ(panel->currentIndex(), 0);
        for (Qt::Key key : step.keys)
            QTest::keyClick(panel, key);
        // The delegate is offered each key, including those that move nothing because there is one
        // item or the end is reached.
        EXPECT_EQ(controller.keysSeen, step.keys.size());
        EXPECT_EQ(panel->currentIndex(), step.expectedIndex);
        EXPECT_EQ(panel->currentURL(), controller.urls.at(step.expectedIndex));
        ASSERT_NE(panel->previewWidget(), nullptr);
        EXPECT_TRUE(panel->previewWidget()->shows(panel->currentURL()));
    }
}

TEST_F(PreviewPanelTest, ReloadKeepsThePreviewOfAnItemStillShown)
{
    controller.urls = {urls.at(0)};
    panel->show();
    panel->reloadData();
    PreviewWidget* first = panel->previewWidget();
    ASSERT_NE(first, nullptr);
    panel->reloadData();
    // The same widget must survive a reload with an unchanged item, as a new one would load the
    // file again and lose its state.
    EXPECT_EQ(panel->previewWidget(), first);

    controller.urls = {urls.at(1)};
    panel->reloadData();
    // Compares addresses without following the old pointer, since the first widget may be gone by
    // now.
    EXPECT_NE(panel->previewWidget(), first);
    EXPECT_TRUE(panel->previewWidget()->shows(urls.at(1)));
}

TEST_F(PreviewPanelTest, EscapeClosesThePanelAndStopsItsPreview)
{
    controller.urls = urls;
    panel->show();
    panel->reloadData();
    // A QPointer turns null when its widget is deleted, so the checks below can ask about the
    // preview after the panel has let go of it.
    QPointer<PreviewWidget> preview = panel->previewWidget();
    ASSERT_TRUE(preview);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->previewWidget(), nullptr);
    // Deletion may come at once or later through the event loop. Either is fine, but a preview
    // that still exists must be stopped already, and the wait below then sees it deleted.
    EXPECT_TRUE(!preview || preview->isStopped());
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.isNull(); }, vorelWaitMilliseconds(5000)));
}

} // namespace
