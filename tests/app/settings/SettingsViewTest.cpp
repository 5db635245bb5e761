// The Settings window offscreen over fake coordinator services: recording
// the quick-bar shortcut, staging the index scope, default programs, the
// looks and the sidebar toggles.
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/ScrollerStyle.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "app/platform/AppSettings.h"
#include "app/sidebar/SidebarModel.h"
#include "core/search/SearchService.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds the fake services and the logs they write to. A test changes services before building its
// SettingsModel, drives the model or the view, and then reads events, opened, rescans and beeps.
// GoogleTest builds a new fixture for each test, so the logs start empty.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook is static and captures this fixture, so TearDown has to clear it before the
        // fixture is gone.
        SystemBeep::setHook([this] { ++beeps; });
        services.hasHotkey = [] { return true; };
        services.unregisterHotkey = [this] { events << u"unregister"_s; };
        services.registerStoredHotkey = [this] { events << u"register stored"_s; };
        // nullopt means the shortcut was accepted; the recording test relies on it when it expects
        // no hotkeyError at the end.
        services.applyHotkey = [this](const GlobalHotkey::Shortcut& shortcut) -> std::optional<QString> {
            events << u"apply "_s + shortcut.displayName;
            return std::nullopt;
        };
        services.setQuickBarEnabled = [](bool) -> std::optional<QString> { return std::nullopt; };
        services.applyIndexSettings = [this](const QUrl& root, const QList<QUrl>& excludes) {
            opened.append({root, excludes});
        };
        services.managesIndex = true;
        services.rescanIndex = [this] { ++rescans; };
    }
    void TearDown() override
    {
        // These hooks are static and hold references to the fixture or to a test's local
        // variables. Left in place, they would be called in a later test with those objects
        // already destroyed.
        SystemBeep::setHook({});
        SettingsModel::folderPanel = {};
        DefaultProgramsSection::askExtension = {};
        DefaultPrograms::setOpenWithHooks({});
    }

    SettingsModel::Services services;
    QStringList events;
    // One entry for each time the index settings are applied: the root, then the excluded folders.
    QList<std::pair<QUrl, QList<QUrl>>> opened;
    int rescans = 0;
    int beeps = 0;
};

// Escape cancels and puts the stored shortcut back; a combination without
// Ctrl, Alt or Super is refused; Ctrl+Alt+K is recorded. No key reaches a
// control while recording, and hiding the window ends the recording.
TEST_F(SettingsViewTest, RecordingTheShortcut)
{
    // The field is a sibling of the settings view. Keys are sent to it and not to the view, which
    // shows that recording catches keys anywhere in the window.
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* view = new SettingsView(new SettingsModel(services, std::nullopt), {}, &window);
    (void)view;
    window.show();
    field->setFocus();
    SettingsModel& model = *view->model();

    model.startRecording();
    // Recording starts by giving up the registered shortcut; each way of ending it must register
    // one again.
    EXPECT_EQ(events, QStringList{u"unregister"_s});
    EXPECT_EQ(view->shortcutText()->text(), u"Press the new shortcut… (Esc to cancel)"_s);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(events, (QStringList{u"unregister"_s, u"register stored"_s}));

    events.clear();
    model.startRecording();
    // Shift+Escape is here because only a plain Escape cancels. Shift alone does not count as a
    // modifier for a shortcut, so Shift+K is refused like a bare K.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> refused[] = {{Qt::Key_Escape, Qt::ShiftModifier},
                                                                 {Qt::Key_K, Qt::ShiftModifier},
                                                                 {Qt::Key_K, Qt::NoModifier}};
    for (const auto& [key, modifiers] : refused) {
        QTest::keyClick(field, key, modifiers);
        EXPECT_TRUE(model.isRecording());
        EXPECT_EQ(model.hotkeyError(), u"Include at least one of Ctrl, Alt or Super."_s);
    }
    // One beep for each refused combination; the cancel with Escape earlier made none.
    EXPECT_EQ(beeps, 3);
    QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(model.isRecording()) << "a modifier alone is waited past";
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(model.shortcut().modifiers, 0x900u);
    // The key code is that of the lower-case letter, although the display name shows a capital.
    EXPECT_EQ(model.shortcut().keyCode, quint32('k'));
    EXPECT_EQ(model.shortcut().displayName, u"Ctrl+Alt+K"_s);
    // The log since recording began: the stored shortcut is put back before the new one is
    // applied, and the refused keys left no entry.
    EXPECT_EQ(events, (QStringList{u"unregister"_s, u"register stored"_s, u"apply Ctrl+Alt+K"_s}));
    EXPECT_TRUE(field->text().isEmpty()) << "no key reached the field";
    EXPECT_FALSE(model.hotkeyError());

    events.clear();
    model.startRecording();
    // Hiding ends the recording as Escape does, so the stored shortcut is not left unregistered.
    window.hide();
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(events, (QStringList{u"unregister"_s, u"register stored"_s}));
    // QTest hands the event straight to the field, so the check works although the window is
    // hidden.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), u"a"_s) << "keys flow again";
}

