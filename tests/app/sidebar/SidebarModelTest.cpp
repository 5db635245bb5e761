#include "sidebar/SidebarModel.h"

#include "QtPrinters.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SidebarModelTest, StoredFavoritesOrTheDefaults)
{
    const QStringList defaults{AppPaths::desktop(), AppPaths::documents(), AppPaths::downloads(), AppPaths::home(),
                               AppPaths::pictures(), AppPaths::music(),    AppPaths::videos()};
    EXPECT_EQ(SidebarModel::defaultFavorites(), defaults);
    EXPECT_EQ(defaults[3], AppPaths::home());

    UserDefaults& stored = UserDefaults::standard();
    EXPECT_EQ(SidebarModel::favoritePaths(), defaults) << "never stored";
    stored.setStringList(u"sidebar.favorites"_s, {});
    EXPECT_EQ(SidebarModel::favoritePaths(), QStringList()) << "an empty list means no favourites";
    stored.setStringList(u"sidebar.favorites"_s, {u"/srv"_s, u"/tmp"_s});
    EXPECT_EQ(SidebarModel::favoritePaths(), (QStringList{u"/srv"_s, u"/tmp"_s}));
    stored.setString(u"sidebar.favorites"_s, u"/srv"_s);
    EXPECT_EQ(SidebarModel::favoritePaths(), defaults) << "no list stored";

    const QStringList paths{u"/a"_s, u"/b"_s};
    for (const qsizetype position : {-1, 0, 5})
        EXPECT_EQ(SidebarModel::shared().storedIndex(position, paths), 2) << "no favourite shown at " << position;
}

} // namespace
