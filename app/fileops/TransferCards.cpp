/*
 * Builds the cards that show jobs while they run and after they end: local transfers with their
 * stall banner, remote transfers, archives, backups and general jobs with progress. A card shares
 * ownership of its job and derives its rows from the job's current state: the job's changed signal
 * queues a rebuild, the rebuild deletes the old rows, and build() lays out new ones from the
 * shared parts at the top. Rows are not updated in place, so what must outlast a rebuild, such as
 * whether the details are open, is a member of the card. Buttons act on the job or the
 * OperationCenter and leave the rows alone.
 */
#include "TransferCards.h"

#include "OperationCenter.h"
#include "TransferStatusTexts.h"
#include "app/fileops/ItemNames.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappingToolTip.h"
#include "app/platform/ShowInFileManager.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
namespace Texts = TransferStatusTexts;

// A replaceable hook: the "Show" button of the replaced-items note looks it up when clicked, so an
// assignment made after a card was built still takes effect.
std::function<void(const QList<QUrl>&)> LocalTransferCard::showItems = [](const QList<QUrl>& urls) {
    showItemsInFileManager(urls);
};

// ---------------------------------------------------------------- pieces

namespace {

// Looks the colour up for the light or dark drawing in force at the call. Labels and icons store
// the result, so they keep their colour until the next rebuild, while the paint events ask again
// at each painting.
QColor cardRole(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

// One line of text cut in the middle when it does not fit.
// As high as a line of its font whatever it holds: a name drawn partly in
// another font (a control character's picture) moves nothing below it.
class CardElidedLine final : public QLabel {
public:
    using QLabel::QLabel;
    // QLabel would ask for the width of its whole text as the minimum, and a long name would then
    // force the card wider. Handing out the small hint instead lets the layout squeeze the line.
    QSize minimumSizeHint() const override { return sizeHint(); }
    QSize sizeHint() const override
    {
        // The width of 10 is a token; the real width comes from the layout. The height comes from
        // the font and not from the text: a font 14 high with margins of 2 above and below gives
        // 18, for an empty text too.
        const QMargins margins = contentsMargins();
        return {10, fontMetrics().height() + margins.top() + margins.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        // The cut is worked out at each painting from the width of that moment, so a resized card
        // needs no further step. text() stays whole and is what the tooltip below is made from.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()), shown);
        // A cut line keeps its whole text in the tooltip, wrapped within the screen.
        const QString tip = shown == text() ? QString() : wrappingToolTip(text());
        // Setting a tooltip sends the widget an event, so it is set only when the wanted text
        // differs, not on each repaint.
        if (toolTip() != tip)
            setToolTip(tip);
    }
};

// Selectable lines, each wrapped onto as many rows as it needs so that no
// sentence loses a part; as high as its first `visibleRows` lines at the
// width it gets, then it scrolls. The copy keys copy the selected lines, one
// per line.
class LineList final : public QListWidget {
public:
    explicit LineList(int visibleRows) : visibleRows_(visibleRows) {}

protected:
    // After each layout: as high as the first lines wrapped at this width.
    void updateGeometries() override
    {
        // The base class lays the items out first; the row rectangles read below are valid only
        // after that.
        QListWidget::updateGeometries();
        int height = 0;
        // Adds up the real heights of the first rows, since wrapped lines differ: with six visible
        // rows of 14, 28, 14, 14, 14 and 14 the view becomes 98 + 2 = 100 high. A list shorter
        // than visibleRows_ is summed whole.
        for (int row = 0; row < std::min(count(), visibleRows_); ++row)
            height += visualItemRect(item(row)).height();
        // setFixedHeight resizes the view, which brings control back here. The comparison ends
        // that round as soon as the height fits, and an empty list keeps the height it was given
        // when it was made.
        if (height > 0 && height + 2 != this->height())
            setFixedHeight(height + 2);
    }

    // The item view's own copy key takes the current item's displayed text, which may be shortened
    // here. This one takes the whole lines stored under Qt::UserRole instead.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->matches(QKeySequence::Copy))
            return QListWidget::keyPressEvent(event);
        QStringList selected;
        // Walking the rows, rather than the selection, keeps the copied lines in list order
        // whatever order they were selected in.
        for (int row = 0; row < count(); ++row)
            if (item(row)->isSelected())
                selected.append(item(row)->data(Qt::UserRole).toString());
        // Without a selection the clipboard keeps what it holds. The key still counts as handled,
        // so a parent widget does not get it as well.
        if (!selected.isEmpty())
            QGuiApplication::clipboard()->setText(selected.join(u'\n'));
        event->accept();
    }

private:
    int visibleRows_;
};

// The look the card's item views share: the card's small font on its own
// background, no frame, names cut in the middle, no sideways scrolling.
void styleCardView(QAbstractItemView* view, const QString& name)
{
    // The object name is the handle by which a view can be found among the card's children.
    // Callers apply their own settings after this call, as cardLineList does when it turns the
    // cutting of names off again.
    view->setObjectName(name);
    view->setFont(systemFont(11));
    view->setFrameShape(QFrame::NoFrame);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->viewport()->setAutoFillBackground(false);
}

} // namespace

namespace TransferCardParts {

// The label has no parent yet; the layout it is added to hands it to the card. The style decides
// between two kinds of label: a line that cuts itself while painting, or a wrapping label whose
// long words have to be shortened beforehand.
QLabel* cardLabel(const QString& text, const CardText& style, const QString& name)
{
    // Names in a card's texts show their line breaks and tabs as marks; a
    // wrapped text wraps at blanks, so a name longer than a line is shortened
    // in the middle. The tooltip keeps the whole text,
    // wrapped within the screen.
    const QString oneLine = oneLineText(text);
    const QString shown = style.oneLine ? oneLine : ItemNames::withLongWordsShortened(oneLine);
    QLabel* label = style.oneLine ? new CardElidedLine(shown) : new QLabel(shown);
    if (shown != text)
        label->setToolTip(wrappingToolTip(text));
    // File names and messages may hold characters that look like markup. With the default format
    // QLabel would guess and might render them as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(style.size, style.weight));
    if (!style.oneLine)
        label->setWordWrap(true);
    // Without a colour of its own the label keeps the palette's text colour.
    if (style.colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *style.colour);
        label->setPalette(palette);
    }
    if (style.selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The limit is measured after the font is set, because it depends on the line spacing: two
    // lines of 16 give 2 * 16 + 2 = 34. Zero means no limit.
    if (style.maxLines > 0)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * style.maxLines + 2);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The symbol becomes part of the object name, so a label can be told by its symbol without
// comparing pixels.
QLabel* symbolLabel(const QString& symbol, const QColor& colour, int frameWidth)
{
    auto* label = new QLabel;
    label->setObjectName(u"symbol:"_s + symbol);
    const qreal ratio = label->devicePixelRatioF();
    // Drawn in device pixels and then marked with the ratio: at a ratio of 2 the image is 28 by 28
    // pixels and still takes 14 by 14 in the layout. Without the mark it would appear twice as
    // large.
    QImage image = SymbolImage::tinted(symbol, QSize(14, 14) * ratio, colour);
    image.setDevicePixelRatio(ratio);
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedWidth(frameWidth);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The English title serves both as the key of the translation and as the object name, so the name
// stays the same in every language. The button is the context of the connection, so the stored
// action goes away with it.
QPushButton* cardButton(const QString& englishTitle, const std::function<void()>& action)
{
    auto* button = new QPushButton(localized(englishTitle));
    button->setObjectName(englishTitle);
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

// The stretch in front takes the free width and pushes the buttons to the end of the row. They get
// their parent when the row is added to a card's layout.
QHBoxLayout* cardButtonRow(const QList<QWidget*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    return row;
}

QProgressBar* cardBar(std::optional<double> fraction)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(u"progressBar"_s);
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    // Counts in thousandths, so the bar moves in steps finer than a percent: 0.4567 gives 457. A
    // fraction above 1, as when more bytes arrive than were announced, is held at 1000.
    if (fraction) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(std::min(*fraction, 1.0) * 1000)));
    } else {
        // A range from 0 to 0 is QProgressBar's busy state, used where the share done is not
        // known.
        bar->setRange(0, 0);
    }
    return bar;
}

