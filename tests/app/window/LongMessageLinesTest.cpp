// A message that names a long item never widens its window: F7 with a name
// far longer than the disk takes, in each of the three layouts of the
// coordinator's window. The pane's red line under the list wraps inside the
// name and leaves out its middle beyond three lines, the commander panel's
// message over its rows breaks to the panel's width, and the DOS screen's
// message line is shortened in the middle; each keeps its whole text for its
// tooltip, and the window keeps its width.

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderRowList.h"
#include "app/dos/DosPalette.h"
#include "app/dos/DosScreen.h"
#include "app/filelist/KeyCatcher.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappedLinesLabel.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString longName = QString(300, u'L');

// The New Folder question answered with the long name; alerts keep no words.
class LongNameAnswers final : public FileAlertPresenter {
public:
    void alert(const QString&, const QString&) override {}
    void alert(QWidget*, const QString&) override {}
    void ask(QWidget*, const FileQuestion&, Answer answer) override
    {
        ++asked;
        if (answer)
            answer(true, longName);
    }
    int asked = 0;
};

class LongMessageLinesTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"longlines"_s);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        answerFileCommands(answers);
        model().setSplitMode(SplitMode::horizontal);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(0).isLoading());
    }
    void TearDown() override
    {
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        ExplorerWindowTest::TearDown();
    }

    QMainWindow* mainWindow() const { return window->window(); }
    void layOut() const
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        mainWindow()->layout()->activate();
        QCoreApplication::processEvents();
    }
    // The error F7 with the long name left in the first pane.
    QString error() { return pane(0).errorMessage().value_or(QString()); }

    LongNameAnswers answers;
};

TEST_F(LongMessageLinesTest, ALongNameInAnErrorLeavesTheWindowsWidthInEveryLayout)
{
    for (const RuduzovaLayout layout : {RuduzovaLayout::ruduzova, RuduzovaLayout::commander, RuduzovaLayout::dos}) {
        SCOPED_TRACE(int(layout));
        RuduzovaPreferences::shared().setLayout(layout);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>()); // a listing ends an earlier error
        VOREL_WAIT_UNTIL(!pane(0).isLoading() && !pane(0).errorMessage());
        mainWindow()->resize(1100, 700);
        layOut();
        const int width = mainWindow()->width();
        ASSERT_EQ(width, 1100);

        // F7 where the keys are: the folder pane's list, the left panel, the screen.
        switch (layout) {
        case RuduzovaLayout::ruduzova:
            VOREL_WAIT_UNTIL(list(0) && list(0)->isVisible());
            list(0)->setFocus(Qt::MouseFocusReason);
            break;
        case RuduzovaLayout::commander: {
            CommanderPanel* left = nullptr;
            VOREL_WAIT_UNTIL([&] {
                for (CommanderPanel* panel : mainWindow()->findChildren<CommanderPanel*>())
                    if (panel->isVisible() && panel->paneIndex() == 0)
                        left = panel;
                return left != nullptr;
            }());
            QTest::mouseClick(left->list()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
            break;
        }
        case RuduzovaLayout::dos:
            VOREL_WAIT_UNTIL(mainWindow()->findChild<DosScreen*>() && mainWindow()->findChild<DosScreen*>()->isVisible());
            mainWindow()->findChild<DosScreen*>()->keyCatcher()->setFocus(Qt::MouseFocusReason);
            break;
        }
        VOREL_WAIT_UNTIL(QApplication::focusWidget() != nullptr);
        press(Qt::Key_F7);
        if (layout == RuduzovaLayout::dos) {
            // The screen asks on its own line.
            auto* screen = mainWindow()->findChild<DosScreen*>();
            VOREL_WAIT_UNTIL(screen->prompt() && QApplication::focusWidget() == screen->answerField());
            screen->answerField()->selectAll();
            QTest::keyClicks(screen->answerField(), longName);
            QTest::keyClick(screen->answerField(), Qt::Key_Return);
            VOREL_WAIT_UNTIL(screen->message().has_value());
        } else {
            EXPECT_EQ(answers.asked, 1);
            answers.asked = 0;
            VOREL_WAIT_UNTIL(!error().isEmpty());
        }
        layOut();
        EXPECT_EQ(mainWindow()->width(), width) << "the window keeps its width";

        switch (layout) {
        case RuduzovaLayout::ruduzova: {
            PaneBody* body = visibleBody(0);
            ASSERT_NE(body, nullptr);
            WrappedLinesLabel* line = body->errorMessageLabel();
            ASSERT_TRUE(line && line->isVisible());
            EXPECT_EQ(line->toolTip(), error());
            EXPECT_LE(line->text().split(u'\n').size(), 3);
            EXPECT_TRUE(line->text().contains(u"…"_s)) << line->text().toStdString();
            EXPECT_TRUE(line->text().endsWith(u"” is too long."_s)) << line->text().toStdString();
            for (const QString& shown : line->text().split(u'\n'))
                EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
            EXPECT_LE(line->geometry().right(), body->width());
            break;
        }
        case RuduzovaLayout::commander: {
            CommanderRowList* rows = nullptr;
            for (CommanderPanel* panel : mainWindow()->findChildren<CommanderPanel*>())
                if (panel->isVisible() && panel->paneIndex() == 0)
                    rows = panel->list();
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows->message(), error());
            const QString shown = rows->shownMessage();
            EXPECT_TRUE(shown.endsWith(u"” is too long."_s)) << shown.toStdString();
            const QFontMetricsF metrics(systemFont(12));
            // Within the message's room (the list less 20 on each side),
            // give or take the text layout's rounding of a letter's width.
            for (const QString& line : shown.split(u'\n'))
                EXPECT_LE(metrics.horizontalAdvance(line), rows->viewport()->width() - 40 + 2) << line.toStdString();
            EXPECT_FALSE(shown.contains(u"…"_s)) << "the panel has room for every line of it";
            break;
        }
        case RuduzovaLayout::dos: {
            auto* screen = mainWindow()->findChild<DosScreen*>();
            const QString shown = screen->shownPromptLineText();
            EXPECT_TRUE(shown.contains(u"…"_s)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(u"” is too long."_s)) << shown.toStdString();
            EXPECT_LE(QFontMetrics(DosPalette::font()).horizontalAdvance(shown), screen->width());
            break;
        }
        }
    }
}

} // namespace
