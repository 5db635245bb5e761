/*
 * Shows a connected server's folder as a banner, a toolbar, a listing and a status line, all drawn
 * from a RemoteFolderModel. Buttons, keys, menus and drops call the model, and the model's change
 * signals run the refresh methods, so no row is changed directly by an action. Rows are tied to
 * entries by the raw name stored in each item. The selection lives in the model and is mirrored in
 * the list, with a flag and a signal blocker keeping the mirror from writing back. Renaming runs
 * in a separate sheet whose state is held in members until it finishes.
 */
#include "RemoteFolderBrowser.h"

#include "app/filelist/FileDrop.h"
#include "app/filelist/ListDates.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/localization/Localization.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/remotefolder/ServerItemMenu.h"
#include "app/remotefolder/ServerListKeys.h"
#include "app/remotefolder/ServerListTexts.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QAction>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Holds the entry's name as the server gave it. The visible text has been through oneLineText and
// may differ, so lookups must use this role and not text(0).
constexpr int folderBrowserNameRole = Qt::UserRole + 1;

// The colour is settled for the light or dark look at the time of the call. refreshRows and
// refreshState ask again on each run, while the toolbar icons are tinted once, when they are
// built.
QColor folderBrowserColor(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

// Drawn at 32 by 32 pixels although the toolbar shows icons at 16, which leaves enough pixels for
// a display scale of 2.
QIcon folderBrowserIcon(const QString& symbol, const QColor& tint)
{
    return QIcon(QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(32, 32), tint)));
}

QToolButton* folderBrowserToolButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(folderBrowserIcon(symbol, folderBrowserColor(PaletteColor::Role::label)));
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

