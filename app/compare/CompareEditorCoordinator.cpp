/*
 * Keeps two text views and a diff model in step. A model change reaches update(), which rebuilds
 * both texts; a keystroke reaches textChanged, which marks the edit pending and restarts a timer,
 * and commitEdits then reads the texts back and hands them to the model. Between rebuild and
 * commit, each side's Shown state records what its text replaces or leaves out, and
 * contentsChanged moves those offsets with each change, so that lines() can restore the model's
 * characters. Undo, redo and copying a hunk act on the model, so they commit first.
 */
#include "CompareEditorCoordinator.h"

#include "app/compare/CompareContainer.h"
#include "app/compare/CompareGutter.h"
#include "app/compare/CompareTextView.h"
#include "app/compare/LineNumberRuler.h"
#include "app/localization/Localization.h"

#include <QAction>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

constexpr QChar carriageReturnPicture = QChar(0x240D);
constexpr QChar lineFeedPicture = QChar(0x240A);

// A side of the container: the text view over its find bar.
QWidget* makeSideColumn(CompareTextView* view)
{
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The stretch of 1 gives the view all the height that the find bar does not take.
    stack->addWidget(view, 1);
    stack->addWidget(view->findBar());
    return column;
}

} // namespace

CompareEditorCoordinator::CompareEditorCoordinator(TextCompareModel* model)
    : model_(model)
{
    left_ = new CompareTextView;
    right_ = new CompareTextView;
    left_->setObjectName(u"leftText"_s);
    right_->setObjectName(u"rightText"_s);
    left_->side = Side::left;
    right_->side = Side::right;
    container_ = new CompareContainer(makeSideColumn(left_), makeSideColumn(right_));
    setParent(container_);
    container_->didLayout = [this] { fitTextViews(); };
    // Hiding the bar leaves it working: verticalScrolled still sets its value and hears it change.
    left_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The callbacks stored in the views, the gutter and the model hold this guarded pointer. It
    // turns null with the coordinator, and they then do nothing or return an empty result.
    QPointer<CompareEditorCoordinator> self(this);
    for (CompareTextView* view : {left_, right_}) {
        view->onUndo = [self] {
            if (!self || !self->model_)
                return;
            // Text still waiting for the timer has to be in the model first; otherwise undo would
            // start from a state without it, and the next rebuild would overwrite it.
            self->commitEdits();
            self->model_->undo();
        };
        view->onRedo = [self] {
            if (!self || !self->model_)
                return;
            self->commitEdits();
            self->model_->redo();
        };
        view->extraMenu = [self, view](QObject* parent) {
            return self ? self->differenceMenuItems(view, parent) : QList<QAction*>{};
        };
        const Side side = view->side;
        view->selectedText = [self, view](int from, int to) {
            return self ? self->textWithRests(view, from, to) : std::nullopt;
        };
        view->firstDifference = [self](int row) -> std::optional<qsizetype> {
            // The view can have more rows than the model while typed lines are not committed yet;
            // those have no answer.
            if (!self || !self->model_ || row >= self->model_->rows().size())
                return std::nullopt;
            return self->model_->firstDifference(self->model_->rows()[row]);
        };
        view->inlineRanges = [self, side](int row) -> QList<IndexRange> {
            if (!self || !self->model_ || row >= self->model_->rows().size())
                return {};
            const auto ranges = self->model_->inlineRanges(self->model_->rows()[row]);
            return side == Side::left ? ranges.first : ranges.second;
        };
        connect(view, &QPlainTextEdit::textChanged, this, [this, view] { textChanged(view); });
        connect(view->document(), &QTextDocument::contentsChange, this,
                [this, view](int position, int removed, int added) { contentsChanged(view, position, removed, added); });
        connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this, view] { selectionChanged(view); });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this, view](int value) { verticalScrolled(view, value); });
        // Page keys move the scroll bar without its signal; the view still reports the scroll.
        connect(view, &QPlainTextEdit::updateRequest, this, [this, view](const QRect&, int dy) {
            if (dy != 0)
                verticalScrolled(view, view->verticalScrollBar()->value());
        });
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, container_->gutter(),
                qOverload<>(&QWidget::update));
    }

    CompareGutter* gutter = container_->gutter();
    gutter->textView = left_;
    gutter->copy = [self](int hunk, Side side) {
        if (!self || !self->model_)
            return;
        self->commitEdits();
        self->model_->copyHunk(hunk, side);
    };
    // Lets the model pull in text that still waits for the timer. The destructor takes the hook
    // out again, since the model may outlive this object.
    model_->flushEditor = [self] {
        if (self)
            self->commitEdits();
    };

    debounce_.setSingleShot(true);
    connect(&debounce_, &QTimer::timeout, this, &CompareEditorCoordinator::commitEdits);
    connect(model_, &TextCompareModel::changed, this, &CompareEditorCoordinator::update);
    // Forced, because the views are still empty whatever revision the model is at.
    rebuild(true);
    applyScrollRequest();
    applyCurrentHunk();
}

