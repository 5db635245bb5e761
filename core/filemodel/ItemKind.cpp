#include "ItemKind.h"

#include "FileMetadata.h"
#include "platform/FileStat.h"

#include <QFile>

using namespace Qt::StringLiterals;

QString toString(ItemKind kind)
{
    switch (kind) {
    case ItemKind::file: return u"file"_s;
    case ItemKind::folder: return u"folder"_s;
    case ItemKind::package: return u"package"_s;
    case ItemKind::application: return u"application"_s;
    case ItemKind::symlink: return u"symlink"_s;
    }
    return u"file"_s;
}

std::optional<ItemKind> itemKindFromString(QStringView rawValue)
{
    for (ItemKind kind : {ItemKind::file, ItemKind::folder, ItemKind::package, ItemKind::application,
                          ItemKind::symlink}) {
        if (rawValue == toString(kind))
            return kind;
    }
    return std::nullopt;
}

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
    const bool isApplication = stat.isRegular() && name.endsWith(".desktop") && name.size() > 8;
    const bool isPackage =
        isDirectory && name.contains('.') && FileMetadata::hasPackageExtension(QFile::decodeName(name.toByteArray()));
    return itemKindFrom(stat.isSymlink(), isApplication, isPackage, isDirectory);
}
