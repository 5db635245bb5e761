#pragma once
// One explorer window: a 1100 by 700 window on its window model, with the
// window's own file operations. Until the explorer view exists the window
// shows the themed content view in the current look (the interim view). The window is titled with the folder (or server)
// of the focused pane's active tab; the frame is kept under "RuduzovaWindow".
//
// The controller owns its window and its model. Closing the window calls
// onClose with the controller, from inside the close; whoever owns the
// controller must release it on a later turn (deleteLater). Main thread only.

#include "search/SearchHit.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class FileOperationsController;

class RuduzovaModel;

class RuduzovaWindowController : public QObject {
    Q_OBJECT
public:
    using ReturnToQuickBar =
        std::function<void(const QString& query, const QList<SearchHit>& hits, const QSet<QString>& selectedIDs)>;
    using OnClose = std::function<void(RuduzovaWindowController* closed)>;

    static inline constexpr const char* frameName = "RuduzovaWindow";

    // Makes the window for the model (taking it over); the window is not shown.
    RuduzovaWindowController(std::unique_ptr<RuduzovaModel> model, ReturnToQuickBar onReturnToQuickBar,
                             OnClose onClose, QObject* parent = nullptr);
    ~RuduzovaWindowController() override;

    RuduzovaModel& model() const { return *model_; }
    QMainWindow* window() const { return window_; }
    FileOperationsController& fileOperations() const { return *fileOperations_; }

    // Shows the window (restored when minimized), makes it key and brings it
    // to the front.
    void showAndActivate();

    ReturnToQuickBar onReturnToQuickBar;

private:
    void updateTitle();
    void followActiveTab();
    void windowClosed();

    std::unique_ptr<RuduzovaModel> model_;
    QPointer<QMainWindow> window_;
    std::unique_ptr<FileOperationsController> fileOperations_;
    OnClose onClose_;
    QList<QMetaObject::Connection> tabConnections_;
};
