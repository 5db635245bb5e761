/*
 * Shows the snapshots found in one task's folder and lets the user act on them one by one. The
 * folder is the single source: rebuild() lists it and makes the rows, and nothing is remembered
 * between two calls. Actions go through the service or write to the snapshot's folder, and the
 * service's signals then bring the sheet back to rebuild(). The sheet holds the task by value, so
 * an edit to the task while the sheet is open does not change the folder it lists.
 */
#include "SnapshotList.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/ToolWindowKit.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// onClose may be empty, and then the dialog closes itself. An empty openFolder leaves "Open"
// without effect.
SnapshotList::SnapshotList(Backups& model, const BackupTask& task, std::function<void()> onClose,
                           OpenFolder openFolder, QWidget* parent)
    : QDialog(parent), model_(&model), task_(task), onClose_(std::move(onClose)), openFolder_(std::move(openFolder))
{
    setWindowModality(Qt::WindowModal);
    resize(620, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    QFont headline = systemFont(13, QFont::DemiBold);
    const QString heading = localizedFormat(u"Snapshots of \u201C%@\u201D"_s, {task.name});
    setWindowTitle(oneLineText(heading));
    auto* title = ToolWindowKit::nameLine(heading, headline, {}, this);
    title->setObjectName(u"title"_s);
    layout->addWidget(title);

    empty_ = ToolWindowKit::line(localized(u"No snapshots yet"_s), systemFont(13), palette().color(QPalette::PlaceholderText),
                              this);
    empty_->setObjectName(u"emptyText"_s);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(empty_, 1);

    rowList_ = ToolWindowKit::RowList::make(this, 4);
    rowList_.scroll->setObjectName(u"list"_s);
    layout->addWidget(rowList_.scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    close_ = new QPushButton(localized(u"Close"_s), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. The row buttons switch it off for the same reason.
    close_->setAutoDefault(false);
    bottom->addWidget(close_);
    layout->addLayout(bottom);
    connect(close_, &QPushButton::clicked, this, &SnapshotList::reject);

    // Connected before the first rebuild(); a finished run refreshes the list as well as an
    // announced change.
    connect(&model, &Backups::snapshotsChanged, this, &SnapshotList::rebuild);
    connect(&model, &Backups::runFinished, this, &SnapshotList::rebuild);
    rebuild();
}

// With onClose set, QDialog::reject() is not called, so the dialog stays up until the callback
// dismisses it.
void SnapshotList::reject()
{
    // Escape and "Close": the caller closes the sheet.
    if (onClose_)
        onClose_();
    else
        QDialog::reject();
}

QList<QWidget*> SnapshotList::rows() const
{
    return rowList_.rows();
}

void SnapshotList::rebuild()
{
    rowList_.refill(BackupLayout::snapshots(BackupLayout::taskFolder(task_)), empty_,
                    [this](const Snapshot& snapshot) { return makeRow(snapshot); });
}

// The handlers hold the snapshot by value, because the list it comes from is gone once rebuild()
// returns.
QWidget* SnapshotList::makeRow(const Snapshot& snapshot)
{
    auto* row = new QWidget(rowList_.list);
    row->setObjectName(snapshot.name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(10);

    // A snapshot without info counts as not pinned: it gets the archive box, no counts line and a
    // "Pin" button that does nothing, as togglePin() needs the info to write.
    const bool pinned = snapshot.info && snapshot.info->pinned;
    const QString symbolName = pinned ? u"pin.fill"_s : u"archivebox"_s;
    const QColor symbolColor = pinned ? QColor(0xff, 0x95, 0x00) : palette().color(QPalette::PlaceholderText);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(u"symbol"_s);
    symbol->setToolTip(symbolName);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(symbolName, QSize(16, 16), symbolColor)));
    line->addWidget(symbol);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* date = ToolWindowKit::line(Backups::dateText(snapshot.date), systemFont(13, QFont::Medium), {}, row);
    date->setObjectName(u"date"_s);
    column->addWidget(date);
    if (snapshot.info) {
        auto* counts = ToolWindowKit::line(localizedFormat(u"%ld files · %@ written"_s,
                                                        {qint64(snapshot.info->fileCount),
                                                         ByteCount::fileStyle(snapshot.info->bytesWritten)}),
                                        systemFont(11), palette().color(QPalette::PlaceholderText), row);
        counts->setObjectName(u"counts"_s);
        column->addWidget(counts);
    }
    line->addLayout(column, 1);

    // Adds to the line as it is called, so the order of the calls below is the order on screen:
    // "Open", "Check", the pin, then the trash button. It captures locals by reference and must
    // not be kept beyond makeRow().
    const auto button = [&](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, row);
        b->setObjectName(name);
        b->setAutoDefault(false);
        line->addWidget(b);
        return b;
    };
    connect(button(u"open"_s, localized(u"Open"_s)), &QPushButton::clicked, this, [this, snapshot] { open(snapshot); });
    connect(button(u"check"_s, localized(u"Check"_s)), &QPushButton::clicked, this,
            [this, snapshot] { check(snapshot); });
    QPushButton* pin = button(u"pin"_s, pinned ? localized(u"Unpin"_s) : localized(u"Pin"_s));
    pin->setToolTip(localized(u"A pinned snapshot is never removed by the retention settings."_s));
    connect(pin, &QPushButton::clicked, this, [this, snapshot] { togglePin(snapshot); });
    auto* trash = new QToolButton(row);
    trash->setObjectName(u"delete"_s);
    trash->setAutoRaise(true);
    trash->setIcon(SymbolImage::icon(u"trash"_s));
    line->addWidget(trash);
    connect(trash, &QToolButton::clicked, this, [this, snapshot] { confirmDelete(snapshot); });
    return row;
}

void SnapshotList::open(const Snapshot& snapshot)
{
    if (openFolder_)
        openFolder_(snapshot.url);
}

// Each check gets an engine of its own, shared so that it can live as long as the service holds
// it.
void SnapshotList::check(const Snapshot& snapshot)
{
    if (model_)
        model_->verify(snapshot, std::make_shared<BackupEngine>());
}

// Flips the pin in a copy of the info the row was made with and writes the whole manifest back to
// the snapshot's folder.
void SnapshotList::togglePin(const Snapshot& snapshot)
{
    if (!model_ || !snapshot.info)
        return;
    SnapshotInfo info = *snapshot.info;
    info.pinned = !info.pinned;
    (void)BackupEngine::writeManifest(info, snapshot.url);
    // Leads to rebuild(), which reads the disk again. The pin shown is therefore the stored one,
    // whether or not the write succeeded.
    model_->announceSnapshotsChanged();
}

void SnapshotList::confirmDelete(const Snapshot& snapshot)
{
    if (!model_)
        return;
    Alert alert;
    alert.message = localizedFormat(u"Delete the snapshot of %@ for good?"_s, {Backups::dateText(snapshot.date)});
    // The answer is the button's position, so "Delete" has to stay first: 0 deletes, and "Cancel"
    // at 1 leaves everything alone.
    alert.buttons = {localized(u"Delete"_s), localized(u"Cancel"_s)};
    // model_ is checked again because the service may have gone while the question was open.
    if (model_->alertPresenter(alert) == 0 && model_)
        model_->removeSnapshots({snapshot});
}
