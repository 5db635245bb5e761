/*
 * Works out the finished share of a run, preferring bytes to items: 50 of 200 bytes give 0.25
 * whatever the item counts.
 */
#include "TransferProgress.h"

#include <algorithm>

TransferProgress::TransferProgress(int64_t totalItems, std::optional<int64_t> totalBytes)
    : totalItems(totalItems), totalBytes(totalBytes)
{
}

double TransferProgress::fraction() const
{
    if (totalBytes && *totalBytes > 0)
        return std::min(1.0, double(completedBytes) / double(*totalBytes));
    if (totalItems != 0)
        return double(completedItems) / double(totalItems);
    return 1.0;
}
