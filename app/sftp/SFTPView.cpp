/*
 * Builds a server pane with two faces, the connect form while offline and the browser with its
 * table once connected, and wires both to the model. The model's state signals all lead to
 * refresh(), which works out the face, buttons and labels anew from the present state. Buttons and
 * table callbacks call the model directly, except that renaming, new folders and permissions first
 * open a sheet, whose answer returns through commitRename(), createFolder() or
 * applyPermissionChange(). `renaming_` and `permissionSheet_` hold what such a sheet is about and
 * are emptied on every way out of it.
 */
#include "SFTPView.h"

#include "app/remotefolder/ServerListTexts.h"

#include "RemoteStatusBar.h"
#include "SFTPConnectForm.h"
#include "SFTPNameSheet.h"
#include "SFTPTableView.h"

#include "app/fileops/PermissionEditorDialog.h"
#include "app/fileops/PermissionEditorView.h"
#include "app/localization/Localization.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteName.h"
#include "core/remote/RemotePath.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace sftpview {

// The table's box: a 1-pixel line in the look's separator colour around it.
class SeparatorFrame final : public QWidget {
public:
    explicit SeparatorFrame(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        // Keeps the content one pixel away from the edge; without it the child would cover the
        // line painted below.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
    }
    // The cast relies on the constructor having installed a QVBoxLayout.
    void setContent(QWidget* content) { static_cast<QVBoxLayout*>(layout())->addWidget(content); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
        // A one-pixel pen draws a rectangle one pixel wider and taller than its size, so the last
        // column and row are taken off to keep the right and bottom lines inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QToolButton* headerButton(const QString& symbol, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolImage::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setObjectName(symbol);
    button->setToolTip(toolTip);
    // Without focus on click, the keys stay with the table when a header button is pressed.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* orangeLock(QWidget* parent)
{
    auto* lock = new QLabel(parent);
    const qreal ratio = parent->devicePixelRatioF();
    // Rendered in device pixels and then marked with the ratio: at 2 the image is 22 pixels wide
    // and still shows 11 logical pixels wide.
    QPixmap image = QPixmap::fromImage(
        SymbolImage::tinted(u"lock.fill"_s, QSize(11, 11) * ratio,
                            PaletteColor::system(PaletteColor::Role::orange).resolved(RuduzovaPalette::drawsDark())));
    image.setDevicePixelRatio(ratio);
    lock->setPixmap(image);
    return lock;
}

// A symbol and a text side by side, as the status bar's labels show them.
QWidget* symbolLabel(QLabel* symbol, QLabel* text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The labels may come without a parent or with another one; from here the box owns them, and
    // hiding the box hides both.
    symbol->setParent(box);
    text->setParent(box);
    row->addWidget(symbol);
    row->addWidget(text);
    return box;
}

} // namespace sftpview

using namespace sftpview;

SFTPView::SFTPView(SFTPModel* model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* main = new QWidget(this);
    mainLayout_ = new QVBoxLayout(main);
    // In dialog mode the view adds neither a margin of its own nor, further down, a status bar.
    const int padding = options_.dialogMode ? 0 : 12;
    mainLayout_->setContentsMargins(padding, padding, padding, padding);
    mainLayout_->setSpacing(10);
    form_ = new SFTPConnectForm(model, options_.dialogMode, options_.connectsOnReturn, main);
    mainLayout_->addWidget(form_, 1);
    buildBrowser();
    mainLayout_->addWidget(browser_, 1);
    outer->addWidget(main, 1);
    if (!options_.dialogMode)
        buildStatusBar();

    if (model_) {
        // One handler for all state signals: refresh() reads everything from the model, so it does
        // not matter which of them came or in what order.
        const auto redraw = [this] { refresh(); };
        connect(model_, &RemoteBrowserModel::isConnectedChanged, this, redraw);
        connect(model_, &RemoteBrowserModel::isBusyChanged, this, redraw);
        connect(model_, &RemoteBrowserModel::selectionChanged, this, redraw);
        connect(model_, &RemoteBrowserModel::entriesChanged, this, redraw);
        connect(model_, &SFTPModel::pathChanged, this, redraw);
        connect(model_, &SFTPModel::serverChanged, this, redraw);
        connect(model_, &SFTPModel::identityChanged, this, redraw);
        connect(model_, &SFTPModel::folderEntryChanged, this, redraw);
        connect(model_, &SFTPModel::newFolderRequested, this, &SFTPView::showNewFolder);
    }
    // Set before the first refresh(), so that showFace() sees no change of connection and a view
    // created for an open connection does not ask for the keys.
    wasConnected_ = model_ && model_->isConnected();
    refresh();
}

SFTPView::~SFTPView() = default;

SFTPNameSheet* SFTPView::renameSheet() const
{
    return renameSheet_;
}

SFTPNameSheet* SFTPView::newFolderSheet() const
{
    return newFolderSheet_;
}

QDialog* SFTPView::permissionsDialog() const
{
    return permissionsDialog_;
}

void SFTPView::buildBrowser()
{
    browser_ = new QWidget(this);
    auto* column = new QVBoxLayout(browser_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    up_ = headerButton(u"arrow.up"_s, QString(), browser_);
    reload_ = headerButton(u"arrow.clockwise"_s, QString(), browser_);
    path_ = new QLabel(browser_);
    path_->setObjectName(u"sftpPath"_s);
    path_->setTextFormat(Qt::PlainText);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label's text no longer counts for the layout's width, so a long path cannot push the
    // pane wider; showPath() cuts the text to the room it gets.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lock_ = orangeLock(browser_);
    lock_->setObjectName(u"sftpFolderLock"_s);
    // Null when the host offers no terminal, hence the tests before it is laid out and connected.
    terminal_ = options_.openTerminal
                    ? headerButton(u"terminal"_s, localized(u"Open an SSH terminal in this folder"_s), browser_)
                    : nullptr;
    newFolder_ = headerButton(u"folder.badge.plus"_s, localized(u"New Folder…"_s), browser_);
    eject_ = headerButton(u"eject"_s, localized(u"Disconnect"_s), browser_);
    header->addWidget(up_);
    header->addWidget(reload_);
    header->addWidget(path_, 1);
    header->addWidget(lock_);
    if (terminal_)
        header->addWidget(terminal_);
    header->addWidget(newFolder_);
    header->addWidget(eject_);
    column->addLayout(header);
    connect(up_, &QToolButton::clicked, this, &SFTPView::goUp);
    connect(reload_, &QToolButton::clicked, this, &SFTPView::reload);
    if (terminal_)
        connect(terminal_, &QToolButton::clicked, this, &SFTPView::openTerminalInFolder);
    connect(newFolder_, &QToolButton::clicked, this, &SFTPView::showNewFolder);
    connect(eject_, &QToolButton::clicked, this, &SFTPView::disconnectServer);

    // The callbacks hold the view weakly. Those that need the model test it too, since both can be
    // gone by the time a menu entry or key calls them.
    QPointer<SFTPView> self(this);
    SFTPTableView::Callbacks callbacks;
    // Opening and editing share openEntry(); the flag tells them apart, false here and true for
    // `edit`.
    callbacks.open = [self](const RemoteEntry& entry) {
        if (self && self->model_)
            self->model_->openEntry(entry, false);
    };
    callbacks.edit = [self](const RemoteEntry& entry) {
        if (self && self->model_)
            self->model_->openEntry(entry, true);
    };
    callbacks.rename = [self](const RemoteEntry& entry) {
        if (self)
            self->beginRename(entry);
    };
    callbacks.permissions = [self](const QList<RemoteEntry>& entries) {
        if (self)
            self->showPermissions(entries);
    };
    callbacks.deleteSelection = [self] {
        if (self && self->model_)
            self->model_->deleteSelection();
    };
    callbacks.upload = [self](const QList<QUrl>& files) {
        if (self && self->model_)
            self->model_->upload(files);
    };
    callbacks.help = [self](const RemoteEntry& entry) { return self ? self->accessHelp(entry) : QString(); };
    // Left unset without a terminal, which keeps the entry out of the table's context menu.
    if (options_.openTerminal)
        callbacks.openTerminalHere = [self](const RemoteEntry& entry) {
            if (self)
                self->openTerminal(entry);
        };
    // Copied now: changing these options later would not reach the table without a call of its
    // setCallbacks().
    callbacks.onActivate = options_.onActivate;
    callbacks.copy = options_.copy;
    callbacks.paste = options_.paste;
    auto* frame = new SeparatorFrame(browser_);
    table_ = new SFTPTableView(model_, callbacks, frame);
    table_->setFrameShape(QFrame::NoFrame);
    frame->setContent(table_);
    column->addWidget(frame, 1);

    dropHint_ = new QLabel(localized(u"Drop files here to upload."_s), browser_);
    dropHint_->setFont(systemFont(11));
    ChromeColors::makeSecondary(dropHint_);
    column->addWidget(dropHint_);
    auto* transfers = new QHBoxLayout;
    upload_ = new QPushButton(localized(u"Upload Ruduzova Selection"_s), browser_);
    download_ = new QPushButton(localized(u"Download to Ruduzova Folder"_s), browser_);
    // Return in an enclosing dialog must not press a transfer button just because it has the
    // focus, and a click must not take the keys from the table; Tab still reaches both.
    for (QPushButton* button : {upload_, download_}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    transfers->addWidget(upload_);
    transfers->addStretch(1);
    transfers->addWidget(download_);
    column->addLayout(transfers);
    connect(upload_, &QPushButton::clicked, this, &SFTPView::uploadRuduzovaSelection);
    connect(download_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->downloadSelection();
    });
}

void SFTPView::buildStatusBar()
{
    QPointer<SFTPView> self(this);
    RemoteStatusBar::Parts parts;
    // Evaluated when the bar asks, so the texts come from the model's state at that moment: the
    // entry count first, then the selection if there is one, then what was left out of the
    // listing. Offline the list is empty.
    parts.idle = [self]() -> QStringList {
        if (!self || !self->model_ || !self->model_->isConnected())
            return {};
        QStringList texts = ServerListTexts::idle(self->model_->entries().size(), 0, 0);
        const QString summary = selectionSummary(self->model_->entries(), self->model_->selection());
        if (!summary.isEmpty())
            texts.append(summary);
        if (!self->model_->leftOut().isEmpty())
            texts.append(RemoteBrowserModel::leftOutText(self->model_->leftOut()));
        return texts;
    };
    parts.cancel = [self] {
        if (self && self->model_)
            self->model_->cancel();
    };
    statusBar_ = new RemoteStatusBar(model_, parts, this);
    // Created without a parent; symbolLabel() puts it into its box, which then owns it.
    auto* readOnlyText = new QLabel(localized(u"Read-only"_s));
    readOnlyText->setFont(systemFont(11));
    ChromeColors::setTextColor(readOnlyText,
                               PaletteColor::system(PaletteColor::Role::orange).resolved(RuduzovaPalette::drawsDark()));
    readOnly_ = symbolLabel(orangeLock(statusBar_), readOnlyText, statusBar_);
    readOnly_->setObjectName(u"sftpReadOnly"_s);
    statusBar_->addTrailing(readOnly_);
    auto* networkSymbol = new QLabel;
    networkSymbol->setPixmap(SymbolImage::icon(u"network"_s).pixmap(11, 11));
    networkText_ = new QLabel;
    networkText_->setTextFormat(Qt::PlainText);
    networkText_->setFont(systemFont(11));
    network_ = symbolLabel(networkSymbol, networkText_, statusBar_);
    network_->setObjectName(u"sftpNetwork"_s);
    statusBar_->addTrailing(network_);
    // layout() is the constructor's outer layout without margins, so the bar spans the whole width
    // below the padded main part. This needs the outer layout to exist before the call.
    layout()->addWidget(statusBar_);
}

void SFTPView::setCanUploadSelection(bool can)
{
    // An unchanged value costs no refresh, so the host may call this as often as its own selection
    // changes.
    if (options_.canUploadSelection == can)
        return;
    options_.canUploadSelection = can;
    refresh();
}

bool SFTPView::folderDenied() const
{
    // Comparing the optional with true makes an unknown answer count as not denied, the same rule
    // that the table applies in folderBlocked().
    return model_ && model_->folderIsReadOnly() == true;
}

QString SFTPView::networkText() const
{
    if (!model_)
        return {};
    // Prefers the name actually signed in with, giving for example deploy@ followed by the host;
    // before it is known the server's display name stands in.
    if (const std::optional<QString> name = model_->signedInName())
        return *name + u'@' + model_->server().host;
    return model_->server().displayName();
}

// Sets every state-dependent widget from scratch, so it can run at any time and repeatedly. It is
// called for each model signal and needs buildBrowser() to have run, because it uses the browser's
// widgets without testing them.
void SFTPView::refresh()
{
    if (!model_)
        return;
    showFace();
    const bool busy = model_->isBusy();
    const bool denied = folderDenied();
    // The root has no parent to go to.
    up_->setEnabled(model_->path() != u"/"_s && !busy);
    reload_->setEnabled(!busy);
    showPath();
    lock_->setVisible(denied);
    const std::optional<RemoteEntry>& folder = model_->folderEntry();
    lock_->setToolTip(localizedFormat(u"You cannot add, rename or delete here (%@)."_s,
                                      {folder ? folder->permissionsSummary() : QString()}));
    newFolder_->setEnabled(!busy && !denied);
    // Three conditions must hold: the host has a selection to send, the model is idle and the
    // folder does not refuse. The tooltip below explains only the first, as the lock and the busy
    // state show the others.
    upload_->setEnabled(options_.canUploadSelection && !busy && !denied);
    upload_->setToolTip(options_.canUploadSelection
                            ? QString()
                            : localized(u"Split the window with a folder on the other side to upload its selection."_s));
    download_->setEnabled(!busy && !model_->selection().isEmpty());
    // Null in dialog mode and also while the constructor has not built it.
    if (statusBar_) {
        const bool connected = model_->isConnected();
        readOnly_->setVisible(connected && denied);
        network_->setVisible(connected);
        networkText_->setText(networkText());
        statusBar_->refresh();
    }
}

// Shows the form or the browser and points the view's focus proxy at the matching field or table.
// std::exchange stores the new state and returns the old one, so `changed` is true for one call
// after connecting or disconnecting. An ordinary redraw, say after a selection change, passes null
// instead of a widget for the keys.
void SFTPView::showFace()
{
    const bool connected = model_ && model_->isConnected();
    QWidget* keys = connected ? static_cast<QWidget*>(table_) : form_->hostField();
    setFocusProxy(keys);
    // The connection made from this view goes on in its table; one that
    // ends while the view had the keys leaves them in the form.
    const bool changed = connected != std::exchange(wasConnected_, connected);
    AreaKeys::showInstead(this, connected ? browser_ : static_cast<QWidget*>(form_),
                          connected ? static_cast<QWidget*>(form_) : browser_, changed ? keys : nullptr);
}

void SFTPView::showPath()
{
    if (!model_)
        return;
    const QString path = model_->path();
    path_->setToolTip(model_->server().displayName() + u':' + path);
    // Cut at the left, so the end of the path, the open folder itself, stays readable; the tooltip
    // has the whole. Before the first layout the width can be 0, where eliding would leave nothing
    // useful, so the full path is set instead.
    const QString shown = path_->fontMetrics().elidedText(path, Qt::ElideLeft, std::max(0, path_->width()));
    path_->setText(path_->width() > 0 ? shown : path);
}

void SFTPView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shown text was cut for the former width and has to be cut again.
    showPath();
}

void SFTPView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
}

