/*
 * Turns the state of a folder pane into one row of labels and buttons. Signals of the pane lead to
 * refresh, which copies the model's values into Values, has content turn them into texts and puts
 * these into widgets made once in the constructor. refresh then notes in wanted_ which parts the
 * values call for, and shareWidth hides or narrows them to fit, as it does again on a resize. That
 * order matters, because shareWidth brings back just what wanted_ lists. The labels keep their
 * whole text throughout; the shortening happens while painting, in shownText.
 */
#include "PaneStatusBar.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ChromeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace {

// A dynamic property, so that shownText can work on a plain QLabel. A label without it yields an
// empty string, which shownText takes as having no short form.
constexpr const char* shortFormProperty = "shortForm";

// The keys are read as UTF-8 because some hold characters beyond ASCII, such as the "…" in
// "Searching…".
QString statusText(const char* key)
{
    return localized(QString::fromUtf8(key));
}

// The values fill the placeholders in order: "%ld selected, %@" takes the count first, then the
// size text.
QString statusFormat(const char* key, const QVariantList& values)
{
    return localizedFormat(QString::fromUtf8(key), values);
}

// A text of the bar: as wide as its text when there is room, else as wide as
// the bar gives it, its end replaced by "…".
class StatusText final : public QLabel {
public:
    // Plain text keeps a branch or account name with markup characters literal, so the measured
    // width matches what paintEvent draws.
    explicit StatusText(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // QLabel would ask for the width of its whole text and so keep the pane from getting narrow.
    // With the width of "…" as the minimum the layout may squeeze the label; the height stays
    // QLabel's own.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
    }

protected:
    // Draws in place of QLabel, so text() still returns the whole text. shareWidth relies on that
    // for its measuring and for the tooltip of the bar.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(contentsRect(), int(alignment()), PaneStatusBar::shownText(this));
    }
};

} // namespace

// Tries three forms in turn: the whole text, the short form if the whole is wider than the room,
// then whichever was chosen with its end cut. A label too narrow even for "Read-only" therefore
// shows the start of that word and "…", not the start of the long reason.
QString PaneStatusBar::shownText(const QLabel* label)
{
    const QFontMetrics metrics = label->fontMetrics();
    const int room = label->contentsRect().width();
    QString text = label->text();
    // A text with a short form (the read-only note) says that where it does not fit whole.
    if (const QString shortForm = label->property(shortFormProperty).toString();
        !shortForm.isEmpty() && metrics.horizontalAdvance(text) > room)
        text = shortForm;
    return metrics.elidedText(text, Qt::ElideRight, room);
}

QString PaneStatusBar::shortReadOnly()
{
    return statusText("Read-only");
}

QString PaneStatusBar::byteText(qint64 bytes)
{
    return ByteCount::fileStyle(bytes);
}

// Whole units, rounded down: 59 seconds give "just now", 119 seconds "1 minute ago", 7199 seconds
// "1 hour ago" and 172800 seconds "2 days ago". A date after now gives negative seconds and so
// also reads "just now". Days are the largest unit, however old the date is.
QString PaneStatusBar::ageText(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return statusText("just now");
    if (seconds < 3600) {
        const qint64 minutes = seconds / 60;
        return minutes == 1 ? statusText("1 minute ago") : statusFormat("%ld minutes ago", {minutes});
    }
    if (seconds < 86400) {
        const qint64 hours = seconds / 3600;
        return hours == 1 ? statusText("1 hour ago") : statusFormat("%ld hours ago", {hours});
    }
    const qint64 days = seconds / 86400;
    return days == 1 ? statusText("1 day ago") : statusFormat("%ld days ago", {days});
}

