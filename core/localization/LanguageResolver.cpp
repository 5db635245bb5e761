/*
 * Normalises language codes, matches them against a list, reads the user's languages from locale
 * variables and finds a language's own name. Codes are compared after canonicalCode:
 * codeFromPosixLocale ends in it, and resolve brings the available codes to that form before it
 * looks up the chain of each preferred one. fallbackChain and displayName pick script and region
 * out of a code by the length of its parts. No state is kept between calls.
 */
#include "LanguageResolver.h"

#include <QLocale>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

bool allDigits(QStringView part)
{
    for (QChar c : part)
        if (!c.isDigit())
            return false;
    return true;
}

// Two characters, or three digits as in "419"; a three-letter part is no region.
bool isRegion(QStringView part)
{
    return part.size() == 2 || (part.size() == 3 && allDigits(part));
}

QStringList parts(const QString& code)
{
    QString unified = code;
    unified.replace(u'_', u'-');
    return unified.split(u'-', Qt::SkipEmptyParts);
}

bool isCLocale(const QString& locale)
{
    return locale == u"C"_s || locale == u"POSIX"_s || locale.startsWith(u"C."_s);
}

// "de_DE.UTF-8@euro" -> "de-DE", "sr_RS@latin" -> "sr-Latn-RS".
QString codeFromPosixLocale(const QString& locale)
{
    QString rest = locale;
    QString modifier;
    // The modifier is cut before the encoding because it stands last: "sr_RS.UTF-8@latin" leaves
    // "sr_RS" and "latin".
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    QStringList pieces = rest.split(u'_', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    // Index 1 puts the script between language and region; after a bare language it appends. Other
    // modifiers, such as "euro", are dropped.
    if (modifier == u"latin"_s)
        pieces.insert(1, u"Latn"_s);
    else if (modifier == u"cyrillic"_s)
        pieces.insert(1, u"Cyrl"_s);
    return LanguageResolver::canonicalCode(pieces.join(u'-'));
}

} // namespace

namespace LanguageResolver {

QString canonicalCode(const QString& code)
{
    QStringList pieces = parts(code);
    // A code such as "-" has no parts and comes back as it was.
    if (pieces.isEmpty())
        return code;
    pieces[0] = pieces[0].toLower();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        QString& part = pieces[i];
        // Length decides the case: "zh-hant-tw" becomes "zh-Hant-TW". Parts of other lengths, and
        // three-character parts that are not all digits, keep their spelling.
        if (part.size() == 2 || (part.size() == 3 && allDigits(part)))
            part = part.toUpper();
        else if (part.size() == 4)
            part = part.left(1).toUpper() + part.mid(1).toLower();
    }
    return pieces.join(u'-');
}

QStringList fallbackChain(const QString& code)
{
    const QString canonical = canonicalCode(code);
    const QStringList pieces = parts(canonical);
    if (pieces.isEmpty())
        return {};
    const QString& language = pieces[0];
    QString script;
    QString region;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (script.isEmpty() && pieces[i].size() == 4)
            script = pieces[i];
        if (region.isEmpty() && isRegion(pieces[i]))
            region = pieces[i];
    }
    QStringList chain{canonical};
    // For Chinese the region implies a script when none is written: "zh-TW" gives zh-TW, zh-Hant,
    // zh, while "zh-SG" gives zh-SG, zh-Hans, zh. A written script wins over the region.
    if (language == u"zh"_s) {
        if (!script.isEmpty())
            chain << u"zh-"_s + script;
        else if (!region.isEmpty())
            chain << ((region == u"TW"_s || region == u"HK"_s || region == u"MO"_s) ? u"zh-Hant"_s : u"zh-Hans"_s);
    } else if (!script.isEmpty()) {
        chain << language + u'-' + script;
    }
    chain << language;
    chain.removeDuplicates();
    return chain;
}

std::optional<QString> resolve(const QStringList& preferred, const QStringList& available)
{
    QHash<QString, QString> byCanonical;
    for (const QString& code : available) {
        const QString canonical = canonicalCode(code);
        // Of two spellings of one code, the first listed is kept and is what the caller gets back.
        if (!byCanonical.contains(canonical))
            byCanonical.insert(canonical, code);
    }
    // The whole chain of one preference is tried before the next: with "de-CH", "fr" preferred and
    // "fr", "de" available, the answer is "de".
    for (const QString& code : preferred)
        for (const QString& candidate : fallbackChain(code))
            if (auto hit = byCanonical.constFind(candidate); hit != byCanonical.constEnd())
                return *hit;
    return std::nullopt;
}

QStringList systemLanguages(const QHash<QString, QString>& environment)
{
    QString locale;
    for (const QString& name : {u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s}) {
        locale = environment.value(name).trimmed();
        if (!locale.isEmpty())
            break;
    }
    // Tested before LANGUAGE is read, so LANG=C with LANGUAGE=de gives just "en". An empty locale
    // is not a C locale and goes on.
    if (isCLocale(locale))
        return {u"en"_s};
    QStringList out;
    for (const QString& piece : environment.value(u"LANGUAGE"_s).split(u':', Qt::SkipEmptyParts)) {
        const QString code = isCLocale(piece) ? u"en"_s : codeFromPosixLocale(piece.trimmed());
        if (!code.isEmpty())
            out << code;
    }
    // The locale comes after the LANGUAGE entries: LANGUAGE=de_AT:de with LANG=fr_FR.UTF-8 gives
    // de-AT, de, fr-FR.
    if (!locale.isEmpty())
        if (const QString code = codeFromPosixLocale(locale); !code.isEmpty())
            out << code;
    out.removeDuplicates();
    return out;
}

QStringList systemLanguages()
{
    QHash<QString, QString> environment;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    QStringList languages = systemLanguages(environment);
    if (languages.isEmpty())
        languages = QLocale::system().uiLanguages();
    return languages;
}

QString displayName(const QString& code)
{
    const QString canonical = canonicalCode(code);
    const QStringList pieces = parts(canonical);
    QString script;
    QString region;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        if (script.isEmpty() && pieces[i].size() == 4)
            script = pieces[i];
        if (region.isEmpty() && isRegion(pieces[i]))
            region = pieces[i];
    }
    // The locale's own name for its language ("British English", "繁體中文");
    // where that does not tell the region apart, the region is added:
    // "português (Brasil)".
    const QLocale locale(canonical);
    QString name = locale.language() == QLocale::C ? QString() : locale.nativeLanguageName();
    if (name.isEmpty()) {
        name = code;
    } else if (!region.isEmpty() && QLocale::territoryToCode(locale.territory()) == region) {
        const QLocale base(script.isEmpty() ? pieces[0] : pieces[0] + u'-' + script);
        if (base.nativeLanguageName() == name && !locale.nativeTerritoryName().isEmpty())
            name += u" ("_s + locale.nativeTerritoryName() + u')';
    }
    if (!name.isEmpty())
        name = name.left(1).toUpper() + name.mid(1);
    return name;
}

} // namespace LanguageResolver