// A "More details" / "Fewer details" switch over a content of at most maxHeight.
QWidget* cardDetailsSwitch(bool expanded, const std::function<void()>& toggle)
{
    // The title names what a click will do, not the present state. The toggle must not rebuild the
    // card at once, because the rebuild deletes this very button while its click is still being
    // delivered; the cards pass a toggle that queues the rebuild.
    auto* button = new QPushButton(localized(expanded ? u"Fewer details"_s : u"More details"_s));
    button->setObjectName(u"details"_s);
    button->setFlat(true);
    button->setFont(systemFont(11));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [toggle] { toggle(); });
    return button;
}

QWidget* cardBoundedList(QWidget* content, int maxHeight)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"detailsList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the content and turns its background filling on, so the
    // switch-off below has to come after this call or the card's own background would be covered.
    // The content needs its layout and rows before this point.
    scroll->setWidget(content);
    scroll->setMaximumHeight(maxHeight);
    // Short content gets exactly the room it needs and long content is held at the limit: a hint
    // of 60 under a limit of 140 gives a minimum of 60, a hint of 900 gives 140 and scrolls.
    scroll->setMinimumHeight(std::min(maxHeight, content->sizeHint().height()));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QListWidget* cardLineList(const QStringList& lines, int visibleRows, const QString& name)
{
    // A list view lays out only what it shows: a job with thousands of failures
    // gets one view, not a label per failure.
    auto* list = new LineList(visibleRows);
    styleCardView(list, name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setWordWrap(true);
    // Undoes the cut in the middle from styleCardView; here the lines wrap, and overlong words are
    // shortened before they go in.
    list->setTextElideMode(Qt::ElideNone);
    // Lays the items out again when the width changes, since the wrapping, and with it the height
    // found in LineList, depends on the width.
    list->setResizeMode(QListView::Adjust);
    // A line wraps at blanks only: a name longer than the card (a path, a
    // name of 255 bytes) is shortened in the middle, as the card's title is;
    // the tooltip (wrapped within the screen) and a copy keep the line whole.
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(ItemNames::withLongWordsShortened(oneLineText(line)), list);
        // The shown text may have lost line breaks or the middle of a name; LineList reads the
        // copy text from here.
        item->setData(Qt::UserRole, line);
        item->setToolTip(wrappingToolTip(line));
    }
    // One row a line until the first layout sets the height the wrapped lines need.
    const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().lineSpacing());
    // Ten lines with six visible and rows of 16 give 6 * 16 + 2 = 98. For an empty list the row
    // hint is -1, the line spacing wins, and zero rows leave a height of 2.
    list->setFixedHeight(rowHeight * int(std::min<qsizetype>(lines.size(), visibleRows)) + 2);
    return list;
}

// One tree view carries all rows, so a job with thousands of items does not create widgets for
// each. It takes neither focus nor selection and does not scroll by itself; the scroll area around
// it does that.
QTreeWidget* cardRowList(const QList<CardRow>& rows, const QString& name)
{
    auto* list = new QTreeWidget;
    styleCardView(list, name);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the rest, which the height computed at
    // the end relies on as well.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setIconSize(QSize(14, 14));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row with a trailing text is enough to give the whole list its second column; rows
    // without one leave that cell blank.
    const bool trailing = std::any_of(rows.begin(), rows.end(), [](const CardRow& row) { return !row.trailing.isEmpty(); });
    list->setColumnCount(trailing ? 2 : 1);

    // Icons are shared between rows with the same symbol and colour. A list of 5000 items in three
    // states tints three images instead of 5000.
    QHash<QString, QIcon> icons;
    const qreal ratio = list->devicePixelRatioF();
    const QColor secondary = TransferCardFrame::secondaryColour();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const CardRow& row : rows) {
        // The colour takes part in the key with its alpha, since one symbol may appear in several
        // colours.
        const QString key = row.symbol + u'/' + row.colour.name(QColor::HexArgb);
        auto icon = icons.find(key);
        if (icon == icons.end()) {
            QImage image = SymbolImage::tinted(row.symbol, QSize(14, 14) * ratio, row.colour);
            image.setDevicePixelRatio(ratio);
            icon = icons.insert(key, QIcon(QPixmap::fromImage(image)));
        }
        auto* item = new QTreeWidgetItem({oneLineText(row.text), row.trailing});
        // The tooltip is set when making one line of the text changed it, so that the original
        // stays readable.
        if (item->text(0) != row.text)
            item->setToolTip(0, wrappingToolTip(row.text));
        item->setIcon(0, *icon);
        item->setData(0, Qt::UserRole, row.symbol);
        if (trailing) {
            item->setForeground(1, secondary);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        items.append(item);
    }
    // Handing the rows over together makes one insertion for the view instead of one per row.
    list->addTopLevelItems(items);
    if (trailing) {
        // By default the last section takes the spare width. That has to be off so that the names
        // stretch and the trailing texts keep just the width they need at the right.
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    }
    // Full height inside the card's scroll area; the view paints only what shows.
    const int rowHeight = rows.isEmpty() ? 0 : list->sizeHintForRow(0);
    list->setFixedHeight(rowHeight * int(rows.size()) + 2);
    return list;
}