CompareEditorCoordinator::~CompareEditorCoordinator()
{
    if (model_)
        model_->flushEditor = nullptr;
}

CompareTextView* CompareEditorCoordinator::view(Side side) const
{
    return side == Side::left ? left_ : right_;
}

QString CompareEditorCoordinator::displayedLine(const QString& line)
{
    QString shown = line;
    shown.replace(u'\r', carriageReturnPicture);
    shown.replace(u'\n', lineFeedPicture);
    return shown;
}

qsizetype CompareEditorCoordinator::shownLength(QStringView line)
{
    if (line.size() <= shownLineLimit)
        return line.size();
    // If index 20000 holds the low half of a surrogate pair, a cut there would leave its high half
    // alone at the end, so 19999 units show.
    return QChar::isLowSurrogate(line[shownLineLimit].unicode()) ? shownLineLimit - 1 : shownLineLimit;
}

qsizetype CompareEditorCoordinator::shownPart(Side side, int index, const QString& line) const
{
    const qsizetype bound = shownLength(line);
    const GrownLines& grown = side == Side::left ? grownLeft_ : grownRight_;
    const auto found = grown.constFind(index);
    // The records are keyed by line index, and an edit elsewhere can move another line to that
    // index. Comparing the text rejects a record that no longer belongs to the line.
    if (found == grown.cend() || found->line != line)
        return bound;
    return std::clamp(found->shown, bound, line.size());
}

void CompareEditorCoordinator::update()
{
    // The rebuild goes first, because the scroll request and the current hunk refer to rows of the
    // new text.
    rebuild(false);
    applyScrollRequest();
    applyCurrentHunk();
}

