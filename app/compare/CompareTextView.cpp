/*
 * Shows one side of a text diff and keeps its rows at the same heights as the other side's. Each
 * paint first gives changed rows coming into view their inline formats, then fills the row bands,
 * lets the base class draw the text over them and adds the continuation marks last. Row positions
 * come from CompareRowLayout, and painting, tooltips and lineRect all shift them by contentOffset
 * to reach viewport coordinates. Undo, redo, extra menu items, inline ranges and copied text come
 * from optional callbacks, tested before use. After the text is rebuilt, resetInlineMarks has to
 * run, or rows flagged earlier stay without new formats.
 */
#include "CompareTextView.h"

#include "app/compare/LineNumberRuler.h"
#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "core/localization/TextFormat.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QColor compareRoleColor(PaletteColor::Role role, double alpha)
{
    return PaletteColor::system(role, alpha).resolved(RuduzovaPalette::drawsDark());
}

// Picks the band by row kind and side. A leftOnly row is red on the left and grey on the right,
// where the line is missing; rightOnly mirrors this with green. A same row yields an invalid
// colour, which paintEvent takes as no band. The grey's alpha is int(0.12 * 255) = 30.
QColor bandColor(DiffRow::Kind kind, TextCompareModel::Side side)
{
    const bool left = side == TextCompareModel::Side::left;
    switch (kind) {
    case DiffRow::Kind::same:
        return {};
    case DiffRow::Kind::changed:
        return compareRoleColor(PaletteColor::Role::orange, 0.2);
    case DiffRow::Kind::leftOnly:
        return left ? compareRoleColor(PaletteColor::Role::red, 0.2) : QColor(128, 128, 128, int(0.12 * 255));
    case DiffRow::Kind::rightOnly:
        return left ? QColor(128, 128, 128, int(0.12 * 255)) : compareRoleColor(PaletteColor::Role::green, 0.22);
    }
    return {};
}

// Character ranges of a line turned into UTF-16 ranges of the same line.
QList<QTextLayout::FormatRange> inlineFormats(const QString& line, const QList<IndexRange>& ranges)
{
    QList<QTextLayout::FormatRange> formats;
    if (ranges.isEmpty())
        return formats;
    QList<int> starts; // UTF-16 start of every user-perceived character, and the end
    // Ranges count user-perceived characters while formats need UTF-16 offsets. For "a😀b" the
    // starts are 0, 1, 3, 4, so the range from 1 up to 2 becomes offset 1 with length 2.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    starts.append(0);
    // toNextBoundary gives -1 past the end, which stops the loop. An empty line keeps the single
    // start 0, so no character counts as shown and no range is formatted.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        starts.append(int(at));
    QTextCharFormat marked;
    marked.setBackground(compareRoleColor(PaletteColor::Role::orange, 0.55));
    // A long line shows only its start: its ranges end where the text shown does.
    const int shownCount = int(starts.size()) - 1;
    for (const IndexRange& range : ranges) {
        // A range that begins past the shown text is dropped, and one that only ends past it is
        // cut below. With 200 characters shown, 190 to 250 marks 190 to 200.
        if (range.isEmpty() || range.lowerBound < 0 || range.lowerBound >= shownCount)
            continue;
        const int from = starts[range.lowerBound];
        const int to = starts[std::min(range.upperBound, shownCount)];
        formats.append({from, to - from, marked});
    }
    return formats;
}

// Every block one row of the same height: characters that come from a
// fallback font (U+200B, Hangul, emoji) would otherwise make their row
// taller on one side only and shift every row below it.
class CompareRowLayout : public QPlainTextDocumentLayout {
public:
    CompareRowLayout(QTextDocument* document, qreal rowHeight)
        : QPlainTextDocumentLayout(document)
        , rowHeight_(rowHeight)
    {
    }

    // Swaps the text's natural height for the fixed one and keeps whatever else the base class put
    // into the rectangle. With a natural height of 18 and a row height of 15, a block 18 high
    // becomes 15, and one 22 high becomes 19. Blocks without laid-out lines pass through
    // unchanged.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        if (rect.isNull() || !block.layout() || block.layout()->lineCount() == 0)
            return rect;
        const qreal natural = block.layout()->boundingRect().height();
        rect.setHeight(rect.height() - natural + rowHeight_);
        return rect;
    }

    // Room after the widest line, for a mark drawn there.
    void setTrailingRoom(qreal room)
    {
        if (room == trailingRoom_)
            return;
        trailingRoom_ = room;
        // The editor recomputes its scroll bars on this signal, so the added width becomes
        // reachable by scrolling.
        Q_EMIT documentSizeChanged(documentSize());
    }

    QSizeF documentSize() const override
    {
        QSizeF size = QPlainTextDocumentLayout::documentSize();
        size.rwidth() += trailingRoom_;
        return size;
    }