QString SFTPView::selectionSummary(const QList<RemoteEntry>& entries, const QSet<QString>& selection)
{
    // An empty text tells the status bar's idle part to add no selection entry.
    if (selection.isEmpty())
        return {};
    qint64 count = 0;
    qint64 bytes = 0;
    for (const RemoteEntry& entry : entries) {
        if (!selection.contains(entry.name))
            continue;
        ++count;
        // Folders and links are counted but add no bytes: a folder with two files of 300 and 200
        // bytes gives a count of 3 and 500 bytes. Selected names missing from the entries count
        // for nothing.
        if (entry.kind == RemoteEntry::Kind::file)
            bytes += entry.size;
    }
    return ServerListTexts::selection(count, bytes);
}

QString SFTPView::accessHelp(const RemoteEntry& entry) const
{
    QString sentence;
    // The same test that decides on the table's lock, so the tooltip's "Read-only for you." and
    // the lock appear for the same entries. Without a model the identity is empty.
    switch (RemoteAccess::canModify(entry, model_ ? model_->identity() : std::nullopt).verdict) {
    case RemoteAccess::allowed:
        sentence = localized(u"You can change it."_s);
        break;
    case RemoteAccess::denied:
        sentence = localized(u"Read-only for you."_s);
        break;
    case RemoteAccess::unknown:
        sentence = localized(u"Whether you can change it depends on your groups on the server."_s);
        break;
    }
    // Two lines: the permissions first, then the sentence on what they mean for the signed-in
    // user.
    return entry.permissionsSummary() + u'\n' + sentence;
}

