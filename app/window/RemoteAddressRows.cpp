/*
 * Shows where a remote or terminal pane is and, for the remote ones, takes the user to a typed
 * path. RemoteAddressRow picks one row by the kind of connection and passes the tab's edit request
 * on to it. The rows read the location from a shared model: clicks and typed paths go to the
 * model, and its change signals redraw the row. The SFTP and object-store rows swap their crumbs
 * with a lasting field, guarded by isEditing_. The FTP and WebDAV rows share free functions that
 * make a new field for each edit. The terminal row only displays its session.
 */
#include "RemoteAddressRows.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/objectstore/ObjectStoreForm.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "core/remote/RemotePath.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/terminal/TerminalSession.h"
#include "app/window/AddressBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>

using namespace Qt::StringLiterals;

namespace {

// Resolved against the light or dark look at the time of the call, so a widget that stores the
// result keeps that colour until it is set again.
QColor rowSecondaryColor()
{
    return PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(RuduzovaPalette::drawsDark());
}

// The label's size is in logical pixels while the image is drawn in device pixels: size 14 at a
// ratio of 2 gives a 28 by 28 image. Setting the ratio on the pixmap brings it back to 14 on
// screen; without that it would be drawn twice as large and cut off. The symbol's name is kept as
// a property of the label.
QLabel* rowSymbol(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(SymbolImage::tinted(symbol, QSize(size, size) * ratio, color));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setProperty("symbol", symbol);
    return label;
}

// Draws at the label's present size, so it relies on the fixed size that rowSymbol gave it. The
// property is renewed together with the picture so that the two agree.
void setRowSymbol(QLabel* label, const QString& symbol, const QColor& color)
{
    const qreal ratio = label->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(SymbolImage::tinted(symbol, label->size() * ratio, color));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setProperty("symbol", symbol);
}

// A one-line label cut at its head, so the end of a path stays visible.
class HeadTruncatedLabel final : public QLabel {
public:
    explicit HeadTruncatedLabel(QWidget* parent) : QLabel(parent)
    {
        // The Ignored policy and the zero minimum width below let the row shrink past the text.
        // Otherwise a long path would set the least width of the whole pane.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        // Only the drawing is shortened; text() still holds the whole path. A path too wide for
        // the label loses its beginning and gets an ellipsis there, and it is worked out afresh on
        // each paint, so a resize needs no extra step.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideLeft, width()));
    }
};

// A plain, never focused text button of the remote breadcrumb.
class CrumbButton final : public QAbstractButton {
public:
    CrumbButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setFocusPolicy(Qt::NoFocus);
        setFont(systemFont(12));
        setCursor(Qt::PointingHandCursor);
    }
    // The width is that of the text plus 2 pixels of slack; the height of 30 equals that of the
    // path area, so the full height of the box takes the click.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 2, 30}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(PaletteColor::system(PaletteColor::Role::label).resolved(RuduzovaPalette::drawsDark()));
        if (isDown())
            painter.setOpacity(0.6);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The boxed path area of the SFTP row.
class RemotePathArea final : public QWidget {
public:
    // Borrows a pointer to the owning row's editing flag and reads it at each paint. A change of
    // the flag is not noticed here, so the row must call update() on the area after changing it,
    // and the flag must live as long as the area is painted.
    RemotePathArea(const bool* editing, QWidget* parent) : QWidget(parent), editing_(editing)
    {
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of half a pixel puts the centre of a one-pixel border on the pixel grid, so it
        // stays sharp and inside the widget.
        ThemedField{*editing_}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                     RuduzovaPalette::drawsDark());
    }

private:
    const bool* editing_;
};

void paintChromeBackground(QWidget* widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), verticalGradient(RuduzovaPalette::current().chrome, RuduzovaPalette::drawsDark()));
}

// A lock, the server's title and the folder's path: the row of the FTP and
// WebDAV panes. The lock turns orange and open on a plain connection.
struct LockedServerRow {
    QLabel* lock = nullptr;
    QLabel* title = nullptr;
    QLabel* path = nullptr;
};

