#include "RemoteName.h"

#include "LineBreak.h"
#include "RemoteText.h"

using namespace Qt::StringLiterals;

namespace RemoteName {

std::optional<QString> validated(const QString& name)
{
    const QString trimmed = RemoteText::trimmedBlanks(name).toString();
    if (trimmed.isEmpty() || trimmed == u"."_s || trimmed == u".."_s || trimmed.contains(u'/')
        || trimmed.contains(QChar(0)) || containsLineBreak(trimmed))
        return std::nullopt;
    return trimmed;
}

} // namespace RemoteName
