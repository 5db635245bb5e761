#pragma once
// The question the DOS screen's prompt line asks: copy or move items to a
// folder, rename one item, move items to the Trash, make a folder, go to a
// folder or leave the layout. The Trash and leave questions take y or any
// other key; the others a typed answer.

#include "core/filemodel/FileItem.h"

#include <QList>
#include <QString>

struct DosPrompt {
    enum class Kind { copy, move, rename, trash, makeFolder, goTo, quit };

    Kind kind = Kind::quit;
    QList<FileItem> items{}; // copy, move and trash: the items; rename: the one item

    // The question, looked up, naming the one item, or giving the number of
    // items and their first names.
    QString text() const;
    // Answered by a key rather than a typed text.
    bool isYesOrNo() const { return kind == Kind::trash || kind == Kind::quit; }
};
