/*
 * Turns the pane's current selection into restore requests and shows what came of them. Both
 * buttons end in restoreInto, which hands the items to the backup service along with a callback.
 * That callback leads to restoreEnded, which keeps the written places in written_ and fills the
 * result line; showWritten later reads written_ to move the pane there. Changes in the pane run
 * refresh, which sets the title and then calls arrange, because the title's length decides where
 * the buttons go. Pane and service are held by guarded pointers, so either may be destroyed before
 * the bar.
 */
#include "SnapshotBar.h"

#include "Backups.h"

#include "app/explorer/PaneModel.h"
#include "app/looks/ToolWindowKit.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappedLinesLabel.h"
#include "core/backup/BackupLayout.h"
#include "core/localization/TextFormat.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int sidePadding = 10;
constexpr int spacing = 8;
constexpr int symbolSide = 14;
// At most so many lines of title where the row is narrow; the rest is
// shortened in the middle, whole on hover.
constexpr int titleLines = 3;

// Resolves the system accent on each call, so a repaint uses the colour that fits the light or
// dark look at that moment.
QColor snapshotBarAccent(double opacity)
{
    QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(RuduzovaPalette::drawsDark());
    accent.setAlphaF(float(opacity));
    return accent;
}

std::optional<QUrl> askForRestoreFolder(QWidget* parent)
{
    const QString prompt = localized(u"Restore Here"_s);
    QFileDialog dialog(parent, prompt, ToolWindowKit::chooserFolder({}));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    // An accepted dialog without a selected folder counts as cancelled, which also keeps first()
    // from running on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().first();
}

} // namespace

SnapshotBar::FolderChooser& SnapshotBar::chooseFolder()
{
    // One chooser serves all bars: assigning through the returned reference replaces it for each
    // later "Restore To…" click.
    static FolderChooser chooser = askForRestoreFolder;
    return chooser;
}

SnapshotBar::SnapshotBar(PaneModel* pane, const QUrl& snapshot, Backups* backups, QWidget* parent)
    : QWidget(parent), pane_(pane), snapshot_(snapshot), backups_(backups)
{
    setObjectName(u"snapshotBar"_s);
    setFont(systemFont(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sidePadding, 5, sidePadding, 5);
    column->setSpacing(4);
    titleRow_ = new QHBoxLayout;
    titleRow_->setContentsMargins(0, 0, 0, 0);
    titleRow_->setSpacing(spacing);
    column->addLayout(titleRow_);
    auto* symbol = new QLabel(this);
    const qreal ratio = devicePixelRatioF();
    // The image is drawn in device pixels and then told its ratio: at ratio 2 it is 28 by 28
    // pixels and still covers 14 by 14 units. Without the ratio set below, the label would show
    // only part of an oversized picture.
    QPixmap pixmap = QPixmap::fromImage(
        SymbolImage::tinted(u"clock.arrow.circlepath"_s, QSize(14, 14) * ratio, snapshotBarAccent(1.0)));
    pixmap.setDevicePixelRatio(ratio);
    symbol->setPixmap(pixmap);
    symbol->setFixedSize(symbolSide, symbolSide);
    titleRow_->addWidget(symbol);
    title_ = new WrappedLinesLabel(QString(), titleLines, this);
    title_->setObjectName(u"title"_s);
    title_->setFont(systemFont(11, QFont::Medium));
    titleRow_->addWidget(title_, 1);

    // Both buttons sit in one container, so arrange can move them between the two rows in one step
    // and turn their direction without touching either button.
    buttons_ = new QWidget(this);
    buttonsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, buttons_);
    buttonsLayout_->setContentsMargins(0, 0, 0, 0);
    buttonsLayout_->setSpacing(spacing);
    original_ = new QPushButton(localized(u"Restore to Original Place"_s), buttons_);
    original_->setFont(font());
    original_->setFocusPolicy(Qt::NoFocus);
    buttonsLayout_->addWidget(original_);
    restoreTo_ = new QPushButton(localized(u"Restore To…"_s), buttons_);
    restoreTo_->setFont(font());
    restoreTo_->setFocusPolicy(Qt::NoFocus);
    buttonsLayout_->addWidget(restoreTo_);
    titleRow_->addWidget(buttons_);
    buttonsRow_ = new QHBoxLayout;
    // The indent of 14 + 8 = 22 puts this row's left edge under the title's text instead of under
    // the symbol.
    buttonsRow_->setContentsMargins(symbolSide + spacing, 0, 0, 0);
    buttonsRow_->setSpacing(0);
    buttonsRow_->addStretch(1);
    column->addLayout(buttonsRow_);

    result_ = new QWidget(this);
    auto* line = new QHBoxLayout(result_);
    line->setContentsMargins(symbolSide + spacing, 0, 0, 0);
    line->setSpacing(8);
    // Two lines at most within the pane's width, the middle left out where
    // the names need more.
    restored_ = new WrappedLinesLabel(QString(), 2, result_);
    restored_->setObjectName(u"restored"_s);
    line->addWidget(restored_, 1);
    show_ = new QPushButton(localized(u"Show"_s), result_);
    show_->setFont(font());
    show_->setFocusPolicy(Qt::NoFocus);
    line->addWidget(show_);
    result_->hide();
    column->addWidget(result_);
    connect(show_, &QPushButton::clicked, this, &SnapshotBar::showWritten);

    connect(original_, &QPushButton::clicked, this, &SnapshotBar::restoreToOriginalPlace);
    connect(restoreTo_, &QPushButton::clicked, this, &SnapshotBar::restoreToFolder);
    if (pane) {
        connect(pane, &PaneModel::selectionChanged, this, &SnapshotBar::refresh);
        connect(pane, &PaneModel::itemsChanged, this, &SnapshotBar::refresh);
    }
    // Has to come last: refresh goes through arrange, which reads the title, both buttons and both
    // rows.
    refresh();
}

