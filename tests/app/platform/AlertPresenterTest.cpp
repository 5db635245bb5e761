// The modal alert as users answer it from the keyboard: Return takes the
// first button, Escape the one that declines, where one does.
#include "app/platform/AlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(AlertPresenterTest, ReturnTakesTheFirstButtonAndEscapeTheOneThatDeclines)
{
    const struct {
        const char* name;
        QStringList buttons;
        Qt::Key key;
        int answer;
        std::optional<qsizetype> escapeButton = {};
    } cases[] = {
        {"Return confirms", {u"Upload"_s, u"Cancel"_s}, Qt::Key_Return, 0},
        {"Escape cancels", {u"Upload"_s, u"Cancel"_s}, Qt::Key_Escape, 1},
        {"Cancel in the middle", {u"Replace"_s, u"Cancel"_s, u"Skip These"_s}, Qt::Key_Escape, 1},
        {"the second of two declines", {u"Use Vorel Ruduzova"_s, u"Not Now"_s}, Qt::Key_Escape, 1},
        {"one button", {}, Qt::Key_Escape, 0},
        {"three choices and no Cancel", {u"Save Over It"_s, u"Save as a Copy"_s, u"Don't Upload"_s}, Qt::Key_Escape,
         -1},
        {"the alert names the safe one", {u"Keep Working"_s, u"Cancel Operations and Quit"_s}, Qt::Key_Escape, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Alert alert;
        alert.message = u"Question"_s;
        alert.buttons = row.buttons;
        alert.escapeButton = row.escapeButton;
        alert.onShown = [key = row.key](std::function<void()> close) {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
            QTest::keyClick(box, key);
            // Still up when the key chose nothing.
            if (QApplication::activeModalWidget() == box)
                close();
        };
        EXPECT_EQ(presentAlertModally(alert), row.answer);
    }
}

// A success says so with the information icon; a question or a warning
// keeps the warning one, an error the critical one.
TEST(AlertPresenterTest, TheIconFollowsWhatTheAlertSays)
{
    const struct {
        const char* name;
        bool critical;
        bool informational;
        QMessageBox::Icon icon;
    } cases[] = {
        {"a warning", false, false, QMessageBox::Warning},
        {"a success", false, true, QMessageBox::Information},
        {"an error", true, false, QMessageBox::Critical},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Alert alert;
        alert.message = u"Message"_s;
        alert.critical = row.critical;
        alert.informational = row.informational;
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        alert.onShown = [&](std::function<void()> close) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                shown = box->icon();
            close();
        };
        presentAlertModally(alert);
        EXPECT_EQ(shown, row.icon);
    }
}

} // namespace
