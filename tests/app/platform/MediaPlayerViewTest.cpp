/*
 * Plays short clips generated by ffmpeg through PreviewWidget and checks the MediaPlayerView
 * inside it. The main test takes three formats through one cycle: load without playing, play,
 * pause, play again, then close while playing. Another test feeds a cut-off file and expects the
 * failed state, and the last one checks the time text without any player. Loading and playing are
 * asynchronous, so the steps wait for a state before they check what depends on it.
 */
#include "app/preview/MediaPlayerView.h"
#include "app/preview/PreviewWidget.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two seconds of a test picture and a 440 Hz tone, made with ffmpeg.
bool makeClip(const QString& path, const QStringList& encoding, bool withVideo)
{
    QStringList arguments{u"-v"_s, u"error"_s, u"-y"_s};
    // The picture input is optional: without it the tone is the sole input and the result is a
    // sound file.
    if (withVideo)
        arguments += {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=duration=2:size=160x120:rate=25"_s};
    arguments += {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s};
    arguments += encoding;
    // Ends the output with its shortest input, which keeps picture and tone the same length.
    arguments += {u"-shortest"_s, path};
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, arguments);
    // The result is false as well when ffmpeg cannot start, runs past 60 seconds, crashes or exits
    // with an error, so callers need one check.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Provides a scratch folder for the clips and skips the test where ffmpeg is missing, since no
// media files come with the tests.
class MediaPlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it): no clips to play";
        folder = TestHome::makeScratchFolder(u"media"_s);
    }
    QString folder;
};

// One format to try: the file name's extension picks the container, encoding holds the codec
// options for ffmpeg, and video tells whether a picture track is made and expected.
struct Clip {
    const char* label;
    QString name;
    QStringList encoding;
    bool video;
};

TEST_F(MediaPlayerViewTest, PlaysWhenAskedAndStopsWhenLeft)
{
    const std::vector<Clip> clips{
        {"WebM: VP8 and Vorbis", u"clip.webm"_s,
         {u"-c:v"_s, u"libvpx"_s, u"-c:a"_s, u"libvorbis"_s}, true},
        {"MP4: H.264 and AAC", u"clip.mp4"_s,
         {u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s}, true},
        {"WAV", u"tone.wav"_s, {}, false},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.label);
        const QString path = folder + u'/' + clip.name;
        ASSERT_TRUE(makeClip(path, clip.encoding, clip.video));

        // Built anew for each clip, so no state of the player carries over to the next format.
        PreviewWidget preview(QUrl::fromLocalFile(path));
        ASSERT_EQ(preview.kind(), PreviewWidget::Kind::media);
        MediaPlayerView* player = preview.mediaPlayer();
        ASSERT_TRUE(player);
        preview.resize(320, 240);
        preview.show();
        VOREL_WAIT_UNTIL(player->state() == MediaPlayerView::State::ready);
        VOREL_WAIT_UNTIL(player->duration() > 0);
        // Given in milliseconds. Encoders pad or trim a little at the ends, hence the margin of
        // 100 either way.
        EXPECT_NEAR(double(player->duration()), 2000.0, 100.0);
        EXPECT_EQ(player->hasVideo(), clip.video);
        EXPECT_FALSE(player->isPlaying()) << "a preview never starts playing by itself";
        EXPECT_EQ(player->timeLabel()->text(), u"0:00 / 0:02"_s);
        if (clip.video) {
            // Its first picture shows before anything plays.
            VOREL_WAIT_UNTIL(!player->frame().isNull());
            EXPECT_FALSE(player->isPlaying());
        }

        QTest::mouseClick(player->playButton(), Qt::LeftButton);
        VOREL_WAIT_UNTIL(player->isPlaying());
        // Waits until playback has really moved, because the slider is compared with zero next.
        VOREL_WAIT_UNTIL(player->position() > 300);
        EXPECT_GT(player->positionSlider()->value(), 0);
        if (clip.video) {
            // The size must be that of the generated picture, 160×120, and not that of the 320×240
            // widget.
            VOREL_WAIT_UNTIL(!player->frame().isNull());
            EXPECT_EQ(player->frame().size(), QSize(160, 120));
        }

        // Pressing again pauses where it stands.
        QTest::mouseClick(player->playButton(), Qt::LeftButton);
        VOREL_WAIT_UNTIL(!player->isPlaying());

        // Moving to another item closes the preview, which stops it.
        QTest::mouseClick(player->playButton(), Qt::LeftButton);
        // Playing again matters here: closing a paused preview would prove nothing. The check
        // after close does not wait, so the stop must have happened by the time close returns.
        VOREL_WAIT_UNTIL(player->isPlaying());
        preview.close();
        EXPECT_FALSE(player->isPlaying());
    }
}

TEST_F(MediaPlayerViewTest, ADamagedFileSaysItCannotBePlayed)
{
    const QString whole = folder + u"/whole.mp4"_s;
    ASSERT_TRUE(makeClip(whole, {u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s}, true));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString damaged = folder + u"/damaged.mp4"_s;
    QFile target(damaged);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    // Keeps the first 3000 bytes. ffmpeg writes an MP4's index at the end by default, so the copy
    // starts like a real file but lacks what a player needs to read it.
    target.write(source.read(3000));
    // Flushes the bytes to disk before the preview opens the file.
    target.close();

    PreviewWidget preview(QUrl::fromLocalFile(damaged));
    ASSERT_EQ(preview.kind(), PreviewWidget::Kind::media);
    // Attached before the event loop runs, so a failure reported early is counted too. Exactly one
    // signal is expected, not one per error inside the player.
    QSignalSpy failed(&preview, &PreviewWidget::playbackFailed);
    preview.resize(320, 240);
    preview.show();
    VOREL_WAIT_UNTIL(preview.mediaPlayer()->state() == MediaPlayerView::State::failed);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(preview.mediaPlayer()->playButton()->isVisible());
    // The button is out of reach and a toggle does nothing.
    preview.mediaPlayer()->togglePlayback();
    EXPECT_FALSE(preview.mediaPlayer()->isPlaying());
    EXPECT_EQ(MediaPlayerView::failureText(), u"This format cannot be played."_s);
}

TEST(MediaPlayerViewTimes, ReadAsMinutesAndSeconds)
{
    // Parts of a second are cut off, so 1999 reads 0:01. The long case is 3,662,000 ms, or 3662 s:
    // one hour, one minute and two seconds. Negative times read as zero.
    const std::vector<std::pair<qint64, QString>> cases{
        {0, u"0:00"_s}, {1999, u"0:01"_s}, {61'000, u"1:01"_s}, {3'600'000 + 62'000, u"1:01:02"_s}, {-5, u"0:00"_s},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(MediaPlayerView::timeText(milliseconds), text) << milliseconds;
}

} // namespace