private:
    qreal rowHeight_;
    qreal trailingRoom_ = 0;
};

// The mark after a line that goes on beyond what is shown: its gap to the text and its width.
constexpr qreal continuationMarkGap = 2;
// Together with a gap on both sides, setContinuedAt reserves 2 * 2 + 18 = 22 pixels after the
// widest line.
constexpr qreal continuationMarkWidth = 18;

// The height of one line of plain text in the font, leading included.
qreal naturalRowHeight(const QFont& font)
{
    // Measures a single digit, which the font itself is expected to hold, so that no fallback font
    // raises the result. A line can be created only between beginLayout and endLayout.
    QTextLayout layout(u"0"_s, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    return line.height();
}

} // namespace

CompareTextView::CompareTextView(QWidget* parent)
    : PlainTextArea(parent)
{
    // Without wrapping a block is one line, which the fixed row height depends on.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    setFont(font);
    auto* text = new QTextDocument(this);
    // The layout goes in before setDocument, because QPlainTextEdit accepts only a document whose
    // layout is a QPlainTextDocumentLayout. The row height is measured with the same font that
    // becomes the document's default below.
    text->setDocumentLayout(new CompareRowLayout(text, naturalRowHeight(font)));
    text->setDefaultFont(font);
    setDocument(text);
    // No undo of its own, on the document shown (not the one the view was made with).
    setUndoRedoEnabled(false);
    // A tab stop is four spaces wide.
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(u' ') * 4);
    ruler_ = new LineNumberRuler(this);
    // Leaves a strip to the left of the text for the ruler, which resizeEvent places there.
    setViewportMargins(rulerThickness, 0, 0, 0);

    // The find bar, under the text.
    findBar_ = new QWidget;
    findBar_->setObjectName(u"findBar"_s);
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    findField_ = new QLineEdit;
    findField_->setPlaceholderText(localized(u"Find"_s));
    findField_->setClearButtonEnabled(true);
    row->addWidget(findField_, 1);
    const auto button = [&](const QString& title, const std::function<void()>& action) {
        auto* b = new QToolButton;
        b->setText(title);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
        return b;
    };
    button(localized(u"Previous"_s), [this] { find(true); });
    button(localized(u"Next"_s), [this] { find(false); });
    button(localized(u"Done"_s), [this] {
        findBar_->hide();
        setFocus();
    });
    connect(findField_, &QLineEdit::returnPressed, this, [this] { find(false); });
    auto* close = new QAction(findBar_);
    close->setShortcut(Qt::Key_Escape);
    // This Escape works while the focus is inside the bar. With the focus in the text,
    // keyPressEvent closes the bar instead.
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QAction::triggered, this, [this] {
        findBar_->hide();
        setFocus();
    });
    findBar_->addAction(close);
    findBar_->hide();
}

void CompareTextView::setCurrentRows(IndexRange rows)
{
    if (rows == currentRows_)
        return;
    currentRows_ = rows;
    viewport()->update();
}

int CompareTextView::paragraphCount() const
{
    return document()->blockCount();
}

int CompareTextView::paragraphStart(int row) const
{
    const QTextBlock block = document()->findBlockByNumber(row);
    // -1 tells the caller that the row lies outside the text.
    return block.isValid() ? block.position() : -1;
}

int CompareTextView::row(int offset) const
{
    // Text of a single paragraph has just row 0. Further down, an offset outside every block
    // counts as the last row.
    if (paragraphCount() < 2)
        return 0;
    const QTextBlock block = document()->findBlock(offset);
    return block.isValid() ? block.blockNumber() : paragraphCount() - 1;
}

std::optional<QRectF> CompareTextView::lineRect(int row) const
{
    const QTextBlock block = document()->findBlockByNumber(row);
    if (!block.isValid())
        return std::nullopt;
    return blockBoundingGeometry(block).translated(contentOffset());
}

void CompareTextView::resetInlineMarks()
{
    // Sizes the flags to the present text and clears them all, so each changed row is asked for
    // its ranges again at its next paint.
    inlineMarked_.assign(std::size_t(std::max(paragraphCount(), 0)), 0);
}

void CompareTextView::showFindBar()
{
    findBar_->show();
    // A selection becomes the search text. Without one the previous search stays, fully selected,
    // so typing replaces it.
    if (textCursor().hasSelection())
        findField_->setText(textCursor().selectedText());
    findField_->setFocus();
    findField_->selectAll();
}

