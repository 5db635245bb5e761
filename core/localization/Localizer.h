#pragma once
// The core library's replaceable text hook. Core code that builds a user text
// passes its English wording through Localizer::lookup at that moment and
// formats the result afterwards (arguments are never looked up themselves).
// The application installs its translation lookup once, early at start-up;
// until then the lookup returns the key itself. It installs the code of its
// interface language too, which chooses the plural forms of counts (English
// until then).

#include <QString>

#include <functional>

namespace Localizer {

using Lookup = std::function<QString(const QString&)>;

QString lookup(const QString& key);
void setLookup(Lookup lookup); // nullptr restores the identity lookup

using Language = std::function<QString()>;

QString language();
void setLanguage(Language language); // nullptr restores English

} // namespace Localizer
