// Every alert and dialog is titled by what it is about, as the file alerts
// are, never by the application's name alone (what the title bar shows of a
// window without a title of its own).
#include "app/fileops/ItemNames.h"
#include "app/localization/LanguageSettings.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/ToolWindows.h"
#include "app/search/DialogSavedSearchPresenter.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The title of the dialog that `open` shows (modal or not), read once it is
// up; the dialog is then dismissed as with Escape.
QString titleOfDialogOpenedBy(const std::function<void()>& open)
{
    QString title;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            title = dialog->windowTitle();
            seen = true;
            poll.stop();
            dialog->reject();
            return;
        }
    });
    poll.start();
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, vorelWaitMilliseconds(5000))) << "no dialog came up";
    return title;
}

TEST(DialogTitlesTest, EveryDialogIsTitledByItsSubject)
{
    // As the application does at start-up.
    setAlertTitleMaker(&ItemNames::alertTitle);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    LanguageSettings languages;
    Localization::Entry pack;
    pack.code = u"de"_s;
    pack.name = u"Deutsch"_s;
    DialogSavedSearchPresenter savedSearches;

    const struct {
        const char* name;
        std::function<void()> open;
        QString title;
    } cases[] = {
        {"the offer to be the default file manager",
         [] { presentAlertModally({u"Use Vorel Ruduzova as the default file manager?"_s, u"Folders open here."_s, {}}); },
         u"Use Vorel Ruduzova as the default file manager?"_s},
        {"an alert naming a file with a line break",
         [] { presentAlertModally({u"“two\nlines.txt” cannot be compared."_s, {}, {}}); },
         u"“two⏎lines.txt” cannot be compared."_s},
        {"the removal of a language pack", [&] { languages.removePack(pack); }, u"Remove Language Pack"_s},
        {"a sheet on the active window",
         [&] {
             window.activateWindow(); // a sheet goes on the active window
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
             ToolWindows::presentSheet(u"titled-sheet"_s, u"Permissions"_s, QSize(300, 200),
                                       [](const ToolWindows::CloseAction&) { return new QLabel(u"Owner"_s); });
         },
         u"Permissions"_s},
        {"saving a search",
         [&] { savedSearches.askForName({u"Save Search"_s, u"notes"_s, u"Save"_s, u"Cancel"_s, true}); },
         u"Save Search"_s},
        {"renaming a saved search with a line break",
         [&] { savedSearches.askForName({u"Rename “two\nlines”"_s, u"two\nlines"_s, u"Rename"_s, u"Cancel"_s, false}); },
         u"Rename “two⏎lines”"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleOfDialogOpenedBy(c.open), c.title);
    }
    ToolWindows::closeAll();
    setAlertTitleMaker(nullptr);
}

} // namespace
