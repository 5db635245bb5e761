#include "AppCatalog.h"

namespace AppCatalog {

void recordFolderVisit(const QUrl& folder)
{
    Q_UNUSED(folder);
}

} // namespace AppCatalog
