#include "ListedNames.h"

#include <QtGlobal>

namespace ListedNames {

void noteDropped(const char* listing, qsizetype count)
{
    qWarning("%s listing: left out %lld entries whose names are not one item's name", listing,
             static_cast<long long>(count));
}

} // namespace ListedNames
