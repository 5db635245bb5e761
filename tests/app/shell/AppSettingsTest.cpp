#include "shell/AppSettings.h"

#include "TestHome.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>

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
    EXPECT_EQ(defaults.stringValue(AppSettings::indexRootKey), "/data/ann");
    EXPECT_EQ(AppSettings::indexExcludes(defaults), (QList<QUrl>{local("/data/ann/tmp"), local("/data/ann/build")}));

    AppSettings::setIndexExcludes({}, defaults);
    EXPECT_TRUE(AppSettings::indexExcludes(defaults).isEmpty()); // a stored empty list stays empty

    defaults.setInt(AppSettings::indexRootKey, 3);
    defaults.setString(AppSettings::indexExcludesKey, "/not/a/list");
    defaults.setString(AppSettings::indexIncludesICloudDriveKey, "no");
    EXPECT_EQ(AppSettings::indexRoot(defaults), local(AppPaths::home()));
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
    QDir(AppPaths::home() + "/Library").removeRecursively();
}
