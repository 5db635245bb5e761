/*
 * Plays one sound or video file through Qt Multimedia and paints the picture itself. Status
 * changes of the player move state_ from loading to ready or failed, and failed is final. Video
 * frames go from the sink through takeFrame and showFrame into frame_, which paintEvent draws. The
 * button and the slider send requests to the player, and updateControls then sets what they show
 * from the player's own position, duration and playback state.
 */
#include "MediaPlayerView.h"

#include "app/localization/Localization.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/StyledIcon.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

using namespace Qt::StringLiterals;

MediaPlayerView::MediaPlayerView(const QUrl& url, QWidget* parent)
    : QWidget(parent)
    , url_(url)
    , icon_(styledIcon(url))
{
    player_ = new QMediaPlayer(this);
    // Without an audio output a sound has nowhere to go and the pipeline
    // stops; with no sound device the output discards it and time still runs.
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    sink_ = new QVideoSink(this);
    player_->setVideoSink(sink_);

    playButton_ = new QToolButton(this);
    playButton_->setAutoRaise(true);
    playButton_->setFocusPolicy(Qt::TabFocus);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFocusPolicy(Qt::TabFocus);
    timeLabel_ = new QLabel(this);
    ChromeColors::makeSecondary(timeLabel_);

    controls_ = new QWidget(this);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(controlsSpacing, 0, controlsSpacing, controlsSpacing);
    row->setSpacing(controlsSpacing);
    row->addWidget(playButton_);
    row->addWidget(slider_, 1);
    row->addWidget(timeLabel_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the controls to the bottom edge; the room above holds no widget and is
    // painted by paintEvent.
    column->addStretch(1);
    column->addWidget(controls_);

    connect(playButton_, &QToolButton::clicked, this, &MediaPlayerView::togglePlayback);
    // While the handle is held, updateControls leaves the slider's value alone, or playback would
    // pull it away from the pointer. The seek happens once, on release.
    connect(slider_, &QSlider::sliderPressed, this, [this] { seeking_ = true; });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        seeking_ = false;
        player_->setPosition(slider_->value());
    });
    // At this signal sliderPosition() already holds the new place while value() still holds the
    // old one, so the seek has to read sliderPosition().
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // Keys and clicks on the groove move the slider without a drag.
        if (action != QAbstractSlider::SliderMove)
            player_->setPosition(slider_->sliderPosition());
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64) { updateControls(); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64) { updateControls(); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { updateControls(); });
    connect(player_, &QMediaPlayer::hasVideoChanged, this, [this] { update(); });
    // One bad file can report both an error and InvalidMedia; fail() lets only the first through.
    // An error in the middle of playback ends in the failed state as well.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            fail();
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) {
            fail();
            return;
        }
        // Only the first load counts: when the player comes back to one of these statuses later,
        // ready() is not sent again and a stopped video is not paused again.
        if (state_ == State::loading
            && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
            // The state changes before updateControls runs, since that enables the button and the
            // slider only in the ready state.
            state_ = State::ready;
            // A paused video shows its first picture without a sound.
            if (player_->hasVideo() && player_->playbackState() == QMediaPlayer::StoppedState)
                player_->pause();
            updateControls();
            update();
            Q_EMIT ready();
        }
    });
    connect(sink_, &QVideoSink::videoFrameChanged, this, &MediaPlayerView::takeFrame);

    updateControls();
    // The source is set last, when all connections stand, so that no status or error of the
    // loading is missed.
    player_->setSource(url);
}

MediaPlayerView::~MediaPlayerView()
{
    // The sink and the audio output go with this widget; the player must not
    // hand them frames or samples on its way out.
    player_->stop();
    player_->setVideoSink(nullptr);
}

