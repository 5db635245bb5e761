/*
 * Turns a file's name extension into MIME types and tests each type, together with its ancestors,
 * against fixed families of type names. matches() answers for one group: screenshot comes from the
 * facts and installer from the extension alone, while the other groups go through kindLineage()
 * and kindTypeMatches(). Groups overlap, so of() runs matches() in a fixed order and keeps the
 * first hit. The family sets are built on first use and never change afterwards.
 */
#include "KindGroup.h"

#include "RuleFacts.h"
#include "core/filemodel/FileMetadata.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Types the MIME database has no common parent for. A type belongs to one of
// these families when it or one of its ancestors is listed.
const QSet<QString>& kindSourceCodeTypes()
{
    // Names are compared as exact strings and aliases are not looked up, so a type known under two
    // names, such as application/javascript and text/javascript, is listed under both.
    static const QSet<QString> types{
        u"text/x-csrc"_s,          u"text/x-chdr"_s,       u"text/x-c++src"_s,       u"text/x-c++hdr"_s,
        u"text/x-objcsrc"_s,       u"text/x-objc++src"_s,  u"text/x-java"_s,         u"text/x-python"_s,
        u"text/x-python3"_s,       u"application/javascript"_s, u"text/javascript"_s, u"application/x-shellscript"_s,
        u"text/x-go"_s,            u"text/rust"_s,         u"text/x-rust"_s,         u"text/x-swift"_s,
        u"application/x-php"_s,    u"application/x-ruby"_s, u"application/x-perl"_s, u"text/x-csharp"_s,
        u"text/x-kotlin"_s,        u"text/x-scala"_s,      u"text/x-makefile"_s,     u"text/x-cmake"_s,
        u"text/x-lua"_s,           u"text/x-tcl"_s,        u"text/x-pascal"_s,       u"text/x-fortran"_s,
        u"text/x-haskell"_s,       u"text/x-dsrc"_s,       u"text/x-vala"_s,         u"application/x-m4"_s,
    };
    return types;
}

const QSet<QString>& kindCompositeTypes()
{
    static const QSet<QString> types{
        u"application/msword"_s,
        u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s,
        u"application/vnd.openxmlformats-officedocument.wordprocessingml.template"_s,
        u"application/vnd.oasis.opendocument.text"_s,
        u"application/vnd.oasis.opendocument.text-template"_s,
        u"application/rtf"_s,
        u"application/epub+zip"_s,
        u"application/vnd.apple.pages"_s,
        u"application/x-iwork-pages-sffpages"_s,
    };
    return types;
}

const QSet<QString>& kindSpreadsheetTypes()
{
    static const QSet<QString> types{
        u"application/vnd.ms-excel"_s,
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s,
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.template"_s,
        u"application/vnd.oasis.opendocument.spreadsheet"_s,
        u"application/vnd.oasis.opendocument.spreadsheet-template"_s,
        u"application/vnd.apple.numbers"_s,
        u"application/x-iwork-numbers-sffnumbers"_s,
    };
    return types;
}

const QSet<QString>& kindPresentationTypes()
{
    static const QSet<QString> types{
        u"application/vnd.ms-powerpoint"_s,
        u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s,
        u"application/vnd.openxmlformats-officedocument.presentationml.template"_s,
        u"application/vnd.oasis.opendocument.presentation"_s,
        u"application/vnd.oasis.opendocument.presentation-template"_s,
        u"application/vnd.apple.keynote"_s,
        u"application/x-iwork-keynote-sffkey"_s,
    };
    return types;
}

const QSet<QString>& kindArchiveTypes()
{
    static const QSet<QString> types{
        u"application/zip"_s,          u"application/x-tar"_s,          u"application/gzip"_s,
        u"application/x-bzip"_s,       u"application/x-bzip2"_s,        u"application/x-xz"_s,
        u"application/x-7z-compressed"_s, u"application/vnd.rar"_s,     u"application/x-rar"_s,
        u"application/x-compressed-tar"_s, u"application/x-bzip-compressed-tar"_s,
        u"application/x-xz-compressed-tar"_s, u"application/zstd"_s,    u"application/x-zstd-compressed-tar"_s,
        u"application/x-cpio"_s,       u"application/x-lzma"_s,         u"application/x-lzip"_s,
        u"application/x-lz4"_s,        u"application/x-archive"_s,      u"application/x-java-archive"_s,
        u"application/x-compress"_s,   u"application/x-stuffit"_s,      u"application/vnd.ms-cab-compressed"_s,
        u"application/x-lha"_s,        u"application/x-arj"_s,          u"application/x-apple-diskimage"_s,
    };
    return types;
}

// The type and every type it inherits from.
QStringList kindLineage(const QMimeType& type)
{
    // allAncestors() leaves out the type itself, so its own name is added in front; without it a
    // listed type such as application/pdf would match only through a parent.
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    return names;
}

