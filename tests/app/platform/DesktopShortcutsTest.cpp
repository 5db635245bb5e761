// The quick bar's shortcut: its stored form, its name, and the desktop's own
// shortcuts it must not take (GNOME's defaults through GSettings' memory
// backend, KDE's kglobalshortcutsrc).
#include "app/platform/GlobalHotkey.h"

#include "tests/support/QtPrinters.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/platform/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gio/gio.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Shortcut = GlobalHotkey::Shortcut;

// These are the two possible defaults in the tests below: Alt+Space when the desktop leaves it
// free, otherwise Ctrl+Alt+Space.
const Shortcut altSpace{GlobalHotkey::spaceKey, GlobalHotkey::alt, u"Alt+Space"_s};
const Shortcut ctrlAltSpace{GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt, u"Ctrl+Alt+Space"_s};

// Callers ask this before g_settings_new, which aborts the process when the schema is not
// installed. The default source may itself be null, and a schema that is found comes with a
// reference that has to be released. The pointer is only compared with null after that.
bool hasGnomeSchema()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.wm.keybindings", TRUE) : nullptr;
    if (schema)
        g_settings_schema_unref(schema);
    return schema != nullptr;
}

// GLib expects the list to end in a null pointer, hence the copy with one added. An empty list is
// a valid value and leaves the action without a shortcut.
void setGnome(const char* key, std::initializer_list<const char*> values)
{
    GSettings* settings = g_settings_new("org.gnome.desktop.wm.keybindings");
    std::vector<const char*> list(values);
    list.push_back(nullptr);
    g_settings_set_strv(settings, key, list.data());
    g_object_unref(settings);
}

// GSettings keeps one memory backend a process: each case starts from the
// schema's defaults of the keys the cases change.
class DesktopShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GSettings picks its backend on first use and keeps it, so the variable has to be set
        // before any settings object is made. It also keeps the tests out of the user's real
        // settings.
        qputenv("GSETTINGS_BACKEND", "memory");
        if (!hasGnomeSchema())
            return;
        GSettings* settings = g_settings_new("org.gnome.desktop.wm.keybindings");
        for (const char* key : {"activate-window-menu", "switch-input-source-backward"})
            g_settings_reset(settings, key);
        g_object_unref(settings);
    }
};

TEST_F(DesktopShortcutsTest, GnomesDefaultsTakeAltSpace)
{
    if (!hasGnomeSchema())
        GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    // With the schema's defaults Alt+Space opens the window menu, so the default shortcut moves on
    // to Ctrl+Alt+Space, which is free.
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::alt), u"Window menu"_s);
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::super), u"Select the next input source"_s);
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt), std::nullopt);
    EXPECT_EQ(Shortcut::defaultShortcut(), ctrlAltSpace);

    // Once the window menu has no shortcut, the default is Alt+Space again: it is worked out from
    // the current settings at each call.
    setGnome("activate-window-menu", {});
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::alt), std::nullopt);
    EXPECT_EQ(Shortcut::defaultShortcut(), altSpace);

    // One action may have several shortcuts, and each of them clashes. "<Primary>" counts as Ctrl,
    // and the modifiers must match exactly, so Super+K without Shift is free.
    setGnome("switch-input-source-backward", {"<Primary><Alt>space", "<Shift><Super>K"});
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt),
              u"Select the previous input source"_s);
    EXPECT_EQ(systemShortcutConflict('K', GlobalHotkey::shift | GlobalHotkey::super),
              u"Select the previous input source"_s);
    EXPECT_EQ(systemShortcutConflict('k', GlobalHotkey::super), std::nullopt) << "Shift is part of it";
}

