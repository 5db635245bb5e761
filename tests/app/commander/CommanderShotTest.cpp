// Not a check: with VOREL_COMMANDER_SHOT_LOOK set to a look's raw value (and
// VOREL_COMMANDER_SHOT_SIZE to "WIDTHxHEIGHT", 1100x700 when unset), shows a
// window in the two-panel layout for a screenshot: two tabs on the right, two
// marked rows and a sorted header on the left, then a command's output in the
// command line's alert; it stays up for VOREL_COMMANDER_SHOT_SECONDS (20).

#include "CommanderFixture.h"

#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderOutputPanel.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/window/ThemedRuduzovaView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class CommanderShot : public CommanderFixture {};

TEST_F(CommanderShot, ShowsTheLayoutInOneLook)
{
    const QString lookName = qEnvironmentVariable("VOREL_COMMANDER_SHOT_LOOK");
    const std::optional<RuduzovaStyle> look = RuduzovaStyle::fromString(lookName);
    if (!look)
        GTEST_SKIP() << "screenshot helper";
    RuduzovaStyle::setCurrentStyle(*look);
    const QStringList size = qEnvironmentVariable("VOREL_COMMANDER_SHOT_SIZE", u"1100x700"_s).split(u'x');
    const int seconds = qEnvironmentVariableIntValue("VOREL_COMMANDER_SHOT_SECONDS");
    for (const QString& name : {u"Documents"_s, u"Projects"_s, u"my.folder"_s})
        makeFolder(u"home/"_s + name);
    for (const auto& [name, bytes] : {std::pair{u"archive.tar.gz"_s, 1536000}, std::pair{u".profile"_s, 807},
                                      std::pair{u"notes.txt"_s, 3000}, std::pair{u"budget 2026 final version.ods"_s, 24576},
                                      std::pair{u"photo.jpg"_s, 2048000}, std::pair{u"readme.md"_s, 1025}})
        makeFile(u"home/"_s + name, bytes);
    makeFile(u"home/Projects/plan.txt"_s, 100);
    RuduzovaPreferences::shared().setShowsHiddenFiles(true);
    CommanderView::install();

    QMainWindow window;
    window.setWindowTitle(u"Vorel Ruduzova - "_s + look->displayName());
    auto* windowModel = new RuduzovaModel(url(u"home"_s), url(u"home/Projects"_s), &window);
    windowModel->pane(1).addTab(url(u"home/Documents"_s), {}, false);
    auto* content = new ThemedRuduzovaView(RuduzovaPreferences::shared(), windowModel, &window);
    window.setCentralWidget(content);
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* commander = qobject_cast<CommanderView*>(content->content());
    ASSERT_TRUE(commander);
    PaneModel& left = windowModel->pane(0).active();
    VOREL_WAIT_UNTIL(!left.isLoading() && !left.items().isEmpty());
    left.setSort({FileSort::Key::size, false});
    QSet<QUrl> marks;
    for (const FileItem& item : left.items())
        if (item.name == u"notes.txt"_s || item.name == u"Projects"_s)
            marks.insert(item.url);
    left.setSelection(marks);
    commander->focusPanel(0);
    QTest::qWait(1000);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(commander->host(0)->panel()->keyCatcher(), Qt::Key_Down);
    QTest::qWait((seconds > 0 ? seconds : 20) * 500);
    // The command line's alert over it all, closed after the same time.
    const int alertMs = (seconds > 0 ? seconds : 20) * 500;
    CommanderCommandLine::presentOutput() = [alertMs](const QString& line, const QString& output, QWidget* over) {
        QTimer::singleShot(alertMs, [] {
            if (QWidget* panel = QApplication::activeModalWidget())
                panel->close();
        });
        CommanderOutputPanel::present(line, output, over);
    };
    QTest::keyClicks(commander->commandLine()->field(), u"ls -a"_s);
    QTest::keyClick(commander->commandLine()->field(), Qt::Key_Return);
    VOREL_WAIT_UNTIL(!commander->commandLine()->isRunning());
    CommanderCommandLine::presentOutput() = &CommanderOutputPanel::present;
}

} // namespace