Backups& SnapshotBar::service() const
{
    // A service that was handed in but has since been destroyed also reads as null here, and the
    // shared one takes its place.
    return backups_ ? *backups_ : Backups::shared();
}

QString SnapshotBar::title() const
{
    const QString name = QFileInfo(snapshot_.toLocalFile()).fileName();
    // The date is read from the snapshot folder's own name; a name that holds no date is shown as
    // it stands.
    const std::optional<QDateTime> date = BackupLayout::date(name);
    const QString label = date ? Backups::dateText(*date) : name;
    const qsizetype selected = pane_ ? pane_->selectedItems().size() : 0;
    if (selected > 0)
        return localizedFormat(u"Backup snapshot %@ · read-only · %ld selected"_s, {label, qint64(selected)});
    return localizedFormat(u"Backup snapshot %@ · read-only · nothing selected restores this folder"_s, {label});
}

// The list is empty only when the pane is gone; with a pane it holds at least the pane's folder.
QList<QUrl> SnapshotBar::restoreItems() const
{
    QList<QUrl> items;
    if (!pane_)
        return items;
    for (const FileItem& item : pane_->selectedItems())
        items.append(item.url);
    if (items.isEmpty())
        items.append(pane_->url());
    return items;
}

void SnapshotBar::restoreToOriginalPlace()
{
    // No destination stands for the original place; restoreToFolder passes a folder through the
    // same path.
    restoreInto(restoreItems(), std::nullopt);
}

void SnapshotBar::restoreToFolder()
{
    // Collected before the chooser opens, because the dialog runs its own event loop and the
    // selection could change while it is up.
    const QList<QUrl> items = restoreItems();
    const std::optional<QUrl> folder = chooseFolder()(window());
    if (!folder || folder->isEmpty())
        return;
    restoreInto(items, folder);
}

void SnapshotBar::restoreInto(const QList<QUrl>& items, const std::optional<QUrl>& destination)
{
    const bool selected = pane_ && !pane_->selectedItems().isEmpty();
    // The callback holds a guarded pointer instead of this, since the bar may be gone by the time
    // the restore ends; the outcome is then dropped.
    const QPointer<SnapshotBar> self(this);
    service().restore(items, snapshot_, destination, selected, [self](const Backups::RestoreOutcome& outcome) {
        if (self)
            self->restoreEnded(outcome);
    });
}

