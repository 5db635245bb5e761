#pragma once
// The standard order of names in listings: locale-aware, case-insensitive,
// runs of digits compared by value ("a9" before "a10"). Follows the user's
// locale; under the C/POSIX locale, which has no such order, English rules
// apply. Safe on any thread (each thread keeps its own collator).

#include <QCollatorSortKey>
#include <QString>

namespace NameOrder {

// -1, 0 or 1 as `a` sorts before, together with or after `b`.
int compare(const QString& a, const QString& b);

// A key whose comparison gives the same answer as compare(): precompute these
// when one list is compared many times.
QCollatorSortKey sortKey(const QString& name);

} // namespace NameOrder
