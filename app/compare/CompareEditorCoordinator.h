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
// A line longer than shownLineLimit (a minified file, a one-line export)
// shows only its start, up to that bound, with a mark after it that the line
// goes on: laying out megabytes of one line would hold the window for
// seconds at every rebuild and every key. The model keeps the whole line.
// The coordinator keeps the rest that is not shown, and where it belongs in
// the view's text, while the user types around it: typed text before that
// place goes before the rest, a joined line after it, and only an edit that
// takes away the text on both sides of it takes the rest with it. A commit
// puts each rest back in its place, and a copy, cut or drag of a selection
// that spans such a place carries the rest along. Nothing follows the rest
// of the text's last line, so no selection spans it: it stays unless the
// line is replaced as a difference. Find sees only what is shown. What the
// user typed into a shown part stays shown: the shown part of that line
// grows with it (past the bound) for as long as the line stays as handed
// over, so typed text never slips into the rest and the caret stays after it.
// A changed row's long line tells in its tooltip where the pair first differs.
//
// Vertical scrolling is shared (both views have the same rows at the same
// heights, so one scroll bar value stands for both); horizontal scrolling is
// each side's own, and only the right side shows a vertical scroll bar.
// Main thread only.

#include "core/compare/TextCompareModel.h"

#include <QHash>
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

    // The most UTF-16 units of one line a view shows.
    static constexpr int shownLineLimit = 20000;

    // The text a view shows for a line: a CR or LF in it as its picture.
    static QString displayedLine(const QString& line);
    // How much of a line a view shows: all of it up to shownLineLimit, else
    // its start up to that bound (a character's two halves kept together).
    static qsizetype shownLength(QStringView line);

private:
    // What a view shows of its side since the last rebuild: where a picture
    // stands for a CR or LF of the line (offsets in the view's text, in
    // order), and whether the user typed in it since.
    // A long line's rest that the view does not show, and the offset in the
    // view's text where it belongs.
    struct Rest {
        int at = 0;
        QString text;
    };
    struct Shown {
        QList<int> standIns;
        QList<Rest> rests; // in order
        QString text; // the view's text, kept only while it holds stand-ins or rests
        bool typedIn = false;
    };
    // A long line whose shown part grew past the bound as the user typed in
    // it: the line as handed over, and how much of it shows.
    struct Grown {
        QString line;
        qsizetype shown = 0;
    };
    using GrownLines = QHash<int, Grown>; // by the line's index in its side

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
    // `grown`, when given, gets the lines whose shown part is longer than
    // shownLength gives (typed in).
    QStringList lines(CompareTextView* view, GrownLines* grown = nullptr) const;
    // How much of the side's line `index` a view shows: shownLength, or
    // more where the user's typing grew it.
    qsizetype shownPart(TextCompareModel::Side side, int index, const QString& line) const;
    // The view's text from..to with the rests that belong strictly inside it;
    // none when no rest does.
    std::optional<QString> textWithRests(CompareTextView* view, int from, int to) const;
    // Tells the view where its lines go on.
    void showRests(CompareTextView* view);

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
    GrownLines grownLeft_;
    GrownLines grownRight_;
    // The selections to put back after the next rebuild, one a side.
    std::optional<Selection> pendingLeft_;
    std::optional<Selection> pendingRight_;
};