// Escape dismisses the window from any of its controls, as it does a dialog;
// while a shortcut is being recorded it only ends the recording.
TEST_F(SettingsViewTest, EscapeClosesTheWindowOnceNoShortcutIsRecorded)
{
    SettingsView view(new SettingsModel(services, std::nullopt));
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Sends Escape to whichever widget has the focus, as a real key press would go, or to the view
    // when none has it.
    const auto escape = [&view](Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &view, Qt::Key_Escape, modifiers);
    };
    QTest::mouseClick(view.changeButton(), Qt::LeftButton);
    ASSERT_TRUE(view.model()->isRecording());
    escape(Qt::NoModifier);
    EXPECT_FALSE(view.model()->isRecording());
    EXPECT_TRUE(view.isVisible()) << "the first Escape ends the recording only";

    // The look picker can take the focus only while its page is the current one.
    view.tabs()->setCurrentIndex(1);
    view.lookPicker()->setFocus(Qt::TabFocusReason);
    VOREL_WAIT_UNTIL(view.lookPicker()->hasFocus());
    escape(Qt::ShiftModifier);
    EXPECT_TRUE(view.isVisible()) << "Shift+Escape is no dismissal";
    escape(Qt::NoModifier);
    EXPECT_FALSE(view.isVisible());
    // Cancelling a recording and dismissing the window are both silent, and so is Shift+Escape
    // when nothing is being recorded, unlike during a recording.
    EXPECT_EQ(beeps, 0);
}

// The staged scope: a listed exclude adds nothing, removing marks a change,
// the whole disk replaces the excludes, applying hands them over and clears
// the mark; Rebuild waits while changes wait.
TEST_F(SettingsViewTest, StagingTheIndexScope)
{
    // Stored before the model is built, so that the model starts with Videos among its excludes.
    UserDefaults::standard().setStringList(u"index.excludes"_s, {AppPaths::home() + u"/Videos"_s});
    SettingsView view(new SettingsModel(services, std::nullopt));
    SettingsModel& model = *view.model();
    // The panel hook captures chosen by reference, so the test can change the next answer by
    // assigning to it; nullopt stands for a cancelled panel.
    std::optional<QUrl> chosen = QUrl::fromLocalFile(AppPaths::home() + u"/Videos"_s);
    SettingsModel::folderPanel = [&](const QString&) { return chosen; };

    model.addExclude();
    EXPECT_FALSE(model.indexChanged()) << "already listed";
    EXPECT_FALSE(view.applyButton()->isEnabled());
    EXPECT_TRUE(view.rebuildButton()->isEnabled());
    // The folder is not in the list, yet the scope counts as changed: the mark follows the removal
    // itself and does not come from comparing the lists.
    model.removeExclude(QUrl::fromLocalFile(u"/not/listed"_s));
    EXPECT_TRUE(model.indexChanged());
    EXPECT_FALSE(view.rebuildButton()->isEnabled());
    EXPECT_TRUE(view.applyButton()->isEnabled());

    view.wholeDiskButton()->click();
    EXPECT_EQ(model.indexRoot(), QUrl::fromLocalFile(u"/"_s));
    EXPECT_EQ(model.indexExcludes(), AppSettings::wholeDiskExcludes());
    // With the root already at "/", there is nothing more for this button to do.
    EXPECT_FALSE(view.wholeDiskButton()->isEnabled());
    // Staged together with the whole-disk scope; its stored value is checked once Apply has been
    // clicked.
    model.setIndexesICloudDrive(false);
    view.applyButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QUrl::fromLocalFile(u"/"_s));
    EXPECT_EQ(opened[0].second, AppSettings::wholeDiskExcludes());
    EXPECT_EQ(UserDefaults::standard().boolValue(u"index.includesICloudDrive"_s), false);
    EXPECT_FALSE(model.indexChanged());
    // click() does nothing on a disabled button, so the count of one also shows that applying has
    // enabled Rebuild again.
    view.rebuildButton()->click();
    EXPECT_EQ(rescans, 1);

    chosen.reset();
    model.chooseIndexRoot();
    EXPECT_FALSE(model.indexChanged()) << "a cancelled panel changes nothing";
    // Going back to the home folder also brings back the default excludes in place of those for
    // the whole disk.
    model.indexHomeFolder();
    EXPECT_EQ(model.indexExcludes(), AppSettings::defaultIndexExcludes());
    EXPECT_TRUE(model.indexChanged());
}