// ---- Actions

void SFTPView::goUp()
{
    if (model_)
        model_->open(RemotePath::parent(model_->path()));
}

void SFTPView::reload()
{
    // Reloading is opening the current path once more.
    if (model_)
        model_->open(model_->path());
}

void SFTPView::openTerminalInFolder()
{
    if (model_ && options_.openTerminal)
        options_.openTerminal(model_->server(), model_->path());
}

void SFTPView::openTerminal(const RemoteEntry& in)
{
    // The entry carries a bare name, so the folder's full path is joined from the open path and
    // that name.
    if (model_ && options_.openTerminal)
        options_.openTerminal(model_->server(), RemotePath::join(model_->path(), in.name));
}

void SFTPView::disconnectServer()
{
    // The model is disconnected before the host hears of it, so onDisconnect finds the connection
    // already ended by this call. The host is told even when the model is gone.
    if (model_)
        model_->disconnect();
    if (options_.onDisconnect)
        options_.onDisconnect();
}

void SFTPView::uploadRuduzovaSelection()
{
    if (!model_)
        return;
    // The model is asked for the sources at the time of the click; with no such function set, an
    // empty list is handed on.
    const QList<QUrl> sources = model_->uploadSources ? model_->uploadSources() : QList<QUrl>();
    model_->upload(sources);
}

