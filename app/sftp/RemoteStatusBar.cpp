/*
 * Turns the model's state into one line of text plus a spinner and a Cancel link. Model signals
 * lead to refresh(), which chooses the text and keeps it whole in messageText_; fitMessage() then
 * shortens and colours it for the label. A resize of the label repeats only the second step, so
 * the model and the idle callback are not asked again. The label renders rich text, so every text
 * put into it is escaped first.
 */
#include "RemoteStatusBar.h"

#include "app/localization/Localization.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/OneLineText.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/WrappingToolTip.h"
#include "app/remote/RemoteBrowserModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

RemoteStatusBar::RemoteStatusBar(RemoteBrowserModel* model, Parts parts, QWidget* parent)
    : QWidget(parent), model_(model), parts_(std::move(parts))
{
    setFixedHeight(barHeight);
    setFont(systemFont(11));
    ChromeColors::makeSecondary(this);
    layout_ = new QHBoxLayout(this);
    // The top margin of 1 keeps the widgets off the separator line that paintEvent() draws in the
    // first pixel row.
    layout_->setContentsMargins(10, 1, 10, 0);
    layout_->setSpacing(10);
    spinner_ = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar show endless activity instead of a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(24, 8);
    layout_->addWidget(spinner_);
    message_ = new QLabel(this);
    message_->setObjectName(u"remoteStatusMessage"_s);
    message_->setTextFormat(Qt::RichText);
    message_->setMinimumWidth(0);
    // Ignored takes the text out of the width calculation: a long message cannot widen the pane,
    // and setting a shortened text cannot change the width it was measured for.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label gets its width from the layout, so its own resize, not the bar's, is the moment to
    // fit the text again.
    message_->installEventFilter(this);
    layout_->addWidget(message_, 1);
    layout_->addSpacing(8);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setFlat(true);
    // A link of the status line: it never takes the focus, so hiding it once
    // the work ends cannot hand the focus (and with it the active pane) to
    // whatever comes next in the window.
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setStyleSheet(u"QPushButton { border: none; padding: 0; color: palette(link); }"_s);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (parts_.cancel)
            parts_.cancel();
    });
    layout_->addWidget(cancel_);
    // Without a model the bar still works: refresh() then shows the idle parts and hides the
    // spinner and Cancel.
    if (model_) {
        connect(model_, &RemoteBrowserModel::isBusyChanged, this, &RemoteStatusBar::refresh);
        connect(model_, &RemoteBrowserModel::statusChanged, this, &RemoteStatusBar::refresh);
        connect(model_, &RemoteBrowserModel::errorChanged, this, &RemoteStatusBar::refresh);
        connect(model_, &RemoteBrowserModel::entriesChanged, this, &RemoteStatusBar::refresh);
        connect(model_, &RemoteBrowserModel::selectionChanged, this, &RemoteStatusBar::refresh);
        connect(model_, &RemoteBrowserModel::isConnectedChanged, this, &RemoteStatusBar::refresh);
    }
    refresh();
}

// Widgets are appended behind Cancel, so the order of the calls is the order on screen.
void RemoteStatusBar::addTrailing(QWidget* widget)
{
    widget->setParent(this);
    layout_->addWidget(widget);
}

// An error outranks a status, and either outranks the idle parts. Idle parts "3 items" and "1
// selected" give "3 items | 1 selected".
void RemoteStatusBar::refresh()
{
    const bool busy = model_ && model_->isBusy();
    spinner_->setVisible(busy);
    cancel_->setVisible(busy);
    // Both are reset first because fitMessage() chooses its formatting by them; idle parts left
    // over from an earlier refresh would otherwise be drawn in place of a new status.
    showsError_ = false;
    idleParts_.clear();
    if (model_ && model_->error()) {
        showsError_ = true;
        messageText_ = *model_->error();
    } else if (model_ && model_->status()) {
        messageText_ = *model_->status();
    } else {
        idleParts_ = parts_.idle ? parts_.idle() : QStringList();
        messageText_ = idleParts_.join(u" | "_s);
    }
    // Whole, wrapped within the screen; a name's line break shows as its
    // mark there too, so that a list of names reads as the names it holds.
    message_->setToolTip(wrappingToolTip(oneLineText(messageText_)));
    fitMessage();
}

void RemoteStatusBar::fitMessage()
{
    // One line: a text wider than the label ends in "…" (the tooltip has it whole).
    const QString oneLine = oneLineText(messageText_);
    // Measured and cut before escaping: "&" is one character on screen but five as "&amp;", and a
    // cut inside an entity would show broken text.
    const QString shown = message_->fontMetrics().elidedText(oneLine, Qt::ElideRight, message_->contentsRect().width());
    const bool dark = RuduzovaPalette::drawsDark();
    if (showsError_) {
        // Both values go into one arg() call, so a "%1" inside a file name is not taken for a
        // placeholder.
        message_->setText(u"<span style=\"color:%1\">%2</span>"_s.arg(
            PaletteColor::system(PaletteColor::Role::red).resolved(dark).name(), shown.toHtmlEscaped()));
        return;
    }
    // Dimmed bars are drawn only when all the idle parts fit. A shortened line such as "12 items |
    // 3 sel…" no longer matches the separate parts, so it is shown as it is, its bars in the text
    // colour.
    if (idleParts_.isEmpty() || shown != oneLine) {
        message_->setText(shown.toHtmlEscaped());
        return;
    }
    const QColor dimmed = ChromeColors::secondary(palette(), 0.5);
    QStringList parts;
    for (const QString& part : idleParts_)
        parts.append(oneLineText(part).toHtmlEscaped());
    // QColor::name() would leave out the alpha, so the colour is spelled out with rgba().
    const QString bar = u"rgba(%1,%2,%3,%4)"_s.arg(dimmed.red()).arg(dimmed.green()).arg(dimmed.blue()).arg(dimmed.alphaF());
    message_->setText(parts.join(u" <span style=\"color:%1\">|</span> "_s.arg(bar)));
}

// Only watches: the event goes on to the label as usual.
bool RemoteStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == message_ && event->type() == QEvent::Resize)
        fitMessage();
    return QWidget::eventFilter(watched, event);
}

void RemoteStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool dark = RuduzovaPalette::drawsDark();
    // The gradient covers the whole bar, so the separator has to be painted after it.
    painter.fillRect(rect(), verticalGradient(palette.statusBar, dark));
    painter.fillRect(QRect(0, 0, width(), 1), palette.separator.resolved(dark));
}
