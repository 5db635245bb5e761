/*
 * Derives an item's kind from its status and name, and converts kinds to and from text. itemKindOf
 * works out the flags and itemKindFrom ranks them.
 */
#include "ItemKind.h"

#include "core/platform/NameTable.h"

#include "FileMetadata.h"
#include "core/platform/FileStat.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

constexpr auto itemKindNames = nameTable<ItemKind>({{ItemKind::file, u"file"}, {ItemKind::folder, u"folder"},
    {ItemKind::package, u"package"}, {ItemKind::application, u"application"}, {ItemKind::symlink, u"symlink"}});

} // namespace

QString toString(ItemKind kind)
{
    return itemKindNames.name(kind);
}

std::optional<ItemKind> itemKindFromString(QStringView rawValue)
{
    return itemKindNames.value(rawValue);
}

// The order matters because flags overlap: a package is also a directory, so testing isDirectory
// earlier would report it as a plain folder.
ItemKind itemKindFrom(bool isSymbolicLink, bool isApplication, bool isPackage, bool isDirectory)
{
    if (isSymbolicLink)
        return ItemKind::symlink;
    if (isApplication)
        return ItemKind::application;
    if (isPackage)
        return ItemKind::package;
    if (isDirectory)
        return ItemKind::folder;
    return ItemKind::file;
}

ItemKind itemKindOf(const FileStat& stat, QByteArrayView name)
{
    const bool isDirectory = stat.isDirectory();
    // ".desktop" is itself 8 bytes, so a file with just that name stays a file, while "a.desktop"
    // is an application.
    const bool isApplication = stat.isRegular() && name.endsWith(".desktop") && name.size() > 8;
    const bool isPackage =
        isDirectory && name.contains('.') && FileMetadata::hasPackageExtension(QFile::decodeName(name.toByteArray()));
    return itemKindFrom(stat.isSymlink(), isApplication, isPackage, isDirectory);
}
