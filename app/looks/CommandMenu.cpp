/*
 * Turns a list of entry values into a live QMenu and draws the button that opens it. A click runs
 * openMenu, which calls the items callback, and popUp has populate build the actions before
 * showing the menu. Each action keeps its own copy of its callback and runs it through fire. The
 * button paints itself from left to right, and sizeHint adds up the same widths, so the two must
 * change together.
 */
#include "CommandMenu.h"

#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr double menuSymbolSize = 14;
constexpr double menuTitleSize = 12;
constexpr double menuChevronSize = 8;

QColor menuSecondaryColor(bool dark)
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
}

} // namespace

CommandMenuItem CommandMenuItem::action(const QString& title, std::optional<QString> symbol, bool checked,
                                        bool enabled, std::function<void()> perform)
{
    return {Action{title, std::move(symbol), checked, enabled, std::move(perform)}};
}

CommandMenuItem CommandMenuItem::submenu(const QString& title, QList<CommandMenuItem> items)
{
    return {Submenu{title, std::move(items)}};
}

CommandMenuItem CommandMenuItem::header(const QString& title)
{
    return {Header{title}};
}

CommandMenuItem CommandMenuItem::separator()
{
    return {Separator{}};
}

// Each action and submenu gets the menu it goes into as its parent, so deleting the top menu
// deletes the whole tree, nested menus included.
void CommandMenuItem::populate(QMenu* menu, const QList<CommandMenuItem>& items)
{
    for (const CommandMenuItem& item : items) {
        if (const auto* action = std::get_if<Action>(&item.entry)) {
            // The callback is copied into the action, so the list of entries may be gone by the
            // time the user picks one.
            auto* entry = new ClosureMenuItem(action->title, action->perform, menu);
            // Only a ticked entry is checkable, so unticked ones draw no empty box.
            entry->setCheckable(action->checked);
            entry->setChecked(action->checked);
            entry->setEnabled(action->enabled);
            // A symbol name with no image leaves the entry without an icon.
            if (action->symbol && SymbolImage::exists(*action->symbol))
                entry->setIcon(SymbolImage::icon(*action->symbol));
            menu->addAction(entry);
        } else if (const auto* submenu = std::get_if<Submenu>(&item.entry)) {
            auto* nested = new QMenu(submenu->title, menu);
            populate(nested, submenu->items);
            menu->addMenu(nested);
        } else if (const auto* header = std::get_if<Header>(&item.entry)) {
            auto* entry = new QAction(header->title, menu);
            // Disabled so that a section title can't be picked.
            entry->setEnabled(false);
            entry->setFont(systemFont(11, QFont::DemiBold));
            menu->addAction(entry);
        } else {
            menu->addSeparator();
        }
    }
}

QMenu* CommandMenuItem::popUp(const QList<CommandMenuItem>& items, QWidget* anchor)
{
    auto* menu = new QMenu(anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populate(menu, items);
    // popup returns at once while the menu is still open. As the menu deletes itself on closing, a
    // caller that keeps the pointer needs a guarded one, as menu_ is.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 2)));
    return menu;
}

ClosureMenuItem::ClosureMenuItem(const QString& title, std::function<void()> handler, QObject* parent)
    : QAction(title, parent), handler(std::move(handler))
{
    connect(this, &QAction::triggered, this, &ClosureMenuItem::fire);
}

void ClosureMenuItem::fire()
{
    // An entry may come without a callback; picking it then just closes the menu.
    if (handler)
        handler();
}

// -- CommandMenuButton

CommandMenuButton::CommandMenuButton(std::optional<QString> title, QString symbol, bool showsChevron,
                                     std::function<QList<CommandMenuItem>()> items, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)), showsChevron_(showsChevron),
      items_(std::move(items))
{
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The title is painted by hand, so assistive tools learn it only from this name.
    if (title_)
        setAccessibleName(*title_);
}

QSize CommandMenuButton::sizeHint() const
{
    // Spacing is added only in front of a part that is present. With a chevron and no title the
    // width is 8 + 14 + 5 + 8 + 8 = 43; a title 40.2 wide adds 45.2, and 88.2 is rounded up to 89
    // so that nothing is cut off.
    double width = inset + menuSymbolSize;
    if (title_)
        width += spacing + QFontMetricsF(systemFont(menuTitleSize)).horizontalAdvance(*title_);
    if (showsChevron_)
        width += spacing + menuChevronSize;
    width += inset;
    return {int(std::ceil(width)), buttonHeight};
}

void CommandMenuButton::openMenu()
{
    // A menu still open from an earlier click is closed first, so the button has one at a time.
    // menu_ is a QPointer and turns null by itself once its menu is deleted.
    if (menu_)
        menu_->close();
    menu_ = CommandMenuItem::popUp(items_ ? items_() : QList<CommandMenuItem>(), this);
}

void CommandMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    // isHovering_ follows the pointer even while the button is disabled, so the enabled state is
    // checked here as well.
    ButtonHighlight{isHovering_ && isEnabled(), false}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                              dark);
    double x = inset;
    paintToolbarSymbol(painter, QRectF(x, 0, menuSymbolSize, buttonHeight), symbol_, menuSymbolSize, isEnabled(), dark);
    x += menuSymbolSize;
    if (title_) {
        x += spacing;
        const QFont font = systemFont(menuTitleSize);
        const double width = QFontMetricsF(font).horizontalAdvance(*title_);
        painter.setFont(font);
        painter.setPen(ToolbarIcon{isEnabled()}.look(dark).color);
        // The extra pixel is slack, so that rounding doesn't clip the last letter.
        painter.drawText(QRectF(x, 0, width + 1, buttonHeight), Qt::AlignLeft | Qt::AlignVCenter, *title_);
        x += width;
    }
    if (showsChevron_) {
        x += spacing;
        // Rendered in device pixels and drawn into 8 logical ones: at a ratio of 2 the image is 16
        // by 16. The 8 here has to match menuChevronSize.
        const QSize pixels = QSize(8, 8) * devicePixelRatioF();
        painter.drawImage(QRectF(x, (buttonHeight - menuChevronSize) / 2, menuChevronSize, menuChevronSize),
                          SymbolImage::tinted(u"chevron.down"_s, pixels, menuSecondaryColor(dark)));
    }
}

void CommandMenuButton::enterEvent(QEnterEvent*)
{
    isHovering_ = true;
    update();
}

void CommandMenuButton::leaveEvent(QEvent*)
{
    isHovering_ = false;
    update();
}

void CommandMenuButton::mousePressEvent(QMouseEvent* event)
{
    // Other buttons get QWidget's default handling, which leaves the press to the parent.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    openMenu();
}

void paintToolbarSymbol(QPainter& painter, const QRectF& frame, const QString& symbol, double size, bool enabled,
                        bool dark, std::optional<QColor> tint)
{
    const ToolbarIcon::Look look = ToolbarIcon{enabled}.look(dark);
    const QColor color = enabled && tint ? *tint : look.color;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up to whole device pixels: size 14 at a ratio of 1.25 is 17.5, so 18.
    const QSize pixels = QSize(int(std::ceil(size * ratio)), int(std::ceil(size * ratio)));
    const QRectF target(frame.center().x() - size / 2, frame.center().y() - size / 2, size, size);
    // The shadow goes first, one pixel right and down, so that the symbol covers all but its edge.
    if (look.shadow && look.shadow->alpha() > 0)
        painter.drawImage(target.translated(1, 1), SymbolImage::tinted(symbol, pixels, *look.shadow));
    painter.drawImage(target, SymbolImage::tinted(symbol, pixels, color));
}
