/*
 * Answers text lookups from one table built on first use, and assembles the language list from
 * English, the bundled resources and the packs folder. A lookup goes through interface(), which
 * resolves the stored preference, loads that language and adds English plural variants. Loading
 * packs needs the English keys, so english() is built first; both results are guarded by one mutex
 * while being built and published through atomics. The list functions read the disk again and
 * leave the built table alone.
 */
#include "Localization.h"

#include "core/localization/LanguagePackLoader.h"
#include "core/localization/LanguageResolver.h"
#include "core/localization/Localizer.h"
#include "core/localization/PluralForms.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

// Stays outside any namespace, because Q_INIT_RESOURCE declares a function that has to be found in
// the global one.
static void initLocalizationResources()
{
    Q_INIT_RESOURCE(localizations);
}

namespace {

struct Interface {
    QString code;
    Localization::Table table;
};

struct EnglishReference {
    StringsFile::EntryList entries;
    QSet<QString> keys;
};

// Built once, read without a lock afterwards. resetForTesting() drops the
// pointers without freeing what they point at: a reader may still hold it.
std::atomic<const Interface*> builtInterface{nullptr};
std::atomic<const EnglishReference*> builtEnglish{nullptr};
// Held while either object is built, not while it is read. It is not recursive, so code running
// under it must not start another build.
std::mutex buildMutex;

std::mutex rootMutex;
// Call only with rootMutex held. The static inside the function is made on first use and does not
// depend on the order in which globals are initialized.
QString& rootOverride()
{
    static QString root;
    return root;
}

const QString localizationFileName = u"Localizable.strings"_s;

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// the filled object. The second check, under the lock, finds the work of a thread that built it
// while this one waited.
const EnglishReference& english()
{
    if (const EnglishReference* built = builtEnglish.load(std::memory_order_acquire))
        return *built;
    std::lock_guard lock(buildMutex);
    if (const EnglishReference* built = builtEnglish.load(std::memory_order_relaxed))
        return *built;
    auto* reference = new EnglishReference;
    QFile file(QDir(Localization::resourceRoot()).filePath(QString::fromUtf16(Localization::englishCode) + u'/' + localizationFileName));
    // A missing or undecodable file leaves the reference empty. That result is published as well,
    // so the file is not tried again until resetForTesting().
    if (file.open(QIODevice::ReadOnly))
        if (const std::optional<QString> text = StringsFile::decode(file.readAll()))
            reference->entries = StringsFile::entries(*text);
    for (const auto& pair : reference->entries)
        reference->keys.insert(pair.first);
    builtEnglish.store(reference, std::memory_order_release);
    return *reference;
}

const Interface& interface()
{
    if (const Interface* built = builtInterface.load(std::memory_order_acquire))
        return *built;
    english(); // takes the build lock itself; make it before holding the lock
    std::lock_guard lock(buildMutex);
    if (const Interface* built = builtInterface.load(std::memory_order_relaxed))
        return *built;
    auto* made = new Interface;
    // These calls reach englishKeys() through installedPacks(); it returns without locking because
    // the reference is already published. Nothing here may call localized() or currentCode(),
    // which would wait for the lock this thread holds.
    made->code = Localization::resolvedLanguage(Localization::preference());
    // A code without a usable table gives an empty one, and the texts then come out in English.
    made->table = Localization::table(made->code).value_or(Localization::Table{});
    // English's own plural variants ("%ld items#one"), for every text the
    // language leaves in English.
    for (const auto& [key, value] : english().entries)
        if (const std::optional<PluralForms::VariantKey> variant = PluralForms::parseVariantKey(key))
            if (!made->table.contains(variant->base) && !made->table.contains(key))
                made->table.insert(key, value);
    builtInterface.store(made, std::memory_order_release);
    return *made;
}

// A value equal to its key counts as untranslated: with Open = Öffnen and OK = OK the result is 1.
// A null onlyKeys counts over the whole table.
qint64 countTranslated(const Localization::Table& table, const QSet<QString>* onlyKeys)
{
    qint64 count = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        if ((!onlyKeys || onlyKeys->contains(it.key())) && it.value() != it.key())
            ++count;
    return count;
}

} // namespace

QString localized(const QString& key)
{
    const Localization::Table& table = interface().table;
    if (table.isEmpty())
        return key;
    const auto hit = table.constFind(key);
    return hit != table.constEnd() ? *hit : key;
}

