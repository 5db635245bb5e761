#include "ActivityLogView.h"

#include "app/fileops/ActivityLog.h"
#include "UndoConfirmation.h"

#include "core/activity/ActivityUndoPlanner.h"
#include "core/filemodel/FileMetadata.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappedLinesLabel.h"
#include "app/platform/X11WindowHints.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

void useSecondaryColour(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

// Runs whose changes are all snapshots or remote copies offer no undo and no state.
bool onlyKeptElsewhere(const ActivityRecord& run)
{
    return !run.changes.isEmpty() && std::ranges::all_of(run.changes, [](const ActivityRecord::Change& change) {
        return change.kind == ActivityRecord::Change::Kind::snapshot ||
               change.kind == ActivityRecord::Change::Kind::remote;
    });
}

} // namespace

ActivityLogView::ActivityLogView(ActivityLog& log, std::optional<ActivityRecord::Origin> origin,
                                 RetryFailed retryFailed, QWidget* parent)
    : QWidget(parent), log_(log), origin_(origin), retryFailed_(std::move(retryFailed))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ActivityLogView::buildRowsInView);
    layout->addWidget(list_, 1);

    empty_ = new QLabel(localized(QStringLiteral("Nothing has run yet.")), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    useSecondaryColour(empty_);
    layout->addWidget(empty_, 1);

    auto* note = new QLabel(
        localized(QStringLiteral("Runs from the last 90 days. Undoing a run puts back what is still where the run left it.")),
        this);
    note->setObjectName(QStringLiteral("note"));
    note->setFont(systemFont(11));
    note->setWordWrap(true);
    useSecondaryColour(note);
    layout->addWidget(note);

    connect(&log_, &ActivityLog::recordsChanged, this, &ActivityLogView::reload);
    reload();
}

ActivityLogView::~ActivityLogView()
{
    delete confirming_;
    delete result_;
}

QString ActivityLogView::countsText(const ActivityRecord& run)
{
    QStringList parts{localizedFormat(QStringLiteral("%ld changes"), {qlonglong(run.changeCount)})};
    if (run.skipped > 0)
        parts.append(localizedFormat(QStringLiteral("%ld skipped"), {qlonglong(run.skipped)}));
    if (!run.failures.isEmpty())
        parts.append(localizedFormat(QStringLiteral("%ld failed"), {qlonglong(run.failures.size())}));
    return parts.join(QStringLiteral(" · "));
}

QString ActivityLogView::failuresText(const ActivityRecord& run)
{
    const QStringList said = run.failures + run.notes;
    QStringList lines;
    for (const QString& failure : said.first(std::min(failuresShown, said.size())))
        lines.append(oneLineText(failure));
    if (said.size() > failuresShown)
        lines.append(QStringLiteral("…"));
    return lines.join(QStringLiteral(" · "));
}

QString ActivityLogView::dateText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QWidget* ActivityLogView::row(const ActivityRecord& run)
{
    auto* row = new QWidget;
    row->setObjectName(run.id.toString(QUuid::WithoutBraces));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(10);

    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setFixedWidth(16);
    const bool automatic = run.trigger == ActivityRecord::Trigger::automatic;
    symbol->setProperty("symbol", automatic ? QStringLiteral("bolt.fill") : QStringLiteral("hand.tap"));
    const QColor tint = automatic ? palette().color(QPalette::Active, QPalette::Highlight)
                                  : palette().color(QPalette::PlaceholderText);
    const qreal scale = devicePixelRatioF();
    QImage image = SymbolImage::tinted(symbol->property("symbol").toString(),
                                       QSize(qRound(16 * scale), qRound(16 * scale)), tint);
    image.setDevicePixelRatio(scale);
    symbol->setPixmap(QPixmap::fromImage(image));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A long title (a restore naming its items) is shortened in the middle,
    // whole in its tooltip: the date and the buttons keep their place.
    auto* name = new MiddleElidedLabel(run.originName, row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(systemFont(13, QFont::Medium));
    texts->addWidget(name);
    auto* counts = new QLabel(countsText(run), row);
    counts->setObjectName(QStringLiteral("counts"));
    counts->setFont(systemFont(11));
    counts->setWordWrap(true);
    counts->setMaximumHeight(QFontMetrics(counts->font()).lineSpacing() * 2 + 2);
    useSecondaryColour(counts);
    texts->addWidget(counts);
    if (!run.failures.isEmpty() || !run.notes.isEmpty()) {
        // The failed count is never without its reasons, nor a run without
        // what it left on purpose, on two lines at most within the row,
        // broken inside a long name and shortened in the middle where they
        // need more: the date and the buttons stay in view.
        auto* failures = new WrappedLinesLabel(failuresText(run), 2, row);
        failures->setObjectName(QStringLiteral("failures"));
        failures->setFont(systemFont(11));
        failures->setToolTip((run.failures + run.notes).join(u'\n'));
        useSecondaryColour(failures);
        texts->addWidget(failures);
    }
    layout->addLayout(texts, 1);

    auto* date = new QLabel(dateText(run.date), row);
    date->setObjectName(QStringLiteral("date"));
    date->setFont(systemFont(11));
    useSecondaryColour(date);
    layout->addWidget(date, 0, Qt::AlignVCenter);

    if (retryFailed_ && run.failedPaths && !run.failedPaths->isEmpty()) {
        auto* retry = new QPushButton(
            localizedFormat(QStringLiteral("Try %ld Failed Again…"), {qlonglong(run.failedPaths->size())}), row);
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, this, [this, run] {
            if (retryFailed_)
                retryFailed_(run);
        });
        layout->addWidget(retry, 0, Qt::AlignVCenter);
    }

    if (run.undone) {
        auto* undone = new QLabel(localized(QStringLiteral("Undone")), row);
        undone->setObjectName(QStringLiteral("undone"));
        undone->setFont(systemFont(11));
        useSecondaryColour(undone);
        layout->addWidget(undone, 0, Qt::AlignVCenter);
    } else if (!onlyKeptElsewhere(run)) {
        auto* undo = new QPushButton(localized(QStringLiteral("Undo…")), row);
        undo->setObjectName(QStringLiteral("undo"));
        undo->setEnabled(run.changeCount >= 1);
        connect(undo, &QPushButton::clicked, this, [this, run] { confirmUndo(run); });
        layout->addWidget(undo, 0, Qt::AlignVCenter);
    }
    return row;
}

