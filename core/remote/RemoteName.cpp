/*
 * Trims and vets a typed server item name, and supplies the localized sentence for a name already
 * taken.
 */
#include "RemoteName.h"

#include "LineBreak.h"
#include "RemoteText.h"

#include "core/localization/Localizer.h"

using namespace Qt::StringLiterals;

namespace RemoteName {

std::optional<QString> validated(const QString& name)
{
    // Trimming comes first, so " .. " is refused just like "..".
    const QString trimmed = RemoteText::trimmedBlanks(name).toString();
    if (trimmed.isEmpty() || trimmed == u"."_s || trimmed == u".."_s || trimmed.contains(u'/')
        || trimmed.contains(QChar(0)) || containsLineBreak(trimmed))
        return std::nullopt;
    return trimmed;
}

QString takenOnServer()
{
    return Localizer::lookup(u"An item with that name already exists on the server."_s);
}

} // namespace RemoteName