namespace Localization {

QString Entry::summary() const
{
    QString text = localizedFormat(u"%ld of %ld texts translated"_s, {translated.value_or(0), total});
    if (source.kind == Source::Kind::Pack && source.version)
        text += u"  ·  v"_s + *source.version;
    return text;
}

QString currentCode()
{
    return interface().code;
}

// The reference stays valid after a reset too, since the built object is never freed.
const Table& currentTable()
{
    return interface().table;
}

const StringsFile::EntryList& englishEntries()
{
    return english().entries;
}

const QSet<QString>& englishKeys()
{
    return english().keys;
}

QString preference()
{
    return UserDefaults::standard().stringValue(QString::fromUtf16(preferenceKey)).value_or(QString::fromUtf16(systemPreference));
}

void setPreference(const QString& preference)
{
    UserDefaults::standard().setString(QString::fromUtf16(preferenceKey), preference);
}

// "system" becomes the ordered list of system languages, any other preference a list of one. A
// stored code whose pack has disappeared can thus still end at "en".
QString resolvedLanguage(const QString& preference)
{
    const QStringList preferred = preference == QString::fromUtf16(systemPreference) ? systemLanguages() : QStringList{preference};
    return LanguageResolver::resolve(preferred, availableLanguages()).value_or(QString::fromUtf16(englishCode));
}

QStringList availableLanguages()
{
    QStringList codes{QString::fromUtf16(englishCode)};
    codes << resourceLocalizations();
    QSet<QString> canonical;
    for (const QString& code : codes)
        canonical.insert(LanguageResolver::canonicalCode(code));
    for (const LanguagePack& pack : installedPacks()) {
        const QString packCanonical = LanguageResolver::canonicalCode(pack.manifest.code);
        // A pack for a bundled language adds no second code; the list keeps the resource's
        // spelling, and table() still prefers the pack's texts.
        if (canonical.contains(packCanonical))
            continue;
        canonical.insert(packCanonical);
        codes << pack.manifest.code;
    }
    return codes;
}

// An empty table means there is nothing to translate, while no value means the code has no
// readable strings. Packs are searched before the resources, which is what lets a pack replace a
// bundled language.
std::optional<Table> table(const QString& code)
{
    if (code == QString::fromUtf16(englishCode))
        return Table{};
    const QString canonical = LanguageResolver::canonicalCode(code);
    for (const LanguagePack& pack : installedPacks())
        if (LanguageResolver::canonicalCode(pack.manifest.code) == canonical)
            return pack.strings;
    const std::optional<QString> text = resourceStrings(code);
    if (!text)
        return std::nullopt;
    return StringsFile::parse(*text);
}

QList<LanguagePack> installedPacks()
{
    const QDir folder(packsFolder());
    if (!folder.exists())
        return {};
    QList<LanguagePack> packs;
    const QFileInfoList items = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        if (!item.isDir())
            continue;
        // A folder that does not load is left out without a message, so one broken pack does not
        // hide the others.
        if (std::expected<LanguagePack, LanguagePackError> pack = LanguagePackLoader::load(item.filePath(), englishKeys()))
            packs.append(std::move(*pack));
    }
    // Packs with equal codes keep their order by folder name: if folders a and b both say "ja", a
    // comes first and table() uses it.
    std::stable_sort(packs.begin(), packs.end(),
                     [](const LanguagePack& a, const LanguagePack& b) { return a.manifest.code < b.manifest.code; });
    return packs;
}

QStringList systemLanguages()
{
    return LanguageResolver::systemLanguages();
}

QStringList resourceLocalizations()
{
    QStringList names = QDir(resourceRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // "Base" and English are not offered as translations; callers put English in front themselves.
    names.removeAll(u"Base"_s);
    names.removeAll(QString::fromUtf16(englishCode));
    return names;
}

std::optional<QString> resourceStrings(const QString& name)
{
    if (!BytePath::isPlainName(QStringView(name))) // it becomes a folder name
        return std::nullopt;
    QFile file(QDir(resourceRoot()).filePath(name + u'/' + localizationFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return StringsFile::decode(file.readAll());
}

// The packs are loaded once and serve both loops, so a bundled language is dropped only when the
// pack replacing it is listed below.
QList<Entry> entries()
{
    const qint64 total = englishEntries().size();
    QList<Entry> out{{QString::fromUtf16(englishCode), u"English"_s, Entry::Source::english(), std::nullopt, total}};
    const QList<LanguagePack> packs = installedPacks();
    QSet<QString> packCodes;
    for (const LanguagePack& pack : packs)
        packCodes.insert(LanguageResolver::canonicalCode(pack.manifest.code));
    for (const QString& name : resourceLocalizations()) {
        if (packCodes.contains(LanguageResolver::canonicalCode(name)))
            continue;
        const std::optional<QString> text = resourceStrings(name);
        // A bundled language whose strings cannot be read or parsed still gets its row, with 0
        // texts translated.
        const Table parsed = text ? StringsFile::parse(*text).value_or(Table{}) : Table{};
        out.append({name, displayName(name), Entry::Source::bundled(), countTranslated(parsed, &englishKeys()), total});
    }
    for (const LanguagePack& pack : packs)
        out.append({pack.manifest.code, pack.manifest.name, Entry::Source::pack(pack.manifest.version),
                    countTranslated(pack.strings, &englishKeys()), total});
    return out;
}

QString displayName(const QString& code)
{
    return LanguageResolver::displayName(code);
}

QString packsFolder()
{
    return AppPaths::languagePacks();
}

void installAsCoreLookup()
{
    Localizer::setLookup(&localized);
    Localizer::setLanguage(&currentCode);
}

// The override is tested before the resources are registered, so a run with its own folder does
// not need them. The result is a copy, taken under the lock.
QString resourceRoot()
{
    std::lock_guard lock(rootMutex);
    if (!rootOverride().isEmpty())
        return rootOverride();
    static std::once_flag resources;
    std::call_once(resources, initLocalizationResources);
    return u":/localizations"_s;
}

// Affects later reads only. A table or English reference already built stays in use until
// resetForTesting(), and an empty root restores the built-in resources.
void setResourceRoot(const QString& root)
{
    std::lock_guard lock(rootMutex);
    rootOverride() = root;
}

void resetForTesting()
{
    // Waits for a running build, so that a half-finished one cannot publish its result after the
    // pointers were cleared.
    std::lock_guard lock(buildMutex);
    builtInterface.store(nullptr, std::memory_order_release);
    builtEnglish.store(nullptr, std::memory_order_release);
}

} // namespace Localization
