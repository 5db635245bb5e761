/*
 * Draws the classic copy cards and the small widgets they are made of. A card does not update its
 * parts: rebuild deletes the whole content and one of the three build methods makes it again from
 * a fresh JobState. That happens on a job change, on each tick of a timer that runs while the card
 * is visible, and when the details are opened or closed. Graph, bars and file list therefore only
 * hold the values given to their constructors, and what must outlast a rebuild, such as
 * showsDetails_, belongs to the card.
 */
#include "WindowsCopyCard.h"

#include "OperationCenter.h"
#include "TransferStatusTexts.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace TransferCardParts;
namespace Texts = TransferStatusTexts;

// ---------------------------------------------------------------- speed graph

SpeedGraph::SpeedGraph(const QList<double>& samples, const QString& currentSpeed, QWidget* parent)
    : QWidget(parent)
    , samples_(samples)
    , currentSpeed_(currentSpeed)
{
    setObjectName(u"speedGraph"_s);
    setFixedHeight(70);
}

// Spreads the samples evenly over the width and scales them so that the largest reaches 90 % of
// the height; y grows downwards. Samples 0, 50 and 100 in 200 × 70 give (0, 70), (100, 38.5) and
// (200, 7). No samples give no points.
QList<QPointF> SpeedGraph::points(const QList<double>& samples, QSizeF size)
{
    const double largest = samples.isEmpty() ? 0 : *std::max_element(samples.cbegin(), samples.cend());
    // At least 1, so samples that are all 0 lie on the bottom line instead of dividing by zero.
    const double peak = largest < 1 ? 1 : largest;
    // One sample has no gap to divide by, so 1 is used and it sits at x = 0; for two samples the
    // gap count is 1 anyway.
    const double steps = samples.size() >= 3 ? double(samples.size() - 1) : 1.0;
    QList<QPointF> points;
    for (qsizetype i = 0; i < samples.size(); ++i)
        points.append({size.width() * double(i) / steps, size.height() * (1 - 0.9 * samples[i] / peak)});
    return points;
}

void SpeedGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), TransferCardFrame::controlBackgroundColour());
    const QList<QPointF> plot = points(samples_, size());
    const QColor accent = TransferCardFrame::accentColour();
    if (!plot.isEmpty()) {
        // The filled area starts at the bottom under the first point, follows the curve and drops
        // to the bottom under the last. The curve is stroked as a path of its own, so the sides
        // and the base get no line.
        QPainterPath area({plot.first().x(), double(height())});
        for (const QPointF& point : plot)
            area.lineTo(point);
        area.lineTo(plot.last().x(), height());
        area.closeSubpath();
        QColor fill = accent;
        fill.setAlphaF(0.18f);
        painter.fillPath(area, fill);
        QPainterPath line(plot.first());
        for (qsizetype i = 1; i < plot.size(); ++i)
            line.lineTo(plot[i]);
        painter.strokePath(line, QPen(accent, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    if (!currentSpeed_.isEmpty()) {
        painter.setFont(systemFont(11));
        painter.setPen(TransferCardFrame::secondaryColour());
        painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignTop | Qt::AlignRight, currentSpeed_);
    }
    // Without antialiasing the frame is one sharp pixel. The rectangle is one smaller each way
    // because drawRect with a 1 pixel pen covers one pixel more than its size.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(TransferCardFrame::separatorColour(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------- bars

TransferBlockBar::TransferBlockBar(std::optional<double> ratio, QWidget* parent)
    : QWidget(parent)
    , ratio_(ratio)
{
    setObjectName(u"blockBar"_s);
    setFixedHeight(20);
}

// A block is 10 wide with a gap of 2, hence 12, and 2 stay free at each end, hence 4. A width of
// 400 gives 396 / 12 = 33 blocks, the last ending at 396. Narrow or zero widths still give 1, so
// the count is never 0.
int TransferBlockBar::blockCount(double width)
{
    const int blocks = int(std::trunc((width - 4) / 12));
    return blocks < 2 ? 1 : blocks;
}

int TransferBlockBar::litBlocks(int blocks, std::optional<double> ratio)
{
    return ratio ? int(std::floor(double(blocks) * *ratio)) : 0;
}

void TransferBlockBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int blocks = blockCount(width());
    const int lit = litBlocks(blocks, ratio_);
    const QColor green = QColor::fromRgbF(0.2f, 0.7f, 0.2f);
    const int inner = height() - 4;
    // litBlocks does not limit the ratio; the smaller of the two counts keeps a ratio above 1 from
    // painting past the last block.
    for (int i = 0; i < std::min(blocks, lit); ++i)
        painter.fillRect(QRectF(2 + i * 12, 2, 10, inner), green);
    painter.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Moved in by half a pixel, the 1 pixel line falls on whole pixels inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

TransferGradientBar::TransferGradientBar(std::optional<double> ratio, const QString& label, QWidget* parent)
    : QWidget(parent)
    , ratio_(ratio)
    , label_(label)
{
    setObjectName(u"gradientBar"_s);
    setFixedHeight(22);
}

void TransferGradientBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, 3, 3);
    painter.fillPath(trackShape, QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    // An unknown ratio is drawn like 0, as an empty track, and the label has to tell the two
    // apart. The limits keep the fill inside the track.
    const double ratio = std::clamp(ratio_.value_or(0.0), 0.0, 1.0);
    if (ratio > 0) {
        QPainterPath fillShape;
        fillShape.addRoundedRect(QRectF(track.left(), track.top(), track.width() * ratio, track.height()), 3, 3);
        QLinearGradient gradient(track.topLeft(), track.bottomLeft());
        gradient.setColorAt(0, QColor::fromRgbF(0.55f, 0.9f, 0.5f));
        gradient.setColorAt(1, QColor::fromRgbF(0.1f, 0.7f, 0.2f));
        painter.fillPath(fillShape, gradient);
    }
    painter.setFont(systemFont(12));
    painter.setPen(Qt::black);
    // Drawn after the fill so that the text stays on top of it; the outline comes last and covers
    // the fill's edge.
    painter.drawText(rect(), Qt::AlignCenter, label_);
    painter.setPen(QPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f), 1));
    painter.drawPath(trackShape);
}

