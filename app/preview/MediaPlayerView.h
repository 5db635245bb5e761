#pragma once
// The player of a sound or video file in the previews: the video's picture
// (or the file's icon for a sound), and below it a play/pause button, a
// position slider and the elapsed and whole time.
//
// Playback never starts by itself; closing or destroying the view stops it,
// so moving the selection to another item silences the one left. Frames come
// through a video sink and are drawn fitted with their aspect kept, which
// also works where no GPU surface can be made (a virtual display, tests).
//
// A video shows its first picture, paused, as soon as it is loaded.
// When the media cannot be opened (no decoder for its format, a damaged
// file) the view turns to its failed state: the icon and "This format cannot
// be played.", and failed() is sent once. Main thread only.

#include <QIcon>
#include <QImage>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoSink;

class MediaPlayerView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    static constexpr int iconSide = 96;
    static constexpr int controlsSpacing = 6;

    explicit MediaPlayerView(const QUrl& url, QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    const QUrl& url() const { return url_; }
    State state() const { return state_; }
    bool isPlaying() const;
    // Whether the file carries a picture (a video, not a sound).
    bool hasVideo() const;
    qint64 position() const;
    qint64 duration() const;
    // The newest video frame (null for sounds and before the first frame).
    const QImage& frame() const { return frame_; }

    QToolButton* playButton() const { return playButton_; }
    QSlider* positionSlider() const { return slider_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QMediaPlayer* player() const { return player_; }

    static QString failureText();
    // "m:ss" (or "h:mm:ss" from an hour on) of a time in milliseconds.
    static QString timeText(qint64 milliseconds);

    QSize sizeHint() const override;

public Q_SLOTS:
    void togglePlayback();
    void stop();

Q_SIGNALS:
    void ready();
    void failed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fail();
    void takeFrame(const QVideoFrame& frame);
    void showFrame();
    void updateControls();
    QRect pictureRect() const;

    QUrl url_;
    State state_ = State::loading;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoSink* sink_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QWidget* controls_ = nullptr;
    QImage frame_;
    // The newest frame the sink handed over, turned into an image on a later
    // turn of the event loop.
    QVideoFrame pendingFrame_;
    bool frameQueued_ = false;
    QIcon icon_;
    bool seeking_ = false;
};
