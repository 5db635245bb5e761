/*
 * Builds the destination path and the current name from raw path bytes, converting only the last
 * component between bytes and text.
 */
#include "RenamePreview.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

QUrl RenamePreview::destination() const
{
    return LocalURL::fromPath(BytePath::join(BytePath::parent(LocalURL::path(source)), FileOps::encodePath(newName)));
}

QString RenamePreview::currentName() const
{
    return FileOps::decodePath(BytePath::name(LocalURL::path(source)));
}
