/*
 * Turns the center's list signals into at most one floating panel. A change queues one call of
 * update, which starts the show timer, leaves things as they are, or drops the timer and closes
 * the panel; the timer in the end calls showPanel. A pending show and an open panel exclude each
 * other: update starts a timer only when there is neither, and the timer is given up before the
 * panel is made.
 */
#include "TransferWindowPresenter.h"

#include "OperationCenter.h"
#include "TransferWindowView.h"
#include "app/localization/Localization.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Tells its presenter at once when it closes, then goes away.
class TransferPanel final : public QWidget {
public:
    std::function<void()> onClose;

    TransferPanel()
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(u"transferPanel"_s);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The callback is taken out before it is called, so a second close event finds none.
        if (onClose)
            std::exchange(onClose, {})();
        QWidget::closeEvent(event);
    }
};

} // namespace

TransferWindowPresenter::PanelFrame TransferWindowPresenter::frameOf(TransferLook look)
{
    switch (look) {
    case TransferLook::xp: return {u"Copying files"_s, {450, 230}};
    case TransferLook::seven: return {u"Copying files"_s, {480, 230}};
    case TransferLook::modern: return {u"Copying files"_s, {470, 230}};
    case TransferLook::mac: break;
    }
    return {u"File Transfer"_s, {540, 360}};
}

TransferWindowPresenter::TransferWindowPresenter(OperationCenter& center, QObject* parent)
    : QObject(parent)
    , center_(center)
{
}

// The panel has no parent, so it is deleted here; its callback is emptied first because it
// captures this presenter. The cast holds because showPanel alone stores a panel, and it makes a
// TransferPanel.
TransferWindowPresenter::~TransferWindowPresenter()
{
    if (panel_) {
        static_cast<TransferPanel*>(panel_.data())->onClose = {};
        delete panel_.data();
    }
}

void TransferWindowPresenter::start()
{
    if (started_)
        return;
    started_ = true;
    // Every change reads the center again one turn later; changes in one
    // turn are answered once.
    const auto changed = [this] {
        if (std::exchange(updateQueued_, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateQueued_ = false;
                update(center_.hasVisibleJobs());
            },
            Qt::QueuedConnection);
    };
    connect(&center_, &OperationCenter::jobsChanged, this, changed);
    connect(&center_, &OperationCenter::remoteJobsChanged, this, changed);
    connect(&center_, &OperationCenter::archiveJobsChanged, this, changed);
    connect(&center_, &OperationCenter::backupJobsChanged, this, changed);
    connect(&center_, &OperationCenter::progressJobsChanged, this, changed);
    // Jobs listed before the subscription get their panel through this first call.
    changed();
}

bool TransferWindowPresenter::isShowPending() const
{
    return pendingShow_ != nullptr;
}

void TransferWindowPresenter::update(bool visible)
{
    if (visible) {
        if (panel_ || pendingShow_)
            return;
        pendingShow_ = new QTimer(this);
        pendingShow_->setSingleShot(true);
        // A coarse timer may fire up to a twentieth early: the panel comes
        // no sooner than the delay says.
        pendingShow_->setTimerType(Qt::PreciseTimer);
        connect(pendingShow_, &QTimer::timeout, this, [this] {
            // A question the user is answering stays in front: a panel that
            // stays on top would cover it. The show waits until it is answered.
            if (QApplication::activeModalWidget()) {
                pendingShow_->start(showDelay_);
                return;
            }
            // The timer is the sender of the signal being handled, so it may go only after this
            // handler has returned.
            pendingShow_->deleteLater();
            pendingShow_ = nullptr;
            // The lists may have emptied with the queued update still waiting.
            if (center_.hasVisibleJobs())
                showPanel();
        });
        pendingShow_->start(showDelay_);
        return;
    }
    if (pendingShow_) {
        delete pendingShow_;
        pendingShow_ = nullptr;
    }
    if (panel_)
        panel_->close();
}

void TransferWindowPresenter::showPanel()
{
    const PanelFrame frame = frameOf(TransferLooks::current());
    auto* panel = new TransferPanel;
    panel->setWindowTitle(localized(frame.title));
    panel->setMinimumSize(minimumSize);
    panel->resize(frame.size);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TransferWindowView(center_, panel));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    // Clears panel_ at once; the closed widget itself is deleted only later, and until then update
    // would take it for an open panel. The comparison keeps a late close from clearing a newer
    // panel.
    panel->onClose = [this, panel] {
        if (panel_ == panel)
            panel_ = nullptr;
    };
    panel_ = panel;
    panel->show();
}
