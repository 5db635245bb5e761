#include "filelist/FileTableView.h"

#include "explorer/PaneModel.h"
#include "explorer/RuduzovaPreferences.h"
#include "looks/RuduzovaStyle.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FileTableViewTest, Debug)
{
    const QString root = QDir(TestHome::makeScratchFolder(u"t"_s)).canonicalPath();
    for (const char* f : {"Desktop", "Downloads", "plain", "Music"})
        QDir(root).mkdir(QString::fromLatin1(f));
    PaneModel pane(QUrl::fromLocalFile(root));
    FileTableView table(&pane, {});
    table.resize(800, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table.model()->rowCount() == 4; }));
    for (int row = 0; row < 4; ++row) {
        const QString name = table.model()->index(row, 0).data().toString();
        qDebug() << name << table.nameTextRect(row) << QFontMetrics(table.font()).horizontalAdvance(name) << table.columnWidth(0) << table.columnViewportPosition(0);
    }
}
