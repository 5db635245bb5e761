#include "SnapshotBar.h"

#include "Backups.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "core/backup/BackupLayout.h"
#include "core/localization/TextFormat.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

QColor snapshotBarAccent(double opacity)
{
    QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(RuduzovaPalette::drawsDark());
    accent.setAlphaF(float(opacity));
    return accent;
}

std::optional<QUrl> askForRestoreFolder(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, localized(u"Restore Here"_s));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().first();
}

} // namespace

SnapshotBar::FolderChooser& SnapshotBar::chooseFolder()
{
    static FolderChooser chooser = askForRestoreFolder;
    return chooser;
}

SnapshotBar::SnapshotBar(PaneModel* pane, const QUrl& snapshot, Backups* backups, QWidget* parent)
    : QWidget(parent), pane_(pane), snapshot_(snapshot), backups_(backups)
{
    setObjectName(u"snapshotBar"_s);
    setFont(systemFont(11));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    auto* symbol = new QLabel(this);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        SymbolImage::tinted(u"clock.arrow.circlepath"_s, QSize(14, 14) * ratio, snapshotBarAccent(1.0)));
    pixmap.setDevicePixelRatio(ratio);
    symbol->setPixmap(pixmap);
    symbol->setFixedSize(14, 14);
    row->addWidget(symbol);
    title_ = new QLabel(this);
    title_->setObjectName(u"title"_s);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(11, QFont::Medium));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    original_ = new QPushButton(localized(u"Restore to Original Place"_s), this);
    original_->setFont(font());
    original_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(original_);
    restoreTo_ = new QPushButton(localized(u"Restore To…"_s), this);
    restoreTo_->setFont(font());
    restoreTo_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(restoreTo_);

    connect(original_, &QPushButton::clicked, this, &SnapshotBar::restoreToOriginalPlace);
    connect(restoreTo_, &QPushButton::clicked, this, &SnapshotBar::restoreToFolder);
    if (pane) {
        connect(pane, &PaneModel::selectionChanged, this, &SnapshotBar::refresh);
        connect(pane, &PaneModel::itemsChanged, this, &SnapshotBar::refresh);
    }
    refresh();
}

Backups& SnapshotBar::service() const
{
    return backups_ ? *backups_ : Backups::shared();
}

QString SnapshotBar::title() const
{
    const QString name = QFileInfo(snapshot_.toLocalFile()).fileName();
    const std::optional<QDateTime> date = BackupLayout::date(name);
    const QString label = date ? Backups::dateText(*date) : name;
    const qsizetype selected = pane_ ? pane_->selectedItems().size() : 0;
    if (selected > 0)
        return localizedFormat(u"Backup snapshot %@ · read-only · %ld selected"_s, {label, qint64(selected)});
    return localizedFormat(u"Backup snapshot %@ · read-only · nothing selected restores this folder"_s, {label});
}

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
    service().restore(restoreItems(), snapshot_, std::nullopt);
}

void SnapshotBar::restoreToFolder()
{
    const QList<QUrl> items = restoreItems();
    const std::optional<QUrl> folder = chooseFolder()(window());
    if (!folder || folder->isEmpty())
        return;
    service().restore(items, snapshot_, folder);
}

void SnapshotBar::refresh()
{
    const QString text = title();
    title_->setText(text);
    title_->setToolTip(text);
}

void SnapshotBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), snapshotBarAccent(0.08));
}
