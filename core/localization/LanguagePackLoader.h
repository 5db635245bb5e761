#pragma once
// Reads one language pack: a folder holding "Localizable.strings" (UTF-8 or
// UTF-16 with a byte-order mark, at most 2,000,000 bytes) and optionally
// "pack.json" (at most 20,000 bytes). Without a manifest the pack's code and
// name are the folder's name without its extension. What the pack may use is
// returned with what was refused; faults are checked in a fixed order (size,
// then content, then manifest, then code), so a pack with several faults
// always reports the same one. A key is known when the English reference
// lists it or when it is a plural variant ("<key>#few", see PluralForms) of a
// key the reference lists. Stateless, synchronous, safe on any thread.

#include "LanguagePack.h"
#include "LanguagePackError.h"

#include <QSet>
#include <QString>

#include <expected>
#include <optional>

namespace LanguagePackLoader {

inline constexpr auto stringsFileName = u"Localizable.strings";
inline constexpr auto manifestFileName = u"pack.json";
inline constexpr qint64 maxStringsBytes = 2'000'000;
inline constexpr qint64 maxManifestBytes = 20'000;

// `folder` is a local path. Errors: NotAFolder, MissingStrings, then those of loadStrings.
std::expected<LanguagePack, LanguagePackError> load(const QString& folder, const QSet<QString>& english);

// Loads a strings file with an optional manifest (used when a file exists at
// that path) and the code to use when there is none. Errors: TooLarge,
// UnreadableStrings, InvalidManifest, InvalidCode.
std::expected<LanguagePack, LanguagePackError> loadStrings(const QString& stringsFile,
                                                          const std::optional<QString>& manifestFile,
                                                          const QString& code, const QSet<QString>& english);

// Two or three ASCII letters, then up to three "-" parts of 2 to 8 ASCII
// letters or digits, and not English in its canonical form (English is built
// in; "en-GB" is allowed).
bool isValidCode(const QString& code);

} // namespace LanguagePackLoader