// " PDF." stores "pdf"; removing the last mapping shows "None yet".
TEST_F(SettingsViewTest, DefaultProgramsAddAndRemove)
{
    QString asked;
    // Only the last hook, the program panel, is filled in. It keeps the message it was given, so
    // asked tells both whether the panel opened and what it said.
    DefaultPrograms::setOpenWithHooks({{}, {}, [&](const QString& message) -> std::optional<DefaultPrograms::App> {
                                           asked = message;
                                           return DefaultPrograms::App{u"org.example.Reader.desktop"_s, u"Reader"_s, {}};
                                       }});
    DefaultProgramsSection section;
    EXPECT_TRUE(section.showsNoneYet());
    DefaultProgramsSection::askExtension = [] { return std::optional<QString>(u" PDF."_s); };
    section.addProgram();
    // Blanks and dots are stripped from " PDF.", but the question keeps the capitals as typed;
    // lower case is used only for the stored key.
    EXPECT_EQ(asked, u"Choose the default program for .PDF files."_s);
    EXPECT_EQ(DefaultPrograms::shared().mappings(), (QHash<QString, QString>{{u"pdf"_s, u"org.example.Reader.desktop"_s}}));
    EXPECT_EQ(section.shownExtensions(), QStringList{u".pdf"_s});

    // Cleared so that the first message cannot be mistaken for a second question.
    asked.clear();
    DefaultProgramsSection::askExtension = [] { return std::optional<QString>(u" .. "_s); };
    section.addProgram();
    EXPECT_TRUE(asked.isEmpty()) << "only dots and blanks: no program panel";

    // Removed by the stored form "pdf", while the list shows it with a dot as ".pdf".
    section.removeExtension(u"pdf"_s);
    EXPECT_TRUE(DefaultPrograms::shared().mappings().isEmpty());
    EXPECT_TRUE(section.showsNoneYet());
}

// Glass, then Mac, gives macOS; PC again gives Modern. A sidebar toggle
// stores the hidden items.
TEST_F(SettingsViewTest, LooksAndSidebarToggles)
{
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    // The preferences are shared by the whole process, so the style is set before the view reads
    // it; the pickers then start from a known family and look.
    preferences.setStyle(RuduzovaStyle::windows7);
    SettingsView view(new SettingsModel(services, std::nullopt));
    EXPECT_EQ(view.familyPicker()->currentIndex(), 0);
    EXPECT_EQ(view.lookPicker()->currentText(), RuduzovaStyle(RuduzovaStyle::windows7).displayName());

    view.familyPicker()->setCurrentIndex(1);
    // QComboBox emits activated only when a user picks an item, not for setCurrentIndex, so the
    // test emits the signal itself.
    Q_EMIT view.familyPicker()->activated(1);
    EXPECT_EQ(preferences.style(), RuduzovaStyle::macOS);
    QStringList looks;
    for (int i = 0; i < view.lookPicker()->count(); ++i)
        looks << view.lookPicker()->itemText(i);
    EXPECT_EQ(looks, (QStringList{u"Mac OS 9"_s, u"Mac OS X"_s, u"macOS"_s}));
    view.familyPicker()->setCurrentIndex(0);
    Q_EMIT view.familyPicker()->activated(0);
    // Returning to the first family picks windows11, not the windows7 look the test began with.
    EXPECT_EQ(preferences.style(), RuduzovaStyle::windows11);

    QCheckBox* trash = nullptr;
    // The sidebar toggles share one object name, so the right one is found by its text.
    for (QCheckBox* toggle : view.findChildren<QCheckBox*>(u"sidebarToggle"_s))
        if (toggle->text() == u"Trash"_s)
            trash = toggle;
    ASSERT_NE(trash, nullptr);
    EXPECT_TRUE(trash->isChecked());
    // A checked box means the item is shown. Unchecking it adds "trash" to the hidden items, and
    // the second click takes it out again.
    trash->click();
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"sidebar.hiddenItems"_s), QStringList{u"trash"_s});
    trash->click();
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"sidebar.hiddenItems"_s), QStringList{});

    EXPECT_EQ(view.tabs()->count(), 3);
    EXPECT_EQ(view.tabs()->tabText(0), u"General"_s);
    EXPECT_EQ(view.size(), QSize(600, 560));
}

