#pragma once
// One planned rename of the batch renamer: the item, the name it is to get,
// and why it cannot (none: it can).

#include <QString>
#include <QUrl>

struct RenamePreview {
    enum class Problem { none, unchanged, invalid, duplicate, exists };

    QUrl source;
    QString newName;
    Problem problem = Problem::none;

    bool operator==(const RenamePreview&) const = default;
};
