#pragma once
// Drives the compare editor: the two CompareTextViews with their rulers and
// the gutter inside one CompareContainer, kept in line with a
// TextCompareModel both ways.
//
// Model to views: the texts are rebuilt only when the model's revision moved
// on (one paragraph per row, placeholders for missing lines); a scroll
// request is carried out once per serial, centring its row; the current
// difference goes to both views and the gutter.
//
// Views to model: typing marks the model's edit pending and, once the
// typing has paused for commitDelay, hands both sides' lines to the model
// (placeholder characters dropped) and puts each view's selection back on
// the same document lines and columns, both its ends, so that what the user
// selected meanwhile (Ctrl+A, say) is still selected for the next key. Moving the caret into a difference makes it current. Undo, Redo, the
// gutter's arrows and the context menu's copy items commit first.
//
// A CR or LF that stays inside a line (a lone LF in a CRLF file, say) would
// start a paragraph of its own and shift every row below it; the views show
// it as its control picture (U+240D, U+240A). The coordinator keeps where
// those stand-ins are while the user types around them, and a commit turns
// only them back into the character: a picture the file itself holds, or
// one the user typed, stays a picture. A side the user did not type in is
// handed over exactly as the model holds it.
//
// Vertical scrolling is shared (both views have the same rows at the same
// heights, so one scroll bar value stands for both); horizontal scrolling is
// each side's own, and only the right side shows a vertical scroll bar.
// Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class CompareContainer;
class CompareTextView;
class QAction;

class CompareEditorCoordinator : public QObject {
    Q_OBJECT
public:
    // The pause in typing after which the typed text reaches the model.
    static inline std::chrono::milliseconds commitDelay{600};

    struct Caret {
        TextCompareModel::Side side = TextCompareModel::Side::left;
        int line = 0;
        int column = 0;
    };
    // A view's selection in its side's document: where it started and where
    // the caret is (the same for a plain caret).
    struct Selection {
        Caret anchor;
        Caret position;
    };

    // Makes the views and the container (which owns this coordinator) and
    // shows the model's texts.
    explicit CompareEditorCoordinator(TextCompareModel* model);
    ~CompareEditorCoordinator() override;

    CompareContainer* container() const { return container_; }
    CompareTextView* left() const { return left_; }
    CompareTextView* right() const { return right_; }
    CompareTextView* view(TextCompareModel::Side side) const;

    // After any change of the model: rebuild when the revision moved, then
    // the scroll request and the current difference.
    void update();
    void rebuild(bool force);
    void commitEdits();
    void applyScrollRequest();
    void applyCurrentHunk();
    QList<QAction*> differenceMenuItems(CompareTextView* view, QObject* parent);

    // The text a view shows for a line: a CR or LF in it as its picture.
    static QString displayedLine(const QString& line);

private:
    // What a view shows of its side since the last rebuild: where a picture
    // stands for a CR or LF of the line (offsets in the view's text, in
    // order), and whether the user typed in it since.
    struct Shown {
        QList<int> standIns;
        QString text; // the view's text, kept only while it holds stand-ins
        bool typedIn = false;
    };

    Shown& shown(CompareTextView* view) { return view == left_ ? shownLeft_ : shownRight_; }
    void textChanged(CompareTextView* view);
    // Follows the stand-ins through one change of the view's text.
    void contentsChanged(CompareTextView* view, int position, int removed, int added);
    void selectionChanged(CompareTextView* view);
    void verticalScrolled(CompareTextView* source, int value);
    void fitTextViews();
    std::optional<int> caretLocation(const Caret& caret, CompareTextView* view) const;
    // The document line and column of an offset of the view's text as it is now.
    Caret caretAt(CompareTextView* view, int offset) const;
    QStringList lines(CompareTextView* view) const;

    QPointer<TextCompareModel> model_;
    CompareTextView* left_ = nullptr;
    CompareTextView* right_ = nullptr;
    CompareContainer* container_ = nullptr;
    int shownRevision_ = -1;
    int shownScroll_ = 0;
    bool isRebuilding_ = false;
    bool syncing_ = false;
    QTimer debounce_;
    Shown shownLeft_;
    Shown shownRight_;
    // The selections to put back after the next rebuild, one a side.
    std::optional<Selection> pendingLeft_;
    std::optional<Selection> pendingRight_;
};
