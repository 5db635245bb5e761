#pragma once
// Which folder a path led to when it was read: its device and inode, as the
// system that holds it numbers them. Two readings of one path that give
// other numbers reached other folders (a link at the path pointed elsewhere,
// or the folder was replaced). Plain value.

#include <QtGlobal>

struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FolderIdentity&) const = default;
};
