#include "NameLimit.h"

#include <unistd.h>

namespace NameLimit {

long maxNameBytes(const QByteArray& folder)
{
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

QByteArray cut(const QByteArray& name, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (name.size() <= maxBytes)
        return name;
    qsizetype end = maxBytes;
    // A continuation byte (10xxxxxx) at the cut means a sequence would be split.
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80; ++step)
        --end;
    return name.left(end);
}

} // namespace NameLimit