// Copies everything at one moment, so content works without the model. The share is the one value
// not asked of the pane: it is looked up among the network volumes by the pane's URL.
PaneStatusBar::Values PaneStatusBar::Values::of(const PaneModel& pane)
{
    Values values;
    values.isSearching = pane.isSearching();
    values.isLoading = pane.isLoading();
    values.itemCount = pane.items().size();
    values.isFiltering = pane.isFiltering();
    values.share = NetworkVolumes::shared().shareContaining(pane.url());
    values.isReadOnlyFolder = pane.isReadOnlyFolder();
    values.readOnlyReason = pane.readOnlyReason();
    values.selectionCount = pane.selection().size();
    values.selectionSize = pane.selectionSize();
    values.isOnNetworkVolume = pane.isOnNetworkVolume();
    values.folderSize = pane.folderSize();
    values.folderSizeDate = pane.folderSizeDate();
    values.git = pane.git();
    values.freeSpace = pane.freeSpace();
    return values;
}

// The time is passed in and used just for the age of a saved folder size, so the same values and
// time lead to the same requests for text.
PaneStatusBar::Content PaneStatusBar::content(const Values& values, const QDateTime& now)
{
    Content content;
    // Searching wins over loading, and loading shows only while the list is empty: a reload of a
    // folder with 40 items listed goes on saying "40 items".
    if (values.isSearching)
        content.count = statusText("Searching…");
    else if (values.isLoading && values.itemCount == 0)
        content.count = statusText("Loading…");
    else
        content.count = statusFormat(values.isFiltering ? "%ld results" : "%ld items", {qint64(values.itemCount)});

    // A share without a host gets no account text. With an account the text reads account@host;
    // without one it is the host alone, and the tooltip says that a saved account is used.
    if (values.share && values.share->host) {
        const NetworkVolumes::Share& share = *values.share;
        const QString text = share.account ? *share.account + u'@' + *share.host : *share.host;
        const QString who = share.account ? *share.account : statusText("a saved account from the keyring");
        content.account = Label{text, statusFormat("Connected with %@ as %@", {share.kindLabel(), who})};
    }
    // A reason is enough to show the note, even where the folder itself does not count as
    // read-only.
    content.readOnly = values.isReadOnlyFolder || values.readOnlyReason;
    content.readOnlyReason = values.readOnlyReason;

    if (values.selectionCount > 0) {
        const qint64 count = values.selectionCount;
        // A measuring in progress already shows the bytes summed up so far; the idle state shows
        // the count alone, as there is no size to tell.
        switch (values.selectionSize.kind) {
        case SizeState::Kind::measuring:
            content.selection = statusFormat("%ld selected, calculating… %@",
                                             {count, byteText(values.selectionSize.size.bytes)});
            break;
        case SizeState::Kind::done:
            content.selection = statusFormat("%ld selected, %@", {count, byteText(values.selectionSize.size.bytes)});
            break;
        case SizeState::Kind::idle:
            content.selection = statusFormat("%ld selected", {count});
            break;
        }
    }

    const SizeState& size = values.folderSize;
    // A network folder that has not been measured offers the button instead of a text. Once
    // measuring starts the state is no longer idle, and the other branch shows the progress.
    if (values.isOnNetworkVolume && size.isIdle()) {
        content.folderSize.toolTip = statusText("Network folders are not measured automatically.");
        content.sizeButton = SizeButton::calculate;
    } else {
        switch (size.kind) {
        case SizeState::Kind::measuring:
            // Until the first file is counted the byte total is left out, so the text does not
            // start with a size of zero.
            content.folderSize.text = size.size.fileCount == 0
                                          ? statusText("Folder size: calculating…")
                                          : statusFormat("Folder size: calculating… %@", {byteText(size.size.bytes)});
            break;
        case SizeState::Kind::done:
            content.folderSize.text =
                values.folderSizeDate
                    ? statusFormat("Folder size: %@ (%ld files), measured %@",
                                   {byteText(size.size.bytes), qint64(size.size.fileCount),
                                    ageText(*values.folderSizeDate, now)})
                    : statusFormat("Folder size: %@ (%ld files)", {byteText(size.size.bytes), qint64(size.size.fileCount)});
            break;
        case SizeState::Kind::idle:
            break;
        }
        // Folders that could not be read make the total too small, so the tooltip of a finished
        // size tells their number. In the other states it explains what the total covers.
        content.folderSize.toolTip =
            size.isDone() && size.size.unreadableCount > 0
                ? statusFormat("%ld folders could not be read and are not included.", {qint64(size.size.unreadableCount)})
                : statusText("Total of all files in this folder and its subfolders, including hidden files.");
        // The date alone decides here: a size without one gets no button to measure it again.
        if (values.folderSizeDate)
            content.sizeButton = SizeButton::recalculate;
    }

    // Two commits ahead, one behind and three changed files on main give "⎇ main ↑2 ↓1 · 3
    // changed". Counts of zero are left out, and a missing branch reads as detached. The tooltip
    // is the path of the repository's root.
    if (values.git) {
        const GitStatus& status = values.git->status;
        QStringList parts{QStringLiteral("⎇ ") + (status.branch ? *status.branch : statusText("detached"))};
        if (status.ahead > 0)
            parts.append(QStringLiteral("↑") + QString::number(status.ahead));
        if (status.behind > 0)
            parts.append(QStringLiteral("↓") + QString::number(status.behind));
        QString text = parts.join(u' ');
        const qsizetype changed = status.changedFileCount();
        if (changed > 0)
            text += QStringLiteral(" · ") + statusFormat("%ld changed", {qint64(changed)});
        content.git = Label{text, values.git->root.toLocalFile()};
        content.gitHasChanges = changed > 0;
    }
    if (values.freeSpace)
        content.freeSpace = statusFormat("%@ free", {byteText(*values.freeSpace)});
    return content;
}

