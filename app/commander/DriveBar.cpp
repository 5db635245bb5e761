/*
 * Shows the drive and the free space of a pane's folder and offers jumps to other folders. Control
 * runs in a circle: buttons and menu entries call navigate(), which moves the pane with nothing
 * marked, and the pane's signals call refresh(), which writes both texts anew. The static
 * functions work out the mount point, its name and the texts from their arguments and the shared
 * volume and drive lists, without a pane.
 */
#include "DriveBar.h"

#include "app/explorer/FileCommands.h"
#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/sidebar/SidebarModel.h"
#include "core/localization/TextFormat.h"
#include "core/network/NetworkVolumes.h"
#include "core/transfer/VolumeWatch.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QString groupedNumber(qint64 value)
{
    const QString text = panelNumberFormatter().toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}

QToolButton* driveBarButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(systemFont(11));
    return button;
}

} // namespace

DriveBar::DriveBar(PaneModel* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    setFixedHeight(22);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    drive_ = driveBarButton(QString(), this);
    drive_->setPopupMode(QToolButton::InstantPopup);
    drive_->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    drive_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(drive_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // fillDriveMenu only appends, so without this each opening would add the whole list again.
        menu->clear();
        fillDriveMenu(menu);
    });
    drive_->setMenu(menu);
    free_ = new QLabel(this);
    free_->setFont(systemFont(11));
    ChromeColors::makeSecondary(free_);
    root_ = driveBarButton(u"\\"_s, this);
    root_->setToolTip(localized(u"Root folder"_s));
    connect(root_, &QToolButton::clicked, this, [this] { navigate(QUrl::fromLocalFile(u"/"_s)); });
    up_ = driveBarButton(u".."_s, this);
    up_->setToolTip(localized(u"Up to parent folder"_s));
    connect(up_, &QToolButton::clicked, this, [this] {
        // The parent with nothing marked (the pane's goUp would mark the
        // folder left, and commands act on marks first); nothing at "/".
        if (!pane_ || pane_->url().path() == u"/"_s)
            return;
        // From /usr/share, removing the last part leaves /usr/ and stripping the slash gives /usr;
        // from /usr the result is /, whose slash is kept.
        navigate(pane_->url().adjusted(QUrl::StripTrailingSlash | QUrl::RemoveFilename)
                     .adjusted(QUrl::StripTrailingSlash));
    });
    row->addWidget(drive_);
    row->addWidget(free_);
    row->addStretch(1);
    row->addWidget(root_);
    row->addWidget(up_);
    if (pane_) {
        // Both signals lead to the same refresh, because the free-space text depends on the folder
        // too: on a share it leaves out the total.
        connect(pane_, &PaneModel::urlChanged, this, &DriveBar::refresh);
        connect(pane_, &PaneModel::freeSpaceChanged, this, &DriveBar::refresh);
    }
    // The signals report only later changes, so the first texts are set here.
    refresh();
}

QUrl DriveBar::volumeRoot(const QUrl& folder)
{
    if (const std::optional<NetworkVolumes::Share> share = NetworkVolumes::shared().shareContaining(folder))
        return share->mountPoint;
    if (const std::optional<QUrl> volume = VolumeWatch::volumeURL(folder))
        return *volume;
    return QUrl::fromLocalFile(u"/"_s);
}

QString DriveBar::volumeName(const QUrl& volume)
{
    // Both sides of the comparison are cleaned, so /media/usb/ and /media/usb count as the same
    // volume.
    const QString path = QDir::cleanPath(volume.toLocalFile());
    for (const SidebarModel::Place& place : SidebarModel::shared().drives())
        if (place.url.isLocalFile() && QDir::cleanPath(place.url.toLocalFile()) == path && !place.name.isEmpty())
            return place.name;
    // Reached only if the drive list has no name for "/"; it needs a label of its own, as it has
    // no last path part to use.
    if (path == u"/"_s)
        return localized(u"File System"_s);
    return QDir(path).dirName();
}

QString DriveBar::driveLabel(const QUrl& folder)
{
    // For /media/usb/music on a volume mounted at /media/usb that the drive list does not name,
    // this gives "[-usb-]".
    return u"[-"_s + volumeName(volumeRoot(folder)) + u"-]"_s;
}

QString DriveBar::freeSpaceText(std::optional<qint64> freeBytes, std::optional<qint64> totalBytes, bool onShare)
{
    // A missing count gives no text, while a count of 0 is still shown as 0 k.
    if (!freeBytes)
        return {};
    // The division drops the remainder: 2047 bytes count as 1 k and 1023 as 0.
    const QString free = groupedNumber(*freeBytes / 1024);
    if (onShare || !totalBytes)
        return localizedFormat(u"%@ k free"_s, {free});
    return localizedFormat(u"%@ k of %@ k free"_s, {free, groupedNumber(*totalBytes / 1024)});
}

QString DriveBar::freeSpaceText() const
{
    if (!pane_ || !pane_->freeSpace())
        return {};
    const QUrl url = pane_->url();
    const bool onShare = NetworkVolumes::shared().isOnShare(url);
    // On a share the total is not even looked up, as the text would leave it out anyway.
    return freeSpaceText(pane_->freeSpace(), onShare ? std::nullopt : volumeTotalCapacity(url), onShare);
}

void DriveBar::fillDriveMenu(QMenu* menu)
{
    QList<QUrl> volumes;
    for (const SidebarModel::Place& place : SidebarModel::shared().drives())
        if (place.url.isLocalFile() && place.role != SidebarModel::Place::Role::savedServer)
            volumes.append(place.url);
    const QUrl root = QUrl::fromLocalFile(u"/"_s);
    // The root is added, at the top, only when the drive list lacks it, so it is always offered
    // but not twice.
    if (!volumes.contains(root))
        volumes.prepend(root);
    // Each entry keeps its own copy of the URL, since the list is gone by the time an entry is
    // chosen.
    for (const QUrl& volume : volumes)
        connect(menu->addAction(volumeName(volume)), &QAction::triggered, this, [this, volume] { navigate(volume); });
    menu->addSeparator();
    connect(menu->addAction(localized(u"Home"_s)), &QAction::triggered, this,
            [this] { navigate(QUrl::fromLocalFile(QDir::homePath())); });
}

void DriveBar::navigate(const QUrl& to)
{
    if (pane_)
        pane_->navigate(to, QSet<QUrl>{});
}

void DriveBar::refresh()
{
    if (!pane_)
        return;
    drive_->setText(driveLabel(pane_->url()));
    free_->setText(freeSpaceText());
}

void DriveBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().chrome, RuduzovaPalette::drawsDark()));
}
