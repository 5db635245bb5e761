#include "SFTPProgressTally.h"

#include <limits>

namespace {

// Byte counts come from a parser that accepts any amount that fits in 64
// bits; a sum of several such never wraps around.
qint64 saturatingByteSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

void SFTPProgressTally::update(const SFTPProgressLine& with)
{
    if (current && current->name != with.name) {
        finishedBytes = saturatingByteSum(finishedBytes, current->bytes);
        ++filesFinished;
    }
    current = with;
}

qint64 SFTPProgressTally::transferredBytes() const
{
    return saturatingByteSum(finishedBytes, current ? current->bytes : 0);
}
