/*
 * Asks the user to confirm an undo that was already planned, listing each step as a line of text.
 * Steps that will be skipped are listed too, in a muted colour, and counted below the list. The
 * dialog changes nothing on disk and does not close itself on Undo: it hands the same steps it
 * displayed to the callback it was given, and the caller carries them out and takes the sheet
 * down.
 */
#include "UndoConfirmation.h"

#include "ActivityLogView.h"

#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/FileLabels.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/window/TabTitle.h"
#include "core/platform/FileOps.h"
#include "core/platform/Trash.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One trailing slash is dropped first, so "/a/b/" gives "b" and not an empty name. The path "/" is
// kept whole by the size check and gives an empty string.
QString lastComponentOf(const QString& path)
{
    const QString trimmed = path.endsWith(u'/') && path.size() > 1 ? path.chopped(1) : path;
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// "/a/b" gives "/a". A slash at position 0 is a case of its own: for "/a" the plain cut would
// return an empty string instead of "/". A path without a slash has no folder to name.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Returns the untranslated text with its %@ placeholder, which stepText translates and fills in.
// The switch has no default, so a compiler that checks enum switches can point out a reason added
// later; without a case of its own it would show as an empty line.
QString skipTextKey(ActivityUndoStep::SkipReason reason)
{
    switch (reason) {
    case ActivityUndoStep::SkipReason::missing:
        return QStringLiteral("Leave alone %@: it is gone");
    case ActivityUndoStep::SkipReason::changed:
        return QStringLiteral("Leave alone %@: it changed since");
    case ActivityUndoStep::SkipReason::occupied:
        return QStringLiteral("Leave alone %@: something else is in its place");
    case ActivityUndoStep::SkipReason::cannotUndo:
        return QStringLiteral("Cannot be undone: %@");
    }
    return QString();
}

} // namespace

// Picks the wording at compile time from the type the step holds. The last branch takes whatever
// the others did not, which is Skip, and reads its reason, item and path; a new kind of step needs
// its own branch above it.
QString UndoConfirmation::stepText(const ActivityUndoStep& step)
{
    return std::visit(
        [](const auto& action) -> QString {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, ActivityUndoStep::MoveBack>) {
                const QString to = action.to.toLocalFile();
                // An item in the Trash is named as the user knew it, by the
                // place it goes back to, not by the name the Trash gave it.
                const QString from = action.from.toLocalFile();
                // For an item trashed from /home/u/report.txt and stored as "report.2.txt", the
                // line says "report.txt", taken from the destination. Outside the Trash the name
                // is the one the item has now.
                const bool trashed = Trash::isInTrash(FileOps::encodePath(from));
                return localizedFormat(QStringLiteral("Put back %@ → %@"),
                                       {lastComponentOf(trashed ? to : from), TabTitle::abbreviatedPath(folderOf(to))});
            } else if constexpr (std::is_same_v<Action, ActivityUndoStep::Rename>) {
                // Unlike the other targets, the new name is plain text and not a URL, so it goes
                // in as it is.
                return localizedFormat(QStringLiteral("Rename %@ → %@"),
                                       {lastComponentOf(action.item.toLocalFile()), action.to});
            } else if constexpr (std::is_same_v<Action, ActivityUndoStep::Remove>) {
                return localizedFormat(QStringLiteral("Take away the copy %@"),
                                       {TabTitle::abbreviatedPath(action.item.toLocalFile())});
            } else if constexpr (std::is_same_v<Action, ActivityUndoStep::RestoreTags>) {
                return localizedFormat(QStringLiteral("Restore the tags of %@"),
                                       {lastComponentOf(action.item.toLocalFile())});
            } else if constexpr (std::is_same_v<Action, ActivityUndoStep::RemoveFolderIfEmpty>) {
                return localizedFormat(QStringLiteral("Remove the folder %@ if it is empty"),
                                       {TabTitle::abbreviatedPath(action.folder.toLocalFile())});
            } else {
                // The item left alone, not what took its place since.
                return localizedFormat(skipTextKey(action.reason),
                                       {lastComponentOf(action.item.isEmpty() ? action.path : action.item)});
            }
        },
        step.action);
}

