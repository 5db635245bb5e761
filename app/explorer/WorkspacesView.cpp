/*
 * Lists the library's workspaces and turns clicks and keys into calls on the library's store or on
 * the two handlers given to the constructor. The selection is kept as an id rather than a row, and
 * opening or deleting looks that id up in the library again, so an id whose workspace has gone
 * leads to nothing. A delete goes to the store, the remaining list to the library, and the
 * library's change signal leads back to reload, which makes the rows afresh and restores the
 * selection.
 */
#include "app/explorer/WorkspacesView.h"

#include "app/explorer/WorkspaceLibrary.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/SymbolImage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// What reload stores on each item beside its name and icon. The id and the date are kept as text;
// the delegate draws the subtitle and the date, and the selection and double click handlers read
// the id.
enum WorkspaceRowRole {
    workspaceIdRole = Qt::UserRole,
    workspaceSubtitleRole,
    workspaceDateRole,
};

QColor workspaceSecondaryColour(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(dark);
}

// Draws a row: symbol, name over the subtitle, the date at the right end.
class WorkspaceRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 38;
    static constexpr int iconSize = 18;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The fixed height keeps the rows equal, which setUniformItemSizes on the list relies on.
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has just filled in the text and icon from the index, so they are cleared
        // after it. The style then draws only the background and selection, and the row's contents
        // are painted on top by hand.
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // The secondary colour is chosen against the window background, so on the highlight both
        // lines use the highlighted text colour.
        const QColor secondary = selected ? primary : workspaceSecondaryColour(option.palette);
        // The space still free, cut down from both ends. In a row 300 wide starting at 0 it spans
        // 8 to 291; the icon moves its left edge to 33, and a date 60 wide moves its right edge to
        // 219, leaving 187 for the name and subtitle.
        QRect area = option.rect.adjusted(8, 0, -8, 0);

        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
        icon.paint(painter, iconRect);
        area.setLeft(iconRect.right() + 8);

        const QFont small = systemFont(10);
        const QString date = index.data(workspaceDateRole).toString();
        const int dateWidth = QFontMetrics(small).horizontalAdvance(date);
        painter->save();
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(QRect(area.right() - dateWidth, area.top(), dateWidth, area.height()),
                          Qt::AlignVCenter | Qt::AlignRight, date);
        painter->restore();
        area.setRight(area.right() - dateWidth - 12);

        const QFont nameFont = option.font;
        const QFontMetrics nameMetrics(nameFont), smallMetrics(small);
        const int textHeight = nameMetrics.height() + 2 + smallMetrics.height();
        // Centres both lines as one block: heights of 16 and 12 with the gap of 2 make 30, so the
        // name starts 15 above the middle.
        int y = area.center().y() - textHeight / 2;
        painter->save();
        painter->setFont(nameFont);
        painter->setPen(primary);
        painter->drawText(QRect(area.left(), y, area.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                 area.width()));
        y += nameMetrics.height() + 2;
        painter->setFont(small);
        painter->setPen(secondary);
        // Cut in the middle, so that the first tab name and the server count at the end both stay
        // visible.
        painter->drawText(QRect(area.left(), y, area.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(index.data(workspaceSubtitleRole).toString(), Qt::ElideMiddle,
                                                  area.width()));
        painter->restore();
    }
};

QString workspaceTabLabel(const WorkspaceSnapshot::Tab& tab)
{
    // A tab with a connection is named after it, whatever its path; the path is used only when
    // none of the four is set.
    if (tab.server)
        return tab.server->displayName();
    if (tab.ftp)
        return tab.ftp->displayName();
    if (tab.webdav)
        return tab.webdav->displayName();
    if (tab.objectStore)
        return tab.objectStore->displayName;
    QString path = tab.path;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // Takes the last component: "/data/music/" has lost its slash above and gives "music". "/" is
    // kept whole, since the loop leaves one character, and so is a path without a slash.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 || path == u"/"_s ? path : path.mid(slash + 1);
}

} // namespace

// The library is held by reference and must outlive the view. Either handler may be empty and is
// tested before use, since calling an empty std::function throws.
WorkspacesView::WorkspacesView(WorkspaceLibrary& library, OpenHandler open, std::function<void()> saveCurrent,
                               QWidget* parent)
    : QWidget(parent), library_(library), open_(std::move(open)), saveCurrent_(std::move(saveCurrent))
{
    setObjectName(u"workspacesView"_s);
    setMinimumSize(520, 320);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    emptyText_ = new QLabel(
        localized(u"No saved workspaces. Save the current window's panes and tabs to come back to them later."_s), this);
    emptyText_->setObjectName(u"emptyText"_s);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    QPalette emptyPalette = emptyText_->palette();
    emptyPalette.setColor(QPalette::WindowText, workspaceSecondaryColour(emptyPalette));
    emptyText_->setPalette(emptyPalette);
    // This text and the list both take the stretch, but reload shows just one of them at a time.
    stack->addWidget(emptyText_, 1);

    list_ = new QListWidget(this);
    list_->setObjectName(u"workspaceList"_s);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list is made the delegate's parent because setItemDelegate takes no ownership.
    list_->setItemDelegate(new WorkspaceRowDelegate(list_));
    list_->setUniformItemSizes(true);
    stack->addWidget(list_, 1);

    auto* bar = new QHBoxLayout;
    saveButton_ = new QPushButton(localized(u"Save Current Window…"_s), this);
    deleteButton_ = new QPushButton(localized(u"Delete"_s), this);
    openNewButton_ = new QPushButton(localized(u"Open in New Window"_s), this);
    openButton_ = new QPushButton(localized(u"Open"_s), this);
    openButton_->setDefault(true);
    bar->addWidget(saveButton_);
    bar->addWidget(deleteButton_);
    bar->addStretch(1);
    bar->addWidget(openNewButton_);
    bar->addWidget(openButton_);
    stack->addLayout(bar);

    connect(saveButton_, &QPushButton::clicked, this, [this] {
        if (saveCurrent_)
            saveCurrent_();
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(openNewButton_, &QPushButton::clicked, this, [this] { openSelected(true); });
    connect(openButton_, &QPushButton::clicked, this, [this] { openSelected(false); });
    // The selection, not the current row: a list that takes the focus makes
    // its first row current without selecting it.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing the list in reload also clears its selection; without this test the remembered
        // id would be lost before the rows are back.
        if (reloading_)
            return;
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        selection_ = selected.isEmpty() ? std::nullopt
                                        : std::optional(QUuid(selected.first()->data(workspaceIdRole).toString()));
        updateButtons();
    });
    // Opens the clicked row's workspace by its own id and not through selection_. Returning
    // straight after the call means the loop does not touch the list again, even if the handler
    // changed it.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QUuid id(item->data(workspaceIdRole).toString());
        for (const WorkspaceSnapshot& snapshot : library_.workspaces()) {
            if (snapshot.id == id) {
                if (open_)
                    open_(snapshot, false);
                return;
            }
        }
    });
    connect(&library_, &WorkspaceLibrary::workspacesChanged, this, [this] { reload(); });
    // Comes last because it uses the list, the text and the buttons made above.
    reload();
}

