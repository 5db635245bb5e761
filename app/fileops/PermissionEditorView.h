#pragma once
// The sheet that shows and changes the owner, group and permissions of
// files. Until the sheet is built, present does nothing; tests install a
// presenter that records the calls. Main thread only.

#include "filemodel/FileItem.h"

#include <QList>

#include <functional>

class PermissionEditorView {
public:
    static void present(const QList<FileItem>& items);

    using Presenter = std::function<void(const QList<FileItem>& items)>;
    // Replaces what present does; an empty presenter puts the standard one back.
    static void setPresenter(Presenter presenter);
};
