/*
 * Compares names and builds their sort keys through the same per-thread collator, so both follow
 * identical rules.
 */
#include "NameOrder.h"

#include <QCollator>
#include <QLocale>

namespace NameOrder {

namespace {

QCollator makeCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

const QCollator& collator()
{
    // Built at a thread's first use; a default locale set later does not reach a collator that
    // already exists.
    thread_local const QCollator instance = makeCollator();
    return instance;
}

} // namespace

int compare(const QString& a, const QString& b)
{
    const int result = collator().compare(a, b);
    // Reduces the collator's result to its sign.
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

QCollatorSortKey sortKey(const QString& name)
{
    return collator().sortKey(name);
}

} // namespace NameOrder
