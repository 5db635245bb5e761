/*
 * These tests check how AppSettings turns stored defaults into index folders, the onboarding flag
 * and the chosen terminal. Each case reads and writes through its own UserDefaults on a JSON file
 * in a scratch folder, so no stored value passes from one case to another. A value that is absent
 * or of the wrong type has to give the built-in default. Some results also depend on what is on
 * the disk, so two cases first make folders or desktop entries below the home or data folder.
 */
#include "app/platform/AppSettings.h"

#include "tests/support/TestHome.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
QUrl local(const QString& path)
{
    return QUrl::fromLocalFile(path);
}
} // namespace

TEST(AppSettings, IndexDefaultsOnLinux)
{
    UserDefaults defaults(TestHome::makeScratchFolder("defaults") + "/defaults.json");
    EXPECT_EQ(AppSettings::indexRoot(defaults), local(AppPaths::home()));
    EXPECT_EQ(AppSettings::indexExcludes(defaults),
              (QList<QUrl>{local(AppPaths::home() + "/.cache"), local(AppPaths::home() + "/.local/share/Trash")}));
    // The wish to include the folder is on by default even though the folder is absent; the list
    // of includes stays empty until both hold.
    EXPECT_TRUE(AppSettings::indexIncludesICloudDrive(defaults));
    EXPECT_FALSE(AppSettings::iCloudDriveFolder());
    EXPECT_TRUE(AppSettings::indexIncludes(defaults).isEmpty());
}

TEST(AppSettings, StoredValuesWinAndWrongTypesReadAsAbsent)
{
    UserDefaults defaults(TestHome::makeScratchFolder("defaults") + "/defaults.json");
    AppSettings::setIndexRoot(local("/data/ann"), defaults);
    AppSettings::setIndexExcludes({local("/data/ann/tmp"), local("/data/ann/build")}, defaults);
    EXPECT_EQ(AppSettings::indexRoot(defaults), local("/data/ann"));
    // Stored as a plain path, not as a file URL.
    EXPECT_EQ(defaults.stringValue(AppSettings::indexRootKey), "/data/ann");
    EXPECT_EQ(AppSettings::indexExcludes(defaults), (QList<QUrl>{local("/data/ann/tmp"), local("/data/ann/build")}));

    AppSettings::setIndexExcludes({}, defaults);
    EXPECT_TRUE(AppSettings::indexExcludes(defaults).isEmpty()); // a stored empty list stays empty

    // Each key gets a type its reader does not expect. The text "no" is not read as false, so that
    // setting falls back to true.
    defaults.setInt(AppSettings::indexRootKey, 3);
    defaults.setString(AppSettings::indexExcludesKey, "/not/a/list");
    defaults.setString(AppSettings::indexIncludesICloudDriveKey, "no");
    EXPECT_EQ(AppSettings::indexRoot(defaults), local(AppPaths::home()));
    // Two are the defaults, .cache and the Trash; the empty list stored before would give 0 and
    // the bare string taken as a list 1.
    EXPECT_EQ(AppSettings::indexExcludes(defaults).size(), 2);
    EXPECT_TRUE(AppSettings::indexIncludesICloudDrive(defaults));
}

TEST(AppSettings, CloudDriveFolderIsIncludedOnlyWhenThereAndWanted)
{
    UserDefaults defaults(TestHome::makeScratchFolder("defaults") + "/defaults.json");
    const QString cloud = AppPaths::home() + "/Library/Mobile Documents/com~apple~CloudDocs";
    ASSERT_TRUE(QDir().mkpath(cloud));
    EXPECT_EQ(AppSettings::iCloudDriveFolder(), local(cloud));
    EXPECT_EQ(AppSettings::indexIncludes(defaults), QList<QUrl>{local(cloud)});
    defaults.setBool(AppSettings::indexIncludesICloudDriveKey, false);
    EXPECT_TRUE(AppSettings::indexIncludes(defaults).isEmpty());
    // Removed because a folder left here would be found by a later case in the same home, such as
    // the one that expects none.
    QDir(AppPaths::home() + "/Library").removeRecursively();
}

TEST(AppSettings, WholeDiskExcludesAndFirstRun)
{
    UserDefaults defaults(TestHome::makeScratchFolder("defaults") + "/defaults.json");
    EXPECT_EQ(AppSettings::wholeDiskExcludes(),
              (QList<QUrl>{local("/proc"), local("/sys"), local("/dev"), local("/run"), local("/media"), local("/mnt"),
                           local(AppPaths::home() + "/.cache")}));
    EXPECT_FALSE(AppSettings::onboardingCompleted(defaults));
    // Text does not count as a stored true, whatever it says.
    defaults.setString(AppSettings::onboardingCompletedKey, "yes");
    EXPECT_FALSE(AppSettings::onboardingCompleted(defaults));
    AppSettings::setOnboardingCompleted(true, defaults);
    EXPECT_TRUE(AppSettings::onboardingCompleted(defaults));
}

// The desktop's applications as GIO finds them: only the test's own
// applications folder, with two of the known terminals in it.
TEST(AppSettings, TerminalsAreTheInstalledDesktopEntries)
{
    // Has to come before the first lookup, as GLib keeps the list of data folders it once read.
    qputenv("XDG_DATA_DIRS", TestHome::makeScratchFolder("system-data").toUtf8());
    const QString applications = AppPaths::dataHome() + "/applications";
    ASSERT_TRUE(QDir().mkpath(applications));
    for (const char* id : {"debian-xterm.desktop", "xfce4-terminal.desktop"}) {
        QFile entry(applications + "/" + id);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // GIO leaves out an entry whose Exec program it cannot find, hence the common command
        // "true". The name "T" shows that the names expected below do not come from the entry.
        entry.write("[Desktop Entry]\nType=Application\nName=T\nExec=true\n");
    }

    UserDefaults defaults(TestHome::makeScratchFolder("defaults") + "/defaults.json");
    // The order is neither that of creation nor of the alphabet, since both would put debian-xterm
    // first.
    EXPECT_EQ(AppSettings::installedTerminals(),
              (QList<AppSettings::TerminalApp>{{"xfce4-terminal.desktop", "Xfce Terminal"},
                                               {"debian-xterm.desktop", "XTerm"}}));
    EXPECT_EQ(AppSettings::terminalBundleID(defaults), "xfce4-terminal.desktop") << "the first installed";
    defaults.setString(AppSettings::terminalBundleIDKey, "org.kde.konsole.desktop");
    EXPECT_EQ(AppSettings::terminalBundleID(defaults), "xfce4-terminal.desktop") << "a stored terminal that is gone";
    // Falling back does not overwrite the stored choice.
    EXPECT_EQ(defaults.stringValue(AppSettings::terminalBundleIDKey), "org.kde.konsole.desktop");
    defaults.setString(AppSettings::terminalBundleIDKey, "debian-xterm.desktop");
    EXPECT_EQ(AppSettings::terminalBundleID(defaults), "debian-xterm.desktop");

    // Stands in for the check whether a terminal is installed. With none found, a fixed ID comes
    // back, although debian-xterm is still stored and its entry still on the disk.
    const auto none = [](const QString&) { return false; };
    EXPECT_TRUE(AppSettings::installedTerminals(none).isEmpty());
    EXPECT_EQ(AppSettings::terminalBundleID(defaults, none), "org.gnome.Terminal.desktop");
}