// Installs the layout on `owner`, which must not have one yet, and makes the three labels its
// children. The returned struct only points at them. Title and path start empty; the caller fills
// them through showLockedServerRow.
LockedServerRow buildLockedServerRow(QWidget* owner)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    LockedServerRow parts;
    parts.lock = rowSymbol(u"lock"_s, rowSecondaryColor(), 14, owner);
    row->addWidget(parts.lock);
    parts.title = new QLabel(owner);
    parts.title->setTextFormat(Qt::PlainText);
    parts.title->setFont(systemFont(12, QFont::Medium));
    // With the margins of 6 above and below, this keeps the row at least 42 pixels high, the
    // height the terminal row fixes for itself.
    parts.title->setMinimumHeight(30);
    row->addWidget(parts.title);
    auto* path = new HeadTruncatedLabel(owner);
    path->setFont(systemFont(12));
    // HeadTruncatedLabel paints with the palette colour of its foreground role, so the role has to
    // be the one whose colour is set in the next lines.
    path->setForegroundRole(QPalette::WindowText);
    QPalette colours = path->palette();
    colours.setColor(QPalette::WindowText, rowSecondaryColor());
    path->setPalette(colours);
    row->addWidget(path, 1);
    parts.path = path;
    return parts;
}

// Hands the keys back to the pane's list before `field`, which holds them,
// closes: left to itself, the window would pass them to the next widget in
// line, the other pane's list.
void returnFocusFrom(const QWidget* field, const std::function<void()>& returnFocus)
{
    // Acts only if the field is still the window's focus widget. When the user has already clicked
    // elsewhere, the focus stays where they put it.
    if (field && returnFocus && field->window()->focusWidget() == field)
        returnFocus();
}

// Turns the path of an FTP or WebDAV row into a field with the folder
// selected: Return lists the typed folder, Escape or leaving the field gives
// the path back (and the keys to the pane's list). Gives the field.
QLineEdit* editLockedServerPath(QWidget* row, QLabel* path, RemoteFolderModel* model,
                                const std::function<void()>& returnFocus)
{
    // The field takes the path's place in the layout with the same stretch of 1, so the lock and
    // the title stay put. The path label is hidden, not removed, and comes back when editing ends.
    auto* editor = new QLineEdit(model->path(), row);
    editor->setFont(path->font());
    if (auto* layout = qobject_cast<QHBoxLayout*>(row->layout()))
        layout->insertWidget(layout->indexOf(path), editor, 1);
    path->hide();
    // Guarded pointers, because `end` can run more than once for one edit: Return emits
    // returnPressed and then editingFinished, and handing the focus away can emit editingFinished
    // as well. Repeated calls must find either a live widget or null.
    const QPointer<QLineEdit> field(editor);
    const QPointer<QLabel> label(path);
    const auto end = [field, label, returnFocus] {
        // The keys go back first, while the field still holds them; once it is gone there is
        // nothing left to compare with the focus widget.
        returnFocusFrom(field, returnFocus);
        if (label)
            label->show();
        // Deleted later, not at once, since this runs inside a signal of the field itself.
        if (field)
            field->deleteLater();
    };
    QObject::connect(editor, &QLineEdit::returnPressed, editor, [field, model = QPointer<RemoteFolderModel>(model), end] {
        // The text is read before end() closes the field, and the model is asked to list only
        // afterwards. Blank input just closes the field. A path that starts with a slash is taken
        // as it is; anything else, such as "docs", is joined to the folder the model is in now.
        const QString typed = field ? field->text().trimmed() : QString();
        end();
        if (model && !typed.isEmpty())
            model->list(typed.startsWith(u'/') ? typed : RemotePath::join(model->path(), typed), true);
    });
    QObject::connect(editor, &QLineEdit::editingFinished, editor, end);
    // The widget context limits Escape to the time the field itself has the keys, so the shortcut
    // does not take the key from the rest of the window. It is a child of the field and goes with
    // it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), editor, end, Qt::WidgetShortcut);
    Q_UNUSED(escape);
    editor->setFocus(Qt::ShortcutFocusReason);
    editor->selectAll();
    return editor;
}

// An unencrypted connection is passed as `plain` and colours the lock orange. The symbol comes
// separately, so the caller must choose both by the same test.
void showLockedServerRow(const LockedServerRow& parts, const QString& lockSymbol, bool plain, const QString& title,
                         const QString& path)
{
    setRowSymbol(parts.lock, lockSymbol,
                 plain ? PaletteColor::system(PaletteColor::Role::orange).resolved(RuduzovaPalette::drawsDark())
                       : rowSecondaryColor());
    parts.title->setText(title);
    parts.path->setText(path);
}

} // namespace

