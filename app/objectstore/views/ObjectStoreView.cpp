/*
 * Builds the two faces of one bucket, connect form and browser, and puts forward the one that fits
 * the model's connection. Model signals about connection, work, selection, prefix, config and form
 * end in redraw(), which reads the model afresh and sets buttons, face and location; user actions
 * go the other way, as calls on the model. The two name sheets share state with the view: each is
 * opened on a string member and given a commit and a cancel method that update that state and
 * close the sheet. The model is held weakly, so the actions test for it before calling.
 */
#include "ObjectStoreView.h"

#include "ObjectStoreConnectForm.h"
#include "ObjectStoreTableView.h"

#include "app/localization/Localization.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remotefolder/ServerListTexts.h"
#include "app/sftp/RemoteStatusBar.h"
#include "app/sftp/SFTPNameSheet.h"
#include "core/localization/TextFormat.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace objectstoreview {

// The table's box: a 1-pixel line in the look's separator colour around it.
class TableFrame final : public QWidget {
public:
    explicit TableFrame(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        // The one-pixel margin keeps the table off the outline that paintEvent() draws; a child
        // laid out edge to edge would cover the line.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
        // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height.
        // In a frame 100 wide the shrunk rectangle puts the right line at x = 99, the last visible
        // column, instead of at 100, where it would be clipped.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QToolButton* toolbarButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click on the toolbar leaves the keyboard focus where it was, for example in the table.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton* symbolButton(const QString& symbol, QWidget* parent)
{
    QToolButton* button = toolbarButton(parent);
    button->setIcon(SymbolImage::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setObjectName(symbol);
    return button;
}

QToolButton* textButton(const QString& title, QWidget* parent)
{
    QToolButton* button = toolbarButton(parent);
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace objectstoreview

using namespace objectstoreview;

// The parameter is moved from here, so the body and buildBrowser() have to read options_ instead.
ObjectStoreView::ObjectStoreView(ObjectStoreModel* model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    const int margin = options_.dialogMode ? 0 : 12;
    mainLayout->setContentsMargins(margin, margin, margin, margin);
    mainLayout->setSpacing(10);

    formScroll_ = new QScrollArea(main);
    formScroll_->setFrameShape(QFrame::NoFrame);
    formScroll_->setWidgetResizable(true);
    formScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    formScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll_->viewport()->setAutoFillBackground(false);
    form_ = new ObjectStoreConnectForm(model_, options_.flavor, options_.dialogMode, formScroll_);
    form_->setAutoFillBackground(false);
    formScroll_->setWidget(form_);
    mainLayout->addWidget(formScroll_, 1);
    buildBrowser();
    browser_->setParent(main);
    mainLayout->addWidget(browser_, 1);
    outer->addWidget(main, 1);

    if (!options_.dialogMode) {
        // The footer's closures hold a weak pointer, so a call after the view is gone gives an
        // empty status or does nothing.
        QPointer<ObjectStoreView> self(this);
        RemoteStatusBar::Parts parts;
        parts.idle = [self]() -> QStringList {
            if (!self || !self->model_ || !self->model_->isConnected())
                return {};
            qint64 selected = 0;
            qint64 bytes = 0;
            // Walks the listing rather than the selection, so a selected key that is not listed
            // counts for nothing. A folder counts as selected but adds no bytes: one folder and
            // files of 100 and 50 bytes give 3 selected and 150 bytes.
            for (const ObjectStoreEntry& entry : self->model_->objects())
                if (self->model_->selection().contains(entry.key)) {
                    ++selected;
                    bytes += entry.isFolder ? 0 : entry.size;
                }
            return ServerListTexts::idle(self->model_->objects().size(), selected, bytes, self->model_->leftOut());
        };
        parts.cancel = [self] {
            if (self)
                self->cancelWork();
        };
        footer_ = new RemoteStatusBar(model_, parts, this);
        outer->addWidget(footer_);
        // The idle text counts the listed entries, so a new listing has to refresh it.
        if (model_)
            connect(model_, &ObjectStoreModel::objectsChanged, footer_, &RemoteStatusBar::refresh);
    }

    if (model_) {
        // One slot serves all these signals, since redraw() works from the model's present state
        // and not from what the signal says.
        const auto changed = [this] { redraw(); };
        connect(model_, &RemoteBrowserModel::isConnectedChanged, this, changed);
        connect(model_, &RemoteBrowserModel::isBusyChanged, this, changed);
        connect(model_, &RemoteBrowserModel::selectionChanged, this, changed);
        connect(model_, &ObjectStoreModel::prefixChanged, this, changed);
        connect(model_, &ObjectStoreModel::configChanged, this, changed);
        connect(model_, &ObjectStoreModel::formChanged, this, changed);
    }
    // Set before the first redraw() so that showFace() sees no change and asks for no keyboard
    // focus while the view is still being built.
    wasConnected_ = model_ && model_->isConnected();
    redraw();
}

ObjectStoreView::~ObjectStoreView() = default;

SFTPNameSheet* ObjectStoreView::renameSheet() const
{
    return renameSheet_;
}

SFTPNameSheet* ObjectStoreView::newFolderSheet() const
{
    return newFolderSheet_;
}

// Runs once, from the constructor, before the first redraw(), which uses the widgets made here
// without testing them for null.
void ObjectStoreView::buildBrowser()
{
    browser_ = new QWidget(this);
    auto* column = new QVBoxLayout(browser_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(6);
    up_ = symbolButton(u"arrow.up"_s, browser_);
    refresh_ = symbolButton(u"arrow.clockwise"_s, browser_);
    location_ = new QLabel(browser_);
    location_->setObjectName(u"objectStoreLocation"_s);
    location_->setTextFormat(Qt::PlainText);
    location_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label's own width hint is ignored, so a long prefix cannot push the toolbar wider; the
    // label takes the space left over and showLocation() shortens the text to fit it.
    location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    newFolder_ = textButton(localized(u"New Folder…"_s), browser_);
    disconnect_ = textButton(localized(u"Disconnect"_s), browser_);
    toolbar->addWidget(up_);
    toolbar->addWidget(refresh_);
    toolbar->addWidget(location_, 1);
    toolbar->addWidget(newFolder_);
    toolbar->addWidget(disconnect_);
    column->addLayout(toolbar);
    connect(up_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->goUp();
    });
    connect(refresh_, &QToolButton::clicked, this, &ObjectStoreView::refresh);
    connect(newFolder_, &QToolButton::clicked, this, &ObjectStoreView::showNewFolder);
    connect(disconnect_, &QToolButton::clicked, this, &ObjectStoreView::disconnectBucket);

    QPointer<ObjectStoreView> self(this);
    ObjectStoreTableView::Callbacks callbacks;
    callbacks.rename = [self](const ObjectStoreEntry& entry) {
        if (self)
            self->beginRename(entry);
    };
    callbacks.newFolder = [self] {
        if (self)
            self->showNewFolder();
    };
    // Handed on as they are, without the weak pointer, because they belong to the host and do not
    // touch this view.
    callbacks.copy = options_.copy;
    callbacks.paste = options_.paste;
    auto* frame = new TableFrame(browser_);
    table_ = new ObjectStoreTableView(model_, callbacks, frame);
    frame->layout()->addWidget(table_);
    column->addWidget(frame, 1);

    dropHint_ = new QLabel(localized(u"Drop files here to upload."_s), browser_);
    dropHint_->setFont(systemFont(11));
    ChromeColors::makeSecondary(dropHint_);
    column->addWidget(dropHint_);
    auto* transfers = new QHBoxLayout;
    upload_ = new QPushButton(localized(u"Upload Ruduzova Selection"_s), browser_);
    download_ = new QPushButton(localized(u"Download to Ruduzova Folder"_s), browser_);
    for (QPushButton* button : {upload_, download_}) {
        // In a dialog an auto-default button could take Return from the field being typed in. With
        // tab focus only, a click on a transfer button also leaves the focus in the table.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    transfers->addWidget(upload_);
    transfers->addStretch(1);
    transfers->addWidget(download_);
    column->addLayout(transfers);
    connect(upload_, &QPushButton::clicked, this, &ObjectStoreView::uploadRuduzovaSelection);
    connect(download_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->downloadSelection();
    });
}

void ObjectStoreView::setCanUploadSelection(bool can)
{
    if (options_.canUploadSelection == can)
        return;
    options_.canUploadSelection = can;
    redraw();
}

// Empty components are dropped, so doubled and trailing slashes leave no gaps: bucket "media" with
// prefix "photos//2024/" splits into "photos" and "2024" and gives "media / photos / 2024". At the
// top of the bucket the prefix is empty and the bucket name stands alone.
QString ObjectStoreView::locationTitle(const QString& bucket, const QString& prefix)
{
    const QStringList components = prefix.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return bucket;
    return bucket + u" / "_s + components.join(u" / "_s);
}

// Brings every control in line with the model and may run at any time after construction. Without
// a model it leaves the controls as they last were.
void ObjectStoreView::redraw()
{
    if (!model_)
        return;
    showFace();
    const bool busy = model_->isBusy();
    up_->setEnabled(model_->canGoUp());
    refresh_->setEnabled(!busy);
    newFolder_->setEnabled(!busy);
    upload_->setEnabled(options_.canUploadSelection && !busy);
    // The hint explains only the missing folder on the other side; a button that is off because
    // the model is busy gets no tooltip.
    upload_->setToolTip(options_.canUploadSelection
                            ? QString()
                            : localized(u"Split the window with a folder on the other side to upload its selection."_s));
    download_->setEnabled(!busy && !model_->selection().isEmpty());
    showLocation();
}

void ObjectStoreView::showFace()
{
    const bool connected = model_ && model_->isConnected();
    QWidget* keys = connected ? static_cast<QWidget*>(table_) : static_cast<QWidget*>(form_->bucketField());
    // Focus given to the view as a whole lands on the face in use: the table when connected, the
    // bucket field otherwise.
    setFocusProxy(keys);
    // A connection made from this view goes on in its table; one that ends
    // while the view had the keys leaves them in the form.
    const bool changed = connected != std::exchange(wasConnected_, connected);
    AreaKeys::showInstead(this, connected ? browser_ : formScroll_, connected ? formScroll_ : browser_,
                          changed ? keys : nullptr);
}

void ObjectStoreView::showLocation()
{
    if (!model_)
        return;
    const QString title = locationTitle(model_->bucketName(), model_->prefix());
    location_->setToolTip(title);
    const int width = location_->width();
    // Cutting on the left keeps the deepest folder readable, and the tooltip carries the whole
    // title. Before the first layout the width may still be 0, where eliding would leave nothing
    // useful, so the full title is set.
    location_->setText(width > 0 ? location_->fontMetrics().elidedText(title, Qt::ElideLeft, width) : title);
}

void ObjectStoreView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shortened text depends on the label's width, so it is worked out again from the full
    // title on each resize.
    showLocation();
}

void ObjectStoreView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
}

// ---- Actions

void ObjectStoreView::refresh()
{
    if (model_)
        model_->list(model_->prefix());
}

void ObjectStoreView::disconnectBucket()
{
    if (model_)
        model_->disconnect();
    // The host is told after the model has been disconnected, and also when the model is already
    // gone.
    if (options_.onDisconnect)
        options_.onDisconnect();
}

void ObjectStoreView::uploadRuduzovaSelection()
{
    if (!model_)
        return;
    // uploadSources is an optional hook; when it is unset an empty list is passed on.
    const QList<QUrl> sources = model_->uploadSources ? model_->uploadSources() : QList<QUrl>();
    model_->upload(sources, false);
}

void ObjectStoreView::cancelWork()
{
    if (model_)
        model_->cancel();
}

// Asking again while the sheet is visible opens no second one. A name left by a cancelled sheet is
// still in newFolderName_ when the next sheet is opened on it.
void ObjectStoreView::showNewFolder()
{
    showsNewFolder_ = true;
    if (newFolderSheet_ && newFolderSheet_->isVisible())
        return;
    SFTPNameSheet::Setup setup;
    setup.title = localized(u"New Folder"_s);
    setup.confirmTitle = localized(u"Create"_s);
    setup.accepts = [](const QString& text) { return ObjectStoreModel::validatedName(text).has_value(); };
    newFolderSheet_ = SFTPNameSheet::openFor(this, this, std::move(setup), &ObjectStoreView::newFolderName_,
                                             &ObjectStoreView::createFolder, &ObjectStoreView::cancelNewFolder);
}

void ObjectStoreView::createFolder()
{
    // The model gets a copy, independent of the member that the sheet was opened on and that is
    // cleared below.
    const QString name = newFolderName_;
    if (model_)
        model_->createFolder(name);
    newFolderName_.clear();
    showsNewFolder_ = false;
    if (newFolderSheet_)
        newFolderSheet_->close();
}

// Unlike createFolder(), leaves newFolderName_ alone, so that the typed name survives a cancel.
void ObjectStoreView::cancelNewFolder()
{
    showsNewFolder_ = false;
    if (newFolderSheet_)
        newFolderSheet_->close();
}

void ObjectStoreView::beginRename(const ObjectStoreEntry& entry)
{
    // The earlier sheet has to close before the new entry is stored: cancelRename() resets
    // renaming_, so a cancel coming from the old sheet afterwards would drop the new entry.
    if (renameSheet_)
        renameSheet_->close();
    // The name starts as the entry's present one, and the entry itself is copied, so the rename
    // does not depend on the caller's reference or on a later listing.
    newName_ = entry.name;
    renaming_ = entry;
    SFTPNameSheet::Setup setup;
    setup.title = localizedFormat(u"Rename “%@”"_s, {entry.name});
    setup.confirmTitle = localized(u"Rename"_s);
    setup.accepts = [](const QString& text) { return ObjectStoreModel::validatedName(text).has_value(); };
    renameSheet_ = SFTPNameSheet::openFor(this, table_, std::move(setup), &ObjectStoreView::newName_, &ObjectStoreView::commitRename,
                                          &ObjectStoreView::cancelRename);
}

// Renames only while an entry is pending and the model lives. renaming_ is emptied afterwards, so
// a second commit does not rename again.
void ObjectStoreView::commitRename()
{
    if (renaming_ && model_)
        model_->rename(*renaming_, newName_);
    renaming_.reset();
    if (renameSheet_)
        renameSheet_->close();
}

// newName_ keeps the abandoned text; that does no harm, as beginRename() overwrites it.
void ObjectStoreView::cancelRename()
{
    renaming_.reset();
    if (renameSheet_)
        renameSheet_->close();
}
