#include "DosPrompt.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QString DosPrompt::text() const
{
    const qlonglong count = items.size();
    switch (kind) {
    case Kind::copy:
        return localizedFormat(u"Copy %ld item(s) to:"_s, {count});
    case Kind::move:
        return localizedFormat(u"Move %ld item(s) to:"_s, {count});
    case Kind::rename:
        return localized(u"New name:"_s);
    case Kind::trash:
        return localizedFormat(u"Move %ld item(s) to the Trash? (Y/N)"_s, {count});
    case Kind::makeFolder:
        return localized(u"Make folder:"_s);
    case Kind::goTo:
        return localized(u"Go to folder:"_s);
    case Kind::quit:
        return localized(u"Leave DOS mode for the Ruduzova layout? (Y/N)"_s);
    }
    return {};
}