// -- RemoteAddressRow

RemoteAddressRow::RemoteAddressRow(const RemoteConnection& remote, PaneModel* tab, std::function<void()> returnFocus,
                                   QWidget* parent)
    : QWidget(parent)
{
    // The kinds are tried in turn and WebDAV is the fallback without a test, so a connection that
    // is none of the first three must have a WebDAV model: the row uses it at once.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    std::function<void()> beginEditing;
    const auto take = [&](auto* row) {
        // returnFocus is set only after the row's constructor has run, so the constructors must
        // not depend on it. The generic lambda is needed because the row types each have their own
        // returnFocus and beginEditing, while row_ is kept as a common base.
        row->returnFocus = returnFocus;
        beginEditing = [row] { row->beginEditing(); };
        row_ = row;
    };
    if (auto sftp = remote.sftp())
        take(new SFTPAddressRow(sftp, this));
    else if (auto ftp = remote.ftp())
        take(new FTPAddressRow(ftp, this));
    else if (auto store = remote.objectStore())
        take(new ObjectStoreAddressRow(store, this));
    else
        take(new WebDAVAddressRow(remote.webdav(), this));
    column->addWidget(row_);
    // Edit Address (Ctrl+L) edits the server path, as in a folder pane.
    if (tab)
        connect(tab, &PaneModel::addressEditingRequested, this, beginEditing);
}

// -- SFTPAddressRow

SFTPAddressRow::SFTPAddressRow(std::shared_ptr<SFTPModel> remote, QWidget* parent)
    : QWidget(parent), remote_(std::move(remote))
{
    // The row shares ownership of the model, so the raw pointers given to connect below stay valid
    // while the row lives.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    back_ = new NavigationButton(u"arrow.left"_s, u"Back"_s, this);
    forward_ = new NavigationButton(u"arrow.right"_s, u"Forward"_s, this);
    up_ = new NavigationButton(u"arrow.up"_s, u"Up to parent folder"_s, this);
    refresh_ = new NavigationButton(u"arrow.clockwise"_s, u"Refresh"_s, this);
    for (NavigationButton* button : {back_, forward_, up_, refresh_})
        row->addWidget(button);
    row->addSpacing(6);
    // The area gets the address of isEditing_ and draws its box by it, which is why beginEditing
    // and endEditing both call area_->update().
    area_ = new RemotePathArea(&isEditing_, this);
    auto* areaRow = new QHBoxLayout(area_);
    areaRow->setContentsMargins(8, 0, 8, 0);
    areaRow->setSpacing(6);
    QColor blue = PaletteColor::system(PaletteColor::Role::blue).resolved(RuduzovaPalette::drawsDark());
    areaRow->addWidget(rowSymbol(u"externaldrive.connected.to.line.below"_s, blue, 14, area_));
    breadcrumb_ = new QWidget(area_);
    // The filter turns a press on the breadcrumb's free space into editing. The crumb buttons take
    // their own clicks, so these navigate instead.
    breadcrumb_->installEventFilter(this);
    breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
    breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
    breadcrumbLayout_->setSpacing(2);
    areaRow->addWidget(breadcrumb_, 1);
    editor_ = new QLineEdit(area_);
    editor_->setFrame(false);
    editor_->setPlaceholderText(u"/"_s);
    editor_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    editor_->installEventFilter(this);
    editor_->hide();
    // The breadcrumb and the field sit side by side with equal stretch, but only one is visible at
    // a time, so that one gets the full width.
    areaRow->addWidget(editor_, 1);
    row->addWidget(area_, 1);

    connect(back_, &QAbstractButton::clicked, this, [this] { remote_->goBack(); });
    connect(forward_, &QAbstractButton::clicked, this, [this] { remote_->goForward(); });
    connect(up_, &QAbstractButton::clicked, this, &SFTPAddressRow::goUp);
    connect(refresh_, &QAbstractButton::clicked, this, &SFTPAddressRow::refresh);
    connect(editor_, &QLineEdit::returnPressed, this, &SFTPAddressRow::commitTypedPath);
    // Editing ends first, so a move made elsewhere, by a crumb or the list, also closes an open
    // field and drops what was typed in it.
    connect(remote_.get(), &SFTPModel::pathChanged, this, [this] {
        endEditing();
        showBreadcrumb();
        showButtons();
    });
    connect(remote_.get(), &SFTPModel::serverChanged, this, &SFTPAddressRow::showBreadcrumb);
    connect(remote_.get(), &SFTPModel::isBusyChanged, this, &SFTPAddressRow::showButtons);
    connect(remote_.get(), &SFTPModel::historyChanged, this, &SFTPAddressRow::showButtons);
    showBreadcrumb();
    showButtons();
}