// ---------------------------------------------------------------- file list

TransferFileListView::TransferFileListView(const TransferJob& job, int maxHeight, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"transferFileList"_s);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(3);
    QList<CardRow> rows;
    const QList<QString>& recent = job.recentFiles();
    // Newest first and at most 12: of 15 recent files, indices 14 down to 3 are listed, ahead of
    // the plan's items.
    for (qsizetype i = recent.size() - 1; i >= std::max<qsizetype>(0, recent.size() - 12); --i)
        rows.append({u"checkmark.circle.fill"_s, TransferCardFrame::greenColour(), recent[i], {}});
    const Texts::JobState state = Texts::JobState::of(job);
    const QList<TransferItem> items = Texts::transferredItems(state);
    const int64_t done = state.progress.completedItems;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The completed count serves as the index of the item under way, which relies on the items
        // being done in plan order. With 2 of 4 done, rows 0 and 1 get the check mark, row 2 the
        // arrow and row 3 the clock; with all 4 done there is no arrow.
        const bool finished = i < done;
        rows.append({finished ? u"checkmark.circle.fill"_s : i == done ? u"arrow.right.circle.fill"_s : u"clock"_s,
                     finished ? TransferCardFrame::greenColour() : TransferCardFrame::accentColour(),
                     items[i].source.fileName(), {}});
    }
    list->addWidget(cardRowList(rows, u"items"_s));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(cardBoundedList(content, maxHeight));
}

// ---------------------------------------------------------------- card

WindowsCopyCard::WindowsCopyCard(std::shared_ptr<TransferJob> job, OperationCenter& center, TransferLook look,
                                 QWidget* parent)
    : QWidget(parent)
    , job_(std::move(job))
    , center_(center)
    , look_(look)
{
    setObjectName(u"windowsCopyCard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    timeline_ = new QTimer(this);
    // Remaining time and speed depend on the clock, so they must be worked out anew even when the
    // job reports no change.
    timeline_->setInterval(1000);
    connect(timeline_, &QTimer::timeout, this, &WindowsCopyCard::rebuild);
    connect(job_.get(), &TransferJob::changed, this, &WindowsCopyCard::scheduleRebuild);
    rebuild();
}

void WindowsCopyCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timeline_->start();
}

// A hidden card stops ticking, but changes of its job still rebuild it, so it is up to date when
// shown again.
void WindowsCopyCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timeline_->stop();
}

// Merges the changes of one turn. The delay also matters for the buttons: a click can lead here,
// and rebuilding at once would delete the button whose signal is still being handled.
void WindowsCopyCard::scheduleRebuild()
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

void WindowsCopyCard::rebuild()
{
    // Painting is held back until the new content is in the layout, so the card does not flash
    // empty between the two.
    setUpdatesEnabled(false);
    // Null on the first call, which delete accepts; later it takes all rows and buttons of the
    // last build with it, so no pointer to them may be kept elsewhere.
    delete content_;
    content_ = new QWidget(this);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(16, 16, 16, 16);
    switch (look_) {
    case TransferLook::xp: buildXp(rows); break;
    case TransferLook::seven: buildSeven(rows); break;
    case TransferLook::modern:
    // The window view makes no such card under mac; the case only completes the switch.
    case TransferLook::mac: buildModern(rows); break;
    }
    layout()->addWidget(content_);
    setUpdatesEnabled(true);
}