void ActivityLogView::reload()
{
    runs_ = log_.records(origin_);
    list_->clear();
    built_.clear();
    if (rowHeight_ == 0 && !runs_.isEmpty()) {
        // The estimate for the rows not built yet, so the scroll range is about right from the start.
        const std::unique_ptr<QWidget> probe(row(runs_.first()));
        rowHeight_ = probe->sizeHint().height();
    }
    for (qsizetype i = 0; i < runs_.size(); ++i) {
        auto* item = new QListWidgetItem(list_);
        item->setSizeHint(QSize(0, rowHeight_));
    }
    list_->setVisible(!runs_.isEmpty());
    empty_->setVisible(runs_.isEmpty());
    buildRowsInView();
}

bool ActivityLogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, &ActivityLogView::buildRowsInView);
    return QWidget::eventFilter(watched, event);
}

void ActivityLogView::buildRowsInView()
{
    constexpr int around = 8;      // rows built beyond each edge of the view
    constexpr int unshown = 50;    // rows built while the list is not on screen
    const int count = list_->count();
    if (count == 0)
        return;
    int first = 0;
    int last = std::min(count, unshown) - 1;
    if (list_->viewport()->isVisible()) {
        list_->doItemsLayout();
        const QRect view = list_->viewport()->rect();
        const QModelIndex top = list_->indexAt(view.topLeft());
        const QModelIndex bottom = list_->indexAt(QPoint(0, view.bottom()));
        first = top.isValid() ? top.row() : 0;
        last = bottom.isValid() ? bottom.row() : count - 1;
        // Rows not built yet may be estimated too tall: reach a screenful further.
        last = std::min(count - 1, last + std::max(1, view.height() / std::max(1, rowHeight_)));
    }
    first = std::max(0, first - around);
    last = std::min(count - 1, last + around);

    for (const int index : QSet<int>(built_))
        if (index < first || index > last) {
            list_->removeItemWidget(list_->item(index));
            built_.remove(index);
        }
    // A row is as high as its texts need at the list's width: a row whose
    // reasons wrap gets its second line, also after the window was resized.
    const int width = list_->viewport()->width();
    const auto hintOf = [width](QWidget* widget) {
        QSize hint = widget->sizeHint();
        if (width > 0 && widget->hasHeightForWidth())
            hint.setHeight(widget->heightForWidth(width));
        return hint;
    };
    for (int index = first; index <= last; ++index) {
        QListWidgetItem* item = list_->item(index);
        if (built_.contains(index)) {
            if (const QSize hint = hintOf(list_->itemWidget(item)); item->sizeHint() != hint)
                item->setSizeHint(hint);
            continue;
        }
        QWidget* widget = row(runs_.at(index));
        const QSize hint = hintOf(widget);
        if (item->sizeHint() != hint)
            item->setSizeHint(hint);
        rowHeight_ = hint.height();
        list_->setItemWidget(item, widget);
        built_.insert(index);
    }
}

void ActivityLogView::confirmUndo(const ActivityRecord& run)
{
    endConfirmation();
    const QList<ActivityRecord::Change> changes = log_.store().changes(run);
    const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
        changes, [](const QUrl& url) { return FileMetadata::exists(url); },
        [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
    auto* sheet = new UndoConfirmation(
        run, steps,
        [this, run](const QList<ActivityUndoStep>& confirmed) {
            UndoOutcome outcome = log_.undo(run, confirmed);
            endConfirmation();
            // The outcome's lines are one each: a name's line break or tab shows as its mark.
            for (QString& failure : outcome.failures)
                failure = oneLineText(failure);
            showResult(undoResultText(outcome));
        },
        [this] { endConfirmation(); }, this);
    confirming_ = sheet;
    X11WindowHints::useScreenColormap(sheet);
    sheet->open();
}

void ActivityLogView::endConfirmation()
{
    if (UndoConfirmation* sheet = confirming_) {
        confirming_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

void ActivityLogView::showResult(const QString& text)
{
    delete result_;
    auto* alert = new QMessageBox(this);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(localized(QStringLiteral("Undo")));
    alert->setIcon(QMessageBox::Information);
    // The outcome is the message: a message box sizes itself to its message's
    // lines, while it squeezes an informative text into its narrowest width.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(text);
    alert->addButton(localized(QStringLiteral("OK")), QMessageBox::AcceptRole);
    // As wide as the frame needs for the whole title: a short outcome made a
    // box whose title bar read "Undo — … uduzova". The button row spans the
    // box and stays when the box lays itself out again.
    if (auto* buttons = alert->findChild<QDialogButtonBox*>())
        buttons->setMinimumWidth(X11WindowHints::titleRoom(alert->windowTitle()));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Drawn in the screen's own colours, as the window under it is: read
    // back alone (xwd, screenshots) it is the alert, not a black box.
    X11WindowHints::useScreenColormap(alert);
    result_ = alert;
    alert->open();
}