// Empties the layout but keeps the layout object itself, which build() fills again. The widgets
// are deleted on the spot, so it must not run inside a signal handler of one of them.
void clearCardLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // An item is a widget's holder, a nested layout or a spacing. Deleting the holder would
        // leave its widget alive on the card, so the widget goes first; a nested layout is emptied
        // by recursion and then deleted as the item it is.
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            clearCardLayout(inner);
        delete item;
    }
}

// The last part of the path, as "Photos" for "/data/Photos". A path without a last part, such as
// "/", is shown whole, so the card does not show an empty name.
QString cardFolderName(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace TransferCardParts

using namespace TransferCardParts;

// ---------------------------------------------------------------- frame

TransferCardFrame::TransferCardFrame(OperationCenter& center, QWidget* parent)
    : QWidget(parent)
    , center_(center)
{
    // The base class makes only the empty layout. The first rebuild is left to the constructors of
    // the concrete cards, because build() belongs to them and a call from here would not reach it.
    // The center is kept by reference and must outlive the card.
    rows_ = new QVBoxLayout(this);
    rows_->setSpacing(rowSpacing);
    rows_->setContentsMargins(inset, inset, inset, inset);
}

QColor TransferCardFrame::accentColour() { return cardRole(PaletteColor::Role::accent); }
QColor TransferCardFrame::secondaryColour() { return cardRole(PaletteColor::Role::secondaryLabel); }
QColor TransferCardFrame::separatorColour()
{
    return RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark());
}
QColor TransferCardFrame::controlBackgroundColour() { return cardRole(PaletteColor::Role::controlBackground); }
QColor TransferCardFrame::orangeColour() { return cardRole(PaletteColor::Role::orange); }
QColor TransferCardFrame::greenColour() { return cardRole(PaletteColor::Role::green); }
QColor TransferCardFrame::redColour() { return cardRole(PaletteColor::Role::red); }

// Painting is held back while the old rows are gone and the new ones not yet complete, so the
// empty state in between does not flicker. The rows are deleted at once: a click handler inside
// the card goes through scheduleRebuild() instead.
void TransferCardFrame::rebuildRows()
{
    setUpdatesEnabled(false);
    clearCardLayout(rows_);
    build();
    setUpdatesEnabled(true);
}

// Gathers changes: fifty changed signals within one turn of the event loop lead to a single
// rebuild in a later turn. By then a click that caused the change has returned, so its button may
// be deleted. The call is bound to the card and is dropped if the card goes first.
void TransferCardFrame::scheduleRebuild()
{
    if (std::exchange(rebuildQueued_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a change arriving while the rows are being built
            // queues another round instead of being lost.
            rebuildQueued_ = false;
            rebuildRows();
        },
        Qt::QueuedConnection);
}

void TransferCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moving the outline in by half a pixel puts the one-pixel line on the middle of the pixels:
    // it comes out sharp, and no half of it is clipped at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, controlBackgroundColour());
    painter.setPen(QPen(separatorColour(), 1));
    painter.drawPath(shape);
}

// ---------------------------------------------------------------- local card

LocalTransferCard::LocalTransferCard(std::shared_ptr<TransferJob> job, OperationCenter& center, QWidget* parent)
    : TransferCardFrame(center, parent)
    , job_(std::move(job))
{
    setObjectName(u"localTransferCard"_s);
    // The timer must exist before the first rebuildRows() below, because build() ends in
    // updateTimeline(), which uses it. Its tick may rebuild directly, as it does not come from a
    // widget that the rebuild deletes.
    timeline_ = new QTimer(this);
    timeline_->setInterval(1000);
    connect(timeline_, &QTimer::timeout, this, &LocalTransferCard::rebuildRows);
    connect(job_.get(), &TransferJob::changed, this, &LocalTransferCard::scheduleRebuild);
    rebuildRows();
}

// build() in the constructor runs while the card is still hidden and so leaves the timer stopped;
// becoming visible is what starts it for an active job.
void LocalTransferCard::showEvent(QShowEvent* event)
{
    TransferCardFrame::showEvent(event);
    updateTimeline();
}

// A hidden card needs no ticks. Changes of the job still rebuild it, and updateTimeline() then
// finds it invisible and leaves the timer off.
void LocalTransferCard::hideEvent(QHideEvent* event)
{
    TransferCardFrame::hideEvent(event);
    timeline_->stop();
}

void LocalTransferCard::updateTimeline()
{
    // Only the live lines of an active job move with the clock.
    if (job_->isActive() && isVisible()) {
        // Starting a running timer would begin its second anew. Since build() comes here each
        // time, a job that reports changes several times a second would keep pushing the tick
        // away.
        if (!timeline_->isActive())
            timeline_->start();
    } else {
        timeline_->stop();
    }
}