// Every widget has to exist before the closing refresh, which writes to them without checking for
// null. Without a pane that refresh returns at once and nothing is connected.
PaneStatusBar::PaneStatusBar(PaneModel* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    setFixedHeight(barHeight);
    setFont(systemFont(11));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    const auto label = [this] {
        auto* made = new StatusText(this);
        ChromeColors::makeSecondary(made);
        return made;
    };
    const auto linkButton = [this] {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        // Without a focus policy a click on the button leaves the keyboard with the list of files.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        QPalette colours = button->palette();
        colours.setColor(QPalette::ButtonText, colours.color(QPalette::Link));
        button->setPalette(colours);
        return button;
    };
    count_ = label();
    accountSeparator_ = separator();
    account_ = label();
    readOnlySeparator_ = separator();
    readOnly_ = label();
    // Only this label gets a short form; the other texts are cut or hidden.
    readOnly_->setProperty(shortFormProperty, shortReadOnly());
    readOnly_->setText(statusText("Read-only"));
    readOnly_->setToolTip(statusText("You do not have permission to add, rename or delete items in this folder."));
    ChromeColors::setTextColor(readOnly_, QColor(0xff, 0x95, 0x00));
    selectionSeparator_ = separator();
    selection_ = label();
    folderSize_ = label();
    sizeButton_ = linkButton();
    git_ = label();
    freeSpace_ = label();
    // When the pane is narrow the texts give way in this order, from the last:
    // the item count keeps its width longest. The read-only note never gives
    // way: where its reason does not fit it says "Read-only", the reason in
    // its tooltip.
    texts_ = {count_, readOnly_, selection_, account_, freeSpace_, folderSize_, git_};
    // One button serves both "Calculate folder size" and "Recalculate". The pane is held by a
    // QPointer, so a click after the pane is gone does nothing.
    connect(sizeButton_, &QToolButton::clicked, this, [this] {
        if (pane_)
            pane_->measureFolderSize(true);
    });

    row->addWidget(count_);
    row->addWidget(accountSeparator_);
    row->addWidget(account_);
    row->addWidget(readOnlySeparator_);
    row->addWidget(readOnly_);
    row->addWidget(selectionSeparator_);
    row->addWidget(selection_);
    sizeSeparator_ = separator();
    row->addWidget(sizeSeparator_);
    row->addWidget(folderSize_);
    row->addWidget(sizeButton_);
    // Takes up the spare width and so pushes the git summary, the free space and the view-mode
    // buttons to the right end.
    row->addStretch(1);
    // Adds only what the row's spacing lacks to 8: nothing at the spacing of 10 set above, 3 at a
    // spacing of 5.
    row->addSpacing(8 - row->spacing() > 0 ? 8 - row->spacing() : 0);
    row->addWidget(git_);
    row->addWidget(freeSpace_);

    // Makes a button without an icon; refresh draws the icon, since its tint depends on the
    // current mode. A click on the mode already shown is dropped, so the pane is not set to it
    // again.
    const auto modeButton = [this, row](FileViewMode mode, const char* toolTip) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(statusText(toolTip));
        button->setIconSize(QSize(14, 14));
        connect(button, &QToolButton::clicked, this, [this, mode] {
            if (pane_ && pane_->viewMode() != mode)
                pane_->setViewMode(mode);
        });
        row->addWidget(button);
        return button;
    };
    details_ = modeButton(FileViewMode::details, "Details (Ctrl+2)");
    columns_ = modeButton(FileViewMode::columns, "Columns (Ctrl+3)");
    icons_ = modeButton(FileViewMode::icons, "Icons (Ctrl+1)");

    if (pane) {
        // The braced list needs signals of one pointer type; the others are connected one by one.
        for (auto signal : {&PaneModel::itemsChanged, &PaneModel::gitChanged, &PaneModel::selectionChanged,
                            &PaneModel::folderSizeDateChanged, &PaneModel::freeSpaceChanged,
                            &PaneModel::remoteTitleChanged})
            connect(pane, signal, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::urlChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::folderSizeChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::selectionSizeChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::isOnNetworkVolumeChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::isReadOnlyFolderChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::readOnlyReasonChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::isLoadingChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::isSearchingChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::filterTextChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::filterChanged, this, &PaneStatusBar::refresh);
        connect(pane, &PaneModel::viewModeChanged, this, &PaneStatusBar::refresh);
    }
    refresh();
}

