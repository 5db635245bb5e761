#pragma once
// Shows the floating transfer panel while the operation center lists jobs.
// One for the application, made at launch; start() subscribes it to the
// center's five job lists.
//
// - The first listing schedules the panel's show after showDelay; further
//   list changes while the show is pending change nothing. When the show
//   comes and no job is listed any more, nothing is shown. While a modal
//   question is open the show waits (showDelay again, until it is answered),
//   so the panel never covers it.
// - Every list change reads the center again (after a turn of the event
//   loop); with nothing listed the pending show is dropped and an open panel
//   closes at once.
// - The panel is a top-level tool window that stays on top and is shown
//   without activating the application. The user may close it at any time;
//   the jobs go on, and the next list change brings a new panel, showDelay
//   later. A closed panel is never reused.
// - Title and first size follow the transfer look at the moment the panel
//   is made: "Copying files" at 450, 480 or 470 × 230 for xp, seven and
//   modern, "File Transfer" at 540 × 360 for mac; never smaller than 420 × 200.
//
// GUI thread only.

#include "TransferLook.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <chrono>

class OperationCenter;
class QTimer;
class QWidget;

class TransferWindowPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr QSize minimumSize{420, 200};

    struct PanelFrame {
        QString title; // English, looked up when the panel is made
        QSize size;
    };
    static PanelFrame frameOf(TransferLook look);

    explicit TransferWindowPresenter(OperationCenter& center, QObject* parent = nullptr);
    ~TransferWindowPresenter() override;

    // Subscribes to the center's lists; a second call does nothing.
    void start();

    // The panel that is open now, if any.
    QWidget* panel() const { return panel_; }
    bool isShowPending() const;

    // How long after the first listing the panel shows; tests shorten it.
    void setShowDelay(std::chrono::milliseconds delay) { showDelay_ = delay; }

private:
    void update(bool visible);
    void showPanel();

    OperationCenter& center_;
    QPointer<QWidget> panel_;
    QTimer* pendingShow_ = nullptr;
    bool started_ = false;
    bool updateQueued_ = false;
    std::chrono::milliseconds showDelay_{800};
};