void CompareEditorCoordinator::rebuild(bool force)
{
    if (!model_)
        return;
    if (!force && model_->revision() == shownRevision_)
        return;
    shownRevision_ = model_->revision();
    // setPlainText and setTextCursor send the same signals as the user's typing and caret moves.
    // While this flag is set, the handlers neither mark an edit pending, nor shift the fresh
    // offsets, nor change the current hunk.
    isRebuilding_ = true;
    // Taken out at once, so a kept selection serves one rebuild only.
    const std::optional<Selection> keptLeft = std::exchange(pendingLeft_, std::nullopt);
    const std::optional<Selection> keptRight = std::exchange(pendingRight_, std::nullopt);
    // Read before the texts are replaced and put back once both views have their new text. One
    // vertical value serves both sides.
    const int vertical = right_->verticalScrollBar()->value();
    const int leftHorizontal = left_->horizontalScrollBar()->value();
    const int rightHorizontal = right_->horizontalScrollBar()->value();

    const QList<DiffRow>& rows = model_->rows();
    QList<DiffRow::Kind> kinds;
    kinds.reserve(rows.size());
    for (const DiffRow& row : rows)
        kinds.append(row.kind);
    for (CompareTextView* view : {left_, right_}) {
        const QStringList& lines = model_->file(view->side).document.lines;
        Shown& state = shown(view);
        state = {};
        // A grown line shows as it did while it stays as handed over.
        GrownLines& grown = view->side == Side::left ? grownLeft_ : grownRight_;
        GrownLines stillGrown;
        QString text;
        QList<std::optional<int>> numbers;
        numbers.reserve(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            if (i > 0)
                text += u'\n';
            const std::optional<int> index = view->side == Side::left ? rows[i].left : rows[i].right;
            if (index && *index >= 0 && *index < lines.size()) {
                const QString& line = lines[*index];
                const qsizetype shownPart = this->shownPart(view->side, *index, line);
                if (shownPart > shownLength(line))
                    stillGrown.insert(*index, grown.value(*index));
                for (qsizetype c = 0; c < shownPart; ++c)
                    if (line[c] == u'\r' || line[c] == u'\n')
                        state.standIns.append(int(text.size() + c));
                text += displayedLine(shownPart == line.size() ? line : line.first(shownPart));
                // The text ends with the shown part at this moment, so its size is the offset just
                // behind the cut, before the next row's separator.
                if (shownPart < line.size())
                    state.rests.append({int(text.size()), line.sliced(shownPart)});
                numbers.append(*index + 1);
            } else {
                text += CompareTextView::placeholder;
                numbers.append(std::nullopt);
            }
        }
        grown = std::move(stillGrown);
        const int oldLocation = view->textCursor().position();
        view->setPlainText(text);
        // contentsChanged compares the next change with this copy, as the view itself no longer
        // has the former text by then.
        if (!state.standIns.isEmpty() || !state.rests.isEmpty())
            state.text = text;
        showRests(view);
        view->rowKinds = kinds;
        view->resetInlineMarks();
        view->ruler()->numbers = numbers;
        const int fallback = std::min(oldLocation, int(text.size()));
        QTextCursor cursor = view->textCursor();
        if (const std::optional<Selection>& kept = view->side == Side::left ? keptLeft : keptRight) {
            // Anchor first, then the caret with KeepAnchor: this brings back the selection's
            // direction as well as its extent. An end whose line is not found falls back to the
            // old offset, limited to the new text.
            cursor.setPosition(caretLocation(kept->anchor, view).value_or(fallback));
            cursor.setPosition(caretLocation(kept->position, view).value_or(fallback), QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(fallback);
        }
        view->setTextCursor(cursor);
        view->ruler()->update();
    }
    right_->verticalScrollBar()->setValue(vertical);
    left_->verticalScrollBar()->setValue(vertical);
    left_->horizontalScrollBar()->setValue(leftHorizontal);
    right_->horizontalScrollBar()->setValue(rightHorizontal);
    container_->gutter()->hunks = model_->hunks();
    container_->gutter()->update();
    isRebuilding_ = false;
}

std::optional<int> CompareEditorCoordinator::caretLocation(const Caret& caret, CompareTextView* view) const
{
    const QList<DiffRow>& rows = model_->rows();
    for (int r = 0; r < rows.size(); ++r) {
        const std::optional<int> index = caret.side == Side::left ? rows[r].left : rows[r].right;
        // An empty optional never equals a line number, so rows with a placeholder on this side
        // are passed over.
        if (index != caret.line)
            continue;
        if (r >= view->paragraphCount())
            return std::nullopt;
        const QString line = model_->lineText(rows[r], caret.side).value_or(QString());
        const int length = int(shownPart(caret.side, caret.line, line));
        // A column beyond the shown part lands at its end, so the caret cannot slip into the
        // following row.
        return view->paragraphStart(r) + std::min(caret.column, length);
    }
    // Past the last line (the end of a placeholder row below it): the end of the text.
    if (caret.line >= model_->file(caret.side).document.lines.size())
        return view->document()->characterCount() - 1;
    return std::nullopt;
}

CompareEditorCoordinator::Caret CompareEditorCoordinator::caretAt(CompareTextView* view, int offset) const
{
    const int r = std::min(view->row(offset), view->paragraphCount() - 1);
    const QTextDocument* text = view->document();
    int line = 0;
    QTextBlock block = text->begin();
    // A placeholder row is one character (its length counts the separator too).
    for (int i = 0; i < r && block.isValid(); ++i, block = block.next())
        if (block.length() != 2 || text->characterAt(block.position()) != CompareTextView::placeholder)
            ++line;
    return Caret{view->side, line, std::max(offset - view->paragraphStart(r), 0)};
}

QStringList CompareEditorCoordinator::lines(CompareTextView* view, GrownLines* grown) const
{
    const Shown& state = view == left_ ? shownLeft_ : shownRight_;
    if (!state.typedIn)
        return model_->file(view->side).document.lines;
    QStringList result;
    result.reserve(view->paragraphCount());
    // Both lists are in order of offset, so one iterator each, moving along with the paragraphs,
    // finds every entry in a single pass.
    auto standIn = state.standIns.cbegin();
    auto rest = state.rests.cbegin();
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        const int start = block.position();
        for (; standIn != state.standIns.cend() && *standIn < start + text.size(); ++standIn) {
            // The character is changed back only where it still is one of the two pictures at a
            // recorded offset.
            QChar& shownCharacter = text[*standIn - start];
            if (shownCharacter == carriageReturnPicture)
                shownCharacter = u'\r';
            else if (shownCharacter == lineFeedPicture)
                shownCharacter = u'\n';
        }
        // The rests of long lines go back in their places, as the model held them.
        QString line;
        qsizetype from = 0;
        bool hasRest = false;
        qsizetype shownBeforeRest = 0;
        // The end of the paragraph counts as inside, because a rest belongs right behind the last
        // shown character. Joined lines can bring several rests into one paragraph: "abcd" with
        // "X" at 2 and "Y" at 4 becomes "abXcdY".
        for (; rest != state.rests.cend() && rest->at <= start + text.size(); ++rest) {
            const qsizetype at = std::clamp<qsizetype>(rest->at - start, from, text.size());
            line += QStringView(text).sliced(from, at - from).toString().remove(CompareTextView::placeholder);
            // Measured at the first rest only: the next rebuild shows a line as one leading part,
            // so what lies behind that rest is hidden again.
            if (!hasRest)
                shownBeforeRest = line.size();
            line += rest->text;
            from = at;
            hasRest = true;
        }
        // A paragraph of just the placeholder is a missing line and yields nothing. With text
        // typed beside it, it becomes a line without the placeholder, and an emptied paragraph
        // becomes an empty line.
        if (!hasRest && text == QString(CompareTextView::placeholder))
            continue;
        line += QStringView(text).sliced(from).toString().remove(CompareTextView::placeholder);
        // The current size is the index the line gets from the append below, so this has to come
        // before it.
        if (grown && hasRest && shownBeforeRest > shownLength(line))
            grown->insert(int(result.size()), Grown{line, shownBeforeRest});
        result.append(line);
    }
    return result;
}