// Cuts a path after the component with the given index, counted from 0. For "/home/me/docs" and 1
// the parts are home, me, docs; the first two are kept, giving "/home/me". Doubled or trailing
// slashes vanish in the split, and an index of -1 gives "/".
QString SFTPAddressRow::path(const QString& of, qsizetype throughComponent)
{
    const QStringList components = of.split(u'/', Qt::SkipEmptyParts);
    return u'/' + components.mid(0, throughComponent + 1).join(u'/');
}

// The root has no parent, so Up is off there. Up and Refresh also wait while the model is busy;
// Back and Forward follow the model's own answer alone.
void SFTPAddressRow::showButtons()
{
    back_->setEnabled(remote_->canGoBack());
    forward_->setEnabled(remote_->canGoForward());
    up_->setEnabled(remote_->path() != u"/"_s && !remote_->isBusy());
    refresh_->setEnabled(!remote_->isBusy());
}

void SFTPAddressRow::showBreadcrumb()
{
    // This may run from a crumb's own click, when the model changes its path in answer to go().
    // Deleting the button at once would pull it away during its signal, so it is left to the event
    // loop.
    for (QAbstractButton* button : crumbs_)
        button->deleteLater();
    crumbs_.clear();
    // takeAt hands over the layout item but not its widget, so both need freeing. Buttons are
    // skipped here because the loop above has already scheduled them; what remains are the
    // chevrons and the stretch, which has no widget.
    while (QLayoutItem* item = breadcrumbLayout_->takeAt(0)) {
        if (item->widget() && !qobject_cast<QAbstractButton*>(item->widget()))
            item->widget()->deleteLater();
        delete item;
    }
    const auto crumb = [this](const QString& title, const QString& target) {
        auto* button = new CrumbButton(title, breadcrumb_);
        connect(button, &QAbstractButton::clicked, this, [this, target] { remote_->go(target); });
        breadcrumbLayout_->addWidget(button);
        crumbs_.append(button);
    };
    // The server's name stands for the root. For "/home/me" the row reads name, home, me with a
    // chevron before each folder, and the crumbs lead to "/", "/home" and "/home/me".
    crumb(remote_->server().displayName(), u"/"_s);
    const QString current = remote_->path();
    const QStringList components = current.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        breadcrumbLayout_->addWidget(rowSymbol(u"chevron.right"_s, rowSecondaryColor(), 8, breadcrumb_));
        crumb(components[i], path(current, i));
    }
    // The stretch takes the spare width, so the crumbs stay packed at the left.
    breadcrumbLayout_->addStretch(1);
}

// Has no check for editing already under way: a second request puts the model's present path back
// into the field and selects it, replacing what was typed.
void SFTPAddressRow::beginEditing()
{
    editor_->setText(remote_->path());
    isEditing_ = true;
    breadcrumb_->hide();
    editor_->show();
    editor_->setFocus(Qt::MouseFocusReason);
    // A typed path takes the place of the one shown.
    editor_->selectAll();
    area_->update();
}

// go() comes first because endEditing is also reached through pathChanged; if that happens during
// go(), the second call finds isEditing_ false and returns. The call here is still needed for when
// the path does not change.
void SFTPAddressRow::commitTypedPath()
{
    remote_->go(editor_->text());
    endEditing();
}

// Reached from a path change, Return and Escape; losing the focus does not end editing here,
// unlike in the FTP and WebDAV field. The flag is cleared first to stop a nested call, and the
// keys are handed back before hide(), which would itself move the focus.
void SFTPAddressRow::endEditing()
{
    if (!isEditing_)
        return;
    isEditing_ = false;
    returnFocusFrom(editor_, returnFocus);
    editor_->hide();
    breadcrumb_->show();
    area_->update();
}

// Goes to the parent as an ordinary navigation. The button is off at "/", so a click does not ask
// for the root's parent.
void SFTPAddressRow::goUp()
{
    remote_->open(RemotePath::parent(remote_->path()), false, SFTPModel::Move::navigate);
}