// Returns a copy, which stays valid when the library's list is replaced. An id whose workspace was
// removed gives none, although selection_ still holds it.
std::optional<WorkspaceSnapshot> WorkspacesView::selectedWorkspace() const
{
    if (!selection_)
        return std::nullopt;
    for (const WorkspaceSnapshot& snapshot : library_.workspaces()) {
        if (snapshot.id == *selection_)
            return snapshot;
    }
    return std::nullopt;
}

// An id that the library does not hold is kept all the same: no row is selected until a reload
// finds a workspace with it.
void WorkspacesView::setSelection(const std::optional<QUuid>& id)
{
    selection_ = id;
    reload();
}

void WorkspacesView::openSelected(bool newWindow)
{
    if (const auto snapshot = selectedWorkspace(); snapshot && open_)
        open_(*snapshot, newWindow);
}

void WorkspacesView::deleteSelected()
{
    const auto snapshot = selectedWorkspace();
    if (!snapshot)
        return;
    // A failed removal gives no list and leaves the library alone. On success setWorkspaces emits
    // the change that reloads this view.
    if (auto remaining = library_.store().remove(snapshot->id))
        library_.setWorkspaces(*remaining);
}

QString WorkspacesView::subtitle(const WorkspaceSnapshot& snapshot)
{
    // Single mode shows one pane and any other mode two, but not more than were stored: a split
    // with one stored pane gives min(2, 1) = 1. Tabs of a pane not shown count neither as names
    // nor as servers.
    const qsizetype shown = std::min<qsizetype>(snapshot.splitMode == u"single"_s ? 1 : 2, snapshot.panes.size());
    QStringList paneTexts;
    qint64 servers = 0;
    for (qsizetype pane = 0; pane < shown; ++pane) {
        QStringList labels;
        for (const WorkspaceSnapshot::Tab& tab : snapshot.panes[pane].tabs) {
            labels << workspaceTabLabel(tab);
            if (tab.isRemote())
                ++servers;
        }
        paneTexts << labels.join(u", "_s);
    }
    // Tabs docs and music in the first pane and src in the second read "docs, music  |  src". The
    // server count is added only when there is one to report.
    QString text = paneTexts.join(u"  |  "_s);
    if (servers > 0)
        text += u"  ·  "_s + localizedFormat(u"%ld servers"_s, {servers});
    return text;
}

void WorkspacesView::keyPressEvent(QKeyEvent* event)
{
    // The list passes Return on to its parent, so the key arrives here while the list has the
    // focus. With nothing to open it goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && openButton_->isEnabled()) {
        openSelected(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspacesView::reload()
{
    reloading_ = true;
    list_->clear();
    QListWidgetItem* selected = nullptr;
    const QLocale locale;
    for (const WorkspaceSnapshot& snapshot : library_.workspaces()) {
        // Naming the list as parent appends the item and hands over its ownership, so clear()
        // deletes it.
        auto* item = new QListWidgetItem(snapshot.name, list_);
        item->setData(workspaceIdRole, snapshot.id.toString());
        item->setData(workspaceSubtitleRole, subtitle(snapshot));
        item->setData(workspaceDateRole, locale.toString(snapshot.savedAt.toLocalTime(), QLocale::ShortFormat));
        item->setIcon(SymbolImage::icon(snapshot.splitMode == u"single"_s ? u"rectangle"_s : u"rectangle.split.2x1"_s));
        if (selection_ && snapshot.id == *selection_)
            selected = item;
    }
    // In single selection mode making the row current also selects it. The selection handler is
    // still muted, so the buttons are updated by hand at the end.
    if (selected)
        list_->setCurrentItem(selected);
    reloading_ = false;
    const bool empty = library_.workspaces().isEmpty();
    emptyText_->setVisible(empty);
    list_->setVisible(!empty);
    updateButtons();
}

void WorkspacesView::updateButtons()
{
    // Asks for the workspace and not just for an id, since an id left over from a deleted
    // workspace must not enable the buttons.
    const bool hasSelection = selectedWorkspace().has_value();
    deleteButton_->setEnabled(hasSelection);
    openNewButton_->setEnabled(hasSelection);
    openButton_->setEnabled(hasSelection);
}
