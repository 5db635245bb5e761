#include "HiddenList.h"

#include "core/platform/FileOps.h"

#include <fcntl.h>

namespace {

// A ".hidden" file larger than this is not a list of names: it is not read.
constexpr qsizetype hiddenListLimit = 1024 * 1024;

} // namespace

namespace HiddenList {

QSet<QByteArray> read(int folderFd)
{
    const auto contents = FileOps::readSmallFile(".hidden", hiddenListLimit, folderFd, O_NOFOLLOW);
    if (!contents)
        return {};
    QSet<QByteArray> names;
    for (const QByteArray& line : contents->split('\n')) {
        if (!line.isEmpty())
            names.insert(line);
    }
    return names;
}

} // namespace HiddenList
