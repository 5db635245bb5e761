#pragma once
// The application's text lookup and its interface languages.
//
// Every user text is written as its English wording and passes through
// localized(), which answers in the interface language or returns the key
// unchanged. The interface language is settled once per process: the first
// lookup (or the first read of currentCode()) reads the user default
// "appearance.language" ("system" or a code), resolves it against the
// languages that exist and builds one translation table that stays until the
// process ends; a new choice shows at the next start.
//
// Languages come from three sources, in this order of precedence for one
// code: English (built in, the key is the text, but for the variants of texts
// with a count, see PluralForms), an installed language pack
// in packsFolder(), and a localization carried in the application's own
// resources (":/localizations/<name>/Localizable.strings"). The English
// reference ":/localizations/en/Localizable.strings" lists every key in order;
// it decides which keys of a pack are known and is the content of the
// exported template.
//
// localized() is one hash probe and safe on any thread. The list operations
// (entries(), installedPacks(), availableLanguages(), setPreference()) rescan
// the packs folder on every call and belong on the main thread.

#include "core/localization/LanguagePack.h"
#include "core/localization/StringsFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

QString localized(const QString& key);

namespace Localization {

inline constexpr auto preferenceKey = u"appearance.language";
inline constexpr auto systemPreference = u"system";
inline constexpr auto englishCode = u"en";

using Table = QHash<QString, QString>;

// One row of the interface-language list.
struct Entry {
    struct Source {
        enum class Kind { Pack, English, Bundled };
        Kind kind = Kind::English;
        std::optional<QString> version; // a pack's version; absent for the other kinds

        static Source pack(const std::optional<QString>& version) { return {Kind::Pack, version}; }
        static Source english() { return {Kind::English, std::nullopt}; }
        static Source bundled() { return {Kind::Bundled, std::nullopt}; }
        bool operator==(const Source&) const = default;
    };

    QString code;                    // as its source writes it
    QString name;                    // shown in the list
    Source source;
    std::optional<qint64> translated; // absent for English
    qint64 total = 0;                // number of English texts

    bool operator==(const Entry&) const = default;

    // "3 of 120 texts translated", for a pack with a version followed by "  ·  v1.0".
    QString summary() const;
};

// The language this process uses and its table, built once on first use.
QString currentCode();
const Table& currentTable();

// The English reference: its pairs in file order and the set of its keys,
// each read once per process (empty when the resource is missing).
const StringsFile::EntryList& englishEntries();
const QSet<QString>& englishKeys();

// "system" or a code, as stored ("system" when nothing is stored).
QString preference();
// Stores "system" or a code as the choice for the next start.
void setPreference(const QString& preference);

// The code to use for a preference; "en" when nothing matches.
QString resolvedLanguage(const QString& preference);
// "en", the resource localizations, then the packs whose canonical code is not listed yet.
QStringList availableLanguages();
// The translations for a code: empty for "en", else the first installed pack
// with that canonical code, else the resource localization of that name.
std::optional<Table> table(const QString& code);
// The packs in packsFolder() that load, sorted by manifest code.
QList<LanguagePack> installedPacks();
QStringList systemLanguages();
// The application's own localizations other than English, by name.
QStringList resourceLocalizations();
// The decoded "Localizable.strings" of a resource localization.
std::optional<QString> resourceStrings(const QString& name);
// English, the resource localizations a pack does not replace, then the packs.
QList<Entry> entries();
QString displayName(const QString& code);
// "<data home>/Vorel Ruduzova/Languages" (nothing is created).
QString packsFolder();

// Points the core library's text hook at localized() and its language at
// currentCode(). Start-up calls it once, before the first window is made.
void installAsCoreLookup();

// Where the application's own localizations live: ":/localizations" unless a
// folder was set (tests).
QString resourceRoot();
void setResourceRoot(const QString& root);

// Forgets the built table and English reference so that the next use builds
// them again. Only for tests, which run one scenario per process state.
void resetForTesting();

} // namespace Localization