RemoteFolderBrowser::RemoteFolderBrowser(RemoteFolderModel* model, bool canUploadSelection,
                                         std::function<void()> onDisconnect, QWidget* parent)
    : QWidget(parent), model_(model), canUploadSelection_(canUploadSelection), onDisconnect_(std::move(onDisconnect))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. The banner of an unencrypted connection.
    banner_ = new QWidget(this);
    banner_->setAutoFillBackground(true);
    QPalette bannerColours = banner_->palette();
    bannerColours.setColor(QPalette::Window, folderBrowserColor(PaletteColor::Role::orange));
    bannerColours.setColor(QPalette::WindowText, Qt::white);
    banner_->setPalette(bannerColours);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(4, 4, 4, 4);
    bannerRow->setSpacing(4);
    bannerRow->addStretch(1);
    auto* bannerIcon = new QLabel(banner_);
    bannerIcon->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"lock.open.fill"_s, QSize(12, 12), Qt::white)));
    bannerRow->addWidget(bannerIcon);
    bannerText_ = new QLabel(banner_);
    bannerText_->setTextFormat(Qt::PlainText);
    bannerText_->setFont(systemFont(11));
    bannerRow->addWidget(bannerText_);
    bannerRow->addStretch(1);
    stack->addWidget(banner_);

    // 2. The toolbar.
    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    back_ = folderBrowserToolButton(u"chevron.left"_s, toolbar);
    up_ = folderBrowserToolButton(u"arrow.up"_s, toolbar);
    reload_ = folderBrowserToolButton(u"arrow.clockwise"_s, toolbar);
    for (QToolButton* button : {back_, up_, reload_})
        row->addWidget(button);
    title_ = new QLabel(toolbar);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(12));
    title_->setMinimumWidth(40);
    // Ignored lets the layout give the label whatever width is left. With the text's own width as
    // a hint, a long folder name would push the buttons or widen the pane.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    // The title's width can change without the browser being resized, for instance when the busy
    // bar appears, so the label's own resize also cuts the text anew.
    title_->installEventFilter(this);
    busy_ = new QProgressBar(toolbar);
    // A range of 0 to 0 makes Qt draw a bar that moves without showing a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 8);
    row->addWidget(busy_);
    upload_ = new QPushButton(localized(u"Upload Ruduzova Selection"_s), toolbar);
    upload_->setFlat(true);
    row->addWidget(upload_);
    download_ = new QPushButton(localized(u"Download"_s), toolbar);
    download_->setFlat(true);
    row->addWidget(download_);
    more_ = folderBrowserToolButton(u"ellipsis.circle"_s, toolbar);
    more_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(more_);
    newFolderAction_ = menu_->addAction(localized(u"New Folder…"_s));
    renameAction_ = menu_->addAction(localized(u"Rename…"_s));
    deleteAction_ = menu_->addAction(localized(u"Delete…"_s));
    menu_->addSeparator();
    disconnectAction_ = menu_->addAction(localized(u"Disconnect"_s));
    more_->setMenu(menu_);
    row->addWidget(more_);
    stack->addWidget(toolbar);

    // 3. The divider.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);

    // 4. The listing.
    list_ = new QTreeWidget(this);
    list_->setColumnCount(3);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(systemFont(12));
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Dates take the width the locale's form needs.
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    stack->addWidget(list_, 1);

    // 5. The status line: on one line, shortened in the middle to the
    // pane's width (a long name it holds never widens the pane).
    status_ = new MiddleElidedLabel(QString(), this);
    status_->setFont(systemFont(11));
    status_->setContentsMargins(6, 6, 6, 6);
    status_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    stack->addWidget(status_);

    connect(back_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->goBack();
    });
    connect(up_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->goUp();
    });
    connect(reload_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->reload();
    });
    connect(upload_, &QPushButton::clicked, this, &RemoteFolderBrowser::uploadRuduzovaSelection);
    connect(download_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->download(model_->selectedEntries());
    });
    connect(newFolderAction_, &QAction::triggered, this, &RemoteFolderBrowser::showNewFolder);
    connect(renameAction_, &QAction::triggered, this, &RemoteFolderBrowser::beginRename);
    connect(deleteAction_, &QAction::triggered, this, [this] {
        if (model_)
            model_->deleteEntries(model_->selectedEntries());
    });
    connect(disconnectAction_, &QAction::triggered, this, [this] {
        if (onDisconnect_)
            onDisconnect_();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &RemoteFolderBrowser::listSelectionChanged);
    // The item holds just a name, so the entry is looked up in the model. Returning straight after
    // open means the loop takes no further step over entries that open may have changed.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!model_ || !item)
            return;
        const QString name = item->data(0, folderBrowserNameRole).toString();
        for (const RemoteEntry& entry : model_->entries())
            if (entry.name == name)
                return model_->open(entry);
    });
    // Both objects need the filter: drags and mouse menu requests reach the viewport, while keys
    // go to the list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->setContextMenuPolicy(Qt::DefaultContextMenu);

    if (model_) {
        connect(model_, &RemoteFolderModel::headerChanged, this, &RemoteFolderBrowser::refreshHeader);
        connect(model_, &RemoteFolderModel::entriesChanged, this, &RemoteFolderBrowser::refreshRows);
        connect(model_, &RemoteFolderModel::selectionChanged, this, &RemoteFolderBrowser::refreshSelection);
        connect(model_, &RemoteFolderModel::isBusyChanged, this, &RemoteFolderBrowser::refreshState);
        connect(model_, &RemoteFolderModel::statusChanged, this, &RemoteFolderBrowser::refreshState);
        connect(model_, &RemoteFolderModel::errorChanged, this, &RemoteFolderBrowser::refreshState);
    }
    refreshHeader();
    refreshRows();
    // With a model, refreshRows has already led here through refreshSelection. Without one it
    // returns early, and this call is what hides the busy bar and disables the actions that need a
    // selection.
    refreshState();
}

// The rename sheet's parent is the window, not this browser, so it would outlive the browser while
// its button handlers still hold a pointer to it. A sheet that has closed deletes itself, hence
// the test first.
RemoteFolderBrowser::~RemoteFolderBrowser()
{
    if (renameSheet_)
        delete renameSheet_.data();
}

