/*
 * Draws a still frame for one video, or its icon with a spinner or message below. Starting a grab
 * abandons the one before it, then hands the thumbnail pool a job that works on copies and carries
 * a cancel token and a generation number. The result is posted back to the main thread, which
 * accepts it only while its generation is current. Painting starts no grab: it draws the stored
 * state, so whatever changes that state calls update() afterwards.
 */
#include "ForeignVideoPreview.h"

#include "app/filelist/Thumbnails.h"
#include "app/filelist/VideoFrame.h"
#include "app/localization/Localization.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/Threading.h"
#include "app/looks/ChromeColors.h"
#include "app/preview/MediaPlayerView.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int videoSpinnerSpokes = 8;
constexpr int videoSpinnerInterval = 90;

// Used for both measuring and drawing the message, so the text wraps the same way each time and
// fits the height measured for it.
int videoMessageFlags()
{
    return Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
}

} // namespace

ForeignVideoPreview::ForeignVideoPreview(const FileItem& item, QWidget* parent)
    : QWidget(parent)
    , item_(item)
{
    spinnerTimer_.setInterval(videoSpinnerInterval);
    connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % videoSpinnerSpokes;
        update();
    });
    startGrab();
}

ForeignVideoPreview::~ForeignVideoPreview()
{
    abandonGrab();
}

void ForeignVideoPreview::abandonGrab()
{
    // The token stops a job that still waits, but cannot call back a result already posted. The
    // raised number makes finishGrab drop that one.
    ++generation_;
    notWanted_.cancel();
}

bool ForeignVideoPreview::isForeignVideo(const QUrl& url)
{
    return foreignVideoExtensions().contains(QFileInfo(url.toLocalFile()).suffix().toLower());
}

QStringList& ForeignVideoPreview::ffmpegPlaces()
{
    // The list is filled once, on the first call. The leading :: picks the free function; without
    // it the name would mean this method, which would call itself.
    static QStringList places = ::ffmpegPlaces();
    return places;
}

void ForeignVideoPreview::setItem(const FileItem& item)
{
    if (item.url == item_.url) {
        item_ = item;
        return;
    }
    item_ = item;
    startGrab();
}

void ForeignVideoPreview::setUnplayable(bool unplayable)
{
    unplayable_ = unplayable;
    update();
}

QString ForeignVideoPreview::message()
{
    if (findFFmpeg(ffmpegPlaces()))
        return localized(u"No picture could be made from this video."_s);
    return localized(u"This video cannot be previewed. Install ffmpeg (sudo apt install ffmpeg) to see a frame."_s);
}

void ForeignVideoPreview::startGrab()
{
    abandonGrab();
    // Comes after abandonGrab, which cancels the token the previous job holds. Making the new
    // token first would cancel the new grab and let the old one run.
    notWanted_ = CancelToken();
    image_.reset();
    loaded_ = false;
    icon_ = styledIcon(item_.url);
    const quint64 generation = generation_;
    spinnerTimer_.start();
    update();

    const QUrl url = item_.url;
    const QStringList places = ffmpegPlaces();
    const CancelToken notWanted = notWanted_;
    // The pool thread only passes this pointer along. It is tested on the main thread, where the
    // widget is destroyed, so it cannot go away between the test and the call.
    QPointer<ForeignVideoPreview> self(this);
    Thumbnails::shared().runOnPool([self, url, places, notWanted, generation] {
        // The view moved on before this grab had its turn.
        if (notWanted.isCancelled())
            return;
        std::optional<QImage> image = Thumbnails::makeImage(url, frameSize, frameScale, places, notWanted);
        postToMain([self, generation, image = std::move(image)]() mutable {
            if (self)
                self->finishGrab(generation, std::move(image));
        });
    });
}

void ForeignVideoPreview::finishGrab(quint64 generation, std::optional<QImage> image)
{
    // A frame for an item no longer shown.
    if (generation != generation_)
        return;
    image_ = std::move(image);
    // A null image counts as no picture, so the message is drawn instead of an empty area.
    if (image_ && image_->isNull())
        image_.reset();
    loaded_ = true;
    spinnerTimer_.stop();
    update();
    Q_EMIT loaded();
}