bool MediaPlayerView::isPlaying() const
{
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

bool MediaPlayerView::hasVideo() const
{
    return player_->hasVideo();
}

qint64 MediaPlayerView::position() const
{
    return player_->position();
}

qint64 MediaPlayerView::duration() const
{
    return player_->duration();
}

QString MediaPlayerView::failureText()
{
    return localized(u"This format cannot be played."_s);
}

// Part seconds are cut off and negative times count as zero. 65999 ms is 65 s and gives "1:05";
// 3725000 ms is 3725 s, so 1 hour, 62 % 60 = 2 minutes and 5 seconds, and gives "1:02:05".
QString MediaPlayerView::timeText(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

QSize MediaPlayerView::sizeHint() const
{
    return QSize(280, 240);
}

void MediaPlayerView::togglePlayback()
{
    if (state_ == State::failed)
        return;
    if (isPlaying()) {
        player_->pause();
        return;
    }
    // Played to its end: a new press starts from the beginning.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia)
        player_->setPosition(0);
    player_->play();
}

void MediaPlayerView::stop()
{
    player_->stop();
}

// Closing a widget normally only hides it, so without this stop the sound would go on.
void MediaPlayerView::closeEvent(QCloseEvent* event)
{
    player_->stop();
    QWidget::closeEvent(event);
}

// The state is set before the player stops, so handlers that run during stop() already see a
// failed view, and a second error returns at the check above. The signal goes out last, when the
// view has its final look.
void MediaPlayerView::fail()
{
    if (state_ == State::failed)
        return;
    state_ = State::failed;
    player_->stop();
    frame_ = {};
    controls_->hide();
    update();
    Q_EMIT failed();
}

void MediaPlayerView::takeFrame(const QVideoFrame& frame)
{
    // Converting inside the sink's signal can make a graphics context while
    // the pipeline waits for this handler, which breaks the pipeline on some
    // displays; the newest frame is converted on the next turn instead.
    pendingFrame_ = frame;
    // Frames that arrive before the timer fires share one conversion: of three frames in one turn,
    // showFrame converts only the third.
    if (frameQueued_)
        return;
    frameQueued_ = true;
    QTimer::singleShot(0, this, &MediaPlayerView::showFrame);
}

void MediaPlayerView::showFrame()
{
    // Cleared first, so that the next frame to arrive queues a turn of its own.
    frameQueued_ = false;
    // Taking the frame out leaves pendingFrame_ empty, so the view does not hold on to the frame's
    // buffer. An invalid frame leaves the last picture standing.
    const QVideoFrame frame = std::exchange(pendingFrame_, QVideoFrame());
    if (state_ == State::failed || !frame.isValid())
        return;
    frame_ = frame.toImage();
    update();
}

// Reads everything afresh from the player instead of from signal arguments, so any of its signals
// can call it, in any order.
void MediaPlayerView::updateControls()
{
    const bool usable = state_ == State::ready;
    const bool playing = isPlaying();
    playButton_->setEnabled(usable);
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton_->setToolTip(playing ? localized(u"Pause"_s) : localized(u"Play"_s));
    const qint64 length = std::max<qint64>(0, player_->duration());
    slider_->setEnabled(usable && length > 0);
    // QSlider counts in int, so times are capped at INT_MAX milliseconds, nearly 25 days. The
    // range is set before the value because setValue clamps to the range in force.
    slider_->setRange(0, int(std::min<qint64>(length, INT_MAX)));
    if (!seeking_)
        slider_->setValue(int(std::min<qint64>(player_->position(), INT_MAX)));
    timeLabel_->setText(timeText(player_->position()) + u" / "_s + timeText(length));
}

// The part of the widget above the controls, or all of it once fail() has hidden them. QRect's
// bottom is inclusive, hence the 1: controls that start at y 200 leave rows 0 to 199.
QRect MediaPlayerView::pictureRect() const
{
    QRect area = rect();
    if (controls_->isVisible())
        area.setBottom(controls_->geometry().top() - 1);
    return area;
}

void MediaPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = pictureRect();
    if (!frame_.isNull() && state_ != State::failed) {
        // The frame is scaled up or down to fit and the rest stays black: 1920x1080 in an area of
        // 400x300 becomes 400x225, with bars above and below.
        QRect placed({}, frame_.size().scaled(area.size(), Qt::KeepAspectRatio));
        placed.moveCenter(area.center());
        painter.fillRect(area, Qt::black);
        painter.drawImage(placed, frame_);
        return;
    }
    // A sound, a video before its first frame, or a file that cannot play:
    // the file's icon, with the reason under it once playing failed.
    const QString text = state_ == State::failed ? failureText() : QString();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // Very tall on purpose, so that the wrapped text is measured at its full height; only the
    // width limits it, with 16 pixels free on each side.
    const QRect textBox(16, 0, std::max(0, width() - 32), 100000);
    const int textHeight = text.isEmpty() ? 0 : fontMetrics().boundingRect(textBox, flags, text).height();
    // The icon shrinks before the text loses room. In an area 300 high with 20 of text, side is
    // min(96, 272) = 96 and top is (300 - 96 - 8 - 20) / 2 = 88.
    const int side = std::max(0, std::min(iconSide, area.height() - textHeight - 8));
    const int top = area.top() + std::max(0, (area.height() - side - 8 - textHeight) / 2);
    icon_.paint(&painter, QRect(area.left() + (area.width() - side) / 2, top, side, side));
    if (!text.isEmpty()) {
        painter.setPen(ChromeColors::secondary(palette()));
        painter.drawText(QRect(16, top + side + 8, textBox.width(), textHeight), flags, text);
    }
}