TEST_F(DesktopShortcutsTest, KdesShortcutsClash)
{
    // GNOME's own claim on Alt+Space is removed first, so that a clash found below can only come
    // from the KDE file.
    if (hasGnomeSchema())
        setGnome("activate-window-menu", {});
    QDir().mkpath(AppPaths::configHome());
    QFile file(AppPaths::configHome() + u"/kglobalshortcutsrc"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each entry holds the active shortcuts, the default ones and a description, parted by commas;
    // a tab separates several active shortcuts. The window menu therefore has both Alt+F3 and
    // Alt+Space, and "none" stands for no shortcut. The last entry repeats the layout switcher's
    // name in the section of kwin.
    file.write("[KDE Keyboard Layout Switcher]\n_k_friendly_name=Keyboard Layout Switcher\n"
               "Switch to Next Keyboard Layout=Meta+Alt+K,Meta+Alt+K,Switch to Next Keyboard Layout\n"
               "Switch to Previous Keyboard Layout=none,none,Switch to Previous Keyboard Layout\n\n"
               "[kwin]\nWindow Operations Menu=Alt+F3\tAlt+Space,Alt+F3,Window Operations Menu\n"
               "Switch to Next Keyboard Layout=Ctrl+Alt+Space,none,Not the layout switcher\n");
    file.close();
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::alt), u"Window menu"_s);
    // 0xffc0 is the key symbol of F3, the first of the two active shortcuts in the window menu's
    // entry.
    EXPECT_EQ(systemShortcutConflict(0xffc0, GlobalHotkey::alt), u"Window menu"_s);
    EXPECT_EQ(systemShortcutConflict('k', GlobalHotkey::super | GlobalHotkey::alt), u"Select the next input source"_s);
    EXPECT_EQ(systemShortcutConflict(GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt), std::nullopt)
        << "only the functions' own sections count";
    // Alt+Space is taken by the KDE entry, and Ctrl+Alt+Space counts as free despite the entry
    // under kwin, so the second choice is the default.
    EXPECT_EQ(Shortcut::defaultShortcut(), ctrlAltSpace);
}

TEST_F(DesktopShortcutsTest, TheStoredShortcut)
{
    UserDefaults defaults(AppPaths::configHome() + u"/test-defaults.json"_s);
    // Clearing the window menu's shortcut makes Alt+Space the default, which the checks on missing
    // and unreadable values rely on.
    if (hasGnomeSchema())
        setGnome("activate-window-menu", {});
    EXPECT_EQ(AppSettings::quickBarShortcut(defaults), altSpace) << "nothing stored: the default";
    EXPECT_TRUE(AppSettings::quickBarEnabled(defaults));
    // A value of the wrong type is treated as missing, so the setting stays at its default of
    // true.
    defaults.setString(u"quickBar.enabled"_s, u"no"_s);
    EXPECT_TRUE(AppSettings::quickBarEnabled(defaults)) << "text is no Boolean";

    const Shortcut superF5{0xffc2, GlobalHotkey::super, u"Super+F5"_s};
    AppSettings::setQuickBarShortcut(superF5, defaults);
    // The stored form is a JSON object with exactly these three keys, numbers kept as numbers.
    // Renaming a key would make shortcuts saved earlier unreadable.
    EXPECT_EQ(QJsonDocument::fromJson(*defaults.dataValue(u"quickBar.hotkey"_s)).object(),
              (QJsonObject{{u"keyCode"_s, 0xffc2}, {u"modifiers"_s, 0x1000}, {u"displayName"_s, u"Super+F5"_s}}));
    EXPECT_EQ(AppSettings::quickBarShortcut(defaults), superF5);

    // In turn: no JSON, an array instead of an object, a missing name, a key code given as text,
    // and a negative one. None is repaired in part; the whole value is dropped for the default.
    for (const QByteArray& stored : {QByteArray("not json"), QByteArray("[1,2]"),
                                     QByteArray(R"({"keyCode":32,"modifiers":2048})"),
                                     QByteArray(R"({"keyCode":"32","modifiers":2048,"displayName":"Alt+Space"})"),
                                     QByteArray(R"({"keyCode":-1,"modifiers":2048,"displayName":"Alt+Space"})")}) {
        SCOPED_TRACE(stored.toStdString());
        defaults.setData(u"quickBar.hotkey"_s, stored);
        EXPECT_EQ(AppSettings::quickBarShortcut(defaults), altSpace);
    }

    EXPECT_NE((Shortcut{GlobalHotkey::spaceKey, GlobalHotkey::alt, u"⌥Space"_s}), altSpace)
        << "the name counts in the comparison";
    // Modifiers are named in the fixed order Ctrl, Alt, Shift, Super, letters appear in upper
    // case, and no modifiers means no plus sign. A key without a known name becomes "?".
    const struct {
        quint32 key;
        quint32 modifiers;
        QString name;
    } names[]{
        {GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt | GlobalHotkey::shift | GlobalHotkey::super,
         u"Ctrl+Alt+Shift+Super+Space"_s},
        {'q', GlobalHotkey::ctrl, u"Ctrl+Q"_s},
        {0xffc9, 0, u"F12"_s},
        {0xff0d, GlobalHotkey::alt, u"Alt+Enter"_s},
        {0xffab, GlobalHotkey::alt, u"Alt+?"_s},
    };
    for (const auto& row : names)
        EXPECT_EQ(Shortcut::displayNameFor(row.key, row.modifiers), row.name);
}

} // namespace