// Face and action both follow the status, but the action reads it again at the click, since the
// job may have changed after the button was built. Any status but running, a waiting job included,
// shows Resume and calls resume. The job is held weakly, so a button does not keep it alive.
QWidget* WindowsCopyCard::pauseButton(bool symbol)
{
    const bool running = job_->status() == TransferJob::Status::running;
    std::weak_ptr<TransferJob> weak = job_;
    const auto action = [weak] {
        auto job = weak.lock();
        if (!job)
            return;
        if (job->status() == TransferJob::Status::running)
            job->pause();
        else
            job->resume();
    };
    if (!symbol)
        return cardButton(running ? u"Pause"_s : u"Resume"_s, action);
    const QString name = running ? u"pause"_s : u"play.fill"_s;
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(SymbolImage::icon(name));
    button->setToolTip(localized(running ? u"Pause"_s : u"Resume"_s));
    connect(button, &QToolButton::clicked, button, action);
    return button;
}

// Cancelling goes through the center and not straight to the job. The center is held as a plain
// pointer and has to outlive the card.
QWidget* WindowsCopyCard::cancelButton(bool symbol)
{
    std::weak_ptr<TransferJob> weak = job_;
    OperationCenter* center = &center_;
    const auto action = [weak, center] {
        if (auto job = weak.lock())
            center->cancel(job);
    };
    if (!symbol)
        return cardButton(u"Cancel"_s, action);
    auto* button = new QToolButton;
    button->setObjectName(u"xmark"_s);
    button->setAutoRaise(true);
    button->setIcon(SymbolImage::icon(u"xmark"_s));
    button->setToolTip(localized(u"Cancel"_s));
    connect(button, &QToolButton::clicked, button, action);
    return button;
}