void RemoteFolderBrowser::setCanUploadSelection(bool can)
{
    canUploadSelection_ = can;
    refreshState();
}

// The listing takes drops of local files, with no highlight; whatever the
// drop carries is handed on, also nothing.
bool RemoteFolderBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // No return here: the label must still handle its own resize, and the event falls through to
    // the base filter below.
    if (watched == title_ && event->type() == QEvent::Resize)
        refreshHeader();
    if (watched == list_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends ShortcutOverride ahead of a key that might be a shortcut. Accepting it makes
        // the key arrive as a normal KeyPress, which the code below then handles; otherwise a
        // window shortcut on the same key would take it.
        if (event->type() == QEvent::ShortcutOverride) {
            if (!ServerListKeys::claimsShortcut(*key))
                return false;
            event->accept();
            return true;
        }
        ServerListKeys::Actions actions;
        actions.open = [this] { return openCurrent(); };
        actions.up = [this] {
            if (model_)
                model_->goUp();
        };
        // beginRename takes the first of the selected entries, so the count is checked here to
        // keep the key from renaming one of several.
        actions.rename = [this] {
            if (model_ && model_->selectedEntries().size() == 1)
                beginRename();
        };
        actions.deleteSelection = [this] {
            if (model_ && !model_->selectedEntries().isEmpty())
                model_->deleteEntries(model_->selectedEntries());
        };
        actions.copy = hooks_.copy;
        actions.paste = hooks_.paste;
        // The result decides whether the list still sees the key: false passes it on to the tree's
        // own handling, such as moving the current row.
        return ServerListKeys::handle(*key, actions);
    }
    if ((watched == list_ || watched == list_->viewport()) && event->type() == QEvent::ContextMenu) {
        // A press arrives at the viewport, the menu key at the list itself.
        auto* request = static_cast<QContextMenuEvent*>(event);
        // itemAt expects viewport coordinates, so a position given relative to the list is mapped
        // first.
        const QPoint point = watched == list_ ? list_->viewport()->mapFrom(list_, request->pos()) : request->pos();
        // The menu key has no meaningful pointer position, so it acts on the current item, and the
        // menu then opens at the centre of that row.
        QTreeWidgetItem* item = request->reason() == QContextMenuEvent::Keyboard ? list_->currentItem()
                                                                                  : list_->itemAt(point);
        QMenu menu(list_);
        menuNeedsUpdate(menu, item);
        // The menu stays empty when no row was hit or its entry is gone. Nothing is shown then,
        // but the event still counts as handled.
        if (!menu.isEmpty())
            menu.exec(request->reason() == QContextMenuEvent::Keyboard && item
                          ? list_->viewport()->mapToGlobal(list_->visualItemRect(item).center())
                          : request->globalPos());
        return true;
    }
    if (watched != list_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Both drag events derive from QDropEvent, so one cast serves them. Returning true keeps the
    // tree's own drag handling, which judges by its items and their flags, from refusing the drop.
    case QEvent::DragEnter:
    case QEvent::DragMove:
        static_cast<QDropEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The callback may run after this function has returned, so it holds a guarded pointer and
        // checks both browser and model before uploading.
        QPointer<RemoteFolderBrowser> guard(this);
        FileDrop::collectURLs(drop->mimeData(), [guard](QList<QUrl> urls) {
            if (guard && guard->model_)
                guard->model_->upload(urls);
        });
        drop->acceptProposedAction();
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void RemoteFolderBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshHeader();
}

