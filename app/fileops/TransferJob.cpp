#include "TransferJob.h"

#include <algorithm>

TransferJob::TransferJob(const TransferPlan& plan, bool undoable, FinishHandler onFinish)
    : id_(QUuid::createUuid()), plan_(plan), undoable_(undoable), onFinish_(std::move(onFinish)),
      progress_(plan.items.size() - std::count_if(plan.items.cbegin(), plan.items.cend(),
                                                  [](const TransferItem& item) { return item.isSkipped(); }),
                plan.totalBytes())
{
}
