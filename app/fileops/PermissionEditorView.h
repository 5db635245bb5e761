#pragma once
// The permission editor: the state behind the sheet that edits the mode bits
// and the group of the selected items (the check-box grid and the octal
// field kept in step, the group picker with its free field, and whether the
// change reaches inside folders), and the entry that opens it for local
// items. It changes nothing on disk itself: Apply hands a PermissionChange
// to its owner. Main thread only.

#include "core/filemodel/FileItem.h"
#include "core/permissions/Permissions.h"

#include <QList>

#include <functional>
#include <optional>

class PermissionEditorView {
public:
    using ApplyAction = std::function<void(const PermissionChange&)>;
    using CancelAction = std::function<void()>;

    PermissionEditorView(PermissionRequest request, ApplyAction onApply, CancelAction onCancel);

    const PermissionRequest& request() const { return request_; }

    int mode() const { return mode_; }
    const QString& octalText() const { return octalText_; }
    // The nine-character form of the mode ("rwxr-xr-x").
    QString symbolicText() const;
    // Sets or clears one of the twelve bits and rewrites the octal text.
    void setBit(int bit, bool on);
    // The numeric field as typed: never reformatted; a readable value
    // becomes the mode, an unreadable one leaves the mode and disables Apply.
    void setOctalText(const QString& text);

    const std::optional<QString>& pickedGroup() const { return pickedGroup_; }
    void setPickedGroup(std::optional<QString> group) { pickedGroup_ = std::move(group); }
    const QString& typedGroup() const { return typedGroup_; }
    void setTypedGroup(const QString& text) { typedGroup_ = text; }
    bool recursive() const { return recursive_; }
    void setRecursive(bool on) { recursive_ = on; }
    PermissionRecursion recursion() const { return recursion_; }
    void setRecursion(PermissionRecursion recursion) { recursion_ = recursion; }

    // The typed group trimmed of blanks and tabs when not empty, else the picker's choice.
    std::optional<QString> effectiveGroup() const;
    // The red notice when a group must be a number and is not.
    std::optional<QString> groupHint() const;
    bool canApply() const;
    // The change the current state asks for.
    PermissionChange change() const;
    // Calls onApply with change(); the view never closes itself.
    void apply() const;
    void cancel() const;

    // Opens the editor for the selected local items: a sheet on the active
    // window, or the "permissions" tool window; an empty selection beeps.
    static void present(const QList<FileItem>& items);

    using Presenter = std::function<void(const QList<FileItem>& items)>;
    // Replaces what present does; an empty presenter puts the standard one back.
    static void setPresenter(Presenter presenter);

private:
    PermissionRequest request_;
    ApplyAction onApply_;
    CancelAction onCancel_;
    int mode_ = 0;
    QString octalText_;
    std::optional<QString> pickedGroup_;
    QString typedGroup_;
    bool recursive_ = false;
    PermissionRecursion recursion_ = PermissionRecursion::all;
};
