/*
 * Tests the preview that shows one frame of a video by running ffmpeg outside the GUI thread. Some
 * tests make small videos with the real ffmpeg and check the frame's size and colour. Others put a
 * shell script in its place, which logs its runs and waits or fails on demand, so that order and
 * number of runs can be observed. The list behind ForeignVideoPreview::ffmpegPlaces() is shared
 * state that decides which program is found; tests replace it, and setup and teardown put the
 * usual places back.
 */
#include "app/window/ForeignVideoPreview.h"

#include "app/filelist/VideoFrame.h"
#include "core/platform/ProcessRunner.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// These texts are compared in full with message(), so a change of wording in the preview has to be
// made here too.
const QString noFrameText = u"No picture could be made from this video."_s;
const QString installHint = u"This video cannot be previewed. Install ffmpeg (sudo apt install ffmpeg) to see a frame."_s;

class ForeignVideoPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestHome::makeScratchFolder(u"videos"_s);
        // Sends temporary files made through TMPDIR to a scratch folder of the test's own.
        qputenv("TMPDIR", QFile::encodeName(TestHome::makeScratchFolder(u"tmp"_s)));
        ForeignVideoPreview::ffmpegPlaces() = ffmpegPlaces();
    }
    // A test may leave the list pointing at a script or a missing file, and the next user of the
    // shared list must not inherit that.
    void TearDown() override { ForeignVideoPreview::ffmpegPlaces() = ffmpegPlaces(); }

    QString path(const QString& name) const { return folder_ + u'/' + name; }
    FileItem item(const QString& name) const { return FileItem::fromURL(QUrl::fromLocalFile(path(name)), false); }

    // The limits leave room for the shifts that lossy coding causes: pure red need not come back
    // as exactly 255, 0, 0 to be recognised.
    static bool isReddish(QColor c) { return c.red() > 180 && c.blue() < 90; }
    static bool isBluish(QColor c) { return c.blue() > 180 && c.red() < 90; }

    // A video by the real ffmpeg: `colours` one after another, `seconds` each.
    void makeVideo(const QString& name, int width, const QStringList& colours, int seconds)
    {
        const std::optional<QString> ffmpeg = findFFmpeg();
        ASSERT_TRUE(ffmpeg) << "ffmpeg is needed (scripts/packages.txt)";
        QStringList arguments{u"-v"_s, u"error"_s};
        // Adds one generated input per colour, at five frames a second and in 16:9. A width of 320
        // gives a height of 180, and 1920 gives 1080.
        for (const QString& colour : colours)
            arguments << u"-f"_s << u"lavfi"_s << u"-i"_s
                      << u"color=c=%1:s=%2x%3:d=%4:r=5"_s.arg(colour).arg(width).arg(width * 9 / 16).arg(seconds);
        // Joins the inputs in the order given. The container is always Matroska, whatever ending
        // the file name has, so a name such as long.webm only tests how the preview treats the
        // ending.
        arguments << u"-filter_complex"_s << u"concat=n=%1:v=1"_s.arg(colours.size()) << u"-pix_fmt"_s
                  << u"yuv420p"_s << u"-f"_s << u"matroska"_s << u"-y"_s << path(name);
        ProcessSpec spec{.program = *ffmpeg, .arguments = arguments, .timeout = 60s};
        const ProcessResult made = ProcessRunner::run(spec);
        ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    }

    // An executable script standing in for ffmpeg; returns its folder's places.
    QStringList fakeFFmpeg(const QByteArray& body)
    {
        const QString script = TestHome::makeScratchFolder(u"bin"_s) + u"/ffmpeg"_s;
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // Closing writes the script out in full before anything can run it, and the execute
        // permission set next is what lets it be started like a program.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return {script};
    }

    static bool waitLoaded(ForeignVideoPreview& preview, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return preview.isLoaded(); }, vorelWaitMilliseconds(ms));
    }

    QString folder_;
};