// Reached from the header button and from the model's newFolderRequested. While a sheet is open, a
// second request leaves it and the typed text as they are.
void SFTPView::showNewFolder()
{
    showsNewFolder_ = true;
    if (newFolderSheet_)
        return;
    SFTPNameSheet::Setup setup;
    setup.title = localized(u"New Folder"_s);
    setup.confirmTitle = localized(u"Create"_s);
    // The field starts with `newFolderName_`. createFolder() clears it, while a cancel keeps it,
    // so a name typed before cancelling is there again the next time.
    newFolderSheet_ = SFTPNameSheet::openFor(this, this, std::move(setup), &SFTPView::newFolderName_,
                                             &SFTPView::createFolder, &SFTPView::cancelNewFolder);
}

// Called by the sheet's confirm handler, which has already marked the sheet finished; closing it
// here therefore does not run cancelNewFolder().
void SFTPView::createFolder()
{
    const QString name = newFolderName_;
    if (model_)
        model_->createFolder(name);
    newFolderName_.clear();
    showsNewFolder_ = false;
    if (newFolderSheet_)
        newFolderSheet_->close();
}

void SFTPView::cancelNewFolder()
{
    showsNewFolder_ = false;
    if (newFolderSheet_)
        newFolderSheet_->close();
}

void SFTPView::beginRename(const RemoteEntry& entry)
{
    // Must come before `renaming_` is set: closing an open sheet counts as a cancel and runs
    // cancelRename(), which would empty the new request.
    if (renameSheet_)
        renameSheet_->close();
    // Set before openFor(), which copies this member into the field as the starting text.
    newName_ = entry.name;
    renaming_ = entry;
    SFTPNameSheet::Setup setup;
    setup.title = localizedFormat(u"Rename “%@”"_s, {entry.name});
    setup.confirmTitle = localized(u"Rename"_s);
    // The confirm button follows this test on every edit, so a text that RemoteName rejects cannot
    // be confirmed.
    setup.accepts = [](const QString& text) { return RemoteName::validated(text).has_value(); };
    renameSheet_ = SFTPNameSheet::openFor(this, table_, std::move(setup), &SFTPView::newName_, &SFTPView::commitRename,
                                          &SFTPView::cancelRename);
}