void SFTPAddressRow::refresh()
{
    remote_->open(remote_->path(), false, SFTPModel::Move::navigate);
}

void SFTPAddressRow::paintEvent(QPaintEvent*)
{
    paintChromeBackground(this);
}

// Returning true consumes the event. For Escape this keeps the key from the field and from the
// widgets around it; everything else goes on to the base class.
bool SFTPAddressRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == breadcrumb_ && event->type() == QEvent::MouseButtonPress) {
        beginEditing();
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// -- ObjectStoreAddressRow

ObjectStoreAddressRow::ObjectStoreAddressRow(std::shared_ptr<ObjectStoreModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    back_ = new NavigationButton(u"arrow.left"_s, u"Back"_s, this);
    forward_ = new NavigationButton(u"arrow.right"_s, u"Forward"_s, this);
    up_ = new NavigationButton(u"arrow.up"_s, u"Up to parent folder"_s, this);
    refresh_ = new NavigationButton(u"arrow.clockwise"_s, u"Refresh"_s, this);
    for (NavigationButton* button : {back_, forward_, up_, refresh_})
        row->addWidget(button);
    row->addSpacing(6);
    // As in the SFTP row, the area watches isEditing_ through this pointer and needs an update()
    // after each change.
    area_ = new RemotePathArea(&isEditing_, this);
    auto* areaRow = new QHBoxLayout(area_);
    areaRow->setContentsMargins(8, 0, 8, 0);
    areaRow->setSpacing(6);
    const QColor blue = PaletteColor::system(PaletteColor::Role::blue).resolved(RuduzovaPalette::drawsDark());
    areaRow->addWidget(rowSymbol(u"cloud"_s, blue, 14, area_));
    crumbArea_ = new QWidget(area_);
    crumbArea_->installEventFilter(this);
    crumbLayout_ = new QHBoxLayout(crumbArea_);
    crumbLayout_->setContentsMargins(0, 0, 0, 0);
    crumbLayout_->setSpacing(2);
    areaRow->addWidget(crumbArea_, 1);
    editor_ = new QLineEdit(area_);
    editor_->setFrame(false);
    editor_->setPlaceholderText(u"/"_s);
    editor_->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    editor_->installEventFilter(this);
    editor_->hide();
    areaRow->addWidget(editor_, 1);
    row->addWidget(area_, 1);

    connect(back_, &QAbstractButton::clicked, this, [this] { model_->goBack(); });
    connect(forward_, &QAbstractButton::clicked, this, [this] { model_->goForward(); });
    connect(up_, &QAbstractButton::clicked, this, [this] { model_->goUp(); });
    connect(refresh_, &QAbstractButton::clicked, this, &ObjectStoreAddressRow::refresh);
    connect(editor_, &QLineEdit::returnPressed, this, &ObjectStoreAddressRow::commitTypedPrefix);
    // Closes an open field before the crumbs are rebuilt, so the new prefix is shown even if the
    // user was typing.
    connect(model_.get(), &ObjectStoreModel::prefixChanged, this, [this] {
        endEditing();
        showCrumbs();
        showButtons();
    });
    // The first crumb shows the bucket's name, so the crumbs are built again when the
    // configuration or the form changes, not only with the prefix.
    connect(model_.get(), &ObjectStoreModel::configChanged, this, &ObjectStoreAddressRow::showCrumbs);
    connect(model_.get(), &ObjectStoreModel::formChanged, this, &ObjectStoreAddressRow::showCrumbs);
    connect(model_.get(), &RemoteBrowserModel::isBusyChanged, this, &ObjectStoreAddressRow::showButtons);
    connect(model_.get(), &ObjectStoreModel::historyChanged, this, &ObjectStoreAddressRow::showButtons);
    showCrumbs();
    showButtons();
}

// Keeps the components up to the given index and ends each with a slash. "photos/2024/raw/" with 1
// gives "photos/2024/". Unlike an SFTP path, the result has no leading slash, and with no
// components it is empty.
QString ObjectStoreAddressRow::prefixThrough(const QString& prefix, qsizetype throughComponent)
{
    const QStringList components = prefix.split(u'/', Qt::SkipEmptyParts);
    QString through;
    for (const QString& component : components.mid(0, throughComponent + 1))
        through += component + u'/';
    return through;
}

// The model decides whether there is a level above, so no prefix is compared here. Only Refresh
// looks at the busy state directly.
void ObjectStoreAddressRow::showButtons()
{
    back_->setEnabled(model_->canGoBack());
    forward_->setEnabled(model_->canGoForward());
    up_->setEnabled(model_->canGoUp());
    refresh_->setEnabled(!model_->isBusy());
}

// Rebuilds all crumbs in the manner of the SFTP breadcrumb: buttons are deleted later because one
// of them may be in the middle of its click, and the remaining widgets are freed along with their
// layout items.
void ObjectStoreAddressRow::showCrumbs()
{
    for (QAbstractButton* button : crumbs_)
        button->deleteLater();
    crumbs_.clear();
    while (QLayoutItem* item = crumbLayout_->takeAt(0)) {
        if (item->widget() && !qobject_cast<QAbstractButton*>(item->widget()))
            item->widget()->deleteLater();
        delete item;
    }
    const auto crumb = [this](const QString& title, const QString& target) {
        auto* button = new CrumbButton(title, crumbArea_);
        connect(button, &QAbstractButton::clicked, this, [this, target] { model_->go(target); });
        crumbLayout_->addWidget(button);
        crumbs_.append(button);
    };
    // The bucket crumb leads to the top of the bucket, with no prefix. For "photos/2024/" the next
    // two lead to "photos/" and "photos/2024/".
    crumb(model_->bucketName(), QString());
    const QString current = model_->prefix();
    const QStringList components = current.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        crumbLayout_->addWidget(rowSymbol(u"chevron.right"_s, rowSecondaryColor(), 8, crumbArea_));
        crumb(components[i], prefixThrough(current, i));
    }
    crumbLayout_->addStretch(1);
}

