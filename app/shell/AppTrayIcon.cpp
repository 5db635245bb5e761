/*
 * Shows the tray icon and turns clicks on it and on its menu into signals without acting on them
 * itself, so a receiver has to be connected for a choice to do anything.
 */
#include "AppTrayIcon.h"

#include "app/localization/Localization.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

bool AppTrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

AppTrayIcon::AppTrayIcon(QObject* parent)
    : QObject(parent)
    , icon_(new QSystemTrayIcon(this))
    , menu_(new QMenu)
{
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    icon_->setIcon(QIcon::fromTheme(QStringLiteral("system-file-manager"), fallback));
    icon_->setToolTip(QApplication::applicationDisplayName());
    menu_->addAction(localized(QStringLiteral("New Window")), this, &AppTrayIcon::newWindowRequested);
    menu_->addSeparator();
    menu_->addAction(localized(QStringLiteral("Quit")), this, &AppTrayIcon::quitRequested);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT reopenRequested();
    });
    icon_->show();
}

AppTrayIcon::~AppTrayIcon()
{
    // setContextMenu() does not take the menu over, and a QMenu accepts just a widget as parent,
    // so it has to be deleted here.
    delete menu_;
}