void CompareTextView::find(bool backwards)
{
    const QString text = findField_->text();
    if (text.isEmpty())
        return;
    QTextDocument::FindFlags flags;
    if (backwards)
        flags |= QTextDocument::FindBackward;
    // The class name is needed, since find(bool) hides the base class's overloads. The search
    // starts at the cursor and selects what it finds, so repeated calls step through the matches.
    if (QPlainTextEdit::find(text, flags))
        return;
    // Wrap around once.
    QTextCursor cursor = textCursor();
    // A backward search goes on from the end of the text and a forward one from its start. There
    // is one retry only, so a text that does not occur ends the search here.
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(cursor);
    QPlainTextEdit::find(text, flags);
}

void CompareTextView::markVisibleInlineRanges()
{
    if (!inlineRanges)
        return;
    // Row kinds and paragraphs can differ in number once the user types, so only rows present in
    // both are looked at. Growing the flags below keeps every index under rows valid.
    const int rows = std::min(int(rowKinds.size()), paragraphCount());
    if (int(inlineMarked_.size()) < rows)
        inlineMarked_.resize(std::size_t(rows), 0);
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = blockBoundingGeometry(block).translated(contentOffset());
        // Blocks run from top to bottom, so the first one below the viewport ends the walk.
        if (rect.top() > viewport()->height())
            break;
        const int r = block.blockNumber();
        if (r >= rows || inlineMarked_[std::size_t(r)] || rowKinds[r] != DiffRow::Kind::changed)
            continue;
        // Set before the callback is asked, so a row with no ranges is not asked again on every
        // paint.
        inlineMarked_[std::size_t(r)] = 1;
        // The formats go to the block's layout and not into the document, so the text stays
        // unmodified.
        block.layout()->setFormats(inlineFormats(block.text(), inlineRanges(r)));
    }
}

void CompareTextView::paintEvent(QPaintEvent* event)
{
    // Comes before the text is drawn, so a row scrolled into view has its marks in this same
    // paint.
    markVisibleInlineRanges();
    if (!rowKinds.isEmpty()) {
        // The painter ends with this block. The base class opens its own on the viewport
        // afterwards, and a widget can have only one active painter at a time.
        QPainter painter(viewport());
        const QRect area = event->rect();
        const QColor accent = compareRoleColor(PaletteColor::Role::accent, -1);
        QColor tint = accent;
        tint.setAlphaF(0.1f);
        const qreal width = viewport()->width();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF line = blockBoundingGeometry(block).translated(contentOffset());
            if (line.top() > area.bottom())
                break;
            const int r = block.blockNumber();
            // Rows past the known kinds, such as paragraphs just typed at the end, get no band.
            if (r >= rowKinds.size())
                break;
            const QRectF band(0, line.top(), width, line.height());
            if (const QColor color = bandColor(rowKinds[r], side); color.isValid())
                painter.fillRect(band, color);
            if (currentRows_.contains(r)) {
                // The translucent tint lies over the band, so the row's kind still shows through.
                // The bar at the left edge is opaque enough to stand apart because it uses the
                // accent colour without the tint's alpha of 0.1.
                painter.fillRect(band, tint);
                painter.fillRect(QRectF(0, line.top(), 3, line.height()), accent);
            }
        }
    }
    QPlainTextEdit::paintEvent(event);
    paintContinuationMarks(event->rect());
}

void CompareTextView::setContinuedAt(const QList<int>& offsets)
{
    if (offsets == continuedAt_)
        return;
    // The offsets must be in ascending order, as paintContinuationMarks finds a block's share of
    // them by binary search.
    continuedAt_ = offsets;
    // The widest line may be one that goes on: its mark must be reachable too.
    if (auto* layout = dynamic_cast<CompareRowLayout*>(document()->documentLayout()))
        layout->setTrailingRoom(offsets.isEmpty() ? 0 : continuationMarkGap * 2 + continuationMarkWidth);
    viewport()->update();
}

