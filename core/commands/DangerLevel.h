#pragma once
// How much a command changes: nothing, something that can be undone, or
// something that cannot (the dispatcher asks first). In this order.

enum class DangerLevel { none, reversible, destructive };
