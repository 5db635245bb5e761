#pragma once
// The type description and icon name of an item, from the shared MIME
// database by the name's extension only (the contents are never read).
// Answers are cached per extension for the life of the process; safe on any
// thread. Folders, links and special files have fixed types.

#include "ItemKind.h"
#include "core/platform/FileStat.h"

#include <QByteArrayView>
#include <QString>

struct FileTypeInfo {
    QString description; // the MIME type's comment in the user's language
    QString iconName;    // a freedesktop icon name
    bool operator==(const FileTypeInfo&) const = default;
};

namespace FileTypeLookup {

// `name` is the item's name as stored on disk; `type` its own file type.
FileTypeInfo forItem(QByteArrayView name, ItemKind kind, FileType type);

} // namespace FileTypeLookup