void LocalTransferCard::build()
{
    using Status = TransferJob::Status;
    // Most texts below are derived from this one snapshot and one reading of the clock, so the
    // figures in different rows of a build belong together.
    const Texts::JobState state = Texts::JobState::of(*job_);
    const TransferProgress& progress = state.progress;
    const bool active = job_->isActive();
    const bool hasProgress = Texts::hasProgress(state);
    const QColor secondary = secondaryColour();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Title row.
    auto* titleRow = new QHBoxLayout;
    auto* title = cardLabel(Texts::localJobTitle(state), {13, QFont::DemiBold, {}, false, false, 2}, u"title"_s);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    // The percentage stands beside the title only while there is progress to measure; the title
    // has the stretch, so it takes the rest of the width.
    if (active && hasProgress)
        titleRow->addWidget(cardLabel(localizedFormat(u"%d%% complete"_s, {Texts::percentDone(state)}),
                                      {12, QFont::Normal, secondary}, u"percent"_s),
                            0, Qt::AlignTop);
    rows()->addLayout(titleRow);

    rows()->addWidget(cardLabel(localizedFormat(u"From \u201C%@\u201D to \u201C%@\u201D"_s,
                                                {Texts::sourceFolderName(state),
                                                 cardFolderName(state.plan.destinationFolder)}),
                                {11, QFont::Normal, secondary, true}, u"route"_s));

    if (active) {
        rows()->addWidget(cardBar(Texts::barFraction(state)));
        if (progress.currentName)
            rows()->addWidget(cardLabel(localizedFormat(u"Name: %@"_s, {*progress.currentName}),
                                        {11, QFont::Normal, {}, true}, u"name"_s));
        if (progress.currentFile)
            rows()->addWidget(cardLabel(localizedFormat(u"File: %@"_s, {*progress.currentFile}),
                                        {11, QFont::Normal, secondary, true}, u"file"_s));
        // Both figures are taken for the same moment, so the elapsed time and the speed in the
        // rows below match. They change with the clock, which is why the timer rebuilds an active
        // card.
        const double elapsed = Texts::workingSeconds(state, now);
        const double speed = Texts::averageSpeed(state, now);
        auto* live = new QVBoxLayout;
        live->setSpacing(2);
        // While a copy is checked, its line takes the place of the bytes and
        // speed of the copy, which stand still meanwhile: no line more, so
        // nothing below moves.
        if (const QString checking = Texts::checkingText(state); !checking.isEmpty()) {
            live->addWidget(cardLabel(checking, {11, QFont::Normal, {}, true}, u"checking"_s));
        } else if (progress.totalBytes) {
            QString bytes = localizedFormat(u"%@ of %@"_s, {Texts::byteCount(progress.completedBytes),
                                                              Texts::byteCount(*progress.totalBytes)});
            // Before a speed can be told the part is left out instead of showing zero per second.
            if (speed > 0)
                bytes += u" \u00B7 "_s + Texts::byteCount(int64_t(std::trunc(speed))) + u"/s"_s;
            live->addWidget(cardLabel(bytes, {11, QFont::Normal, secondary, true}, u"bytes"_s));
        }
        QStringList times{
            localizedFormat(u"Elapsed: %@"_s, {Texts::shortDuration(std::llround(elapsed))})};
        // The bytes left divided by the average speed: 1000 MB in total, 400 MB done and 20 MB a
        // second give 30 seconds. It needs a known total and a speed above zero, which also keeps
        // the division valid, and a paused job shows no estimate.
        if (progress.totalBytes && speed > 0 && state.status == Status::running)
            times.append(localizedFormat(
                u"Remaining: about %@"_s,
                {Texts::shortDuration(std::llround(double(*progress.totalBytes - progress.completedBytes) / speed))}));
        times.append(localizedFormat(u"%ld of %ld items"_s,
                                     {qlonglong(progress.completedItems), qlonglong(progress.totalItems)}));
        // An item may be a folder holding many files: one of three items done can stand beside 240
        // files. The file count is added only when it says more than the item count.
        if (progress.completedFiles > progress.completedItems)
            times.append(localizedFormat(u"%ld files done"_s, {qlonglong(progress.completedFiles)}));
        live->addWidget(cardLabel(times.join(Texts::partSeparator), {11, QFont::Normal, secondary, true},
                                  u"times"_s));
        rows()->addLayout(live);
    } else if (state.result) {
        const TransferResult& result = *state.result;
        rows()->addWidget(cardLabel(Texts::localJobSummary(result, state),
                                    {11, QFont::Normal, job_->hasFailures() ? redColour() : secondary},
                                    u"summary"_s));
        // A failure becomes one line of name and message. Six rows are visible and the rest are
        // reached by scrolling, so a long list of failures does not stretch the card.
        if (!result.failures.isEmpty()) {
            QStringList lines;
            lines.reserve(result.failures.size());
            for (const TransferFailure& failure : result.failures)
                lines.append(failure.name + Texts::titleSeparator + failure.message);
            rows()->addWidget(cardLineList(lines, 6, u"failures"_s));
        }
        // An item that arrived under another name says so: its own name was taken meanwhile.
        if (const QString renamed = Texts::renamedArrivalsText(Texts::renamedArrivals(state.plan, result));
            !renamed.isEmpty())
            rows()->addWidget(cardLabel(renamed, {11}, u"renamedNote"_s));
        if (!result.setAside.isEmpty()) {
            auto* note = new QHBoxLayout;
            note->addWidget(symbolLabel(u"archivebox"_s, orangeColour()), 0, Qt::AlignTop);
            note->addWidget(
                cardLabel(localizedFormat(u"This disk has no Trash, so the %ld replaced items were kept in a "
                                          u"\u201C.vorel-replaced\u201D folder instead of being overwritten."_s,
                                          {qlonglong(result.setAside.size())}),
                          {11}, u"replacedNote"_s),
                1);
            // The places where the replaced items are now. The list is copied into the button's
            // action, which therefore does not need the job when it is clicked.
            QList<QUrl> urls;
            for (const TransferRecord& record : result.setAside)
                urls.append(record.destination);
            auto* show = cardButton(u"Show"_s, [urls] { showItems(urls); });
            // first() is allowed because the list of items set aside was checked not to be empty.
            // Removing the file name and the slash before it turns "/disk/kept/a.txt" into
            // "/disk/kept" for the tooltip, which names the folder of the first item.
            const QUrl folder = urls.first().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
            show->setToolTip(folder.isLocalFile() ? folder.toLocalFile() : folder.path());
            note->addWidget(show, 0, Qt::AlignTop);
            rows()->addLayout(note);
        }
    }

    // Details.
    rows()->addWidget(cardDetailsSwitch(showsFiles_, [this] {
        showsFiles_ = !showsFiles_;
        scheduleRebuild();
    }), 0, Qt::AlignLeft);
    if (showsFiles_) {
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        list->setContentsMargins(0, 4, 0, 0);
        list->setSpacing(3);
        const QList<QString>& recent = job_->recentFiles();
        if (!recent.isEmpty()) {
            list->addWidget(cardLabel(localized(u"Files copied so far"_s), {11, QFont::DemiBold, secondary}));
            // The newest twelve, newest first: with 30 names the index runs from 29 down to 18,
            // with five names from 4 down to 0. The lower bound of 0 keeps a short list from being
            // read before its start.
            for (qsizetype i = recent.size() - 1; i >= std::max<qsizetype>(0, recent.size() - 12); --i) {
                auto* row = new QHBoxLayout;
                row->setSpacing(6);
                row->addWidget(symbolLabel(u"checkmark.circle.fill"_s, greenColour()));
                row->addWidget(cardLabel(recent[i], {11, QFont::Normal, {}, true}, u"recentFile"_s), 1);
                list->addLayout(row);
            }
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            list->addSpacing(2);
            list->addWidget(divider);
            list->addSpacing(2);
        }
        const QList<TransferItem> items = Texts::transferredItems(state);
        QList<CardRow> itemRows;
        itemRows.reserve(items.size());
        // The index goes along with the item because the colour and the symbol of a row are worked
        // out from its place in the list as well as from the job's state.
        for (qsizetype i = 0; i < items.size(); ++i) {
            QColor colour;
            switch (Texts::itemStateColour(i, items[i], state)) {
            case Texts::RowColour::orange: colour = orangeColour(); break;
            case Texts::RowColour::green: colour = greenColour(); break;
            case Texts::RowColour::accent: colour = accentColour(); break;
            case Texts::RowColour::secondary: colour = secondary; break;
            }
            // An item of unknown size gets an empty trailing text; if that holds for all of them,
            // the list drops its second column.
            itemRows.append({Texts::itemStateSymbol(i, items[i], state), colour, items[i].source.fileName(),
                             items[i].byteSize ? Texts::byteCount(*items[i].byteSize) : QString()});
        }
        list->addWidget(cardRowList(itemRows, u"items"_s));
        rows()->addWidget(cardBoundedList(content, 140));
    }

    // Buttons.
    QList<QWidget*> buttons;
    // The actions hold the job weakly, so a button does not keep it alive. lock() then holds it
    // for the length of the call, even if the call gives up the other references.
    std::weak_ptr<TransferJob> weak = job_;
    if (state.status == Status::running)
        buttons.append(cardButton(u"Pause"_s, [weak] {
            if (auto job = weak.lock())
                job->pause();
        }));
    else if (state.status == Status::paused)
        buttons.append(cardButton(u"Resume"_s, [weak] {
            if (auto job = weak.lock())
                job->resume();
        }));
    OperationCenter* center = &center_;
    // Offered once the job has ended with items left over, beside "Dismiss"; a job that finished
    // everything gets "Dismiss" alone.
    if (!active && !job_->remainingItems().isEmpty())
        buttons.append(cardButton(u"Retry the remaining items"_s, [weak, center] {
            if (auto job = weak.lock())
                center->retryRemaining(job);
        }));
    if (active)
        buttons.append(cardButton(u"Cancel"_s, [weak, center] {
            if (auto job = weak.lock())
                center->cancel(job);
        }));
    else
        buttons.append(cardButton(u"Dismiss"_s, [weak, center] {
            // Asked again at the click: the buttons show the state of the last build, and a
            // rebuild may still be waiting in the queue.
            if (auto job = weak.lock(); job && !job->isActive())
                center->dismiss(job->id());
        }));
    rows()->addLayout(cardButtonRow(buttons));
    // Comes with each build, so the timer stops when the job ends and starts again if it becomes
    // active, without anyone else having to watch for it.
    updateTimeline();
}

