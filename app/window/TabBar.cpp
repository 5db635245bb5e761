/*
 * Shows the tabs of a PaneTabs object as a row of buttons and turns clicks, drags and menu choices
 * into calls on it. TabBar keeps no tab list of its own: the tabsChanged and activeIDChanged
 * signals of PaneTabs lead to rebuild, which replaces the buttons, wires their callbacks and calls
 * place for the geometry. A TabButton knows nothing of the strip; it follows its PaneModel through
 * refresh and reports through those callbacks. Dragging relies on one tab id shared through
 * TabDrag, set when a button starts a drag and used up by the delegate that takes the drop.
 */
#include "TabBar.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "core/platform/ProcessRunner.h"
#include "app/looks/ChromeColors.h"
#include "app/window/TabTitle.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

// -- TopOutline

QPainterPath TopOutline::path(const QRectF& rect) const
{
    // Caps the radius so that the corners neither overlap nor reach below the rectangle: a radius
    // of 10 in a rectangle 12 wide and 34 high becomes 6.
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath outline;
    outline.moveTo(rect.left(), rect.bottom());
    outline.lineTo(rect.left(), rect.top() + r);
    outline.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
    outline.lineTo(rect.right() - r, rect.top());
    outline.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
    outline.lineTo(rect.right(), rect.bottom());
    // The path is returned unclosed, so stroking it draws no line along the bottom.
    return outline;
}

// -- WindowDragArea

std::function<QString()>& WindowDragArea::titleBarSetting()
{
    // Built on first use and handed out by reference, so a function assigned to it holds for every
    // WindowDragArea.
    static std::function<QString()> setting = [] {
        ProcessSpec spec;
        spec.program = QStringLiteral("gsettings");
        spec.arguments = {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.wm.preferences"),
                          QStringLiteral("action-double-click-titlebar")};
        // The double click waits until run returns; the timeout is there to limit that wait.
        spec.timeout = std::chrono::milliseconds(1000);
        const ProcessResult result = ProcessRunner::run(spec);
        if (!result.succeeded())
            return QString();
        // gsettings prints a string in single quotes followed by a line end, so both are stripped
        // before actionFor compares it. The length check keeps a lone quote from counting as
        // opening and closing quote at once.
        QString value = QString::fromUtf8(result.standardOutput).trimmed();
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        return value;
    };
    return setting;
}

// Whatever is not matched falls through to zoom, including "toggle-maximize" and the empty string
// of a failed lookup.
WindowDragArea::DoubleClickAction WindowDragArea::actionFor(const QString& setting)
{
    if (setting == u"minimize")
        return DoubleClickAction::minimize;
    if (setting == u"none")
        return DoubleClickAction::none;
    return DoubleClickAction::zoom;
}

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    // windowHandle is null until the top-level widget has a native window. Once startSystemMove
    // succeeds, the window system carries the move.
    if (event->button() == Qt::LeftButton)
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    event->accept();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Calling an empty std::function throws, so it is tested first; an empty one counts as an
    // unreadable setting and gives zoom.
    const DoubleClickAction action = actionFor(titleBarSetting() ? titleBarSetting()() : QString());
    lastDoubleClick_ = action;
    QWidget* shown = window();
    switch (action) {
    case DoubleClickAction::minimize:
        shown->showMinimized();
        break;
    case DoubleClickAction::none:
        break;
    case DoubleClickAction::zoom:
        if (shown->isMaximized())
            shown->showNormal();
        else
            shown->showMaximized();
        break;
    }
}

// -- TabButton

TabButton::Layers TabButton::layers(const RuduzovaPalette& palette, bool dark, bool active, bool hovering)
{
    Layers drawn;
    // Being active wins over hovering, so the active tab keeps its fill under the pointer. Accent
    // and outline stay empty when the palette defines none, and paintEvent then skips them.
    if (active)
        drawn.fill = palette.activeTab.resolved(dark);
    else if (hovering)
        drawn.fill = palette.tabHover.resolved(dark);
    if (active && palette.tabAccent)
        drawn.accent = palette.tabAccent->resolved(dark);
    if (active && palette.tabBorder)
        drawn.outline = palette.tabBorder->resolved(dark);
    drawn.bevel = active && palette.bevel;
    return drawn;
}