// setText leaves the cursor at the end and nothing is selected, so typing extends the shown
// prefix; the SFTP row selects the whole path instead.
void ObjectStoreAddressRow::beginEditing()
{
    editor_->setText(model_->prefix());
    isEditing_ = true;
    crumbArea_->hide();
    editor_->show();
    editor_->setFocus(Qt::MouseFocusReason);
    area_->update();
}

// The typed text is normalized before it reaches the model, since prefixes have their own form.
// endEditing then closes the field even when the prefix stays the same, and does nothing if
// prefixChanged has closed it already.
void ObjectStoreAddressRow::commitTypedPrefix()
{
    model_->go(ObjectStoreForm::normalizedPrefix(editor_->text()));
    endEditing();
}

// The early return makes repeated calls harmless. The order matters: clear the flag, give back the
// keys while the field still has them, then swap the field for the crumbs and repaint the box.
void ObjectStoreAddressRow::endEditing()
{
    if (!isEditing_)
        return;
    isEditing_ = false;
    returnFocusFrom(editor_, returnFocus);
    editor_->hide();
    crumbArea_->show();
    area_->update();
}

void ObjectStoreAddressRow::refresh()
{
    model_->list(model_->prefix());
}

void ObjectStoreAddressRow::paintEvent(QPaintEvent*)
{
    paintChromeBackground(this);
}

bool ObjectStoreAddressRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == crumbArea_ && event->type() == QEvent::MouseButtonPress) {
        beginEditing();
        return true;
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endEditing();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// -- FTPAddressRow

FTPAddressRow::FTPAddressRow(std::shared_ptr<FTPModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model))
{
    // The labels belong to this widget through the helper; the members only keep them for
    // refresh() and beginEditing().
    const LockedServerRow parts = buildLockedServerRow(this);
    lock_ = parts.lock;
    title_ = parts.title;
    path_ = parts.path;
    connect(model_.get(), &FTPModel::serverChanged, this, &FTPAddressRow::refresh);
    connect(model_.get(), &FTPModel::pathChanged, this, &FTPAddressRow::refresh);
    refresh();
}

// Needs a connected model, and an edit already open is left alone. A path change meanwhile goes
// into the hidden label, so the typed text is kept.
void FTPAddressRow::beginEditing()
{
    if (!editor_ && model_->isConnected())
        editor_ = editLockedServerPath(this, path_, model_.get(), returnFocus);
}

QString FTPAddressRow::lockSymbol() const
{
    return model_->server().security == FTPServer::Security::plain ? u"lock.open"_s : u"lock"_s;
}

QString FTPAddressRow::title() const
{
    return model_->server().protocolName() + u" · "_s + model_->server().displayName();
}

