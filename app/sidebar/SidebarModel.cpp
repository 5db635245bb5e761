#include "SidebarModel.h"

#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"

SidebarModel& SidebarModel::shared()
{
    static SidebarModel* model = new SidebarModel;
    return *model;
}

QStringList SidebarModel::favoritePaths()
{
    return UserDefaults::standard().stringListValue(QString::fromLatin1(favoritesKey)).value_or(defaultFavorites());
}

QStringList SidebarModel::defaultFavorites()
{
    QStringList paths;
    for (const QString& path : {AppPaths::desktop(), AppPaths::documents(), AppPaths::downloads(), AppPaths::home(),
                                AppPaths::pictures(), AppPaths::music(), AppPaths::videos()})
        if (!path.isEmpty())
            paths.append(path);
    return paths;
}

qsizetype SidebarModel::storedIndex(qsizetype ofFavoriteAt, const QStringList& in) const
{
    if (ofFavoriteAt < 0 || ofFavoriteAt >= favorites_.size())
        return in.size();
    const qsizetype index = in.indexOf(favorites_[ofFavoriteAt].url.toLocalFile());
    return index < 0 ? in.size() : index;
}

void SidebarModel::reload() {}
