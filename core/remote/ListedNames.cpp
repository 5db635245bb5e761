/*
 * Logs how many entries a listing lost and tests UTF-8 by a round trip.
 */
#include "ListedNames.h"

#include <QString>
#include <QtGlobal>

namespace ListedNames {

void noteDropped(const char* listing, qsizetype count)
{
    qWarning("%s listing: left out %lld entries whose names are not one item's name", listing,
             static_cast<long long>(count));
}

bool isExactUTF8(QByteArrayView bytes)
{
    // Bytes that do not decode become U+FFFD, which encodes differently.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace ListedNames