void SnapshotBar::restoreEnded(const Backups::RestoreOutcome& outcome)
{
    // Replaces the previous result even when nothing was written, so showWritten can't lead to the
    // places of an earlier restore.
    written_ = outcome.written;
    QString text = written_.isEmpty()
                       ? localized(u"Nothing was restored."_s)
                       : localizedFormat(u"Restored %ld items: %@"_s,
                                         {qint64(written_.size()), Backups::placesText(written_)});
    // Failures are added to either sentence: nothing written and two failures gives "Nothing was
    // restored. · 2 could not be restored".
    if (!outcome.failures.isEmpty())
        text += u" · "_s
                + localizedFormat(u"%ld could not be restored"_s, {qint64(outcome.failures.size())});
    QStringList paths;
    for (const QUrl& url : std::as_const(written_))
        paths.append(url.toLocalFile());
    restored_->setFullText(oneLineText(text)); // a name's line break or tab as its mark
    // The whole sentence, then each item's path as it is.
    restored_->setToolTip((QStringList{oneLineText(text)} + paths + outcome.failures).join(u'\n'));
    show_->setVisible(!written_.isEmpty());
    result_->show();
}

void SnapshotBar::showWritten()
{
    if (!pane_ || written_.isEmpty())
        return;
    // The deepest folder that holds every item.
    QStringList common = QFileInfo(written_.first().toLocalFile()).path().split(u'/');
    // Shortens the common path to the leading parts it shares with each item's parent folder. For
    // /a/b/x.txt and /a/c/y.txt the parts "", a, b and "", a, c leave "", a, which joins to /a.
    // Whole parts are compared, so /ab and /ac share only the root.
    for (const QUrl& url : std::as_const(written_)) {
        const QStringList parts = QFileInfo(url.toLocalFile()).path().split(u'/');
        qsizetype same = 0;
        while (same < common.size() && same < parts.size() && common[same] == parts[same])
            ++same;
        common = common.mid(0, same);
    }
    // If only the empty part before the first slash is shared, the join gives an empty text, which
    // stands for the root.
    QString folder = common.join(u'/');
    if (folder.isEmpty())
        folder = u"/"_s;
    // The root already ends in a slash; adding a second one would shift the search below by one
    // character.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    // Each item, or the entry of that folder leading down to it.
    QSet<QUrl> selecting;
    for (const QUrl& url : std::as_const(written_)) {
        const QString path = url.toLocalFile();
        // The search starts behind the folder's prefix. With the prefix /a/, the path /a/b/x.txt
        // has its next slash at index 4 and is cut to /a/b, while /a/x.txt has none and stays
        // whole. Several items below /a/b become one entry in the set.
        const qsizetype slash = path.indexOf(u'/', prefix.size());
        selecting.insert(QUrl::fromLocalFile(slash < 0 ? path : path.left(slash)));
    }
    pane_->navigate(QUrl::fromLocalFile(folder), selecting);
}

void SnapshotBar::refresh()
{
    // The text goes in before arrange runs, as arrange measures the label's full text.
    title_->setFullText(title());
    arrange();
}

void SnapshotBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SnapshotBar::arrange()
{
    const int room = width() - 2 * sidePadding;
    const int side = original_->sizeHint().width() + spacing + restoreTo_->sizeHint().width();
    // Measures the full title, not the shortened or wrapped one on show, so the choice of row
    // doesn't depend on the current layout. The 4 is slack.
    const int whole = QFontMetrics(title_->font()).horizontalAdvance(title_->fullText()) + 4;
    // With a width of 600 the room is 580. Buttons of 250 and a title of 300 need 14 + 8 + 300 + 8
    // + 250 = 580 and just fit; one unit more sends the buttons to the lower row.
    const bool oneRow = symbolSide + spacing + whole + spacing + side <= room;
    QBoxLayout* holder = oneRow ? static_cast<QBoxLayout*>(titleRow_) : buttonsRow_;
    // Moves the buttons only when they are in the other row, so most resize steps leave the
    // layouts alone.
    if (holder->indexOf(buttons_) < 0) {
        (oneRow ? static_cast<QBoxLayout*>(buttonsRow_) : titleRow_)->removeWidget(buttons_);
        holder->addWidget(buttons_, 0, oneRow ? Qt::Alignment() : Qt::AlignRight);
    }
    // On their own row the buttons have the room less the 22 of indent; if they need more, they
    // are stacked.
    const auto direction = oneRow || side <= room - symbolSide - spacing ? QBoxLayout::LeftToRight
                                                                          : QBoxLayout::TopToBottom;
    if (buttonsLayout_->direction() != direction)
        buttonsLayout_->setDirection(direction);
}

void SnapshotBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A faint wash of the accent, at 8 percent, over whatever the parent has painted.
    painter.fillRect(rect(), snapshotBarAccent(0.08));
}