QWidget* WindowsCopyCard::detailRows(const QColor& colour)
{
    const Texts::JobState state = Texts::JobState::of(*job_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const CardText style{12, QFont::Normal, colour, true};
    // While a copy is checked, its line takes the place of the time
    // remaining, which stands still meanwhile: no line more, so the buttons
    // below stay where they are.
    const QString checking = Texts::checkingText(state);
    if (!checking.isEmpty())
        column->addWidget(cardLabel(checking, style, u"checking"_s));
    column->addWidget(cardLabel(localizedFormat(u"Name: %@"_s, {Texts::currentItemName(state)}), style, u"name"_s));
    if (checking.isEmpty())
        column->addWidget(cardLabel(localizedFormat(u"Time remaining: %@"_s, {Texts::remainingTimeText(state, now)}),
                                    style, u"timeRemaining"_s));
    column->addWidget(cardLabel(localizedFormat(u"Items remaining: %@"_s, {Texts::itemsRemainingText(state)}),
                                style, u"itemsRemaining"_s));
    return box;
}

// Open or closed is told by the mark and the words together, and both are chosen at build time, so
// a click needs a rebuild to show.
QWidget* WindowsCopyCard::detailsButton(const QString& collapsedMark, const QString& expandedMark)
{
    auto* button = new QPushButton((showsDetails_ ? expandedMark : collapsedMark) + u' '
                                   + localized(showsDetails_ ? u"Fewer details"_s : u"More details"_s));
    button->setObjectName(u"details"_s);
    button->setFlat(true);
    button->setFont(systemFont(12));
    button->setCursor(Qt::PointingHandCursor);
    // The rebuild must be queued here, as it deletes this very button.
    connect(button, &QPushButton::clicked, this, [this] {
        showsDetails_ = !showsDetails_;
        scheduleRebuild();
    });
    return button;
}

static QString classicRouteText(const Texts::JobState& state)
{
    return localizedFormat(u"From \u201C%@\u201D to \u201C%@\u201D"_s,
                           {Texts::sourceFolderName(state), cardFolderName(state.plan.destinationFolder)});
}

// This look has no details button and no file list, so showsDetails_ has no effect on it.
void WindowsCopyCard::buildXp(QVBoxLayout* rows)
{
    const Texts::JobState state = Texts::JobState::of(*job_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    rows->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QString symbol = state.plan.kind == TransferKind::move ? u"folder.badge.minus"_s : u"doc.on.doc"_s;
    auto* icon = new QLabel;
    icon->setObjectName(u"symbol:"_s + symbol);
    // The image is made in device pixels and then marked with the ratio: at 2 it has 80 × 80
    // pixels and still takes up 40 × 40 in the layout, without blur.
    const qreal ratio = devicePixelRatioF();
    QImage image = SymbolImage::tinted(symbol, QSize(40, 40) * ratio, QColor::fromRgbF(0.2f, 0.35f, 0.7f));
    image.setDevicePixelRatio(ratio);
    icon->setPixmap(QPixmap::fromImage(image));
    icon->setFixedWidth(56);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(cardLabel(classicRouteText(state), {12, QFont::Bold, {}, false, false, 2}, u"route"_s));
    texts->addWidget(cardLabel(Texts::currentItemName(state), {12, QFont::Normal, {}, true}, u"name"_s));
    header->addLayout(texts, 1);
    rows->addLayout(header);
    rows->addWidget(new TransferBlockBar(Texts::barFraction(state)));
    // While a copy is checked, its line takes the place of the time
    // remaining and the speed, which stand still meanwhile.
    if (const QString checking = Texts::checkingText(state); !checking.isEmpty()) {
        rows->addWidget(cardLabel(checking, {12}, u"checking"_s));
    } else {
        QString remaining = localizedFormat(u"Remaining: %@"_s, {Texts::remainingTimeText(state, now)});
        const QString speed = Texts::speedText(state, now);
        // Before there is a speed its text is empty, and the brackets are left out with it.
        if (!speed.isEmpty())
            remaining += u" ("_s + speed + u')';
        rows->addWidget(cardLabel(remaining, {12}, u"remaining"_s));
    }
    rows->addLayout(cardButtonRow({pauseButton(false), cancelButton(false)}));
}

void WindowsCopyCard::buildSeven(QVBoxLayout* rows)
{
    const Texts::JobState state = Texts::JobState::of(*job_);
    const bool hasProgress = Texts::hasProgress(state);
    rows->setSpacing(8);
    rows->addWidget(cardLabel(Texts::classicJobTitle(state), {15, QFont::Normal, QColor::fromRgbF(0, 0.2f, 0.6f)},
                              u"title"_s));
    rows->addWidget(cardLabel(classicRouteText(state), {12, QFont::Normal, QColor::fromRgbF(0, 0.35f, 0.8f), true},
                              u"route"_s));
    // Until something is done the bar says "Calculating…" rather than 0 %. In the format, %d takes
    // the number and %% prints one percent sign, as in "42% complete".
    rows->addWidget(new TransferGradientBar(
        Texts::barFraction(state),
        hasProgress ? localizedFormat(u"%d%% complete"_s, {Texts::percentDone(state)}) : localized(u"Calculating…"_s)));
    rows->addWidget(detailRows(QColor::fromRgbF(0.25f, 0.25f, 0.25f)));
    if (showsDetails_)
        rows->addWidget(new TransferFileListView(*job_, 110));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(detailsButton(u"\u25BD"_s, u"\u25B3"_s));
    buttons->addStretch(1);
    buttons->addWidget(pauseButton(false));
    buttons->addWidget(cancelButton(false));
    rows->addLayout(buttons);
}

// The headline shows the job's title until there is progress and the percentage after that; the
// subtitle carries the title all the time, so it is not lost when the headline changes. Opened
// details add two parts, the speed graph above the bar and the file list below the rows.
void WindowsCopyCard::buildModern(QVBoxLayout* rows)
{
    const Texts::JobState state = Texts::JobState::of(*job_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool hasProgress = Texts::hasProgress(state);
    const QColor secondary = TransferCardFrame::secondaryColour();
    rows->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(cardLabel(hasProgress ? localizedFormat(u"%d%% complete"_s, {Texts::percentDone(state)})
                                            : Texts::classicJobTitle(state),
                                {16, QFont::DemiBold}, u"headline"_s),
                      1);
    header->addWidget(pauseButton(true));
    header->addWidget(cancelButton(true));
    rows->addLayout(header);
    rows->addWidget(cardLabel(Texts::classicJobTitle(state) + Texts::partSeparator + classicRouteText(state),
                              {11, QFont::Normal, secondary, true}, u"subtitle"_s));
    if (showsDetails_)
        rows->addWidget(new SpeedGraph(job_->speedSamples(), Texts::speedText(state, now)));
    rows->addWidget(cardBar(Texts::barFraction(state)));
    rows->addWidget(detailRows(secondary));
    if (showsDetails_)
        rows->addWidget(new TransferFileListView(*job_, 90));
    rows->addWidget(detailsButton(u"\u2304"_s, u"\u2303"_s), 0, Qt::AlignLeft);
}