std::optional<QString> CompareEditorCoordinator::textWithRests(CompareTextView* view, int from, int to) const
{
    const Shown& state = view == left_ ? shownLeft_ : shownRight_;
    // A rest at either end of the range does not count: a selection that stops at the cut takes
    // only the text shown.
    const auto inside = [&](const Rest& rest) { return rest.at > from && rest.at < to; };
    if (std::none_of(state.rests.cbegin(), state.rests.cend(), inside))
        return std::nullopt;
    QTextCursor range(view->document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    QString text = range.selectedText();
    // From the last, so that the offsets before it stay where they are; as
    // the view would show it (a CR or LF as its picture).
    for (auto rest = state.rests.crbegin(); rest != state.rests.crend(); ++rest)
        if (inside(*rest))
            text.insert(rest->at - from, displayedLine(rest->text));
    // selectedText() separates paragraphs with U+2029 instead of a line feed.
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void CompareEditorCoordinator::showRests(CompareTextView* view)
{
    QList<int> places;
    for (const Rest& rest : std::as_const(shown(view).rests))
        places.append(rest.at);
    view->setContinuedAt(places);
}

void CompareEditorCoordinator::commitEdits()
{
    // A commit can also come from undo, redo, a copy or the model's hook, and then the waiting
    // timer has nothing left to do.
    debounce_.stop();
    if (!model_ || !model_->hasPendingEdit())
        return;
    // Each selection, the caret's and its anchor's, stays on its document
    // lines: a paste or a typed key right after this replaces what the user
    // selected, not the text at a caret moved elsewhere.
    for (CompareTextView* view : {left_, right_}) {
        // Taken before the text is handed over, because caretAt counts paragraphs of the view as
        // it is now and applyEdit may already rebuild it.
        const QTextCursor cursor = view->textCursor();
        (view == left_ ? pendingLeft_ : pendingRight_) =
            Selection{caretAt(view, cursor.anchor()), caretAt(view, cursor.position())};
    }
    // A side typed in shows its lines as they were shown; the other's
    // lines, and how they show, stay as they are.
    const int shown = shownRevision_;
    GrownLines leftGrown, rightGrown;
    const QStringList leftLines = lines(left_, &leftGrown);
    const QStringList rightLines = lines(right_, &rightGrown);
    // Stored before applyEdit, since a rebuild during that call asks shownPart how much of each
    // line to show.
    if (shownLeft_.typedIn)
        grownLeft_ = std::move(leftGrown);
    if (shownRight_.typedIn)
        grownRight_ = std::move(rightGrown);
    model_->applyEdit(leftLines, rightLines);
    // An unmoved revision means that no rebuild ran during applyEdit. Forcing one clears typedIn
    // and brings back the model's rows, including placeholders the user typed over.
    if (shownRevision_ == shown)
        rebuild(true);
    // Selections that no rebuild has taken must not turn up in a later one.
    pendingLeft_.reset();
    pendingRight_.reset();
}

void CompareEditorCoordinator::textChanged(CompareTextView* view)
{
    if (isRebuilding_ || !model_)
        return;
    shown(view).typedIn = true;
    model_->setHasPendingEdit(true);
    // Each change starts the wait anew, so the commit comes after the last one.
    debounce_.start(commitDelay);
}

void CompareEditorCoordinator::contentsChanged(CompareTextView* view, int position, int removed, int added)
{
    Shown& state = shown(view);
    if (isRebuilding_ || (state.standIns.isEmpty() && state.rests.isEmpty()))
        return;
    // characterCount() includes the final paragraph separator, which the kept text does not have.
    // The reported counts can include it too, hence the limits on all three numbers.
    const int length = view->document()->characterCount() - 1;
    position = std::clamp(position, 0, int(state.text.size()));
    added = std::clamp(added, 0, std::max(length - position, 0));
    removed = std::clamp(removed, 0, int(state.text.size()) - position);
    QTextCursor range(view->document());
    range.setPosition(position);
    range.setPosition(position + added, QTextCursor::KeepAnchor);
    QString inserted = range.selectedText();
    inserted.replace(QChar::ParagraphSeparator, u'\n');
    // The change as reported may be wider than what changed (the whole text,
    // for a change at its start): what stayed the same at either end is not part of it.
    int same = 0;
    while (same < removed && same < added && state.text[position + same] == inserted[same])
        ++same;
    int sameAtEnd = 0;
    // Subtracting the matched start keeps the two stretches from overlapping: from "aa" to "aaa",
    // the start takes both old characters and nothing is left to match at the end.
    while (sameAtEnd < removed - same && sameAtEnd < added - same &&
           state.text[position + removed - 1 - sameAtEnd] == inserted[added - 1 - sameAtEnd])
        ++sameAtEnd;
    // Only text put in or taken out: where in a run of equal characters it
    // happened decides on which side of a rest it lies. The caret tells:
    // it stands after what was put in, or where the text was taken out.
    if (const int shorter = std::min(removed, added); same + sameAtEnd == shorter) {
        // Counted again without regard to the matched start, to learn how far left the change
        // could lie.
        int sameAtEndAll = sameAtEnd;
        while (sameAtEndAll < shorter &&
               state.text[position + removed - 1 - sameAtEndAll] == inserted[added - 1 - sameAtEndAll])
            ++sameAtEndAll;
        const int caret = view->textCursor().position();
        // Example: "aaa" becomes "aaaa", reported as 3 removed and 4 added at 0, with the caret at
        // 2. The start matches 3 and so does the end, so same is 2 - 0 - 1 = 1, within 0 to 3, and
        // sameAtEnd is 2: one character came in at offset 1. The limits keep the split within what
        // really matched.
        same = std::clamp(caret - position - (added - shorter), shorter - sameAtEndAll, same);
        sameAtEnd = shorter - same;
    }
    const int from = position + same;
    const int gone = removed - same - sameAtEnd;
    const int come = added - same - sameAtEnd;
    // Brings the copy level with the view, so that the next change is compared with the right
    // text.
    state.text.replace(from, gone, inserted.mid(same, come));
    QList<int> kept;
    for (const int at : std::as_const(state.standIns)) {
        if (at < from)
            kept.append(at);
        else if (at >= from + gone)
            kept.append(at + come - gone);
    }
    state.standIns = kept;
    // A rest stays right after what is before its place: text typed there
    // goes in before it, a line joined after it comes after it. Only an edit
    // that takes the text on both sides of its place takes it too.
    QList<Rest> rests;
    for (Rest& rest : state.rests) {
        // For a rest at 10: a character typed at 10 moves it to 11, deleting 8 and 9 moves it to
        // 8, and deleting the separator at 10 leaves it there. Deleting 9 to 11 takes text on both
        // sides, and the rest goes too.
        if (rest.at >= from + gone)
            rest.at += come - gone;
        else if (rest.at > from)
            continue;
        rests.append(std::move(rest));
    }
    state.rests = std::move(rests);
    // With nothing left to follow, the copy is dropped and later changes return early until the
    // next rebuild.
    if (state.standIns.isEmpty() && state.rests.isEmpty())
        state.text.clear();
    showRests(view);
}

void CompareEditorCoordinator::selectionChanged(CompareTextView* view)
{
    if (isRebuilding_ || !model_)
        return;
    const int r = view->row(view->textCursor().position());
    const QList<std::optional<int>>& rowHunk = model_->rowHunk();
    // Rows typed since the last rebuild may lie past the end of the list, and a row outside any
    // difference has no hunk. Either way the current hunk stays as it is.
    if (r < 0 || r >= rowHunk.size() || !rowHunk[r])
        return;
    if (model_->currentHunk() != rowHunk[r])
        model_->setCurrentHunk(rowHunk[r]);
}

void CompareEditorCoordinator::verticalScrolled(CompareTextView* source, int value)
{
    // Setting the other bar calls this method again for that view; the flag stops the inner call
    // from setting the first bar in return.
    if (!syncing_) {
        syncing_ = true;
        CompareTextView* other = source == left_ ? right_ : left_;
        if (other->verticalScrollBar()->value() != value)
            other->verticalScrollBar()->setValue(value);
        syncing_ = false;
    }
    container_->gutter()->update();
}

void CompareEditorCoordinator::applyScrollRequest()
{
    if (!model_)
        return;
    const std::optional<TextCompareModel::ScrollRequest> request = model_->scrollRequest();
    if (!request || request->serial == shownScroll_)
        return;
    const int viewportHeight = right_->viewport()->height();
    // Not laid out yet: the first layout carries it out.
    if (!container_->isVisible() || viewportHeight <= 0)
        return;
    // Marked as done before the row is looked up, so a row without a rectangle drops the request.
    // The return above leaves the serial unmarked, and the next layout tries again.
    shownScroll_ = request->serial;
    const std::optional<QRectF> line = left_->lineRect(request->row);
    if (!line || line->height() <= 0)
        return;
    // The scroll bars count rows: put the row's middle in the middle.
    const int visibleRows = int(viewportHeight / line->height());
    // With a viewport 600 high and rows of 20, 30 rows fit: row 100 puts the bar at 85, and row 5
    // at 0. Setting the right bar is enough, as verticalScrolled takes the left one along.
    right_->verticalScrollBar()->setValue(std::max(request->row - visibleRows / 2, 0));
}

void CompareEditorCoordinator::applyCurrentHunk()
{
    if (!model_)
        return;
    // Stays as constructed when no hunk is current or its index is out of range; the views still
    // get it, in place of the rows set before.
    IndexRange rows;
    const std::optional<int> current = model_->currentHunk();
    if (current && *current >= 0 && *current < model_->hunks().size())
        rows = model_->hunks()[*current].rows;
    left_->setCurrentRows(rows);
    right_->setCurrentRows(rows);
    CompareGutter* gutter = container_->gutter();
    gutter->hunks = model_->hunks();
    gutter->currentHunk = current;
    gutter->update();
}

QList<QAction*> CompareEditorCoordinator::differenceMenuItems(CompareTextView* view, QObject* parent)
{
    if (!model_)
        return {};
    // The items go by the caret's row, and outside a difference the list is empty.
    const int r = view->row(view->textCursor().position());
    const QList<std::optional<int>>& rowHunk = model_->rowHunk();
    if (r < 0 || r >= rowHunk.size() || !rowHunk[r])
        return {};
    const int hunk = *rowHunk[r];
    QPointer<CompareEditorCoordinator> self(this);
    const auto item = [&](const QString& title, Side side) {
        auto* action = new QAction(title, parent);
        connect(action, &QAction::triggered, this, [self, hunk, side] {
            if (!self || !self->model_)
                return;
            self->commitEdits();
            self->model_->copyHunk(hunk, side);
        });
        return action;
    };
    return {item(localized(u"Copy This Difference to the Right"_s), Side::right),
            item(localized(u"Copy This Difference to the Left"_s), Side::left)};
}

// Runs through didLayout at each resize and show. A request already carried out is recognised by
// its serial, so resizing later does not scroll back to it.
void CompareEditorCoordinator::fitTextViews()
{
    // A first layout carries out a scroll request that came before it.
    applyScrollRequest();
    left_->ruler()->update();
    right_->ruler()->update();
    container_->gutter()->update();
}