void SFTPView::commitRename()
{
    // Uses the entry remembered when the sheet opened, not the present selection, which may have
    // changed since. It has to run before the reset below.
    if (renaming_ && model_)
        model_->rename(*renaming_, newName_);
    renaming_.reset();
    if (renameSheet_)
        renameSheet_->close();
}

void SFTPView::cancelRename()
{
    renaming_.reset();
    if (renameSheet_)
        renameSheet_->close();
}

void SFTPView::showPermissions(const QList<RemoteEntry>& entries)
{
    if (!model_ || entries.isEmpty())
        return;
    // Closing the earlier dialog rejects it, and its handler clears the earlier request. Done
    // first, this cannot touch the request stored next.
    if (permissionsDialog_)
        permissionsDialog_->close();
    permissionSheet_ = PermissionSheet{QUuid::createUuid(), entries};
    // Marks the request this dialog belongs to. The handlers compare it with the stored one, so a
    // late call from an older dialog neither applies to nor clears a newer request.
    const QUuid id = permissionSheet_->id;
    QPointer<SFTPView> self(this);
    auto* dialog = new QDialog(this);
    // The dialog deletes itself when closed, so one that has been used is not opened again; the
    // next request builds a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(localized(u"Permissions"_s));
    dialog->resize(460, 440);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    PermissionEditorView editor(
        model_->permissionRequest(entries),
        [self, id](const PermissionChange& change) {
            if (self && self->permissionSheet_ && self->permissionSheet_->id == id)
                self->applyPermissionChange(change);
        },
        [self, id] {
            if (self && self->permissionSheet_ && self->permissionSheet_->id == id)
                self->dismissPermissions();
        });
    layout->addWidget(new PermissionEditorDialog(std::move(editor), dialog));
    // Closing the window by its frame or Escape dismisses the request too.
    connect(dialog, &QDialog::rejected, this, [self, id] {
        if (self && self->permissionSheet_ && self->permissionSheet_->id == id)
            self->permissionSheet_.reset();
    });
    permissionsDialog_ = dialog;
    dialog->open();
}

void SFTPView::applyPermissionChange(const PermissionChange& change)
{
    if (!permissionSheet_)
        return;
    // Copied because the reset on the next line destroys the stored list. Resetting before the
    // close means that the dialog's rejected handler finds no request left, and the model gets the
    // change last, when the dialog is already closed.
    const QList<RemoteEntry> targets = permissionSheet_->targets;
    permissionSheet_.reset();
    if (permissionsDialog_)
        permissionsDialog_->close();
    if (model_)
        model_->applyPermissions(targets, change);
}

void SFTPView::dismissPermissions()
{
    // Emptied first, so the rejected signal that close() causes finds nothing more to clear.
    permissionSheet_.reset();
    if (permissionsDialog_)
        permissionsDialog_->close();
}