// Safe to call on every resize as well as on a model change, since it works from the model's full
// title and not from the text already cut. The minimum of 40 matches the label's minimum width,
// and the accessible name keeps the whole title.
void RemoteFolderBrowser::refreshHeader()
{
    const std::optional<QString> warning = model_ ? model_->securityWarning() : std::nullopt;
    banner_->setVisible(warning.has_value());
    bannerText_->setText(warning.value_or(QString()));
    const QString title = model_ ? model_->title() : QString();
    // Cut in the middle when too long; the label itself ignores its text's width.
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideMiddle, std::max(title_->width(), 40)));
    title_->setAccessibleName(title);
}

void RemoteFolderBrowser::refreshRows()
{
    // clear would otherwise report an empty selection, and listSelectionChanged would write that
    // into the model. The blocker lasts to the end of the function, so it also covers the call to
    // refreshSelection, which restores the selection from the model.
    const QSignalBlocker block(list_);
    list_->clear();
    if (!model_)
        return;
    const QColor secondary = folderBrowserColor(PaletteColor::Role::secondaryLabel);
    const QIcon folderIcon = folderBrowserIcon(u"folder.fill"_s, folderBrowserColor(PaletteColor::Role::accent));
    const QIcon fileIcon = folderBrowserIcon(u"doc"_s, secondary);
    for (const RemoteEntry& entry : model_->entries()) {
        auto* item = new QTreeWidgetItem(list_);
        const bool folder = entry.kind == RemoteEntry::Kind::folder;
        item->setIcon(0, folder ? folderIcon : fileIcon);
        // On one line with its marks; the tooltip has the name as it is.
        item->setText(0, oneLineText(entry.name));
        // The tooltip is set where the shown text differs from the name, as with a line break in
        // it.
        if (item->text(0) != entry.name)
            item->setToolTip(0, entry.name);
        item->setData(0, folderBrowserNameRole, entry.name);
        // Folders leave the size column empty, and refreshState likewise leaves them out of the
        // byte sum.
        if (!folder) {
            item->setText(1, ByteCount::fileStyle(entry.size));
            item->setForeground(1, secondary);
        }
        item->setText(2, ListDates::serverText(entry.modified));
        item->setForeground(2, secondary);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The flags leave out dragging, dropping and editing, so a row can be selected and opened
        // but not renamed in place.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    refreshSelection();
}

// Copies the model's selection into the rows. Going from c to a and b changes three rows, and each
// change can emit itemSelectionChanged. Without the flag, the first one would send a half-finished
// selection back to the model and alter the set being read here. A selected name with no row is
// passed over.
void RemoteFolderBrowser::refreshSelection()
{
    if (model_) {
        syncingSelection_ = true;
        const QSet<QString>& selection = model_->selection();
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list_->topLevelItem(i);
            item->setSelected(selection.contains(item->data(0, folderBrowserNameRole).toString()));
        }
        syncingSelection_ = false;
    }
    refreshState();
}

// Carries a change made in the list to the model, replacing the whole set of names. Changes made
// by refreshSelection are skipped by the flag.
void RemoteFolderBrowser::listSelectionChanged()
{
    if (syncingSelection_ || !model_)
        return;
    QSet<QString> names;
    for (QTreeWidgetItem* item : list_->selectedItems())
        names.insert(item->data(0, folderBrowserNameRole).toString());
    model_->setSelection(names);
}

