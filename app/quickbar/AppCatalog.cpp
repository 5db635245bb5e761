#include "AppCatalog.h"

namespace AppCatalog {

void recordFolderVisit(const QUrl& folder)
{
    Q_UNUSED(folder);
}

void recordLaunch(const QUrl& application)
{
    Q_UNUSED(application);
}

} // namespace AppCatalog
