/*
 * A plain view of one pane: a bar with navigation, path and filter, the file table, and a status
 * line. Buttons and filter text go straight to the pane model, and the model's signals refresh the
 * bar and the status line from its current values. Menu actions arrive from the table through
 * callbacks; a rename is done here and the others are passed to the attached window. attachWindow
 * can come after construction, so it gives the table a fresh set of callbacks.
 */
#include "InterimPaneView.h"

#include "explorer/PaneModel.h"
#include "explorer/RuduzovaModel.h"
#include "explorer/RuduzovaPreferences.h"
#include "localization/Localization.h"
#include "filelist/FileTableView.h"

#include "filemodel/FolderContentsNotification.h"
#include "localization/TextFormat.h"
#include "transfer/FileActions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString byteText(qint64 bytes)
{
    // SI units with one decimal, so steps of 1000: 1500000 bytes read as 1.5 MB in an English
    // locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

InterimPaneView::InterimPaneView(PaneModel* pane, QWidget* parent)
    : QWidget(parent), pane_(pane)
{
    back_ = new QToolButton(this);
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setToolTip(localized(QStringLiteral("Back")));
    forward_ = new QToolButton(this);
    forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    forward_->setToolTip(localized(QStringLiteral("Forward")));
    up_ = new QToolButton(this);
    up_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    up_->setToolTip(localized(QStringLiteral("Enclosing Folder")));
    path_ = new QLabel(this);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hidden_ = new QCheckBox(localized(QStringLiteral("Hidden Files")), this);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(localized(QStringLiteral("Filter")));
    filter_->setClearButtonEnabled(true);
    filter_->setMaximumWidth(240);

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(up_);
    bar->addWidget(path_, 1);
    bar->addWidget(hidden_);
    bar->addWidget(filter_);

    table_ = new FileTableView(pane, callbacks(), this);

    status_ = new QLabel(this);
    status_->setContentsMargins(6, 2, 6, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    top->setLayout(bar);
    layout->addWidget(top);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);

    connect(back_, &QToolButton::clicked, pane, &PaneModel::goBack);
    connect(forward_, &QToolButton::clicked, pane, &PaneModel::goForward);
    connect(up_, &QToolButton::clicked, pane, &PaneModel::goUp);
    // Set before toggled is connected, so showing the stored preference does not write it back.
    hidden_->setChecked(RuduzovaPreferences::shared().showsHiddenFiles());
    connect(hidden_, &QCheckBox::toggled, this, [](bool shows) { RuduzovaPreferences::shared().setShowsHiddenFiles(shows); });
    connect(&RuduzovaPreferences::shared(), &RuduzovaPreferences::showsHiddenFilesChanged, hidden_, [this](bool shows) {
        // The change comes from the preference itself. Without the blocker the box would emit
        // toggled and set the preference again.
        const QSignalBlocker quiet(hidden_);
        hidden_->setChecked(shows);
    });
    connect(filter_, &QLineEdit::textChanged, pane, &PaneModel::setFilterText);
    connect(pane, &PaneModel::filterTextChanged, filter_, [this](const QString& text) {
        // Text typed here comes back through the model. Setting an equal text again would move the
        // cursor to the end in the middle of typing.
        if (filter_->text() != text)
            filter_->setText(text);
    });
    // The signals in this list must share one signature, because auto deduces a single type for
    // all of them.
    for (auto signal : {&PaneModel::itemsChanged, &PaneModel::errorMessageChanged, &PaneModel::gitChanged,
                        &PaneModel::selectionChanged, &PaneModel::searchMessageChanged})
        connect(pane, signal, this, &InterimPaneView::showStatus);
    connect(pane, &PaneModel::folderSizeChanged, this, &InterimPaneView::showStatus);
    connect(pane, &PaneModel::urlChanged, this, &InterimPaneView::showLocation);
    connect(pane, &PaneModel::canGoBackChanged, this, &InterimPaneView::showLocation);
    connect(pane, &PaneModel::canGoForwardChanged, this, &InterimPaneView::showLocation);
    showLocation();
    showStatus();
}

void InterimPaneView::showLocation()
{
    if (!pane_)
        return;
    path_->setText(pane_->url().toLocalFile());
    back_->setEnabled(pane_->canGoBack());
    forward_->setEnabled(pane_->canGoForward());
    // The root has no enclosing folder, so the button is off there.
    up_->setEnabled(pane_->url().toLocalFile() != u"/");
}

void InterimPaneView::showStatus()
{
    if (pane_)
        status_->setText(statusText(*pane_));
}

QString InterimPaneView::statusText(const PaneModel& pane)
{
    // Parts are added only when they have something to say, and the count always comes first: "12
    // items · 3 selected · 1.5 MB".
    QStringList parts;
    const qint64 count = pane.items().size();
    parts.append(localizedFormat(pane.isFiltering() ? QStringLiteral("%ld results") : QStringLiteral("%ld items"),
                                 {count}));
    if (!pane.selection().isEmpty())
        parts.append(localizedFormat(QStringLiteral("%ld selected"), {qint64(pane.selection().size())}));
    // A finished size stands alone, and one still being measured shows the total so far with an
    // ellipsis. In another state the part is left out.
    const SizeState size = pane.folderSize();
    if (size.isDone())
        parts.append(byteText(size.size.bytes));
    else if (size.isMeasuring())
        parts.append(byteText(size.size.bytes) + QStringLiteral("…"));
    // The pane may have no repository, and a repository may have no branch name; both are tested
    // before the branch is read.
    if (const std::optional<GitView> git = pane.git(); git && git->status.branch)
        parts.append(localizedFormat(QStringLiteral("Branch %@"), {*git->status.branch}));
    if (const std::optional<QString> message = pane.searchMessage())
        parts.append(*message);
    if (const std::optional<QString> error = pane.errorMessage())
        parts.append(*error);
    return parts.join(QStringLiteral(" · "));
}

FileTableView::Callbacks InterimPaneView::callbacks()
{
    // The table keeps these functions, so they hold a guarded pointer and do nothing once the view
    // is gone.
    QPointer<InterimPaneView> self(this);
    FileTableView::Callbacks callbacks;
    callbacks.performMenu = [self](const FileMenuAction& action, const QList<FileItem>& items) {
        if (self)
            self->perform(action, items);
    };
    // Decides only whether the table gets a menuEntries function at all. The function checks the
    // window again on each call and gives an empty menu without one.
    if (window_) {
        callbacks.menuEntries = [self](const QList<FileItem>& items) {
            return self && self->window_ ? self->window_->menuEntries(items) : QList<FileMenuEntry>();
        };
    }
    return callbacks;
}

void InterimPaneView::attachWindow(RuduzovaModel* window, int paneIndex)
{
    window_ = window;
    paneIndex_ = paneIndex;
    // The set made in the constructor depended on the window known then. The table needs a new one
    // to get the window's menu entries.
    table_->setCallbacks(callbacks());
}

void InterimPaneView::perform(const FileMenuAction& action, const QList<FileItem>& items)
{
    // Everything but a rename goes to the window with this pane's index, and does nothing while no
    // window is attached.
    if (action.kind != FileMenuAction::Kind::renameTo) {
        if (window_)
            window_->perform(action, items, paneIndex_);
        return;
    }
    // The action carries one new name, so it applies to exactly one item; an empty or larger
    // selection is ignored.
    if (items.size() != 1)
        return;
    const FileItem& item = items.first();
    const auto renamed = FileActions::rename(item.url, action.name, nullptr);
    if (!renamed) {
        QMessageBox::warning(this, localized(QStringLiteral("Rename")), FileActions::localizedDescription(renamed.error()));
        return;
    }
    // The folder that held the item, without a trailing slash: /a/b/c.txt gives /a/b.
    const QUrl folder = item.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    // Reached only after a successful rename. It names the changed folder and passes the item's
    // new URL along.
    notifyFolderContentsChanged({folder}, {*renamed});
}