// ---------------------------------------------------------------- stall banner

StallBanner::StallBanner(std::shared_ptr<TransferJob> job, OperationCenter& center, QWidget* parent)
    : QWidget(parent)
    , job_(std::move(job))
    , center_(center)
{
    setObjectName(u"stallBanner"_s);
    // This layout is made once and stays; build() relies on its being a QHBoxLayout when it casts
    // layout().
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->setContentsMargins(10, 10, 10, 10);
    // The same gathering as in TransferCardFrame::scheduleRebuild(), repeated here because the
    // banner is a plain widget and not a card. Queuing also lets a click on one of the banner's
    // buttons return before build() deletes that button.
    connect(job_.get(), &TransferJob::changed, this, [this] {
        if (std::exchange(buildQueued_, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                buildQueued_ = false;
                build();
            },
            Qt::QueuedConnection);
    });
    build();
}

void StallBanner::build()
{
    // Cleared before the stall is looked at, so that a stall that has ended leaves no old message
    // or buttons behind in the hidden banner.
    clearCardLayout(layout());
    const std::optional<TransferProgress::Stall> stall = job_->stall();
    setVisible(stall.has_value()); // takes no room without a stall
    if (!stall)
        return;
    auto* row = static_cast<QHBoxLayout*>(layout());
    const QColor orange = TransferCardFrame::orangeColour();
    // A full disk gets the drive symbol; the other kinds of stall share the connection symbol. The
    // message beside it is worded from the kind and the volume's name.
    row->addWidget(symbolLabel(stall->kind == FailureKind::noSpace ? u"externaldrive.badge.exclamationmark"_s
                                                                   : u"wifi.exclamationmark"_s,
                               orange),
                   0, Qt::AlignTop);
    row->addWidget(cardLabel(Texts::stallMessage(stall->kind, stall->volumeName), {11}, u"stallMessage"_s), 1);
    std::weak_ptr<TransferJob> weak = job_;
    OperationCenter* center = &center_;
    row->addWidget(cardButton(u"Try Again"_s,
                              [weak] {
                                  // The stall may have ended between the drawing of the button and
                                  // the click; then nothing is resumed. The call goes to the job's
                                  // engine and not to the job's own resume(), which the "Resume"
                                  // button of the card uses.
                                  if (auto job = weak.lock(); job && job->stall())
                                      job->engine().resume();
                              }),
                   0, Qt::AlignTop);
    row->addWidget(cardButton(u"Cancel"_s,
                              [weak, center] {
                                  if (auto job = weak.lock())
                                      center->cancel(job);
                              }),
                   0, Qt::AlignTop);
}

void StallBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = TransferCardFrame::orangeColour();
    // A tint of 12 percent, so that the card behind shows through and the text stays readable. The
    // solid orange is kept for the symbol.
    fill.setAlphaF(0.12f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
}

// ---------------------------------------------------------------- remote card

RemoteTransferCard::RemoteTransferCard(std::shared_ptr<AbstractRemoteTransferJob> job, OperationCenter& center,
                                       QWidget* parent)
    : TransferCardFrame(center, parent)
    , job_(std::move(job))
{
    setObjectName(u"remoteTransferCard"_s);
    // Changes of the job are the one thing that refreshes this card besides the details switch; it
    // has no timer, so the speed stands still between two changed signals.
    connect(job_.get(), &AbstractRemoteTransferJob::changed, this, &RemoteTransferCard::scheduleRebuild);
    rebuildRows();
}

// A download names the server as the source and the local folder as the target; an upload names
// server and remote folder together, as in "nas:/media". The number counts the chosen entries, so
// a folder counts as one.
QString RemoteTransferCard::title(const AbstractRemoteTransferJob& job)
{
    using Direction = AbstractRemoteTransferJob::Direction;
    const QString server = job.server().displayName();
    if (job.direction() == Direction::download)
        return localizedFormat(job.kind() == TransferKind::copy ? u"Download %ld items from %@ to \u201C%@\u201D"_s
                                                                : u"Move %ld items from %@ to \u201C%@\u201D"_s,
                               {qlonglong(job.remoteEntries().size()), server, cardFolderName(job.localFolder())});
    return localizedFormat(job.kind() == TransferKind::copy ? u"Upload %ld items to \u201C%@\u201D"_s
                                                            : u"Move %ld items to \u201C%@\u201D"_s,
                           {qlonglong(job.localSources().size()), QString(server + u':' + job.remoteFolder())});
}

// The time is handed in, so the same job and the same moment give the same line. An empty result
// means that no bytes have arrived yet, and build() then adds no row.
QString RemoteTransferCard::progressLine(const AbstractRemoteTransferJob& job, const QDateTime& now)
{
    const int64_t done = job.bytesDone();
    if (done < 1)
        return {};
    QStringList parts;
    if (const auto total = job.bytesTotal())
        parts.append(localizedFormat(u"%@ of %@"_s, {Texts::byteCount(done), Texts::byteCount(*total)}));
    else
        parts.append(Texts::byteCount(done));
    if (const auto started = job.startedAt()) {
        const double seconds = double(started->msecsTo(now)) / 1000.0;
        // The average since the start: 50,000,000 bytes after 20 seconds give 2,500,000 a second.
        // Within the first second the figure would jump wildly or divide by zero, so it is left
        // out; a clock set back makes the span negative and has the same effect.
        if (seconds > 1)
            parts.append(localizedFormat(u"%@/s"_s, {Texts::byteCount(int64_t(std::trunc(double(done) / seconds)))}));
    }
    if (const auto name = job.currentName())
        parts.append(*name);
    return parts.join(Texts::partSeparator);
}

// A failed job brings its own message; the other states have fixed words. The job's note, if it
// has one, follows whatever the state is.
QString RemoteTransferCard::statusLine(const AbstractRemoteTransferJob& job)
{
    using Kind = AbstractRemoteTransferJob::Status::Kind;
    const auto status = job.status();
    QString text;
    switch (status.kind) {
    case Kind::queued: text = localized(u"Waiting"_s); break;
    case Kind::running: text = localized(u"Transferring with sftp…"_s); break;
    case Kind::finished: text = localized(u"Done"_s); break;
    case Kind::cancelled: text = localized(u"Cancelled"_s); break;
    case Kind::failed: text = status.message; break;
    }
    if (const auto note = job.note())
        text += Texts::partSeparator + *note;
    return text;
}

QStringList RemoteTransferCard::itemNames(const AbstractRemoteTransferJob& job)
{
    QStringList names;
    if (job.direction() == AbstractRemoteTransferJob::Direction::download) {
        for (const RemoteEntry& entry : job.remoteEntries())
            names.append(entry.name);
    } else {
        for (const QUrl& url : job.localSources())
            names.append(url.fileName());
    }
    return names;
}

