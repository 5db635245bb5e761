#pragma once
// One side of the compare editor: a plain-text view whose text holds one
// paragraph (text block) per diff row, so that row n is block n on both
// sides. A row whose side has no line is a placeholder: a paragraph holding
// only U+200B. Lines never wrap and every block is one line of the shared
// monospaced font, so both sides lay rows out at the same heights.
//
// Under the text it paints each row's band (by row kind and side), the
// current difference's tint and its 3-pixel bar; the changed characters of a
// changed row get an orange background, asked for when the row first shows.
// Where a long line goes on beyond what the view shows, a mark follows the
// shown text; a copy, cut or drag takes its text from selectedText, which
// brings such a line's rest along. Where such a line differs from its
// counterpart, its tooltip tells at which character they first differ.
// The view keeps no undo of its own: Undo and Redo keys run onUndo/onRedo.
// Ctrl+F opens its find bar. Main thread only.

#include "app/looks/PlainTextArea.h"
#include "core/compare/TextCompareModel.h"

#include <QList>
#include <QPointer>
#include <QTextBlock>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class LineNumberRuler;

class CompareTextView : public PlainTextArea {
    Q_OBJECT
public:
    static constexpr QChar placeholder = QChar(0x200B);
    static constexpr int rulerThickness = 46;

    explicit CompareTextView(QWidget* parent = nullptr);

    QList<DiffRow::Kind> rowKinds;
    TextCompareModel::Side side = TextCompareModel::Side::left;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    // Items put at the top of the context menu (the view takes them over).
    std::function<QList<QAction*>(QObject* parent)> extraMenu;
    // The changed characters of a row on this side, in user-perceived characters of its line.
    std::function<QList<IndexRange>(int row)> inlineRanges;
    // Of a changed row: how many user-perceived characters its two lines
    // begin with alike (none: not known).
    std::function<std::optional<qsizetype>(int row)> firstDifference;
    // The text a copy, cut or drag of the offsets from..to of the view's text
    // carries where it is more than the view shows (none: what it shows).
    std::function<std::optional<QString>(int from, int to)> selectedText;

    // The offsets of the text after which a line goes on beyond what is shown, in order.
    QList<int> continuedAt() const { return continuedAt_; }
    void setContinuedAt(const QList<int>& offsets);

    // The rows of the current difference; empty when there is none.
    IndexRange currentRows() const { return currentRows_; }
    void setCurrentRows(IndexRange rows);

    // Row geometry, from the text as it is now (typing included).
    int paragraphCount() const;
    int paragraphStart(int row) const;
    int row(int offset) const;
    // The row's line in viewport coordinates; none outside the text.
    std::optional<QRectF> lineRect(int row) const;
    // The first block at least partly in view.
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    // Forgets which rows have their changed characters marked (after a rebuild).
    void resetInlineMarks();

    LineNumberRuler* ruler() const { return ruler_; }
    QWidget* findBar() const { return findBar_; }
    // Opens the find bar with the focus in its field.
    void showFindBar();
    // The tooltip of a line that goes on beyond what is shown and differs
    // from its counterpart after `alike` characters.
    static QString firstDifferenceText(qsizetype alike);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void markVisibleInlineRanges();
    void paintContinuationMarks(const QRect& area);
    void find(bool backwards);

    IndexRange currentRows_;
    QList<int> continuedAt_;
    std::vector<char> inlineMarked_;
    LineNumberRuler* ruler_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
};
