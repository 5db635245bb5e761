#pragma once
// One line of the DOS listing: the parent folder (no item) or one item of
// the pane. The item points into the pane's listing and is good until the
// listing changes.

#include "core/filemodel/FileItem.h"

#include <QUrl>

struct DosEntry {
    QUrl url{};                      // the parent folder for the parent entry, else the item's URL
    const FileItem* item = nullptr;  // none for the parent entry

    bool isParent() const { return item == nullptr; }
};
