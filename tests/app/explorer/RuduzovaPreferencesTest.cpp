/*
 * Checks how the preferences are loaded from a settings store, written back and announced, and how
 * the Shift key is tracked. Preferences are read when the object is made, so tests write the raw
 * keys first and then build a new object on the same store. Setters differ in what an unchanged
 * value does: layout and style skip it, the others write anyway. Look changes reach listeners
 * through the shared notification hub.
 */
#include "app/explorer/ModifierState.h"
#include "app/explorer/RuduzovaPreferences.h"

#include "tests/support/TestHome.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RuduzovaPreferencesTest : public ::testing::Test {
protected:
    // Each test gets its own fixture object and so opens its own store in a scratch folder; the
    // tests count on starting without any keys.
    UserDefaults defaults{TestHome::makeScratchFolder(u"prefs"_s) + u"/defaults.json"_s};
};


TEST_F(RuduzovaPreferencesTest, NothingStoredGivesTheDefaults)
{
    const RuduzovaPreferences preferences(defaults);
    EXPECT_EQ(preferences.layout(), RuduzovaLayout::ruduzova);
    EXPECT_EQ(preferences.style(), RuduzovaStyle::macOS);
    EXPECT_FALSE(preferences.showsHiddenFiles());
    EXPECT_TRUE(preferences.listThumbnails());
    EXPECT_EQ(preferences.lastViewMode(), FileViewMode::details);
}

// Unknown names and text in place of a yes/no value read as the default. Text is not interpreted:
// "no" leaves thumbnails on and "true" leaves hidden files off.
TEST_F(RuduzovaPreferencesTest, StoredValuesOfTheWrongKindReadAsTheDefaults)
{
    defaults.setString(u"ruduzova.viewMode"_s, u"list"_s);
    // Differs from the valid name only in its capital letter, which is enough to fall back.
    defaults.setString(u"ruduzova.layout"_s, u"Commander"_s);
    defaults.setString(u"appearance.listThumbnails"_s, u"no"_s);
    defaults.setString(u"appearance.ruduzovaStyle"_s, u"windows95"_s);
    defaults.setString(u"ruduzova.showsHiddenFiles"_s, u"true"_s);
    const RuduzovaPreferences wrong(defaults);
    EXPECT_EQ(wrong.lastViewMode(), FileViewMode::details);
    EXPECT_EQ(wrong.layout(), RuduzovaLayout::ruduzova);
    EXPECT_TRUE(wrong.listThumbnails());
    EXPECT_EQ(wrong.style(), RuduzovaStyle::macOS);
    EXPECT_FALSE(wrong.showsHiddenFiles());

    // Every value here differs from its default, so a load that ignored the store could not pass.
    defaults.setString(u"ruduzova.viewMode"_s, u"columns"_s);
    defaults.setString(u"ruduzova.layout"_s, u"dos"_s);
    defaults.setBool(u"appearance.listThumbnails"_s, false);
    defaults.setString(u"appearance.ruduzovaStyle"_s, u"windows7"_s);
    defaults.setBool(u"ruduzova.showsHiddenFiles"_s, true);
    // A new object is needed to pick up the changed keys, as loading happens on construction.
    const RuduzovaPreferences right(defaults);
    EXPECT_EQ(right.lastViewMode(), FileViewMode::columns);
    EXPECT_EQ(right.layout(), RuduzovaLayout::dos);
    EXPECT_FALSE(right.listThumbnails());
    EXPECT_EQ(right.style(), RuduzovaStyle::windows7);
    EXPECT_TRUE(right.showsHiddenFiles());
}

TEST_F(RuduzovaPreferencesTest, ChangesAreWrittenAndTheLookNotificationsComeInOrder)
{
    RuduzovaPreferences preferences(defaults);
    QStringList posted;
    // Holds the style seen from inside the signal, to prove that the new look is already in force
    // when listeners run. It stays empty if the signal never comes.
    std::optional<RuduzovaStyle> currentWhenPosted;
    // Declared after the locals the lambdas write to, so it is destroyed first and cuts the
    // connections; the shared hub lives on after this test.
    QObject receiver;
    AppNotifications& hub = AppNotifications::shared();
    QObject::connect(&hub, &AppNotifications::ruduzovaStyleChanged, &receiver, [&] {
        posted.append(u"style"_s);
        currentWhenPosted = RuduzovaStyle::currentStyle();
    });
    QObject::connect(&hub, &AppNotifications::iconStyleChanged, &receiver, [&] { posted.append(u"icon"_s); });

    // Both values equal the defaults, so nothing is posted and the keys stay absent from the
    // store.
    preferences.setLayout(RuduzovaLayout::ruduzova);
    preferences.setStyle(RuduzovaStyle::macOS);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(defaults.contains(u"ruduzova.layout"_s)) << "the same layout or look writes nothing";
    EXPECT_FALSE(defaults.contains(u"appearance.ruduzovaStyle"_s));

    preferences.setStyle(RuduzovaStyle::windowsXP);
    // One style change posts both signals, style before icon.
    EXPECT_EQ(posted, (QStringList{u"style"_s, u"icon"_s}));
    EXPECT_EQ(currentWhenPosted, RuduzovaStyle::windowsXP);
    EXPECT_EQ(defaults.stringValue(u"appearance.ruduzovaStyle"_s), u"windowsXP"_s);

    posted.clear();
    // Thumbnails are on already, yet the setter writes the key and posts the icon signal, with no
    // style signal.
    preferences.setListThumbnails(true);
    EXPECT_EQ(posted, QStringList{u"icon"_s}) << "the same thumbnails value still posts";
    EXPECT_EQ(defaults.boolValue(u"appearance.listThumbnails"_s), true);

    preferences.setShowsHiddenFiles(false);
    preferences.setLastViewMode(FileViewMode::details);
    EXPECT_EQ(defaults.boolValue(u"ruduzova.showsHiddenFiles"_s), false) << "written again though unchanged";
    EXPECT_EQ(defaults.stringValue(u"ruduzova.viewMode"_s), u"details"_s);
    preferences.setLayout(RuduzovaLayout::commander);
    EXPECT_EQ(defaults.stringValue(u"ruduzova.layout"_s), u"commander"_s);
}

// Shift is followed through ordinary key events. The widget is never handed to the state object,
// so tracking cannot depend on a particular window.
TEST(ModifierStateTest, ShiftPressedAndReleasedIsTracked)
{
    QWidget widget;
    widget.show();
    ModifierState& state = ModifierState::shared();
    // Created before the first key event, so that a change wrongly caused by Control would be
    // counted.
    QSignalSpy changes(&state, &ModifierState::shiftChanged);
    QTest::keyPress(&widget, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(&widget, Qt::Key_Control);
    EXPECT_EQ(changes.count(), 0) << "another modifier alone changes nothing";
    QTest::keyPress(&widget, Qt::Key_Shift);
    EXPECT_TRUE(state.shift());
    QTest::keyRelease(&widget, Qt::Key_Shift);
    EXPECT_FALSE(state.shift());
    // One change for the press and one for the release; the Control events added none.
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