void CompareTextView::paintContinuationMarks(const QRect& area)
{
    if (continuedAt_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    const QColor box = PaletteColor::system(PaletteColor::Role::secondaryLabel, 0.18).resolved(dark);
    const QColor dots = PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
        if (geometry.top() > area.bottom())
            break;
        const int start = block.position();
        // A block's length counts its paragraph separator. A block at 100 with 20 characters has
        // length 21, so end is 120, the offset right after its last character, and the next block
        // starts at 121. An offset equal to end therefore belongs to this block alone.
        const int end = start + block.length() - 1;
        auto at = std::lower_bound(continuedAt_.cbegin(), continuedAt_.cend(), start);
        for (; at != continuedAt_.cend() && *at <= end; ++at) {
            // Layout positions count from the block's start, hence the subtraction. A block
            // without a laid-out line there gets no mark.
            const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(*at - start) : QTextLine();
            if (!line.isValid())
                continue;
            // A rounded box of three dots right after the shown text.
            const qreal x = geometry.left() + line.cursorToX(*at - start) + continuationMarkGap;
            // The box stays 2 pixels inside the row at top and bottom and is never less than 4
            // high.
            const QRectF mark(x, geometry.top() + 2, continuationMarkWidth, std::max(geometry.height() - 4, 4.0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(box);
            painter.drawRoundedRect(mark, 3, 3);
            painter.setBrush(dots);
            // The dots sit 4.5 pixels apart around the centre. With a radius of 1.3 they span 9 +
            // 2.6 = 11.6 of the box's 18 pixels.
            for (int i = -1; i <= 1; ++i)
                painter.drawEllipse(QPointF(mark.center().x() + i * 4.5, mark.center().y()), 1.3, 1.3);
        }
    }
}

QMimeData* CompareTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const std::optional<QString> text =
        selectedText && cursor.hasSelection() ? selectedText(cursor.selectionStart(), cursor.selectionEnd()) : std::nullopt;
    // Covers three cases: no callback, no selection, or a callback with nothing to add. The base
    // class then supplies the visible text.
    if (!text)
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(*text);
    return data;
}

void CompareTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // The ruler lies beside the viewport, in the margin set by the constructor, so it is placed in
    // the view's own coordinates.
    ruler_->setGeometry(area.left(), area.top(), rulerThickness, area.height());
}

bool CompareTextView::event(QEvent* event)
{
    // Find, Undo and Redo belong to the view even where a window action
    // claims the same keys (the application's Ctrl+F searches a folder).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Find) || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            // Accepting the override makes Qt send the key as an ordinary key press, which
            // keyPressEvent then handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

QString CompareTextView::firstDifferenceText(qsizetype alike)
{
    // The count of equal characters starts at 0 and the text counts from 1: after 41 equal
    // characters the difference is at character 42. QLocale writes the number in the user's
    // format.
    return localizedFormat(u"The two lines first differ at character %@."_s,
                           {QLocale().toString(qlonglong(alike) + 1)});
}

bool CompareTextView::viewportEvent(QEvent* event)
{
    // A long line marked as changed shows only its start: where it first
    // differs may lie past it, so its tooltip tells.
    if (event->type() == QEvent::ToolTip && firstDifference) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // cursorForPosition gives the nearest text position even for a point below the last line.
        // The geometry test further down therefore checks that the pointer is really on this row.
        const QTextBlock block = cursorForPosition(help->pos()).block();
        const int r = block.blockNumber();
        const int end = block.position() + block.length() - 1;
        const bool continued = std::ranges::any_of(
            continuedAt_, [&](int at) { return at >= block.position() && at <= end; });
        if (block.isValid() && blockBoundingGeometry(block).translated(contentOffset()).contains(help->pos())
            && continued && r < rowKinds.size() && rowKinds[r] == DiffRow::Kind::changed) {
            // When the callback does not know the position, the event goes on to the base class.
            if (const std::optional<qsizetype> alike = firstDifference(r)) {
                QToolTip::showText(help->globalPos(), firstDifferenceText(*alike), viewport());
                return true;
            }
        }
    }
    return PlainTextArea::viewportEvent(event);
}

void CompareTextView::keyPressEvent(QKeyEvent* event)
{
    // The key ends here even without a callback, so it never reaches the base class.
    if (event->matches(QKeySequence::Undo)) {
        if (onUndo)
            onUndo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (onRedo)
            onRedo();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        showFindBar();
        return;
    }
    if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
        findBar_->hide();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CompareTextView::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt returns no menu when the text offers no standard actions. An empty one then takes its
    // place, so the extra items still have somewhere to go.
    QMenu* menu = createStandardContextMenu(event->pos());
    if (!menu)
        menu = new QMenu(this);
    // popup returns at once, so the menu deletes itself when it closes. Being the parent passed to
    // extraMenu, it can take the added actions with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<QAction*> extra = extraMenu ? extraMenu(menu) : QList<QAction*>{};
    if (!extra.isEmpty()) {
        // Remembered before anything is inserted. Each extra item goes in front of this same
        // action, so A and B end up as A, B, separator, first. With no standard action the null
        // pointer makes insertAction append.
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        for (QAction* action : extra)
            menu->insertAction(first, action);
        if (first)
            menu->insertSeparator(first);
    }
    menu->popup(event->globalPos());
}