void RemoteTransferCard::build()
{
    using Kind = AbstractRemoteTransferJob::Status::Kind;
    const auto status = job_->status();
    rows()->addWidget(cardLabel(title(*job_), {13, QFont::DemiBold, {}, false, false, 2}, u"title"_s));
    if (status.kind == Kind::running) {
        const auto total = job_->bytesTotal();
        const int64_t done = job_->bytesDone();
        // A share needs a total above zero, which also keeps the division valid, and at least one
        // byte done. Until then the bar shows the busy state rather than standing at 0.
        rows()->addWidget(cardBar(total && *total > 0 && done > 0 ? std::optional(double(done) / double(*total))
                                                                   : std::nullopt));
        const QString line = progressLine(*job_, QDateTime::currentDateTimeUtc());
        if (!line.isEmpty())
            rows()->addWidget(cardLabel(line, {11, QFont::Normal, secondaryColour(), true}, u"progressLine"_s));
    }
    rows()->addWidget(cardLabel(statusLine(*job_),
                                {11, QFont::Normal, status.kind == Kind::failed ? redColour() : secondaryColour(),
                                 false, true, 4},
                                u"status"_s));
    rows()->addWidget(cardDetailsSwitch(showsFiles_, [this] {
        showsFiles_ = !showsFiles_;
        scheduleRebuild();
    }), 0, Qt::AlignLeft);
    if (showsFiles_) {
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        list->setContentsMargins(0, 4, 0, 0);
        list->setSpacing(3);
        for (const QString& name : itemNames(*job_))
            list->addWidget(cardLabel(name, {11, QFont::Normal, {}, true}, u"item"_s));
        rows()->addWidget(cardBoundedList(content, 140));
    }

    QList<QWidget*> buttons;
    std::weak_ptr<AbstractRemoteTransferJob> weak = job_;
    OperationCenter* center = &center_;
    // Meant for jobs that ended without finishing. A finished job has nothing to repeat and gets
    // "Dismiss" alone.
    if (!job_->isActive() && status.kind != Kind::finished)
        buttons.append(cardButton(u"Try Again"_s, [weak, center] {
            auto job = weak.lock();
            if (!job)
                return;
            // The old job is not started again; it supplies a new one, or none, in which case the
            // click changes nothing.
            auto fresh = job->retryJob();
            if (!fresh)
                return;
            // The fresh job takes the old one's place; a job dismissed
            // meanwhile has none, and the fresh one goes to the end.
            const auto& listed = center->remoteJobs();
            // Compared by id against the list at the time of the click, because the card may
            // outlast its job's entry there.
            const bool held = std::any_of(listed.cbegin(), listed.cend(),
                                          [&](const auto& other) { return other->id() == job->id(); });
            if (held)
                center->replaceRemoteJob(job->id(), fresh);
            else
                center->appendRemoteJob(fresh);
            center->startRemoteTransferJobs();
        }));
    if (job_->isActive())
        buttons.append(cardButton(u"Cancel"_s, [weak, center] {
            auto job = weak.lock();
            if (!job)
                return;
            // Read before cancel(), which may change the status. Only a job cancelled while it was
            // still waiting makes the card ask the center to run its idle handlers.
            const bool queued = job->status().kind == Kind::queued;
            job->cancel();
            if (queued)
                center->runIdleHandlersIfIdle();
        }));
    else
        buttons.append(cardButton(u"Dismiss"_s, [weak, center] {
            if (auto job = weak.lock(); job && !job->isActive())
                center->dismiss(job->id());
        }));
    rows()->addLayout(cardButtonRow(buttons));
}

// ---------------------------------------------------------------- archive card

ArchiveCard::ArchiveCard(std::shared_ptr<ArchiveJob> job, OperationCenter& center, QWidget* parent)
    : TransferCardFrame(center, parent)
    , job_(std::move(job))
{
    setObjectName(u"archiveCard"_s);
    connect(job_.get(), &ArchiveJob::changed, this, &ArchiveCard::scheduleRebuild);
    rebuildRows();
}

// A failure leaves the switch for the message at the end; the other states return from within it.
// A finished job shows the name of the archive it made, or a plain "Done" when it has none to
// name.
QString ArchiveCard::statusLine(const ArchiveJob& job)
{
    using Kind = ArchiveJob::Status::Kind;
    switch (job.status().kind) {
    case Kind::running: return localizedFormat(u"In \u201C%@\u201D"_s, {cardFolderName(job.parentFolder())});
    case Kind::finished: return job.archive() ? job.archive()->fileName() : localized(u"Done"_s);
    case Kind::cancelled: return localized(u"Cancelled"_s);
    case Kind::failed: break;
    }
    return job.status().message;
}

void ArchiveCard::build()
{
    const bool running = job_->isRunning();
    rows()->addWidget(cardLabel(job_->shownTitle(), {13, QFont::DemiBold, {}, false, false, 2}, u"title"_s));
    // The share done is not known for an archive, so the bar shows the busy state as long as the
    // job runs.
    if (running)
        rows()->addWidget(cardBar(std::nullopt));
    const bool failed = job_->status().kind == ArchiveJob::Status::Kind::failed;
    rows()->addWidget(cardLabel(statusLine(*job_),
                                {11, QFont::Normal, failed ? redColour() : secondaryColour(), false, true, 4},
                                u"status"_s));
    std::weak_ptr<ArchiveJob> weak = job_;
    OperationCenter* center = &center_;
    if (running)
        rows()->addLayout(cardButtonRow({cardButton(u"Cancel"_s, [weak] {
            if (auto job = weak.lock(); job && job->isRunning())
                job->cancel();
        })}));
    else
        rows()->addLayout(cardButtonRow({cardButton(u"Dismiss"_s, [weak, center] {
            // "Dismiss" asks again whether the job has ended, for the same reason as on the local
            // card: the button may be older than the state.
            if (auto job = weak.lock(); job && !job->isRunning())
                center->dismiss(job->id());
        })}));
}

// ---------------------------------------------------------------- backup card

BackupCard::BackupCard(std::shared_ptr<AbstractBackupJob> job, OperationCenter& center, QWidget* parent)
    : TransferCardFrame(center, parent)
    , job_(std::move(job))
{
    setObjectName(u"backupCard"_s);
    connect(job_.get(), &AbstractBackupJob::changed, this, &BackupCard::scheduleRebuild);
    rebuildRows();
}

// The outcomes that carry a message return it alone; the counts are told only for a completed
// backup. 1200 files with 30 written and 1170 linked read as "1200 files, 30 new or changed, 1170
// unchanged", and further sentences follow only when there is something to report.
QString BackupCard::summary(const BackupResult& result)
{
    using Kind = BackupResult::Outcome::Kind;
    switch (result.outcome.kind) {
    case Kind::failed:
    case Kind::problem: return result.outcome.message;
    case Kind::cancelled: return localized(u"Cancelled; the unfinished snapshot was removed."_s);
    case Kind::completed: break;
    }
    QStringList sentences{localizedFormat(
        u"Done: %ld files, %ld new or changed (%@), %ld unchanged shared with the last snapshot."_s,
        {qlonglong(result.filesTotal), qlonglong(result.filesWritten), Texts::byteCount(result.bytesWritten),
         qlonglong(result.filesLinked)})};
    if (!result.failures.isEmpty())
        sentences.append(localizedFormat(u"%ld files could not be copied; old snapshots are kept."_s,
                                         {qlonglong(result.failures.size())}));
    if (result.changedDuringBackup > 0)
        sentences.append(localizedFormat(u"%ld files changed while being copied and are copied again next time."_s,
                                         {qlonglong(result.changedDuringBackup)}));
    return sentences.join(u' ');
}