QLabel* PaneStatusBar::separator()
{
    auto* bar = new QLabel(QStringLiteral("|"), this);
    ChromeColors::setTextColor(bar, ChromeColors::secondary(palette(), 0.5));
    return bar;
}

QToolButton* PaneStatusBar::viewModeButton(FileViewMode mode) const
{
    switch (mode) {
    case FileViewMode::details:
        return details_;
    case FileViewMode::columns:
        return columns_;
    case FileViewMode::icons:
        return icons_;
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a mode is added but not handled.
    return details_;
}

// Sets the visibility of each conditional part anew, because shareWidth may have hidden some of
// them for lack of room. Were one left out, wanted_ below would miss it and it would stay hidden
// even in a wide pane.
void PaneStatusBar::refresh()
{
    if (!pane_)
        return;
    // The age of a saved size is that of the last refresh; it moves on with the next signal from
    // the pane, not with the clock.
    const Content shown = content(Values::of(*pane_), QDateTime::currentDateTimeUtc());
    count_->setText(shown.count);
    accountSeparator_->setVisible(shown.account.has_value());
    account_->setVisible(shown.account.has_value());
    if (shown.account) {
        account_->setText(shown.account->text);
        account_->setToolTip(shown.account->toolTip);
    }
    readOnlySeparator_->setVisible(shown.readOnly);
    readOnly_->setVisible(shown.readOnly);
    readOnly_->setText(shown.readOnlyReason.value_or(statusText("Read-only")));
    readOnly_->setToolTip(shown.readOnlyReason.value_or(
        statusText("You do not have permission to add, rename or delete items in this folder.")));
    selectionSeparator_->setVisible(shown.selection.has_value());
    selection_->setVisible(shown.selection.has_value());
    selection_->setText(shown.selection.value_or(QString()));
    // Nothing to tell about the size (a Recents or tag place, a folder that
    // cannot be read): no separator before it either.
    sizeSeparator_->setVisible(!shown.folderSize.text.isEmpty() || shown.sizeButton != SizeButton::none);
    // Hidden only where the button stands in for the size. With "Recalculate" both are shown side
    // by side.
    folderSize_->setVisible(shown.sizeButton != SizeButton::calculate);
    folderSize_->setText(shown.folderSize.text);
    folderSize_->setToolTip(shown.folderSize.toolTip);
    sizeButton_->setVisible(shown.sizeButton != SizeButton::none);
    if (shown.sizeButton == SizeButton::calculate) {
        sizeButton_->setText(statusText("Calculate folder size"));
        sizeButton_->setToolTip(statusText("Network folders are not measured automatically."));
    } else if (shown.sizeButton == SizeButton::recalculate) {
        sizeButton_->setText(statusText("Recalculate"));
        sizeButton_->setToolTip(statusText(
            "This size was saved earlier. A network folder cannot report changes, so measure it again to be sure."));
    }
    git_->setVisible(shown.git.has_value());
    if (shown.git) {
        git_->setText(shown.git->text);
        git_->setToolTip(shown.git->toolTip);
        ChromeColors::setTextColor(git_, shown.gitHasChanges ? QColor(0xff, 0x95, 0x00)
                                                             : ChromeColors::secondary(palette()));
    }
    freeSpace_->setVisible(shown.freeSpace.has_value());
    freeSpace_->setText(shown.freeSpace.value_or(QString()));
    // Gathered before shareWidth hides anything. The separators and the view-mode buttons are in
    // the list too; the cast passes over the layout, which is also a child. isVisibleTo asks
    // whether a part would show with the bar, so this works before the bar is on screen.
    wanted_.clear();
    for (QObject* child : children())
        if (auto* part = qobject_cast<QWidget*>(child); part && part->isVisibleTo(this))
            wanted_.append(part);
    shareWidth();

    const std::pair<FileViewMode, const char*> symbols[] = {{FileViewMode::details, "list.bullet"},
                                                            {FileViewMode::columns, "rectangle.split.3x1"},
                                                            {FileViewMode::icons, "square.grid.2x2"}};
    // The icons are drawn again on each refresh, the current mode in the highlight colour. The
    // image is 28 pixels wide for an icon size of 14, enough for a display with doubled pixels.
    for (const auto& [mode, symbol] : symbols) {
        const QColor tint = mode == pane_->viewMode() ? palette().color(QPalette::Highlight)
                                                      : ChromeColors::secondary(palette());
        viewModeButton(mode)->setIcon(
            QIcon(QPixmap::fromImage(SymbolImage::tinted(QString::fromLatin1(symbol), QSize(28, 28), tint))));
    }
}

QLabel* PaneStatusBar::separatorOf(const QLabel* text) const
{
    if (text == selection_)
        return selectionSeparator_;
    if (text == readOnly_)
        return readOnlySeparator_;
    if (text == account_)
        return accountSeparator_;
    // This separator stands before the size and its button together, so it may go only when the
    // button is hidden as well. The git summary and the free space have no separator.
    if (text == folderSize_ && !sizeButton_->isVisibleTo(this))
        return sizeSeparator_;
    return nullptr;
}

// Starts from the full set each time, so widening the pane brings back what a narrower width had
// hidden. Then it takes up to three steps: add up the wanted width, drop texts from the end of
// texts_, and narrow what is left.
void PaneStatusBar::shareWidth()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Every part the pane's values show, at its whole width.
    for (QWidget* part : std::as_const(wanted_))
        part->setVisible(true);
    for (QLabel* text : std::as_const(texts_))
        text->setMaximumWidth(QWIDGETSIZE_MAX);
    const QMargins margins = row->contentsMargins();
    int needed = margins.left() + margins.right();
    int shown = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        if (item->widget() && !item->widget()->isVisibleTo(this))
            continue;
        // Size hints are not affected by the maximum widths set further down, so they give the
        // width of the whole text. A spacer adds its width but counts as empty, so it adds no gap:
        // five visible parts have four gaps, 40 at a spacing of 10.
        needed += item->widget() ? item->widget()->sizeHint().width() : item->sizeHint().width();
        if (!item->isEmpty())
            ++shown;
    }
    needed += row->spacing() * std::max(shown - 1, 0);

    // What does not fit gives way whole, the last by priority first; the
    // item count stays.
    bool dropped = false;
    // Stops as soon as the rest fits, and at index 1, so the item count is not dropped.
    for (qsizetype i = texts_.size() - 1; i > 0 && needed > width(); --i) {
        QLabel* text = texts_[i];
        // Also passes over the folder size while "Calculate folder size" replaces it, so that
        // button and its separator stay.
        if (!text->isVisibleTo(this))
            continue;
        if (text == readOnly_) {
            // Stays, in its short form where that is shorter.
            const int whole = readOnly_->sizeHint().width();
            const QFontMetricsF metrics(readOnly_->font());
            // Swaps the width of the reason for that of the short form and keeps the label's
            // surroundings. With a hint of 200, a reason of 196.5 and a short form of 52.3 this is
            // 200 - 196 + 53 + 1 = 58, which frees 142. The rounding leaves a spare pixel, so the
            // short form is not cut itself. The minimum covers a note that already is the short
            // form.
            const int shortened = std::min(
                whole, whole - int(metrics.horizontalAdvance(readOnly_->text()))
                           + int(std::ceil(metrics.horizontalAdvance(shortReadOnly()))) + 1);
            readOnly_->setMaximumWidth(shortened);
            needed -= whole - shortened;
            continue;
        }
        needed -= text->sizeHint().width() + row->spacing();
        text->setVisible(false);
        if (text == folderSize_ && sizeButton_->isVisibleTo(this)) {
            // "Recalculate" goes with the size it measures again.
            needed -= sizeButton_->sizeHint().width() + row->spacing();
            sizeButton_->setVisible(false);
        }
        // Comes after the button was hidden, as separatorOf names the size's separator only then.
        // The separator may be hidden already, where the size text is empty.
        if (QLabel* bar = separatorOf(text); bar && bar->isVisibleTo(this)) {
            needed -= bar->sizeHint().width() + row->spacing();
            bar->setVisible(false);
        }
        dropped = true;
    }

    // The pane really is narrow: what is left is cut with "…", the item count last.
    int cut = 0;
    if (needed > width()) {
        // Begins as the missing width, a negative number, and then gains what each visible text
        // could give up. What results is the room to hand out above the least widths. With a bar
        // of 100 and a need of 130, texts of 60 and 50 and a least width of 10 each, it is -30 +
        // 50 + 40 = 60.
        int left = width() - needed;
        const auto wholeWidth = [](const QLabel* text) {
            return std::min(text->sizeHint().width(), text->maximumWidth());
        };
        for (QLabel* text : std::as_const(texts_))
            if (text->isVisibleTo(this))
                left += wholeWidth(text) - text->minimumSizeHint().width();
        left = std::max(left, 0);
        // Hands out the room by priority. In the example above the first text takes 50 and stays
        // whole at 60; the second gets the remaining 10 and is cut to 20.
        for (QLabel* text : std::as_const(texts_)) {
            if (!text->isVisibleTo(this))
                continue;
            const int least = text->minimumSizeHint().width();
            const int whole = wholeWidth(text);
            const int extra = std::min(std::max(whole - least, 0), left);
            text->setMaximumWidth(least + extra);
            left -= extra;
            if (least + extra < whole)
                ++cut;
        }
    }

    // All the bar says, whole, where some of it gave way.
    QStringList said;
    if (dropped || cut > 0) {
        const QList<QLabel*> inRowOrder{count_, account_, readOnly_, selection_, folderSize_, git_, freeSpace_};
        for (QLabel* text : inRowOrder)
            if (wanted_.contains(text) && !text->text().isEmpty())
                said.append(text->text());
    }
    // With nothing dropped or cut the list is empty, which clears the tooltip left from a narrower
    // width.
    setToolTip(said.join(u"  |  "));
}

void PaneStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    shareWidth();
}

void PaneStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().statusBar, RuduzovaPalette::drawsDark()));
}
