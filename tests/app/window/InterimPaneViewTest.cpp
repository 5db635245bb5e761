/*
 * Checks the interim pane view against a scratch folder with three files and one subfolder: the
 * listing, the status line, the filter field and the selection. The view only displays the
 * PaneModel, so input goes into its widgets and the results are read from both the model and the
 * table.
 */
#include "window/InterimPaneView.h"

#include "explorer/PaneModel.h"
#include "explorer/RuduzovaPreferences.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(InterimPaneViewTest, ListsTheFolderAndTypingInTheFilterNarrowsIt)
{
    // The canonical path has its symbolic links resolved, so it can be compared with the path line
    // as text.
    const QString root = QDir(TestHome::makeScratchFolder(u"view"_s)).canonicalPath();
    for (const QString& name : {u"alpha.txt"_s, u"beta.txt"_s, u"Alphabet.md"_s}) {
        QFile file(root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its bytes flushed, at the end of each round, so the pane finds
        // the full 5 bytes. Three files give the 15 bytes expected below.
        file.write("12345");
    }
    ASSERT_TRUE(QDir(root).mkdir(u"folder"_s));
    RuduzovaPreferences::shared().setShowsHiddenFiles(false);
    PaneModel pane(QUrl::fromLocalFile(root));
    InterimPaneView view(&pane);
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.table()->model()->rowCount() == 4; }));
    EXPECT_EQ(view.pathLine()->text(), root);
    EXPECT_EQ(view.table()->model()->index(0, 0).data().toString(), u"folder"_s) << "folders first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.folderSize().isDone(); }));
    EXPECT_TRUE(view.statusLine()->text().startsWith(u"4 items · 15 bytes"_s)) << view.statusLine()->text().toStdString();

    QTest::keyClicks(view.filterField(), u"alpha"_s);
    EXPECT_EQ(pane.filterText(), u"alpha"_s);
    // The filter ignores case: "alpha" finds alpha.txt and Alphabet.md.
    EXPECT_EQ(view.table()->model()->rowCount(), 2);
    EXPECT_TRUE(view.statusLine()->text().startsWith(u"2 results"_s)) << view.statusLine()->text().toStdString();

    view.table()->selectRow(0);
    EXPECT_EQ(pane.selection().size(), 1);
    // The shorter filter "alph" still matches both files, so the selected item stays listed and
    // its row must be selected again after the table is updated.
    QTest::keyClick(view.filterField(), Qt::Key_Backspace);
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 1) << "the selection stays with the item";
}
