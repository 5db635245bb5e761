/*
 * Builds a row of buttons from a table and sends their clicks to the window model, to the shared
 * preferences or to the two static folder functions. The model's active pane is looked up at the
 * click, not when the button is made. The layout places the buttons and some empty separator
 * widgets; paintEvent then draws the background and a line at each place the layout gave a
 * separator.
 */
#include "CommanderToolbar.h"

#include "app/commander/LayoutMenuButton.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/window/TabBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

QWidget* toolbarSeparator(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1 + 8, 20); // drawn by the toolbar: 1 wide, 4 clear on each side
    return line;
}

} // namespace

CommanderToolbar::CommanderToolbar(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setFixedHeight(38);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    const bool dark = RuduzovaPalette::drawsDark();
    // The tint is resolved once and goes into the icon images and the title's palette, while
    // paintEvent resolves its colours at each repaint.
    const QColor tint = RuduzovaPalette::current().tabText.resolved(dark);
    QPointer<RuduzovaModel> window(model);
    // Makes a callback for one kind of action. The guarded pointer turns a click into nothing once
    // the model is gone, and the index is read inside the inner function, so the button follows a
    // change of side.
    auto perform = [window](FileMenuAction::Kind kind) {
        return [window, kind] {
            if (window)
                window->perform(kind, {}, window->activePaneIndex());
        };
    };
    struct Item {
        const char* symbol = nullptr; // none: a separator
        const char* tip = nullptr;
        std::function<void()> action{};
    };
    // The size must match the entries: with fewer than 10, the rest would be empty items, which
    // the loop below turns into separators.
    const std::array<Item, 10> items{{
        {"arrow.clockwise", "Refresh (Ctrl+R)", perform(FileMenuAction::Kind::refresh)},
        {"folder.badge.plus", "New Folder (F7)", perform(FileMenuAction::Kind::newFolder)},
        {"doc.badge.plus", "New Text File (Ctrl+Alt+N)", perform(FileMenuAction::Kind::newTextFile)},
        {},
        {"arrow.left.arrow.right", "Swap panels (Ctrl+U)",
         [window] {
             if (window)
                 swapPanelFolders(*window);
         }},
        {"equal.square", "Show the same folder in the other panel (=)",
         [window] {
             if (window)
                 showActiveFolderInOtherPanel(*window);
         }},
        {"eye", "Show hidden files",
         [] {
             RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
             preferences.setShowsHiddenFiles(!preferences.showsHiddenFiles());
         }},
        {},
        {"terminal", "Open in Terminal", perform(FileMenuAction::Kind::openInTerminal)},
        {"square.split.2x1", "Compare Folders…", perform(FileMenuAction::Kind::compareFolders)},
    }};
    for (const Item& item : items) {
        if (!item.symbol) {
            separators_.append(toolbarSeparator(this));
            row->addWidget(separators_.last());
            continue;
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(28, 26);
        button->setIconSize(QSize(16, 16));
        // The image is asked for in device pixels: at a pixel ratio of 2 that is 32 × 32 for an
        // icon shown at 16 × 16.
        button->setIcon(QIcon(QPixmap::fromImage(
            SymbolImage::tinted(QString::fromUtf8(item.symbol), QSize(16, 16) * devicePixelRatio(), tint))));
        // button() compares with this localized text, not with the English one in the table.
        button->setToolTip(localized(QString::fromUtf8(item.tip)));
        connect(button, &QToolButton::clicked, this, item.action);
        row->addWidget(button);
    }
    // The two drag areas have the same stretch, so the title is centred in the room between the
    // last button and the layout button, not in the whole toolbar.
    auto* leading = new WindowDragArea(this);
    leading->setMinimumWidth(40);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* title = new QLabel(u"Vorel Commander"_s, this);
    title->setFont(systemFont(12, QFont::DemiBold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = title->palette();
    colours.setColor(QPalette::WindowText, tint);
    title->setPalette(colours);
    auto* trailing = new WindowDragArea(this);
    trailing->setMinimumWidth(40);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout_ = new LayoutMenuButton(localized(u"Mode"_s), this);
    row->addWidget(leading, 1);
    row->addWidget(title);
    row->addWidget(trailing, 1);
    row->addWidget(layout_);
}

QToolButton* CommanderToolbar::button(const QString& tipStart) const
{
    // The search includes nested children and the first match wins; an empty text matches the
    // first button found.
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->toolTip().startsWith(tipStart))
            return button;
    return nullptr;
}

void CommanderToolbar::swapPanelFolders(RuduzovaModel& model)
{
    PaneModel& left = model.pane(0).active();
    PaneModel& right = model.pane(1).active();
    // Both folders are read before either side moves. With /a on the left and /b on the right,
    // reading the left one after its navigate() could give /b, and both sides would end up there.
    const QUrl leftURL = left.url();
    const QUrl rightURL = right.url();
    left.navigate(rightURL, QSet<QUrl>{});
    right.navigate(leftURL, QSet<QUrl>{});
}

void CommanderToolbar::showActiveFolderInOtherPanel(RuduzovaModel& model)
{
    // Any index other than 1 counts as the left side, so 1 - active stays within 0 and 1: an index
    // of 3 takes the folder of side 0 and shows it in side 1.
    const int active = model.activePaneIndex() == 1 ? 1 : 0;
    model.pane(1 - active).active().navigate(model.pane(active).active().url(), QSet<QUrl>{});
}

void CommanderToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = RuduzovaPalette::drawsDark();
    const RuduzovaPalette palette = RuduzovaPalette::current();
    painter.fillRect(rect(), verticalGradient(palette.tabStrip, dark));
    const QColor separator = palette.separator.resolved(dark);
    for (const QWidget* line : separators_)
        painter.fillRect(QRect(line->x() + 4, line->y(), 1, line->height()), separator);
}
