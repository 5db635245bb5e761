#pragma once
// The field in which the icon grid edits a name in place. It comes up holding
// the name, centred in the 11-point system font, takes the keyboard on the
// next turn (when it is in a shown window) and selects the name without its
// extension (a folder's whole name; a name whose only dot opens it, such as
// ".profile", whole), counted in UTF-16 units.
//
// Return and Tab commit the text as typed; Escape and any mouse button
// pressed anywhere outside the field cancel (the press still reaches what it
// was aimed at). The result is handed to onFinish exactly once, on a later
// turn: the text, or none when cancelled. A field destroyed while editing
// hands back a cancel. Main thread only.
//
// RenameHook is the identity with which a list view registers itself as the
// owner of its pane's in-place rename entry point (PaneModel::
// inlineRenameOwner, held weakly).

#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class RenameHook : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

class InlineNameField : public QLineEdit {
    Q_OBJECT
public:
    using Finish = std::function<void(std::optional<QString>)>;

    InlineNameField(const QString& name, bool isFolder, Finish onFinish, QWidget* parent = nullptr);
    ~InlineNameField() override;

    // The part selected when editing begins, in UTF-16 units from the start.
    static qsizetype editableLength(const QString& name, bool isFolder);

    void setOnFinish(Finish onFinish) { onFinish_ = std::move(onFinish); }
    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }

    // Ends editing: a commit hands back the text, a cancel none.
    void commit();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void selectEditable();
    void finish();

    Finish onFinish_;
    bool isFolder_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    bool monitoring_ = false;
};