void ForeignVideoPreview::closeEvent(QCloseEvent* event)
{
    abandonGrab();
    // The abandoned grab no longer reaches the line in finishGrab that stops the timer, so it is
    // stopped here.
    spinnerTimer_.stop();
    QWidget::closeEvent(event);
}

QRect ForeignVideoPreview::imageRect() const
{
    if (!image_)
        return {};
    // At 280 by 240 without a note the area is 264 by 224, and a 960 by 540 frame is drawn at 264
    // by 148, centred.
    QRect area = rect().adjusted(framePadding, framePadding, -framePadding, -framePadding);
    // Room for the note under the frame.
    if (unplayable_)
        area.setBottom(area.bottom() - QFontMetrics(systemFont(11)).height() - spacing);
    if (area.isEmpty())
        return {};
    QRect placed({}, image_->size().scaled(area.size(), Qt::KeepAspectRatio));
    placed.moveCenter(area.center());
    return placed;
}

QSize ForeignVideoPreview::sizeHint() const
{
    return QSize(280, 240);
}

QSize ForeignVideoPreview::minimumSizeHint() const
{
    return QSize(iconSide + 2 * messagePadding, 180);
}

void ForeignVideoPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (image_) {
        painter.drawImage(imageRect(), *image_);
        if (unplayable_) {
            const QFont noteFont = systemFont(11);
            const QRect note(messagePadding, 0, std::max(0, width() - 2 * messagePadding), height() - framePadding);
            painter.setFont(noteFont);
            painter.setPen(ChromeColors::secondary(palette()));
            painter.drawText(note, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, MediaPlayerView::failureText());
        }
        return;
    }

    const QString text = loaded_ ? message() : QString();
    const QFont messageFont = systemFont(11);
    const QRect messageBox(messagePadding, 0, std::max(0, width() - 2 * messagePadding), 100000);
    const int messageHeight =
        loaded_ ? QFontMetrics(messageFont).boundingRect(messageBox, videoMessageFlags(), text).height() : 0;
    const int below = loaded_ ? messageHeight : spinnerSide;
    // Icon, gap and what lies below are centred as one block: at height 240 with the spinner, (240
    // - 64 - 8 - 16) / 2 = 76. The lower bound of 0 keeps the icon's top in view in a short
    // widget.
    const int top = std::max(0, (height() - iconSide - spacing - below) / 2);

    icon_.paint(&painter, QRect((width() - iconSide) / 2, top, iconSide, iconSide));
    const int belowTop = top + iconSide + spacing;
    const QColor secondary = ChromeColors::secondary(palette());
    if (!loaded_) {
        const QPointF centre(width() / 2.0, belowTop + spinnerSide / 2.0);
        for (int spoke = 0; spoke < videoSpinnerSpokes; ++spoke) {
            const double angle = 2 * M_PI * spoke / videoSpinnerSpokes;
            // Steps since the spoke was the brightest; adding 8 keeps the remainder from going
            // negative. At step 3, spoke 3 has age 0, spoke 2 has 1 and spoke 4 has 7, which fades
            // to 1 - 0.8 * 7 / 8 = 0.3 of the colour's opacity.
            const int age = (spinnerStep_ - spoke + videoSpinnerSpokes) % videoSpinnerSpokes;
            QColor colour = secondary;
            colour.setAlphaF(colour.alphaF() * (1.0 - 0.8 * age / double(videoSpinnerSpokes)));
            painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(centre + direction * (spinnerSide * 0.22), centre + direction * (spinnerSide * 0.46));
        }
        return;
    }
    painter.setFont(messageFont);
    painter.setPen(secondary);
    painter.drawText(QRect(messagePadding, belowTop, messageBox.width(), messageHeight), videoMessageFlags(), text);
}