// Derives the enabled actions and the status line from the model. Upload depends on
// canUploadSelection_ alone, because it sends files chosen outside this listing; download and
// delete need at least one selected entry, and rename needs exactly one.
void RemoteFolderBrowser::refreshState()
{
    const qsizetype selected = model_ ? model_->selection().size() : 0;
    busy_->setVisible(model_ && model_->isBusy());
    upload_->setEnabled(canUploadSelection_);
    download_->setEnabled(selected > 0);
    renameAction_->setEnabled(selected == 1);
    deleteAction_->setEnabled(selected > 0);
    const std::optional<QString> error = model_ ? model_->error() : std::nullopt;
    const std::optional<QString> status = model_ ? model_->status() : std::nullopt;
    QString idle;
    if (model_ && model_->isConnected()) {
        // Only files add to the sum. With a folder and files of 300 and 200 bytes selected, the
        // count passed on is 3 and the bytes are 500.
        qint64 bytes = 0;
        for (const RemoteEntry& entry : model_->entries())
            if (entry.kind == RemoteEntry::Kind::file && model_->selection().contains(entry.name))
                bytes += entry.size;
        idle = ServerListTexts::idle(model_->entries().size(), selected, bytes, model_->leftOut(), model_->shownTwice())
                   .join(u" | "_s);
    }
    // An error comes before a status, and a status before the idle text. Without a connection the
    // idle text stays empty, so with neither of the others the line is hidden.
    status_->setVisible(error || status || !idle.isEmpty());
    status_->setFullText(error ? *error : status.value_or(idle));
    QPalette colours = status_->palette();
    colours.setColor(QPalette::WindowText,
                     folderBrowserColor(error ? PaletteColor::Role::red : PaletteColor::Role::secondaryLabel));
    status_->setPalette(colours);
}

void RemoteFolderBrowser::uploadRuduzovaSelection()
{
    if (!model_ || !canUploadSelection_)
        return;
    // uploadSources is a callable that may be unset; the model then gets an empty list.
    model_->upload(model_->uploadSources ? model_->uploadSources() : QList<QUrl>());
}

// Opens one entry even when several are selected. The current item is preferred, but it can be
// unselected, for instance after a Ctrl-click that took it out of the selection; then the last of
// the selected items is used. False tells the key handler that nothing was opened.
bool RemoteFolderBrowser::openCurrent()
{
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = list_->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.last();
    }
    if (!model_ || !item)
        return false;
    const QString name = item->data(0, folderBrowserNameRole).toString();
    for (const RemoteEntry& entry : model_->entries())
        if (entry.name == name) {
            model_->open(entry);
            return true;
        }
    return false;
}

// Fills the context menu for the row it was asked on, and leaves it empty if there is no such row
// or entry.
void RemoteFolderBrowser::menuNeedsUpdate(QMenu& menu, QTreeWidgetItem* item)
{
    menu.clear();
    if (!model_ || !item)
        return;
    const QString name = item->data(0, folderBrowserNameRole).toString();
    // With a and b selected, a click on c makes c the whole selection, while a click on a keeps
    // both. This comes before canRename is worked out below, which would otherwise count the old
    // selection.
    if (!model_->selection().contains(name))
        model_->setSelection({name});
    const QPointer<RemoteFolderBrowser> self(this);
    // A copy, so the open action does not refer into the model's entries, which may change while
    // the menu is up.
    std::optional<RemoteEntry> clicked;
    for (const RemoteEntry& entry : model_->entries())
        if (entry.name == name)
            clicked = entry;
    if (!clicked)
        return;
    ServerItemMenu::Items items;
    items.open = [self, entry = *clicked] {
        if (self && self->model_)
            self->model_->open(entry);
    };
    items.rename = [self] {
        if (self)
            self->beginRename();
    };
    items.canRename = model_->selection().size() == 1;
    // Deleting reads the selection when the action is chosen, while open keeps to the entry that
    // was clicked.
    items.deleteSelection = [self] {
        if (self && self->model_)
            self->model_->deleteEntries(self->model_->selectedEntries());
    };
    ServerItemMenu::fill(menu, items);
}

void RemoteFolderBrowser::showNewFolder()
{
    FileQuestion question;
    question.message = localized(u"New Folder"_s);
    question.buttons = {localized(u"Create"_s), localized(u"Cancel"_s)};
    question.field = localized(u"untitled folder"_s);
    // The proposed name is selected, so typing replaces it.
    question.fieldSelection = int(question.field->size());
    question.fieldSize = QSize(240, 24);
    QPointer<RemoteFolderBrowser> guard(this);
    // The answer arrives through a callback, by which time the browser or the model may be gone,
    // so each is checked before use.
    FileAlertPresenter::current().ask(nullptr, question, [guard](bool confirmed, const QString& text) {
        if (!guard)
            return;
        // Answered either way, the keys go back to the listing.
        guard->list_->setFocus(Qt::OtherFocusReason);
        if (confirmed && guard->model_)
            guard->model_->createFolder(text);
    });
}

