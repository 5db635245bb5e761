#pragma once
// What kind of item a path names. On Linux: an application is a ".desktop"
// file, a package is a folder with a bundle extension (".app", ".bundle",
// ".framework", ".plugin"); a symbolic link is a symlink whatever it points to.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

struct FileStat;

enum class ItemKind { file, folder, package, application, symlink };

// Raw values "file", "folder", "package", "application", "symlink".
QString toString(ItemKind kind);
std::optional<ItemKind> itemKindFromString(QStringView rawValue);

// The kind rule, first match wins: symlink, application, package, folder, file.
ItemKind itemKindFrom(bool isSymbolicLink, bool isApplication, bool isPackage, bool isDirectory);

// The kind of an item from its own (not followed) status and its name.
ItemKind itemKindOf(const FileStat& stat, QByteArrayView name);
