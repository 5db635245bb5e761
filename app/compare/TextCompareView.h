#pragma once
// The content of the two-file text compare window: a toolbar of difference
// commands, a header above each side, the compare editor with its gutter,
// the overview map and a status line on the look's status-bar gradient.
// It holds no state of its own: every control reads the model and calls one
// of its operations, and the view redraws on the model's changed().
//
// The window it sits in is titled after the two files shown, and follows
// when a side takes another file or the sides swap.
//
// When another program changes or removes one of the files while the window
// is open, a bar under the toolbar names it and says which; it offers
// "Reload" while a changed file is there to read, and "Ignore".
//
// A failure the model tells of (a save or a read that did not happen) shows
// in red on the status line after a warning sign, and the green check of
// equal files gives way while it stands.
//
// Keys (window-wide): F7 and F8 previous and next difference, Alt+Right and
// Alt+Left copy the current difference across, Ctrl+S saves both sides.
// Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QPointer>
#include <QWidget>

class CompareEditorCoordinator;
class FileHeader;
class OverviewMap;
class QCheckBox;
class QLabel;
class QToolButton;

class TextCompareView : public QWidget {
    Q_OBJECT
public:
    // Takes the model over (it lives as long as the view).
    explicit TextCompareView(TextCompareModel* model, QWidget* parent = nullptr);

    TextCompareModel* model() const { return model_; }
    CompareEditorCoordinator* editor() const { return editor_; }

    // Reads both files again, asking first when something is unsaved.
    void confirmReload();
    // Reads again each side whose file another program changed (not one it
    // removed), asking first for a side with unsaved changes.
    void reloadChangedFiles();
    // Hands pending typing to the model, then saves the left and the right side.
    void saveAll();
    void copyCurrentHunk(TextCompareModel::Side to);

    // The status line's first item: the difference state.
    static QString differenceText(int hunkCount, std::optional<int> currentHunk);
    // The disk bar's text: which files another program changed, which it removed.
    static QString diskChangeText(const TextCompareModel& model);
    // The window's title: "Compare: %@ ↔ %@" with the two file names.
    static QString titleText(const QUrl& left, const QUrl& right);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    QPointer<TextCompareModel> model_;
    CompareEditorCoordinator* editor_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* copyRight_ = nullptr;
    QToolButton* copyLeft_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QCheckBox* ignoreSpaces_ = nullptr;
    QToolButton* saveAll_ = nullptr;
    QWidget* diskBar_ = nullptr;
    QLabel* diskText_ = nullptr;
    QToolButton* diskReload_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* failureIcon_ = nullptr; // before a failure message
    QLabel* leftLines_ = nullptr;
    QLabel* rightLines_ = nullptr;
};