// The window scrolls; its scroll bar's thumb, at the top while the first
// settings show and at the bottom once the last do, is the bar's darker
// part, and it stands out of the track.
TEST_F(SettingsViewTest, TheScrollBarsThumbShowsWhereTheViewIs)
{
    ScrollerStyle::install(); // as the application does when it starts
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new SettingsView(new SettingsModel(services, std::nullopt), {}, &window);
    layout->addWidget(view);
    // Lower than the settings window's own height of 560, so the page cannot fit and has to
    // scroll.
    window.resize(600, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = nullptr;
    // The pages that are not current may have scroll areas too; only the one on the current page
    // is visible.
    for (QScrollArea* area : view->findChildren<QScrollArea*>())
        if (area->isVisible())
            bar = area->verticalScrollBar();
    ASSERT_TRUE(bar);
    // The range is known only after layout; without it the thumb could not move and the comparison
    // would mean nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->maximum() > 0; }, vorelWaitMilliseconds(5000)));

    // Two bands across the bar, just inside its ends (clear of the arrows).
    const auto bands = [&] {
        // Averages 8 rows by 3 columns around the middle of the bar, 24 pixels, so that a single
        // line or highlight does not decide the result.
        const QImage image = bar->grab().toImage();
        const auto band = [&](int from) {
            double red = 0, green = 0, blue = 0;
            int count = 0;
            for (int y = from; y < from + 8; ++y)
                for (int x = image.width() / 2 - 1; x <= image.width() / 2 + 1; ++x, ++count) {
                    const QColor pixel = image.pixelColor(x, y);
                    red += pixel.redF(), green += pixel.greenF(), blue += pixel.blueF();
                }
            return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
        };
        // Allows for arrow buttons about as tall as the bar is wide, plus 4 pixels. For a bar 16
        // wide and 300 tall, arrow is 20: the bands cover rows 20 to 27 and 272 to 279, leaving 20
        // rows free at both ends.
        const int arrow = image.width() + 4;
        return std::pair{band(arrow), band(image.height() - arrow - 8)};
    };

    ASSERT_EQ(bar->value(), 0);
    const auto [topThumb, bottomTrack] = bands();
    // Compares the two ends with each other and not with fixed colours, so the check does not
    // depend on exact shades.
    EXPECT_LT(topThumb.lightnessF(), bottomTrack.lightnessF()) << "the thumb at the top is the darker part";
    EXPECT_GT(ChromeColors::difference(topThumb, bottomTrack), 10.0) << "and it stands out";

    bar->setFocus();
    // End moves the bar to its maximum, so the two bands swap roles: the top one now shows the
    // track and the bottom one the thumb.
    QTest::keyClick(bar, Qt::Key_End);
    ASSERT_EQ(bar->value(), bar->maximum());
    const auto [topTrack, bottomThumb] = bands();
    EXPECT_LT(bottomThumb.lightnessF(), topTrack.lightnessF()) << "the thumb at the bottom is the darker part";
    EXPECT_GT(ChromeColors::difference(bottomThumb, topTrack), 10.0);
}


// By keys alone, with the menu's application-wide tab keys on another
// window: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp turn the
// settings pages (round at either end), wherever the keyboard is in the
// window; and Tab from the page bar reaches the page's controls, never a
// stop that shows nothing.
TEST_F(SettingsViewTest, PagesTurnByKeysAndTabReachesTheControls)
{
    QWidget menuOwner;
    int menuTabs = 0;
    // Shift+Tab can arrive as Backtab, so the backward action lists both forms. An
    // application-wide shortcut works from any window of the program, which makes these actions
    // rivals for the keys sent to the settings window.
    for (const QList<QKeySequence>& keys :
         {QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Tab)},
          QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}}) {
        auto* action = new QAction(&menuOwner);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(action, &QAction::triggered, [&] { ++menuTabs; });
        menuOwner.addAction(action);
    }
    menuOwner.show();
    SettingsView view(new SettingsModel(services, std::nullopt));
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTabWidget* tabs = view.tabs();

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // Each page follows from the one before, starting at 0: forward 1, 2 and round to 0; back
    // round to 2, then 1; forward 2 and 0; back to 2. A press that is ignored or counted twice
    // therefore fails the check.
    const QList<Press> presses{
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
    };
    for (const char* where : {"the page bar", "a control on the page"}) {
        SCOPED_TRACE(where);
        tabs->setCurrentIndex(0);
        // Tells the two labels apart by their first letter: "the page bar" starts with t.
        if (where[0] == 't')
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
        else
            view.changeButton()->setFocus(Qt::TabFocusReason);
        for (const Press& press : presses) {
            // Looked up afresh for every press, because turning the page can hide the focused
            // control and move the focus. It must still be inside this window.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus && view.isAncestorOf(focus));
            QTest::keyClick(focus, press.key, press.modifiers);
            EXPECT_EQ(tabs->currentIndex(), press.page) << QKeySequence(press.key | press.modifiers).toString().toStdString() << " from " << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        }
    }
    // None of the 16 presses may have triggered the other window's actions.
    EXPECT_EQ(menuTabs, 0);

    for (int page = 0; page < tabs->count(); ++page) {
        SCOPED_TRACE(page);
        tabs->setCurrentIndex(page);
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs->tabBar(), Qt::Key_Tab);
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(first);
        EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(first));
        // A scroll area that takes the focus itself would be the stop that shows nothing.
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(first)) << first->metaObject()->className();
    }
}

