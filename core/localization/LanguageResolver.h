#pragma once
// Decides which available interface language serves a list of preferred
// languages. Codes come spelled in many ways (de_CH, zh-hant-tw, pt_br), so
// they are compared only in one canonical form (language lower case, script
// title case, region upper case, "_" read as "-"), and each preferred code is
// widened into a short fallback chain (full code, language with script, bare
// language) before comparing. Only the preferred side is widened: "pt" never
// matches an available "pt-BR".
// Also reads the user's system language list from the locale environment and
// names languages in their own language. Pure and safe on any thread, except
// that systemLanguages() reads the process environment.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace LanguageResolver {

QString canonicalCode(const QString& code);

// Canonical codes to try for `code`, most specific first; empty for a code
// made only of separators.
QStringList fallbackChain(const QString& code);

// The first available code (as written in `available`) that the preferred
// codes, in order and each through its chain, reach; nullopt when none does.
std::optional<QString> resolve(const QStringList& preferred, const QStringList& available);

// The user's preferred languages, most preferred first, from the locale
// environment as gettext reads it: the colon list in LANGUAGE, then the first
// of LC_ALL, LC_MESSAGES and LANG that is set ("de_DE.UTF-8@euro" gives
// "de-DE"; "sr_RS@latin" gives "sr-Latn-RS"). A "C" or "POSIX" locale means
// English and makes LANGUAGE count for nothing. With none of them set, the
// system locale's interface languages.
QStringList systemLanguages();
QStringList systemLanguages(const QHash<QString, QString>& environment);

// The name of the language in that language ("日本語" for "ja", "British
// English" for "en-GB", "Português (Brasil)" for "pt-BR"), first letter upper
// case; the code itself when the locale data does not know it.
QString displayName(const QString& code);

} // namespace LanguageResolver