// Opens the rename sheet for the first selected entry. The entry is copied into renaming_ and the
// edited text kept in renameText_, because the sheet is shown without blocking and this function
// returns before the user answers. nameFromOneLineField later turns the text back into a name by
// comparing it with the original.
void RemoteFolderBrowser::beginRename()
{
    if (!model_)
        return;
    const QList<RemoteEntry> chosen = model_->selectedEntries();
    if (chosen.isEmpty())
        return;
    renaming_ = chosen.front();
    // The field shows a line break or tab of the name as its mark; what the
    // user leaves alone keeps its characters.
    renameText_ = oneLineField(renaming_->name);

    constexpr int width = 360;
    constexpr int margin = 20;
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(width);
    const auto heading = [](const QString& name) { return localizedFormat(u"Rename “%@”"_s, {name}); };
    sheet->setWindowTitle(oneLineText(heading(renaming_->name)));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(12);
    auto* headline = new QLabel(sheet);
    headline->setFont(systemFont(13, QFont::Bold));
    // The headline gets the width inside the margins: 360 less 20 on either side, so 320.
    ToolWindowKit::setNamingText(headline, width - 2 * margin, renaming_->name, heading);
    column->addWidget(headline);
    auto* field = new QLineEdit(renameText_, sheet);
    field->setPlaceholderText(localized(u"Name"_s));
    column->addWidget(field);
    // An edit that cannot be told from a mark says why; the sheet stays.
    auto* refusal = new QLabel(sheet);
    refusal->setTextFormat(Qt::PlainText);
    refusal->setWordWrap(true);
    refusal->setFont(systemFont(11));
    ToolWindowKit::setTextColor(refusal, folderBrowserColor(PaletteColor::Role::red));
    refusal->hide();
    column->addWidget(refusal);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized(u"Cancel"_s), sheet);
    // Cancel must not become the automatic default, so that Enter in the field goes to Rename.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(localized(u"Rename"_s), sheet);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(field, &QLineEdit::textEdited, this, [this, refusal](const QString& text) {
        renameText_ = text;
        refusal->hide();
    });
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // When the text gives no usable name, the handler returns before accept, which keeps the sheet
    // open with the reason shown. adjustSize makes room for the label that was hidden until now.
    connect(confirm, &QPushButton::clicked, sheet, [this, sheet, refusal] {
        if (renaming_ && !nameFromOneLineField(renaming_->name, renameText_)) {
            refusal->setText(oneLineFieldRefusal(oneLineText(renaming_->name)));
            refusal->show();
            sheet->adjustSize();
            return;
        }
        sheet->accept();
    });
    // finished comes for accept and reject alike, so the state is cleared and the focus returned
    // on both. Entry and name are taken out first, because closeRename wipes the members they come
    // from. The model is asked to rename only after an accepted sheet with a valid name.
    connect(sheet, &QDialog::finished, this, [this](int result) {
        const std::optional<RemoteEntry> entry = renaming_;
        const std::optional<QString> name = entry ? nameFromOneLineField(entry->name, renameText_) : std::nullopt;
        closeRename();
        list_->setFocus(Qt::OtherFocusReason);
        if (result == QDialog::Accepted && entry && name && model_)
            model_->rename(*entry, *name);
    });
    renameSheet_ = sheet;
    renameField_ = field;
    sheet->show();
    field->setFocus();
    field->selectAll();
}

// Forgets the entry and the text but does not touch the sheet, which deletes itself when it
// closes.
void RemoteFolderBrowser::closeRename()
{
    renaming_.reset();
    renameText_.clear();
}