// Answers the index's health, which the window asks while it is shown.
class ReadyIndex final : public SearchService {
public:
    // Nothing to cancel: startSearch has already answered by the time it returns.
    void cancel(const QUuid&) override {}
    IndexHealth health() const override { return {u"Ready"_s, IndexHealth::State::ready(), 3}; }

protected:
    OneShot<SearchResult> startSearch(const SearchRequest&) override
    {
        // The result is resumed before it is returned, so a caller gets an empty page without
        // waiting.
        OneShot<SearchResult> result;
        result.resume(SearchPage{{}, 0, std::nullopt, std::nullopt});
        return result;
    }
};

// Tab and Shift+Tab from the page bar go round every control of each page
// (the excluded folders' "Add…" and "−" buttons too) while the window keeps
// asking the index's health, and each stop draws its focus: the control
// looks otherwise with the keyboard on it than without.
TEST_F(SettingsViewTest, EveryControlIsATabStopThatShowsItsFocus)
{
    // Two excluded folders, so that the list has more than one row whose controls must be reached.
    UserDefaults::standard().setStringList(u"index.excludes"_s, {AppPaths::home() + u"/a"_s, AppPaths::home() + u"/b"_s});
    services.searchService = std::make_shared<ReadyIndex>();
    const auto interval = SettingsModel::healthInterval;
    // The interval is static, so it applies to every model. At 5 milliseconds a refresh falls
    // between key presses without slowing the test much.
    SettingsModel::healthInterval = std::chrono::milliseconds(5);
    // A failed ASSERT returns from the test at once; the guard restores the interval in that case
    // too.
    const auto restore = qScopeGuard([interval] { SettingsModel::healthInterval = interval; });
    SettingsView view(new SettingsModel(services, std::nullopt));
    int asked = 0;
    // Counts the model's changed signals, which the waits below take as the sign that the page has
    // been refreshed.
    QObject::connect(view.model(), &SettingsModel::changed, [&asked] { ++asked; });
    view.resize(700, 900);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTabWidget* tabs = view.tabs();

    // A control by what it is and where it stands on its scrolling page,
    // which outlives the widget should the page make it anew.
    const auto describe = [](QWidget* widget, QWidget* page) {
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const auto* scroll = qobject_cast<QScrollArea*>(page);
        // Measured from the scrolled content and not from the page, since moving the focus can
        // scroll the page. A button 700 pixels down the content stays at 700 after scrolling by
        // 300.
        const QPoint at = widget->mapTo(scroll ? scroll->widget() : page, QPoint(0, 0));
        return u"%1 “%2” %3 at %4,%5"_s.arg(QString::fromLatin1(widget->metaObject()->className()),
                                           button ? button->text() : QString(), widget->objectName())
            .arg(at.x())
            .arg(at.y());
    };
    const auto controlsOf = [&view](QWidget* page) {
        QList<QWidget*> controls;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            // isVisibleTo also counts controls scrolled out of sight. Disabled ones are left out
            // because they cannot take the focus.
            if (widget->isVisibleTo(&view) && widget->isEnabled()
                && (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
                    || qobject_cast<QLineEdit*>(widget)))
                controls.append(widget);
        }
        return controls;
    };

    for (int page = 0; page < tabs->count(); ++page) {
        SCOPED_TRACE(tabs->tabText(page).toStdString());
        tabs->setCurrentIndex(page);
        QWidget* pageWidget = tabs->currentWidget();
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            // The page laid out, and its health asked once more.
            const int shown = asked;
            VOREL_WAIT_UNTIL(asked > shown);
            // Collected anew for each direction, after a refresh, so it matches the page as it is
            // now.
            QSet<QString> controls;
            for (QWidget* control : controlsOf(pageWidget))
                controls.insert(describe(control, pageWidget));
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
            QSet<QString> reached;
            // The limit ends the walk if the focus goes round inside the page without coming back
            // to the page bar; a control that was passed over is then reported below.
            for (int step = 0; step < 200; ++step) {
                QTest::keyClick(QApplication::focusWidget(), key,
                                key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* focus = QApplication::focusWidget();
                ASSERT_TRUE(focus);
                // The focus has come back to the bar or left the page, so this round is complete.
                if (focus == tabs->tabBar() || !pageWidget->isAncestorOf(focus))
                    break;
                const QString place = describe(focus, pageWidget);
                // The health is asked again before the next key; the
                // keyboard stays where it was.
                const int before = asked;
                VOREL_WAIT_UNTIL(asked > before);
                // Asked for again, because the refresh may have replaced the widget and the old
                // pointer may no longer be valid. Comparing descriptions accepts a new widget of
                // the same kind in the same place.
                focus = QApplication::focusWidget();
                ASSERT_TRUE(focus);
                ASSERT_TRUE(pageWidget->isAncestorOf(focus) && describe(focus, pageWidget) == place)
                    << "the keyboard left " << place.toStdString() << " as the page was refreshed";
                reached.insert(describe(focus, pageWidget));
            }
            // Checks one way only: the walk may stop at other widgets, but it must not miss any of
            // the collected controls.
            for (const QString& control : std::as_const(controls))
                EXPECT_TRUE(reached.contains(control)) << "never reached: " << control.toStdString();
        }
    }

    // Each control draws the keyboard's focus.
    view.model()->stopHealthLoop();
    // The health loop is stopped first, so that a refresh cannot replace or repaint a control
    // between its two pictures.
    for (int page = 0; page < tabs->count(); ++page) {
        SCOPED_TRACE(tabs->tabText(page).toStdString());
        tabs->setCurrentIndex(page);
        QWidget* pageWidget = tabs->currentWidget();
        for (QWidget* control : controlsOf(pageWidget)) {
            // The Tab reason matters: Qt styles may draw the focus frame only when the focus came
            // from the keyboard.
            control->setFocus(Qt::TabFocusReason);
            // Lets pending focus and paint events run before the picture is taken.
            QApplication::processEvents();
            const QImage focused = control->grab().toImage();
            // Moves the focus to the page bar, so that the second picture shows the same control
            // without it; any differing pixel counts as a visible focus.
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage unfocused = control->grab().toImage();
            EXPECT_TRUE(focused != unfocused) << "shows no focus: " << describe(control, pageWidget).toStdString();
        }
    }
}

} // namespace