TEST_F(ForeignVideoPreviewTest, RealFFmpegGivesAFittedFrameOrTheMessage)
{
    makeVideo(u"short.MKV"_s, 320, {u"red"_s}, 3);
    // Two colours of four seconds each put the change from red to blue at 4 s. A frame from 5 s in
    // is therefore blue, while one from the start would be red.
    makeVideo(u"long.webm"_s, 1920, {u"red"_s, u"blue"_s}, 4);
    {
        // The inner scope closes the file, so its text is on disk before the preview looks at it.
        QFile text(path(u"notes.ts"_s));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("<?xml version=\"1.0\"?><TS version=\"2.1\"></TS>\n");
    }

    struct Case {
        const char* label;
        QString name;
        std::function<void(const ForeignVideoPreview&)> check;
    };
    const std::vector<Case> cases{
        {"three seconds: the frame at the start", u"short.MKV"_s,
         [](const ForeignVideoPreview& preview) {
             ASSERT_TRUE(preview.image());
             EXPECT_EQ(preview.image()->width(), 320) << "narrower than 960: kept as it is";
             EXPECT_TRUE(isReddish(preview.image()->pixelColor(160, 90)));
         }},
        {"eight seconds at 1920: 960 wide, from 5 s in", u"long.webm"_s,
         [](const ForeignVideoPreview& preview) {
             ASSERT_TRUE(preview.image());
             // The frame is scaled from 1920 by 1080 to 960 by 540, which makes 480, 270 its
             // middle.
             EXPECT_EQ(preview.image()->width(), 960);
             EXPECT_TRUE(isBluish(preview.image()->pixelColor(480, 270)));
         }},
        {"a .ts file that is not a video", u"notes.ts"_s,
         [](const ForeignVideoPreview& preview) {
             EXPECT_FALSE(preview.image());
             EXPECT_EQ(preview.message(), noFrameText);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ForeignVideoPreview preview(item(c.name));
        EXPECT_TRUE(ForeignVideoPreview::isForeignVideo(preview.item().url));
        // Checked straight after construction, before the event loop has run, so the spinner must
        // already be there when the view is first drawn.
        EXPECT_TRUE(preview.showsSpinner()) << "the grab never runs on the GUI thread";
        ASSERT_TRUE(waitLoaded(preview));
        EXPECT_FALSE(preview.showsSpinner());
        c.check(preview);
    }
}

TEST_F(ForeignVideoPreviewTest, TheFrameIsFittedWithItsAspectKept)
{
    makeVideo(u"wide.mkv"_s, 640, {u"red"_s}, 1);
    ForeignVideoPreview preview(item(u"wide.mkv"_s));
    ASSERT_TRUE(waitLoaded(preview));
    ASSERT_TRUE(preview.image());
    const QSize frame = preview.image()->size();
    struct Size {
        QSize widget;
        QSize drawn;
    };
    // The picture keeps a margin of 8 pixels on each side. A widget 336 wide leaves 320, hence 180
    // high; 1296 by 736 leaves 1280 by 720, larger than the frame, so it is scaled up; 216 leaves
    // 200, and 112.5 becomes 112.
    for (const Size& s : {Size{{336, 400}, {320, 180}}, Size{{1296, 736}, {1280, 720}}, Size{{216, 400}, {200, 112}}}) {
        preview.resize(s.widget);
        const QRect drawn = preview.imageRect();
        EXPECT_EQ(drawn.size(), s.drawn) << s.widget.width() << "x" << s.widget.height() << " frame "
                                         << frame.width() << "x" << frame.height();
        EXPECT_EQ(drawn.center(), preview.rect().center());
        EXPECT_TRUE(preview.rect().adjusted(8, 8, -8, -8).contains(drawn));
    }
}

TEST_F(ForeignVideoPreviewTest, WithoutFFmpegTheInstallHintShowsAtOnceAndFollowsAnInstall)
{
    ForeignVideoPreview::ffmpegPlaces() = {path(u"missing/ffmpeg"_s)};
    {
        QFile clip(path(u"clip.avi"_s));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write("RIFF");
    }
    ForeignVideoPreview preview(item(u"clip.avi"_s));
    // The wait is much shorter than for a real grab, since the answer needs no process.
    ASSERT_TRUE(waitLoaded(preview, 2000)) << "nothing is run without ffmpeg";
    EXPECT_FALSE(preview.image());
    EXPECT_EQ(preview.message(), installHint);

    // Installing ffmpeg changes the text at the next redraw, without a new grab.
    const quint64 generation = preview.generation();
    // The script only fails, so no frame could come of it. The unchanged generation shows that the
    // new text comes from looking for ffmpeg again and not from another attempt.
    ForeignVideoPreview::ffmpegPlaces() = fakeFFmpeg("exit 1\n");
    EXPECT_EQ(preview.message(), noFrameText);
    EXPECT_EQ(preview.generation(), generation);
    EXPECT_TRUE(preview.isLoaded());
}

TEST_F(ForeignVideoPreviewTest, AnotherVideoWhileAGrabRunsShowsOnlyTheNewFrame)
{
    // The stand-in answers "slow" videos late with a red frame, others at once
    // with a blue one, and notes every run.
    const QString red = path(u"red.jpg"_s), blue = path(u"blue.jpg"_s), runs = path(u"runs.log"_s);
    const QString slowDone = path(u"slow.done"_s);
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(red));
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(blue));
    for (const char* name : {"slow.mkv", "fast.mkv", "one.mkv", "two.mkv", "three.mkv"}) {
        QFile file(path(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The script takes its last argument as the output file and the argument ending in .mkv as the
    // video. It logs the run before doing any work, so the log shows that a run has started, and
    // it creates the done file only after the slow frame has been written.
    ForeignVideoPreview::ffmpegPlaces() = fakeFFmpeg(
        "for a in \"$@\"; do last=$a; case $a in *.mkv) video=$a;; esac; done\n"
        "echo \"$video\" >> '" + QFile::encodeName(runs) + "'\n"
        "case $video in\n"
        "*slow.mkv) sleep 1.5; cp '" + QFile::encodeName(red) + "' \"$last\"; touch '" + QFile::encodeName(slowDone) + "';;\n"
        "*) cp '" + QFile::encodeName(blue) + "' \"$last\";;\n"
        "esac\n");

    ForeignVideoPreview preview(item(u"slow.mkv"_s));
    // Without this wait the slow video could be replaced before its run began, and the case of a
    // late result would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(runs); }, vorelWaitMilliseconds(10000))) << "the slow run has started";
    preview.setItem(item(u"fast.mkv"_s));
    EXPECT_TRUE(preview.showsSpinner()) << "the spinner again at once";
    ASSERT_TRUE(waitLoaded(preview, 10000));
    ASSERT_TRUE(preview.image());
    EXPECT_TRUE(isBluish(preview.image()->pixelColor(32, 18)));

    // The old run ends later; its frame never reaches the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(slowDone); }, vorelWaitMilliseconds(10000)));
    // The done file appears before the script has ended, so a little more time with the event loop
    // running gives the old result a chance to arrive and be dropped.
    QTest::qWait(200);
    ASSERT_TRUE(preview.image());
    EXPECT_TRUE(isBluish(preview.image()->pixelColor(32, 18)));
    EXPECT_EQ(preview.item().url, item(u"fast.mkv"_s).url);
}

TEST_F(ForeignVideoPreviewTest, VideosPassedBeforeTheirTurnRunNoFFmpeg)
{
    // Two runs hold both of ffmpeg's turns while the view is walked through
    // more videos; only the last one shown is grabbed after them.
    const QString runs = path(u"runs.log"_s), release = path(u"release"_s), blue = path(u"blue.jpg"_s);
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(blue));
    const QStringList names{u"a.mkv"_s, u"b.mkv"_s, u"c.mkv"_s, u"d.mkv"_s, u"e.mkv"_s, u"f.mkv"_s};
    for (const QString& name : names) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Each run logs itself and then waits for the release file, so the test decides how long the
    // turns stay taken.
    ForeignVideoPreview::ffmpegPlaces() = fakeFFmpeg(
        "for a in \"$@\"; do last=$a; case $a in *.mkv) video=$a;; esac; done\n"
        "echo \"$video\" >> '" + QFile::encodeName(runs) + "'\n"
        "while [ ! -e '" + QFile::encodeName(release) + "' ]; do sleep 0.05; done\n"
        "cp '" + QFile::encodeName(blue) + "' \"$last\"\n");
    // Before the first run there is no log file, which counts as no runs.
    const auto runLines = [&] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    // Two other views take both turns.
    ForeignVideoPreview first(item(names.at(0)));
    ForeignVideoPreview second(item(names.at(1)));
    // Both turns must be taken before the walk starts, or c.mkv could get one and be grabbed at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runLines().size() == 2; }, vorelWaitMilliseconds(10000)));

    ForeignVideoPreview walked(item(names.at(2)));
    // Shows d, e and f in turn. The short pause lets the event loop run, so each request really
    // gets under way before the next replaces it.
    for (int i = 3; i < names.size(); ++i) {
        QTest::qWait(50);
        walked.setItem(item(names.at(i)));
    }
    // Opening the file for writing creates it, and its existence alone lets the waiting scripts go
    // on.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitLoaded(walked, 10000));
    ASSERT_TRUE(waitLoaded(first, 10000));
    ASSERT_TRUE(waitLoaded(second, 10000));
    EXPECT_TRUE(walked.image());
    const QStringList ran = runLines();
    // The three runs are a and b, which held the turns, and f, the last one shown. Runs for c, d
    // or e would raise the count.
    EXPECT_EQ(ran.size(), 3) << ran.join(u' ').toStdString();
    EXPECT_TRUE(ran.last().endsWith(names.last())) << ran.join(u' ').toStdString();
}

} // namespace