// The date is formatted by the log view's own function, so the question shows it exactly as the
// run's row does.
QString UndoConfirmation::title(const QString& name, const QDateTime& date)
{
    return localizedFormat(QStringLiteral("Undo “%@” from %@?"), {name, ActivityLogView::dateText(date)});
}

qsizetype UndoConfirmation::leftAloneCount(const QList<ActivityUndoStep>& steps)
{
    return std::ranges::count_if(
        steps, [](const ActivityUndoStep& step) { return std::holds_alternative<ActivityUndoStep::Skip>(step.action); });
}

// The steps are copied in, so what the user confirms is what was listed, even if the caller's list
// goes away. Both callbacks may be empty: Undo then does nothing, and cancelling falls back to the
// normal dialog behaviour.
UndoConfirmation::UndoConfirmation(const ActivityRecord& record, const QList<ActivityUndoStep>& steps,
                                   std::function<void(const QList<ActivityUndoStep>&)> onUndo,
                                   std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), record_(record), steps_(steps), onUndo_(std::move(onUndo)), onCancel_(std::move(onCancel))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(QStringLiteral("Undo")));
    constexpr int width = 560;
    constexpr int margin = 20;
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(12);

    // A long name (a rule's, a task's) is shortened in the middle so that
    // the question keeps its width; the tooltip tells it whole.
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setFont(systemFont(13, QFont::Bold));
    // The heading gets the dialog's width less both margins, 560 - 2 * 20 = 520 pixels.
    ToolWindowKit::setNamingText(heading, width - 2 * margin, record.originName,
                                 [&record](const QString& name) { return title(name, record.date); });
    layout->addWidget(heading);

    list_ = new QListWidget(this);
    list_->setFixedHeight(240);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setWordWrap(false);
    // Each row as high as its own line: a name drawn with a taller fallback
    // font is never cut to the height of another row. Laid out in batches,
    // so a run of thousands of changes does not hold the window up.
    list_->setUniformItemSizes(false);
    list_->setLayoutMode(QListView::Batched);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFont(systemFont(12));
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const ActivityUndoStep& step : steps_) {
        const QString text = stepText(step);
        // Constructing the item with the list as its parent also appends it, so rows keep the
        // order of the steps. The row needs the one-line form because a file name may contain a
        // line break.
        auto* item = new QListWidgetItem(oneLineText(text), list_);
        item->setToolTip(text);
        if (std::holds_alternative<ActivityUndoStep::Skip>(step.action))
            item->setForeground(secondary);
    }
    layout->addWidget(list_);

    const qsizetype leftAlone = leftAloneCount(steps_);
    if (leftAlone > 0) {
        leftAlone_ = new QLabel(localizedFormat(QStringLiteral("%ld items will be left alone."), {leftAlone}), this);
        leftAlone_->setFont(systemFont(11));
        QPalette orange = leftAlone_->palette();
        orange.setColor(QPalette::WindowText, FileLabels::color(FinderTag::Color::orange));
        leftAlone_->setPalette(orange);
        layout->addWidget(leftAlone_);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(localized(QStringLiteral("Cancel")), this);
    // Push buttons in a dialog are auto-default unless told otherwise; Cancel would then take over
    // the Enter key from Undo whenever it had the focus.
    cancel_->setAutoDefault(false);
    undo_ = new QPushButton(localized(QStringLiteral("Undo")), this);
    undo_->setDefault(true);
    // Undo needs at least one step that does something: with 2 of 3 steps skipped it is enabled,
    // with 3 of 3 it is not. An empty plan compares 0 < 0 and is disabled as well.
    undo_->setEnabled(leftAlone < steps_.size());
    buttons->addWidget(cancel_);
    buttons->addWidget(undo_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &UndoConfirmation::reject);
    // The callback runs inside this button's click, so it must not delete the dialog directly;
    // ActivityLogView hides it and uses deleteLater.
    connect(undo_, &QPushButton::clicked, this, [this] {
        if (onUndo_)
            onUndo_(steps_);
    });
}

// Reached from the Cancel button and, through QDialog, from Escape and from closing the window, so
// each of these tells the owner. With a callback set the base version is not called, and the
// callback has to hide the dialog itself or it stays open.
void UndoConfirmation::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
