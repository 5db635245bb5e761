/*
 * Keeps a column of job widgets in step with the center's lists by building the order anew while
 * reusing the widgets. Signals lead to scheduleRebuild, which queues one rebuild; that empties the
 * layout, walks the lists and asks cardFor for a widget per key. A key joins the kind of card and
 * the job's id. cards_ and nextCards_ part the old widgets from those still wanted: what a pass
 * leaves in cards_ is deleted at its end.
 */
#include "TransferWindowView.h"

#include "OperationCenter.h"
#include "TransferCards.h"
#include "WindowsCopyCard.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QColor transferBackground(TransferLook look)
{
    switch (look) {
    case TransferLook::xp: return QColor::fromRgbF(0.925f, 0.914f, 0.847f);
    case TransferLook::seven: return Qt::white;
    case TransferLook::modern:
    case TransferLook::mac: break;
    }
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

TransferWindowView::TransferWindowView(OperationCenter& center, QWidget* parent)
    : QScrollArea(parent)
    , center_(center)
{
    setObjectName(u"transferWindowView"_s);
    setMinimumSize(420, 200);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_ = new QWidget;
    column_->setObjectName(u"transferColumn"_s);
    layout_ = new QVBoxLayout(column_);
    layout_->setSpacing(cardSpacing);
    setWidget(column_);

    connect(&center_, &OperationCenter::jobsChanged, this, &TransferWindowView::scheduleRebuild);
    connect(&center_, &OperationCenter::remoteJobsChanged, this, &TransferWindowView::scheduleRebuild);
    connect(&center_, &OperationCenter::archiveJobsChanged, this, &TransferWindowView::scheduleRebuild);
    connect(&center_, &OperationCenter::backupJobsChanged, this, &TransferWindowView::scheduleRebuild);
    connect(&center_, &OperationCenter::progressJobsChanged, this, &TransferWindowView::scheduleRebuild);
    rebuild();
}

QList<QWidget*> TransferWindowView::cards() const
{
    QList<QWidget*> list;
    // The stretch at the end of the layout has no widget and is passed over.
    for (int i = 0; i < layout_->count(); ++i)
        if (QWidget* widget = layout_->itemAt(i)->widget())
            list.append(widget);
    return list;
}

// Several signals in one turn give one rebuild. It runs from the event loop and not inside the
// signal, so no card is deleted in the middle of its own handler.
void TransferWindowView::scheduleRebuild()
{
    if (std::exchange(rebuildQueued_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildQueued_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Moves the card of this key from cards_ to nextCards_. make is called only when there is no such
// card or its widget has been deleted meanwhile, which the QPointer shows as null.
QWidget* TransferWindowView::cardFor(const QString& key, const std::function<QWidget*()>& make)
{
    QPointer<QWidget> card = cards_.take(key);
    if (!card)
        card = make();
    nextCards_.insert(key, card);
    return card;
}

void TransferWindowView::rebuild()
{
    rebuildQueued_ = false;
    look_ = TransferLooks::current();
    const int margin = look_ == TransferLook::mac ? macMargin : 0;
    layout_->setContentsMargins(margin, margin, margin, margin);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, transferBackground(look_));
    setPalette(palette);
    setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    // QScrollArea::setWidget turns filling on for its widget; with it off again, the viewport's
    // colour shows between the cards.
    column_->setAutoFillBackground(false);

    while (QLayoutItem* item = layout_->takeAt(0))
        delete item; // the widgets stay and are reused or deleted below

    QList<QWidget*> ordered;
    const auto key = [](const char* kind, const QUuid& id) -> QString { return QLatin1String(kind) + id.toString(); };
    for (const auto& job : center_.progressJobs())
        ordered.append(cardFor(key("progress", job->id()), [&] { return new ProgressCard(job, center_); }));
    for (const auto& job : center_.backupJobs())
        ordered.append(cardFor(key("backup", job->id()), [&] { return new BackupCard(job, center_); }));
    for (const auto& job : center_.archiveJobs())
        ordered.append(cardFor(key("archive", job->id()), [&] { return new ArchiveCard(job, center_); }));
    for (const auto& job : center_.remoteJobs())
        ordered.append(cardFor(key("remote", job->id()), [&] { return new RemoteTransferCard(job, center_); }));
    for (const auto& job : center_.jobs()) {
        // This runs only when a banner is made, so the connection comes once with the banner and
        // not again at each rebuild.
        ordered.append(cardFor(key("stall", job->id()), [&] {
            // The card of a local job changes when it ends: follow that.
            connect(job.get(), &TransferJob::changed, this,
                    [this, raw = job.get(), active = job->isActive()]() mutable {
                        // The exchange stores the present state and hands back the one before, so
                        // a rebuild is queued only when isActive has flipped, not at each progress
                        // change.
                        if (std::exchange(active, raw->isActive()) != raw->isActive())
                            scheduleRebuild();
                    });
            return new StallBanner(job, center_);
        }));
        if (look_ != TransferLook::mac && job->isActive()) {
            const TransferLook look = look_;
            // The look is part of the key: after a change from xp to seven the xp card is not
            // asked for, stays in cards_ and is deleted below.
            ordered.append(cardFor(key(look == TransferLook::xp ? "xp" : look == TransferLook::seven ? "seven" : "modern", job->id()),
                                   [&] { return new WindowsCopyCard(job, center_, look); }));
        } else {
            ordered.append(cardFor(key("local", job->id()), [&] { return new LocalTransferCard(job, center_); }));
        }
    }
    for (const QPointer<QWidget>& gone : std::as_const(cards_))
        delete gone.data();
    cards_ = std::exchange(nextCards_, {});
    for (QWidget* card : ordered) {
        // Changing the parent hides a widget, so a new card has to be shown after this.
        card->setParent(column_);
        layout_->addWidget(card);
        if (auto* banner = qobject_cast<StallBanner*>(card))
            banner->refresh(); // shows itself only with a stall
        else
            card->show();
    }
    layout_->addStretch(1);
}