bool TabButton::closeVisible(bool canClose, bool active, bool hovering)
{
    return canClose && (active || hovering);
}

// The select, close and showMenu callbacks are still empty here; the owner assigns them
// afterwards, so each is tested before it is called. Whether the tab is active or closable is
// fixed for the button's life, and a change of either needs a new button.
TabButton::TabButton(PaneTabs::Tab tab, bool active, bool canClose, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), active_(active), canClose_(canClose)
{
    setFixedHeight(tabHeight);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(16, 16);
    title_ = new MiddleElidedLabel(QString(), this);
    title_->setFont(systemFont(12));
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setFixedSize(16, 16);
    close_->setIconSize(QSize(9, 9));
    close_->setToolTip(localized(QStringLiteral("Close Tab (Ctrl+W)")));
    close_->setEnabled(canClose);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (close)
            close();
    });
    row->addWidget(icon_);
    row->addWidget(title_, 1);
    row->addWidget(close_);
    for (auto signal : {&PaneModel::remoteTitleChanged, &PaneModel::remoteSymbolChanged, &PaneModel::remoteTintChanged,
                        &PaneModel::virtualLocationChanged})
        connect(tab_.get(), signal, this, &TabButton::refresh);
    connect(tab_.get(), &PaneModel::urlChanged, this, &TabButton::refresh);
    refresh();
}

void TabButton::refresh()
{
    const RuduzovaPalette colours = RuduzovaPalette::current();
    const QColor text = active_ ? palette().color(QPalette::WindowText)
                                : colours.tabText.resolved(RuduzovaPalette::drawsDark());
    ChromeColors::setTextColor(title_, text);
    const QString title = TabTitle::title(*tab_);
    title_->setFullText(title);
    // One tooltip over the whole tab, the title included.
    title_->setToolTip(QString());
    const int iconSize = TabTitle::symbol(*tab_) ? 14 : 16;
    icon_->setPixmap(TabTitle::icon(*tab_, text, iconSize).pixmap(iconSize, iconSize));
    const QString path = tab_->url().toLocalFile();
    // The whole || chain is the condition: the path is used only for a local folder that no remote
    // title or virtual location covers.
    setToolTip(path.isEmpty() || tab_->remoteTitle() || tab_->virtualLocation() ? title : path);
    // The colour is kept on the button so that hovering can redraw the icon without working it out
    // again. It must be set before showClose reads it.
    close_->setProperty("tint", text);
    showClose();
}

// Only the icon is taken away. The button keeps its 16 by 16 place in the layout, so the title
// does not change width as the pointer comes and goes.
void TabButton::showClose()
{
    const QColor tint = close_->property("tint").value<QColor>();
    close_->setIcon(closeShown() ? QIcon(QPixmap::fromImage(SymbolImage::tinted(QStringLiteral("xmark"), QSize(18, 18), tint)))
                                 : QIcon());
}

void TabButton::paintEvent(QPaintEvent*)
{
    const RuduzovaPalette colours = RuduzovaPalette::current();
    const Layers drawn = layers(colours, RuduzovaPalette::drawsDark(), active_, hovering_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape = TopRoundedRectangle{colours.tabRadius}.path(bounds);
    if (drawn.fill)
        painter.fillPath(shape, *drawn.fill);
    if (drawn.accent) {
        painter.save();
        // Clipping keeps the band inside the rounded corners; the restore below lifts the clip
        // before the outline is drawn.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 3), *drawn.accent);
        painter.restore();
    }
    if (drawn.outline) {
        QPen pen(*drawn.outline, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the half-pixel inset puts the line on whole
        // pixels inside the widget. The bottom is not inset, which lets the sides run down to the
        // edge.
        painter.drawPath(TopOutline{colours.tabRadius}.path(bounds.adjusted(0.5, 0.5, -0.5, 0)));
    }
    if (drawn.bevel) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        BevelBorder{false}.paint(painter, rect());
    }
}

void TabButton::enterEvent(QEnterEvent* event)
{
    // Set before showClose, which decides through closeShown and so reads this flag.
    hovering_ = true;
    showClose();
    update();
    QWidget::enterEvent(event);
}

void TabButton::leaveEvent(QEvent* event)
{
    hovering_ = false;
    showClose();
    update();
    QWidget::leaveEvent(event);
}

void TabButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressedAt_ = event->position().toPoint();
    event->accept();
    if (select)
        select();
}

void TabButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical distance are added: with a drag distance of 10, a move of 6 across
    // and 4 down is enough to start.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which returns only when the drag is over, so one press starts at most
    // one drag.
    pressedAt_.reset();
    auto* drag = new QDrag(this);
    // Besides making the data, startDrag remembers the tab's id; without it validateDrop refuses
    // the drag everywhere.
    drag->setMimeData(TabDrag::startDrag(tab_->id()));
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TabButton::contextMenuEvent(QContextMenuEvent* event)
{
    if (showMenu)
        showMenu(event->globalPos());
}

void TabButton::dragEnterEvent(QDragEnterEvent* event)
{
    if (drop.validateDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabButton::dragMoveEvent(QDragMoveEvent* event)
{
    dragEnterEvent(static_cast<QDragEnterEvent*>(event));
}

void TabButton::dropEvent(QDropEvent* event)
{
    // True also covers a drop that used up the drag without calling receive, so an accepted event
    // does not prove that a tab moved.
    if (drop.performDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// -- TabBar

TabBar::TabBar(PaneTabs* tabs, double leadingInset, Actions actions, QWidget* parent)
    : QWidget(parent), tabs_(tabs), leadingInset_(leadingInset), actions_(std::move(actions))
{
    setFixedHeight(barHeight);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    plus_ = new QToolButton(this);
    plus_->setAutoRaise(true);
    plus_->setFocusPolicy(Qt::NoFocus);
    plus_->setFixedSize(30, 28);
    plus_->setIconSize(QSize(13, 13));
    plus_->setIcon(QIcon(QPixmap::fromImage(SymbolImage::tinted(
        QStringLiteral("plus"), QSize(26, 26), RuduzovaPalette::current().tabText.resolved(RuduzovaPalette::drawsDark())))));
    plus_->setToolTip(localized(QStringLiteral("New Tab (Ctrl+T)")));
    connect(plus_, &QToolButton::clicked, this, [this] {
        if (actions_.onActivate)
            actions_.onActivate();
        if (tabs_)
            tabs_->addTab(std::nullopt, {}, true);
    });
    dragArea_ = new WindowDragArea(this);
    connect(tabs, &PaneTabs::tabsChanged, this, &TabBar::rebuild);
    connect(tabs, &PaneTabs::activeIDChanged, this, &TabBar::rebuild);
    // rebuild ends in place, which uses plus_ and dragArea_, so both must exist by now.
    rebuild();
}

// An index equal to the number of tabs means behind the last one. The delegate is made anew for
// each event because that number changes.
TabDropDelegate TabBar::endDelegate() const
{
    return TabDropDelegate{tabs_ ? tabs_->tabs().size() : 0, tabs_, actions_.receiveTab};
}

// Replaces all buttons instead of updating them, since each holds its active and closable state
// from construction.
void TabBar::rebuild()
{
    for (TabButton* button : std::as_const(buttons_))
        ChromeColors::retire(button);
    buttons_.clear();
    if (!tabs_)
        return;
    const QList<PaneTabs::Tab>& all = tabs_->tabs();
    const bool canClose = all.size() > 1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const PaneTabs::Tab& tab = all.at(i);
        auto* button = new TabButton(tab, tab->id() == tabs_->activeID(), canClose, this);
        // The callbacks capture the id and not the position, so they still name the right tab
        // after the order changes.
        const QUuid id = tab->id();
        button->select = [this, id] {
            if (actions_.onActivate)
                actions_.onActivate();
            if (tabs_)
                tabs_->setActiveID(id);
        };
        button->close = [this, id] {
            if (tabs_)
                tabs_->remove(id);
        };
        // Held weakly so that the callback does not itself keep a closed tab alive; lock then
        // gives null and no menu opens.
        const std::weak_ptr<PaneModel> weak = tab;
        button->showMenu = [this, weak](const QPoint& at) {
            if (const PaneTabs::Tab shown = weak.lock()) {
                QMenu* menu = makeTabMenu(shown, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(at);
            }
        };
        button->drop = TabDropDelegate{i, tabs_, actions_.receiveTab};
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        buttons_.append(button);
    }
    place();
}

void TabBar::place()
{
    const int left = int(leadingInset_) + 4;
    const int count = int(buttons_.size());
    // One gap follows each tab and one follows the plus button, hence count + 1. With no inset and
    // three tabs this is 4 + 30 + 8 + 40 = 82.
    const int fixed = left + plus_->width() + spacing * (count + 1) + dragAreaMinimumWidth;
    const int share = count > 0 ? (width() - fixed) / count : 0;
    // Continuing with three tabs: a strip 800 wide gives a share of 239, cut to 220; 400 gives
    // 106, used as it is; 300 gives 72, also used, so tabs shrink below 80 rather than squeeze the
    // drag area. A share of zero or less becomes 1.
    const int tabWidth = std::max(std::min(share, idealTabWidth), std::min(minimumTabWidth, std::max(share, 1)));
    int x = left;
    for (TabButton* button : std::as_const(buttons_)) {
        button->setGeometry(x, barHeight - TabButton::tabHeight, tabWidth, TabButton::tabHeight);
        x += tabWidth + spacing;
    }
    plus_->setGeometry(x, barHeight - 1 - plus_->height(), plus_->width(), plus_->height());
    x += plus_->width() + spacing;
    // Takes all the width that is left, but at least its minimum, even if it then runs past the
    // right edge.
    dragArea_->setGeometry(x, 0, std::max(width() - x, dragAreaMinimumWidth), barHeight);
}

QMenu* TabBar::makeTabMenu(const PaneTabs::Tab& tab, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The menu may have another parent and outlive this strip or the tab, so its actions hold both
    // weakly and check them when triggered.
    QPointer<TabBar> self(this);
    const std::weak_ptr<PaneModel> weak = tab;
    // Counted once, when the menu is made; the two close actions do not follow later changes.
    const bool several = tabs_ && tabs_->tabs().size() > 1;
    menu->addAction(localized(QStringLiteral("New Tab")), menu, [self] {
        if (self && self->tabs_)
            self->tabs_->addTab(std::nullopt, {}, true);
    });
    menu->addAction(localized(QStringLiteral("Duplicate Tab")), menu, [self, weak] {
        if (const PaneTabs::Tab shown = weak.lock(); shown && self && self->tabs_)
            self->tabs_->addTab(shown->url(), {}, true);
    });
    menu->addAction(localized(QStringLiteral("Move to Other Pane")), menu, [self, weak] {
        if (const PaneTabs::Tab shown = weak.lock(); shown && self && self->actions_.moveToOtherPane)
            self->actions_.moveToOtherPane(shown);
    });
    menu->addSeparator();
    QAction* close = menu->addAction(localized(QStringLiteral("Close Tab")), menu, [self, weak] {
        if (const PaneTabs::Tab shown = weak.lock(); shown && self && self->tabs_)
            self->tabs_->remove(shown->id());
    });
    close->setEnabled(several);
    QAction* others = menu->addAction(localized(QStringLiteral("Close Other Tabs")), menu, [self, weak] {
        if (const PaneTabs::Tab shown = weak.lock(); shown && self && self->tabs_)
            self->tabs_->closeOtherTabs(shown->id());
    });
    others->setEnabled(several);
    return menu;
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().tabStrip, RuduzovaPalette::drawsDark()));
}

void TabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Serves the gaps, the plus button and the drag area, which accept no drops of their own, so a tab
// dropped there goes to the end.
void TabBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (endDelegate().validateDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabBar::dragMoveEvent(QDragMoveEvent* event)
{
    dragEnterEvent(static_cast<QDragEnterEvent*>(event));
}

void TabBar::dropEvent(QDropEvent* event)
{
    if (endDelegate().performDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
