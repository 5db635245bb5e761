/*
 * Turns a pending question into the line of text shown to the user. The kind picks the sentence;
 * for copy, move and trash, one item is named and several are given as a number with their first
 * names.
 */
#include "DosPrompt.h"

#include "app/fileops/ItemNames.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QString DosPrompt::text() const
{
    // Widened to a type that the %ld of the formats can take as an argument.
    const qlonglong count = items.size();
    const QStringList names = ItemNames::of(items);
    // Questions without items come here too, so the first name is read after a test for an empty
    // list.
    const QString first = names.isEmpty() ? QString() : ItemNames::shortened(names.first());
    const QString firstNames = ItemNames::firstNames(names);
    switch (kind) {
    case Kind::copy:
        return count == 1 ? localizedFormat(u"Copy “%@” to:"_s, {first})
                          : localizedFormat(u"Copy %ld items (%@) to:"_s, {count, firstNames});
    case Kind::move:
        return count == 1 ? localizedFormat(u"Move “%@” to:"_s, {first})
                          : localizedFormat(u"Move %ld items (%@) to:"_s, {count, firstNames});
    case Kind::rename:
        return localized(u"New name:"_s);
    case Kind::trash:
        return count == 1 ? localizedFormat(u"Move “%@” to the Trash? (Y/N)"_s, {first})
                          : localizedFormat(u"Move %ld items (%@) to the Trash? (Y/N)"_s, {count, firstNames});
    case Kind::makeFolder:
        return localized(u"Make folder:"_s);
    case Kind::goTo:
        return localized(u"Go to folder:"_s);
    case Kind::quit:
        return localized(u"Leave DOS mode for the Ruduzova layout? (Y/N)"_s);
    }
    // Reached for a value outside the enumeration.
    return {};
}