// One shared name is enough, so a type that is not listed still belongs when an ancestor is:
// text/x-c++src would be found through text/x-csrc as well.
bool kindInFamily(const QStringList& lineage, const QSet<QString>& family)
{
    for (const QString& name : lineage)
        if (family.contains(name))
            return true;
    return false;
}

// The prefix is given with its slash, so that it covers a whole top-level MIME class and nothing
// that merely starts with the same letters.
bool kindHasPrefix(const QStringList& lineage, QStringView prefix)
{
    for (const QString& name : lineage)
        if (name.startsWith(prefix))
            return true;
    return false;
}

bool kindIsDocument(const QStringList& lineage)
{
    // The text/ prefix takes in plain text and whatever descends from it, which includes source
    // code; the binary office formats have no such common ancestor and need their families.
    const bool documentLike = kindHasPrefix(lineage, u"text/") || lineage.contains(u"application/pdf"_s) ||
                              kindInFamily(lineage, kindCompositeTypes()) ||
                              kindInFamily(lineage, kindSpreadsheetTypes()) ||
                              kindInFamily(lineage, kindPresentationTypes());
    // The exclusion has to come last and look at the whole lineage: a Python script reaches
    // text/plain through its ancestors, so documentLike is true for it and only the source family
    // keeps it out.
    return documentLike && !kindInFamily(lineage, kindSourceCodeTypes());
}

bool kindTypeMatches(KindGroup::Group group, const QStringList& lineage)
{
    switch (group) {
    case KindGroup::Group::image:
        return kindHasPrefix(lineage, u"image/");
    case KindGroup::Group::video:
        return kindHasPrefix(lineage, u"video/");
    case KindGroup::Group::audio:
        return kindHasPrefix(lineage, u"audio/");
    case KindGroup::Group::document:
        return kindIsDocument(lineage);
    case KindGroup::Group::archive:
        // Office and e-book files are zip containers underneath; they are
        // documents, not archives.
        return kindInFamily(lineage, kindArchiveTypes()) && !kindInFamily(lineage, kindCompositeTypes()) &&
               !kindInFamily(lineage, kindSpreadsheetTypes()) && !kindInFamily(lineage, kindPresentationTypes());
    // Neither group can be told from a MIME type; matches() answers both before it looks up any
    // type.
    case KindGroup::Group::installer:
    case KindGroup::Group::screenshot:
        break;
    }
    return false;
}

// The comparison is case-sensitive against a lower-case list, so the extension must arrive in
// lower case. An empty one matches nothing.
bool kindIsInstallerExtension(const QString& extension)
{
    for (const char* installer : KindGroup::installerExtensions)
        if (extension == QLatin1StringView(installer))
            return true;
    return false;
}

} // namespace

namespace KindGroup {

QString rawValue(Group group)
{
    switch (group) {
    case Group::image: return u"image"_s;
    case Group::video: return u"video"_s;
    case Group::audio: return u"audio"_s;
    case Group::document: return u"document"_s;
    case Group::archive: return u"archive"_s;
    case Group::installer: return u"installer"_s;
    case Group::screenshot: return u"screenshot"_s;
    }
    // Reached only with a value outside the enumeration; each declared group returns above.
    return {};
}

std::optional<Group> fromRawValue(const QString& raw)
{
    // Searching through rawValue() keeps the spellings in one place, so both directions agree as
    // long as a new group is added to `all` and to rawValue().
    for (Group group : all)
        if (rawValue(group) == raw)
            return group;
    return std::nullopt;
}

bool matches(Group group, const QUrl& url, const RuleFacts* facts)
{
    // Without a facts provider nothing counts as a screenshot, and the file can still match image
    // by its extension.
    if (group == Group::screenshot)
        return facts && facts->isScreenshot(url);
    // Lower case makes "Setup.DMG" and "setup.dmg" give the same answer in the installer
    // comparison below.
    const QString extension = FileMetadata::pathExtension(url.fileName()).toString().toLower();
    if (group == Group::installer)
        return kindIsInstallerExtension(extension);
    if (extension.isEmpty())
        return false;
    // The disk image type is in the archive family, so a "dmg" file would otherwise match archive
    // too when a caller asks for that group directly, without the order of of().
    if (group == Group::archive && kindIsInstallerExtension(extension))
        return false;
    // Some extensions name more than one type ("key"): any of them counts.
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(u"x."_s + extension);
    for (const QMimeType& type : types)
        if (kindTypeMatches(group, kindLineage(type)))
            return true;
    return false;
}

std::optional<Group> of(const QUrl& url, const RuleFacts* facts)
{
    // The order settles overlaps. A PNG the facts call a screenshot is also an image, so
    // screenshot goes first; an SVG is an image whose ancestors include text/plain, so document
    // goes last and the SVG is filed as an image.
    static constexpr std::array<Group, 7> classificationOrder{Group::screenshot, Group::installer, Group::archive,
                                                              Group::image,      Group::video,     Group::audio,
                                                              Group::document};
    for (Group group : classificationOrder)
        if (matches(group, url, facts))
            return group;
    return std::nullopt;
}

} // namespace KindGroup