void FTPAddressRow::refresh()
{
    // The braces fill LockedServerRow in the order of its fields. Title and path are both labels,
    // so swapping them would still compile and show each text in the wrong place. The security
    // test must match the one in lockSymbol().
    showLockedServerRow({lock_, title_, path_}, lockSymbol(), model_->server().security == FTPServer::Security::plain,
                        title(), model_->path());
}

// -- WebDAVAddressRow

WebDAVAddressRow::WebDAVAddressRow(std::shared_ptr<WebDAVModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    // Shares the layout and the editing of the FTP row; the two differ only in how they read the
    // title and the plain connection from the server.
    const LockedServerRow parts = buildLockedServerRow(this);
    lock_ = parts.lock;
    title_ = parts.title;
    path_ = parts.path;
    connect(model_.get(), &WebDAVModel::serverChanged, this, &WebDAVAddressRow::refresh);
    connect(model_.get(), &WebDAVModel::pathChanged, this, &WebDAVAddressRow::refresh);
    refresh();
}

// Like the FTP row, it ignores the request while disconnected or while a field is open.
void WebDAVAddressRow::beginEditing()
{
    if (!editor_ && model_->isConnected())
        editor_ = editLockedServerPath(this, path_, model_.get(), returnFocus);
}

QString WebDAVAddressRow::lockSymbol() const
{
    return model_->server().isPlainHTTP() ? u"lock.open"_s : u"lock"_s;
}

QString WebDAVAddressRow::title() const
{
    return model_->server().protocolLabel() + u" · "_s + model_->server().displayName();
}

void WebDAVAddressRow::refresh()
{
    // isPlainHTTP() decides both the orange colour here and the open lock in lockSymbol(), so
    // symbol and colour change together.
    showLockedServerRow({lock_, title_, path_}, lockSymbol(), model_->server().isPlainHTTP(), title(),
                        model_->path());
}

// -- TerminalAddressRow

namespace {

// Small semibold text on a capsule of the secondary colour at 18 %.
class BadgeLabel final : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent)
    {
        setFont(systemFont(10, QFont::DemiBold));
        setContentsMargins(6, 2, 6, 2);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = rowSecondaryColor();
        // Scales the colour's own alpha instead of replacing it: a secondary colour with an alpha
        // of 0.5 fills at 0.09.
        fill.setAlphaF(fill.alphaF() * 0.18f);
        QPainterPath capsule;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A corner radius of half the height turns the rectangle into a capsule: a box 16 high
        // gets corners of 8.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, fill);
        // QLabel opens its own painter on this widget, and Qt allows only one at a time, so this
        // one has to end first. The text is drawn last and lies over the capsule.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

TerminalAddressRow::TerminalAddressRow(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session))
{
    // The content height of 30 plus the margins of 6 above and below, 42 in all, whether or not a
    // start path is shown.
    setFixedHeight(30 + 12);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(rowSymbol(u"terminal"_s, rowSecondaryColor(), 14, this));
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(12, QFont::Medium));
    row->addWidget(title_);
    startPath_ = new HeadTruncatedLabel(this);
    startPath_->setFont(systemFont(12));
    QPalette colours = startPath_->palette();
    colours.setColor(QPalette::WindowText, rowSecondaryColor());
    startPath_->setPalette(colours);
    row->addWidget(startPath_, 1);
    // Matters when the start path is hidden: the spacer then takes up the free width and keeps the
    // badge at the right edge. While the path shows, its stretch of 1 takes that width.
    row->addStretch(0);
    badge_ = new BadgeLabel(this);
    row->addWidget(badge_);
    connect(session_.get(), &TerminalSession::stateChanged, this, &TerminalAddressRow::refresh);
    connect(session_.get(), &TerminalSession::reportedDirectoryChanged, this, &TerminalAddressRow::refresh);
    refresh();
}

// Every session that is not local is labelled SSH; this text is not translated.
QString TerminalAddressRow::badgeText(const TerminalSession& session)
{
    return session.isLocal() ? localized(u"This computer"_s) : u"SSH"_s;
}

// Reads everything from the session again on each signal. A session without a start path hides the
// label altogether, and the label's text is emptied so no earlier path remains in it.
void TerminalAddressRow::refresh()
{
    title_->setText(session_->displayTitle());
    const std::optional<QString> start = session_->startPath();
    startPath_->setVisible(start.has_value());
    startPath_->setText(start.value_or(QString()));
    badge_->setText(badgeText(*session_));
}
