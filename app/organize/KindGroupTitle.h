#pragma once
// The display names of the kind groups: the kind picker, the condition
// summaries and the subfolders of the by-kind scheme. Looked up at each call;
// main thread, like every user text.

#include "core/organize/KindGroup.h"

#include <QString>

namespace KindGroup {

QString title(Group group);

} // namespace KindGroup
