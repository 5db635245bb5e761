#pragma once
// The tab strip of one pane: a button per tab, the "+" button and an empty
// area that moves the window like a title bar. 40 points high; tabs stand on
// its bottom edge, 34 high and 80 to 240 wide (220 preferred, narrower only
// when even 80 leaves the empty area less than 40). Drawn from the palette
// of the current look.
//
// A tab: the folder's icon (or the symbol of what it shows), its title
// (shortened in the middle when the tab is too narrow; the tab's tooltip
// gives the folder's path, else the whole title) and a close button that
// shows only in a strip of two or more tabs, on the active or hovered tab. A click activates it; a drag carries it to another place
// of a strip or onto a pane's header; its menu opens, duplicates, moves and
// closes tabs. WindowDragArea: a press moves the window, a double click does
// what the desktop's title-bar setting says.

#include "app/explorer/PaneTabs.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/window/TabDropDelegate.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PaneModel;
class QLabel;
class QMenu;
class QToolButton;

// The outline of a tab: up the left side, round the top corners, down the
// right side; open at the bottom.
struct TopOutline {
    double radius = 0;

    QPainterPath path(const QRectF& rect) const;
};

class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    enum class DoubleClickAction { minimize, none, zoom };
    // The desktop's title-bar double-click setting as GNOME writes it
    // ("minimize", "none", "toggle-maximize" ...); tests replace it.
    static std::function<QString()>& titleBarSetting();
    static DoubleClickAction actionFor(const QString& setting);

    explicit WindowDragArea(QWidget* parent = nullptr);

    // What the last double click did (tests).
    std::optional<DoubleClickAction> lastDoubleClick() const { return lastDoubleClick_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<DoubleClickAction> lastDoubleClick_;
};

class TabButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabHeight = 34;

    // What the tab's background draws, from the bottom up.
    struct Layers {
        std::optional<QColor> fill;
        std::optional<QColor> accent; // a band 3 high along the top
        std::optional<QColor> outline;
        bool bevel = false;
        bool operator==(const Layers&) const = default;
    };
    static Layers layers(const RuduzovaPalette& palette, bool dark, bool active, bool hovering);
    // Whether the close button shows.
    static bool closeVisible(bool canClose, bool active, bool hovering);

    TabButton(PaneTabs::Tab tab, bool active, bool canClose, QWidget* parent = nullptr);

    PaneTabs::Tab tab() const { return tab_; }
    bool isActive() const { return active_; }
    bool isHovering() const { return hovering_; }
    QToolButton* closeButton() const { return close_; }
    MiddleElidedLabel* titleLabel() const { return title_; }
    bool closeShown() const { return closeVisible(canClose_, active_, hovering_); }

    std::function<void()> select;
    std::function<void()> close;
    std::function<void(const QPoint& at)> showMenu;
    TabDropDelegate drop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void showClose();

    PaneTabs::Tab tab_;
    bool active_ = false;
    bool canClose_ = false;
    bool hovering_ = false;
    std::optional<QPoint> pressedAt_;
    QLabel* icon_ = nullptr;
    MiddleElidedLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
};

class TabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;
    static constexpr int minimumTabWidth = 80;
    static constexpr int idealTabWidth = 220;
    static constexpr int maximumTabWidth = 240;
    static constexpr int dragAreaMinimumWidth = 40;
    static constexpr int spacing = 2;

    struct Actions {
        std::function<void()> onActivate;
        std::function<void(const PaneTabs::Tab& tab)> moveToOtherPane;
        std::function<void(const QUuid& tab, qsizetype at)> receiveTab;
    };

    TabBar(PaneTabs* tabs, double leadingInset, Actions actions, QWidget* parent = nullptr);

    const QList<TabButton*>& buttons() const { return buttons_; }
    QToolButton* plusButton() const { return plus_; }
    WindowDragArea* dragArea() const { return dragArea_; }
    // The tab's menu, made now (the caller owns it).
    QMenu* makeTabMenu(const PaneTabs::Tab& tab, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    void place();
    TabDropDelegate endDelegate() const;

    QPointer<PaneTabs> tabs_;
    double leadingInset_ = 0;
    Actions actions_;
    QList<TabButton*> buttons_;
    QToolButton* plus_ = nullptr;
    WindowDragArea* dragArea_ = nullptr;
};