// Without a result the backup is still under way, so the presence of a result, and not a separate
// flag, chooses the wording.
QString BackupCard::title(const QString& taskName, const std::optional<BackupResult>& result)
{
    using Kind = BackupResult::Outcome::Kind;
    QString format = u"Backing up \u201C%@\u201D"_s;
    if (result) {
        switch (result->outcome.kind) {
        case Kind::completed: format = u"Backed up \u201C%@\u201D"_s; break;
        case Kind::cancelled: format = u"Backup of \u201C%@\u201D cancelled"_s; break;
        case Kind::problem: format = u"Backup of \u201C%@\u201D did not start"_s; break;
        case Kind::failed: format = u"Backup of \u201C%@\u201D did not finish"_s; break;
        }
    }
    return localizedFormat(format, {taskName});
}

void BackupCard::build()
{
    using Phase = BackupProgress::Phase;
    const std::optional<BackupResult> result = job_->result();
    rows()->addWidget(cardLabel(title(job_->taskName(), result), {13, QFont::DemiBold, {}, false, false, 2},
                                u"title"_s));
    std::weak_ptr<AbstractBackupJob> weak = job_;
    OperationCenter* center = &center_;
    // The result decides between the two faces of the card: progress with "Cancel", or a summary
    // with "Dismiss". The first one returns early, so the code after it may read the result
    // without asking.
    if (!result) {
        const BackupProgress progress = job_->progress();
        std::optional<double> fraction;
        // While scanning, the amount of work is not settled, so the fraction stays empty and the
        // bar shows the busy state.
        if (progress.phase != Phase::scanning)
            fraction = progress.fraction();
        rows()->addWidget(cardBar(fraction));
        QString phase;
        switch (progress.phase) {
        case Phase::scanning: phase = localized(u"Looking for changes…"_s); break;
        case Phase::copying: phase = localized(u"Copying…"_s); break;
        case Phase::verifying: phase = localized(u"Reading back to check…"_s); break;
        case Phase::finishing: phase = localized(u"Finishing…"_s); break;
        }
        if (progress.current)
            phase += u' ' + *progress.current;
        rows()->addWidget(cardLabel(phase, {11, QFont::Normal, secondaryColour(), true}, u"phase"_s));
        // A total of zero would read "0 of 0 files", so the row waits for the first counted file.
        if (progress.filesTotal >= 1)
            rows()->addWidget(cardLabel(localizedFormat(u"%ld of %ld files"_s, {qlonglong(progress.filesDone),
                                                                                 qlonglong(progress.filesTotal)}),
                                        {11, QFont::Normal, secondaryColour()}, u"files"_s));
        rows()->addLayout(cardButtonRow({cardButton(u"Cancel"_s, [weak] {
            if (auto job = weak.lock())
                job->cancelEngine();
        })}));
        return;
    }
    // The quiet colour is for a completed backup without failed files. A cancelled one is drawn in
    // red too, since its outcome is not "completed".
    const bool clean = result->outcome.kind == BackupResult::Outcome::Kind::completed && result->failures.isEmpty();
    rows()->addWidget(cardLabel(summary(*result), {11, QFont::Normal, clean ? secondaryColour() : redColour(),
                                                   false, true},
                                u"summary"_s));
    // The first six of both lists, copy failures before verify failures: with four of the one and
    // five of the other, all four and two of the five are shown. mid() accepts a shorter list and
    // returns what there is.
    const QStringList lines = (result->failures + result->verifyFailures).mid(0, 6);
    for (const QString& line : lines)
        rows()->addWidget(cardLabel(line, {11, QFont::Normal, {}, false, false}, u"failure"_s)); // whole, however many lines
    rows()->addLayout(cardButtonRow({cardButton(u"Dismiss"_s, [weak, center] {
        if (auto job = weak.lock(); job && job->result())
            center->dismiss(job->id());
    })}));
}

// ---------------------------------------------------------------- progress card

ProgressCard::ProgressCard(std::shared_ptr<ProgressJob> job, OperationCenter& center, QWidget* parent)
    : TransferCardFrame(center, parent)
    , job_(std::move(job))
{
    setObjectName(u"progressCard"_s);
    connect(job_.get(), &ProgressJob::changed, this, &ProgressCard::scheduleRebuild);
    rebuildRows();
}

// A running job without a detail gives an empty text, and build() then leaves the row out. A
// finished job keeps its last detail and falls back to "Done"; a failed one leaves the switch for
// its message.
QString ProgressCard::statusLine(const ProgressJob& job)
{
    using Kind = ProgressJob::Status::Kind;
    switch (job.status().kind) {
    case Kind::running: return job.detail().value_or(QString());
    case Kind::finished: return job.detail() ? *job.detail() : localized(u"Done"_s);
    case Kind::cancelled: return localized(u"Cancelled"_s);
    case Kind::failed: break;
    }
    return job.status().message;
}

void ProgressCard::build()
{
    const bool running = job_->isRunning();
    rows()->addWidget(cardLabel(job_->shownTitle(), {13, QFont::DemiBold, {}, false, false, 2}, u"title"_s));
    if (running)
        rows()->addWidget(cardBar(job_->fraction()));
    const QString status = statusLine(*job_);
    const bool failed = job_->status().kind == ProgressJob::Status::Kind::failed;
    if (!status.isEmpty())
        rows()->addWidget(cardLabel(status, {11, QFont::Normal, failed ? redColour() : secondaryColour(), false,
                                             true, 4},
                                    u"status"_s));
    // The note has its own row, apart from the status, and is shown in whatever state the job is.
    if (const auto note = job_->note())
        rows()->addWidget(cardLabel(*note, {11, QFont::Normal, secondaryColour()}, u"note"_s));
    std::weak_ptr<ProgressJob> weak = job_;
    OperationCenter* center = &center_;
    if (running)
        rows()->addLayout(cardButtonRow({cardButton(u"Cancel"_s, [weak] {
            if (auto job = weak.lock())
                job->cancel();
        })}));
    else
        rows()->addLayout(cardButtonRow({cardButton(u"Dismiss"_s, [weak, center] {
            // The job is asked again at the click and must have ended before the center is told to
            // drop it; a job still running is left to "Cancel".
            if (auto job = weak.lock(); job && !job->isRunning())
                center->dismiss(job->id());
        })}));
}
