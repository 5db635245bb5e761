#pragma once
// The pieces the sidebar is drawn with: one row (`NavRow`), a section header
// of the mac-family looks and a separator line of the other looks. Each
// draws itself in the current look. A row runs its action on a click, flips
// its chevron, shows an eject button and a pin, offers its context menu and,
// when given handlers, takes drops and starts drags. Main thread only.

#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QMimeData;
class QToolButton;

// What a row or header does with drags and drops; empty members refuse.
struct SidebarDropTarget {
    std::function<bool(const QMimeData* data)> validate;
    // The action proposed while a valid drag hovers.
    std::function<Qt::DropAction(const QMimeData* data)> proposal;
    // Answers whether the drop was taken.
    std::function<bool(const QMimeData* data)> perform;
};

class NavRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;

    struct Icon {
        QIcon image;                 // drawn as it is when set
        QString symbol;              // else this symbol
        std::optional<QColor> tint;  // in this colour (else the symbol's own)
    };

    NavRow(const QString& title, Icon icon, int indent, QWidget* parent = nullptr);

    QString title() const { return title_; }
    const Icon& icon() const { return icon_; }
    int indent() const { return indent_; }

    // A chevron bound to a flag; `flip` runs with the new value.
    void setExpansion(bool expanded, std::function<void(bool expanded)> flip);
    std::optional<bool> expanded() const { return expanded_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    // The row the sidebar's keys are on: drawn with a focus frame.
    void setKeyboardFocused(bool focused);
    bool isKeyboardFocused() const { return keyboardFocused_; }
    void setPinned(bool pinned) { pinned_ = pinned; }
    bool isPinned() const { return pinned_; }
    // An eject button that runs `eject`.
    void setEject(std::function<void()> eject);
    QToolButton* ejectButton() const { return ejectButton_; }

    std::function<void()> action;
    // Fills the context menu; a row without it (or leaving the menu empty) has none.
    std::function<void(QMenu& menu)> fillMenu;
    SidebarDropTarget drop;
    // Data for a drag starting on the row; a row without it is not dragged.
    std::function<QMimeData*()> dragData;

    // What a click at this point of the row does (tests, accessibility).
    void click(const QPoint& at = {});
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QRect chevronRect() const;
    int leading() const;

    QString title_;
    Icon icon_;
    int indent_ = 0;
    std::optional<bool> expanded_;
    std::function<void(bool)> flip_;
    bool current_ = false;
    bool keyboardFocused_ = false;
    bool pinned_ = false;
    bool hovering_ = false;
    bool dropHighlight_ = false;
    QToolButton* ejectButton_ = nullptr;
    std::function<void()> eject_;
    QPoint pressPoint_;
    bool pressed_ = false;
    // Where the row first met the pointer. The list is built again after
    // every move of the pane, and a row made under a pointer at rest gets an
    // enter and a move at that point: it is hovered only once the pointer
    // moves on from there.
    std::optional<QPointF> firstPointer_;
};

// A mac-family section title with an optional chevron; the whole header
// flips the chevron's flag. It can take drops like a row.
class SidebarHeader : public QWidget {
    Q_OBJECT
public:
    SidebarHeader(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setExpansion(bool expanded, std::function<void(bool expanded)> flip);
    std::optional<bool> expanded() const { return expanded_; }
    void click();

    SidebarDropTarget drop;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString title_;
    std::optional<bool> expanded_;
    std::function<void(bool)> flip_;
};

// A 1-point line in the look's separator colour, inset 10 points left and
// right and 8 above and below. It can take drops like a row.
class SidebarSeparator : public QWidget {
    Q_OBJECT
public:
    explicit SidebarSeparator(QWidget* parent = nullptr);

    SidebarDropTarget drop;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

namespace SidebarDrawing {
// The colour of a symbol that has no tint: house orange, desktop teal, doc
// gray, downloads green, music pink, film purple, anything else blue.
QColor symbolColor(const QString& symbol);
// The symbol drawn at `points` in `color` (the theme's own colours when none).
QPixmap symbol(const QString& symbol, int points, const std::optional<QColor>& color, qreal devicePixelRatio);
QColor secondaryText();
} // namespace SidebarDrawing
