#pragma once
// Where the desktop has a system tray, the way back to an application that
// runs without a window: a tray icon whose menu holds "New Window" and
// "Quit"; a click on the icon brings a window back. Main thread only.

#include <QObject>

class QMenu;
class QSystemTrayIcon;

class AppTrayIcon : public QObject {
    Q_OBJECT
public:
    static bool isAvailable();

    explicit AppTrayIcon(QObject* parent = nullptr);
    ~AppTrayIcon() override;

Q_SIGNALS:
    void newWindowRequested();
    void reopenRequested();
    void quitRequested();

private:
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
};
