/*
 * Checks how pictures of images, PDF pages and videos are made, cached, shared between askers and
 * refused. Most tests ask a service object of their own and let the event loop run until the key
 * is no longer in work; others call the video frame function directly. Videos come from the real
 * ffmpeg where its output matters, and from small shell scripts where the arguments or a hanging
 * program matter. Files and temporary output go to scratch folders, so leftovers can be counted.
 */
#include "app/filelist/Thumbnails.h"
#include "app/filelist/VideoFrame.h"

#include "core/platform/ProcessRunner.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/ProcessGone.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestHome::makeScratchFolder(u"pictures"_s);
        // Frames go to a temporary folder of the test's own, so that what is left there can be seen.
        temp_ = TestHome::makeScratchFolder(u"tmp"_s);
        // QDir::tempPath() reads TMPDIR on Unix. The variable holds for the whole process, so each
        // test sets it again to its own folder.
        qputenv("TMPDIR", QFile::encodeName(temp_));
    }

    QString path(const QString& name) const { return folder_ + u'/' + name; }
    // The item takes the modification time the file has at this call. The file must exist by then,
    // and an item made after a change gets a different key.
    FileItem item(const QString& name) const { return FileItem::fromURL(QUrl::fromLocalFile(path(name)), false); }

    QStringList leftInTemp() const { return QDir(temp_).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // A picture of the given size: left half red, right half blue.
    static QImage halves(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(0, 0, width / 2, height, Qt::red);
        painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
        return image;
    }

    // The limits are wide, because JPEG and video compression shift the colours slightly from pure
    // red and blue.
    static bool isReddish(QColor c) { return c.red() > 180 && c.blue() < 90; }
    static bool isBluish(QColor c) { return c.blue() > 180 && c.red() < 90; }

    // A video by the real ffmpeg: `colours` one after another, `seconds` each.
    void makeVideo(const QString& name, int width, QStringList colours, int seconds)
    {
        // A failed assertion leaves this helper only; the calling test goes on. The height follows
        // from the width at 16 to 9: 320 gives 180 and 1280 gives 720.
        const std::optional<QString> ffmpeg = findFFmpeg();
        ASSERT_TRUE(ffmpeg) << "ffmpeg is needed (scripts/packages.txt)";
        QStringList arguments{u"-v"_s, u"error"_s};
        // Each colour becomes an input of its own, generated by ffmpeg at five frames a second.
        // The concat filter then joins them, so two colours of 4 seconds make a video of 8.
        for (const QString& colour : colours)
            arguments << u"-f"_s << u"lavfi"_s << u"-i"_s
                      << u"color=c=%1:s=%2x%3:d=%4:r=5"_s.arg(colour).arg(width).arg(width * 9 / 16).arg(seconds);
        arguments << u"-filter_complex"_s << u"concat=n=%1:v=1"_s.arg(colours.size()) << u"-pix_fmt"_s
                  << u"yuv420p"_s << u"-y"_s << path(name);
        ProcessSpec spec{.program = *ffmpeg, .arguments = arguments, .timeout = 60s};
        const ProcessResult made = ProcessRunner::run(spec);
        ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    }

    // An executable script standing in for ffmpeg.
    QString fakeFFmpeg(const QByteArray& body)
    {
        const QString script = TestHome::makeScratchFolder(u"bin"_s) + u"/ffmpeg"_s;
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        // The script has to be closed before it is run: Linux does not start a file that is still
        // open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // Asks the service and waits until the key is no longer being made.
    std::optional<QImage> ask(Thumbnails& thumbnails, const FileItem& item, double size, double scale)
    {
        // Stays empty if the callback is not called, which is how a failure or a dropped result
        // shows. The callback holds a reference to it, so the wait below must finish before this
        // returns.
        std::optional<QImage> got;
        thumbnails.thumbnail(item, size, scale, [&](const QImage& image) { got = image; });
        // The scale is not part of the key. After an answer from the cache the key is not waiting,
        // and the wait ends at once.
        const QString key = Thumbnails::cacheKey(item, size);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !thumbnails.isWaiting(key); }, vorelWaitMilliseconds(30000)));
        return got;
    }

    QString folder_;
    QString temp_;
};


TEST_F(ThumbnailsTest, PicturesOfImagesPdfsAndVideos)
{
    // A JPEG stored landscape with an orientation that turns it upright.
    {
        // The pixels are stored 400 by 200 and the turn is only noted beside them, so a reader
        // that ignored it would give a landscape picture.
        QImageWriter writer(path(u"turned.jpg"_s));
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        ASSERT_TRUE(writer.write(halves(400, 200)));
    }
    ASSERT_TRUE(halves(300, 150).save(path(u"wide.png"_s)));
    {
        // The block ends painter and writer, in that order, which completes the PDF before it is
        // read.
        QPdfWriter pdf(path(u"doc.pdf"_s));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&pdf);
        // The fill covers the area inside the page margins, so the check further down looks at the
        // middle of the page.
        painter.fillRect(QRect(QPoint(0, 0), pdf.pageLayout().paintRectPixels(pdf.resolution()).size()), Qt::red);
    }
    makeVideo(u"short.mkv"_s, 320, {u"red"_s}, 3);
    makeVideo(u"long.mp4"_s, 1280, {u"red"_s, u"blue"_s}, 4);

    Thumbnails thumbnails;
    const std::optional<QImage> turned = ask(thumbnails, item(u"turned.jpg"_s), 64, 1);
    ASSERT_TRUE(turned);
    // Turned, the picture is 200 by 400. Fitting 64 pixels scales it by 0.16, which gives 32 by
    // 64.
    EXPECT_EQ(turned->size(), QSize(32, 64)) << "orientation applied, fits 64 pixels";
    EXPECT_TRUE(isReddish(turned->pixelColor(16, 4))) << "the left half is on top once turned";
    EXPECT_TRUE(isBluish(turned->pixelColor(16, 60)));

    const std::optional<QImage> wide = ask(thumbnails, item(u"wide.png"_s), 64, 2);
    ASSERT_TRUE(wide);
    // 64 points at scale 2 allow 128 pixels, and 300 by 150 keeps its ratio as 128 by 64.
    EXPECT_EQ(wide->size(), QSize(128, 64));

    const std::optional<QImage> page = ask(thumbnails, item(u"doc.pdf"_s), 100, 1);
    ASSERT_TRUE(page);
    // An A4 page stands upright, so its height reaches the limit of 100 and its width stays below
    // it.
    EXPECT_EQ(page->height(), 100);
    EXPECT_LT(page->width(), 100);
    EXPECT_TRUE(isReddish(page->pixelColor(page->width() / 2, 50)));

    // Three seconds: nothing at 5 s, so the frame at 0 s.
    const std::optional<QImage> shortFrame = ask(thumbnails, item(u"short.mkv"_s), 128, 1);
    ASSERT_TRUE(shortFrame);
    EXPECT_EQ(shortFrame->width(), 128);
    EXPECT_TRUE(isReddish(shortFrame->pixelColor(64, 30)));

    // Eight seconds at 1280 pixels, asked at 480 points on a doubled screen:
    // 960 pixels wide, the frame at 5 s (blue from 4 s on).
    const std::optional<QImage> longFrame = ask(thumbnails, item(u"long.mp4"_s), 480, 2);
    ASSERT_TRUE(longFrame);
    EXPECT_EQ(longFrame->width(), 960);
    EXPECT_TRUE(isBluish(longFrame->pixelColor(480, 200)));

    // Small requests decode at 64 pixels at least.
    const std::optional<QImage> tiny = Thumbnails::makeImage(QUrl::fromLocalFile(path(u"wide.png"_s)), 10, 1);
    // 10 points at scale 1 would be 10 pixels; the result is 64 wide instead. makeImage() is
    // called without the service, so no cache takes part.
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width(), 64);
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(u' ').toStdString();
}

TEST_F(ThumbnailsTest, OneGenerationPerKeyAnsweredInAskingOrder)
{
    ASSERT_TRUE(halves(300, 150).save(path(u"a.png"_s)));
    Thumbnails thumbnails;
    const FileItem a = item(u"a.png"_s);
    QList<std::pair<int, qint64>> answers;
    // All three ask before the event loop runs, so the later two join the generation that the
    // first one started.
    for (int asker = 1; asker <= 3; ++asker)
        thumbnails.thumbnail(a, 64, 1, [&, asker](const QImage& image) { answers.append({asker, image.cacheKey()}); });
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    EXPECT_EQ(answers[2].first, 3);
    // Copies of a QImage that share their data have the same cacheKey(), so equal keys show that
    // the picture was made once and handed on.
    EXPECT_EQ(answers[0].second, answers[2].second) << "one picture for all";

    // Cached: answered before the call returns. Another size is another key.
    bool answered = false;
    // Scale 2 is asked for here, but the picture made at scale 1 answers, because the key holds
    // the size and not the scale.
    thumbnails.thumbnail(a, 64, 2, [&](const QImage&) { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(thumbnails.cached(Thumbnails::cacheKey(a, 64)));
    EXPECT_FALSE(thumbnails.cached(Thumbnails::cacheKey(a, 16)));
}

TEST_F(ThumbnailsTest, AFailureIsNotRetriedUntilTheFileChanges)
{
    {
        QFile broken(path(u"broken.png"_s));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    Thumbnails thumbnails;
    // Keeps the modification time of the broken file, and with it the key under which the failure
    // is remembered.
    const FileItem before = item(u"broken.png"_s);
    EXPECT_FALSE(ask(thumbnails, before, 64, 1));
    EXPECT_TRUE(thumbnails.hasFailed(Thumbnails::cacheKey(before, 64)));

    // Repaired, but with the old modification time: not tried again.
    const QDateTime stamp = QFileInfo(path(u"broken.png"_s)).lastModified();
    ASSERT_TRUE(halves(100, 100).save(path(u"broken.png"_s)));
    {
        QFile file(path(u"broken.png"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    bool called = false;
    thumbnails.thumbnail(before, 64, 1, [&](const QImage&) { called = true; });
    EXPECT_FALSE(thumbnails.isWaiting(Thumbnails::cacheKey(before, 64))) << "no generation started";
    // Gives an answer that might have been queued the chance to arrive before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);

    // A new modification time is a new key.
    {
        QFile file(path(u"broken.png"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Five seconds later is a different time and so a different key. The new item made below
        // reads it, and the remembered failure no longer applies.
        ASSERT_TRUE(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(ask(thumbnails, item(u"broken.png"_s), 64, 1));
}

TEST_F(ThumbnailsTest, ResultForAFileChangedMeanwhileIsDropped)
{
    ASSERT_TRUE(halves(300, 150).save(path(u"moving.png"_s)));
    const FileItem old = item(u"moving.png"_s);
    {
        QFile file(path(u"moving.png"_s));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The item keeps the time it was made with while the file moves back by 60 seconds, as if
        // it had been replaced between asking and reading.
        ASSERT_TRUE(file.setFileTime(old.modifiedAt->addSecs(-60), QFileDevice::FileModificationTime));
    }
    Thumbnails thumbnails;
    EXPECT_FALSE(ask(thumbnails, old, 64, 1));
    // The picture itself could be read, so this is no failure. It belongs to another state of the
    // file, though, so it is not kept under the old key either.
    EXPECT_FALSE(thumbnails.cached(Thumbnails::cacheKey(old, 64)));
    EXPECT_FALSE(thumbnails.hasFailed(Thumbnails::cacheKey(old, 64)));
}

TEST_F(ThumbnailsTest, KeysAndWhatIsAskedFor)
{
    FileItem undated{.url = QUrl::fromLocalFile(u"/p/a b.jpg"_s), .name = u"a b.jpg"_s};
    // The key is path, modification time in seconds and size, joined by bars. A missing time reads
    // as 0.0, and the size is cut to a whole number, 16.9 to 16.
    EXPECT_EQ(Thumbnails::cacheKey(undated, 16.9), u"/p/a b.jpg|0.0|16"_s);
    undated.modifiedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // Milliseconds follow the point: 1700000000123 becomes 1700000000.123, and a whole second
    // keeps ".0".
    EXPECT_EQ(Thumbnails::cacheKey(undated, 128), u"/p/a b.jpg|1700000000.123|128"_s);
    undated.modifiedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    EXPECT_EQ(Thumbnails::cacheKey(undated, 128), u"/p/a b.jpg|1700000000.0|128"_s);

    struct Row {
        const char* name;
        ItemKind kind;
        CloudState cloud;
        bool wanted;
    };
    // Endings count in any case, but only for plain files: "photo.jpg" as a folder or symlink is
    // refused. A file that exists in the cloud alone is refused too, while a downloaded one is
    // wanted.
    const Row rows[] = {
        {"photo.JPG", ItemKind::file, CloudState::none, true},
        {"scan.pdf", ItemKind::file, CloudState::none, true},
        {"song.mp3", ItemKind::file, CloudState::none, true},
        {"clip.MKV", ItemKind::file, CloudState::none, true},
        {"clip.mp4", ItemKind::file, CloudState::none, true},
        {"vector.svg", ItemKind::file, CloudState::none, true},
        {"notes.txt", ItemKind::file, CloudState::none, false},
        {"noextension", ItemKind::file, CloudState::none, false},
        {"photo.jpg", ItemKind::folder, CloudState::none, false},
        {"photo.jpg", ItemKind::symlink, CloudState::none, false},
        {"Tool.app", ItemKind::package, CloudState::none, false},
        {"photo.jpg", ItemKind::file, CloudState::cloudOnly, false},
        {"photo.jpg", ItemKind::file, CloudState::downloaded, true},
    };
    for (const Row& row : rows) {
        // None of these files is created, so the decision must come from the item's fields.
        const FileItem candidate{.url = QUrl::fromLocalFile(path(QString::fromUtf8(row.name))),
                                 .name = QString::fromUtf8(row.name),
                                 .kind = row.kind,
                                 .cloudState = row.cloud};
        EXPECT_EQ(Thumbnails::wantsThumbnail(candidate), row.wanted) << row.name;
    }
    EXPECT_TRUE(foreignVideoExtensions().contains(u"m2ts"_s));
    EXPECT_EQ(foreignVideoExtensions().size(), 17);
}

TEST_F(ThumbnailsTest, ListThumbnailsSetting)
{
    const QString key = QString::fromLatin1(Thumbnails::listThumbnailsKey);
    UserDefaults& defaults = UserDefaults::standard();
    // Without a stored value the setting is on.
    defaults.remove(key);
    EXPECT_TRUE(Thumbnails::showsListThumbnails());
    defaults.setBool(key, false);
    EXPECT_FALSE(Thumbnails::showsListThumbnails());
    // A text is not a truth value, so even "no" falls back to the default and the pictures stay
    // on.
    defaults.setString(key, u"no"_s);
    EXPECT_TRUE(Thumbnails::showsListThumbnails());
}

TEST_F(ThumbnailsTest, FFmpegIsFoundAndGivenExactlyItsArguments)
{
    EXPECT_FALSE(findFFmpeg({path(u"none"_s)}));
    const QString log = path(u"arguments"_s);
    // Records its arguments, one a line, and writes a picture to the last.
    const QString ffmpeg = fakeFFmpeg("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + QFile::encodeName(log)
                                      + "'; done\nfor a in \"$@\"; do last=$a; done\ncp '"
                                      + QFile::encodeName(path(u"frame.jpg"_s)) + "' \"$last\"\n");
    ASSERT_TRUE(halves(200, 100).save(path(u"frame.jpg"_s)));
    EXPECT_EQ(findFFmpeg({path(u"none"_s), ffmpeg}), ffmpeg);

    // The name begins with a dash, but it is passed as a full path, so the argument itself starts
    // with the folder and cannot be taken for an option.
    const QString video = path(u"-odd name.avi"_s);
    const std::optional<QImage> frame = videoFrameThumbnail(QUrl::fromLocalFile(video), ffmpeg, 320);
    ASSERT_TRUE(frame);
    // The prepared picture is 200 wide and stays so: 320 is an upper limit, not a target.
    EXPECT_EQ(frame->width(), 200);
    QFile recorded(log);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The script appends to its log, so a second run would make 28 lines. 14 means that the frame
    // at 5 seconds was enough and the one at 0 was not asked for.
    ASSERT_EQ(arguments.size(), 14);
    // The output name is not known beforehand, so it is taken from the log, and its folder, prefix
    // and ending are checked below.
    const QString output = arguments.last();
    // "file" as the only allowed protocol keeps ffmpeg to local files. The scale expression does
    // not enlarge, and -2 picks an even height that keeps the ratio.
    EXPECT_EQ(arguments, (QStringList{u"-v"_s, u"error"_s, u"-ss"_s, u"5"_s, u"-protocol_whitelist"_s, u"file"_s,
                                      u"-i"_s, video, u"-frames:v"_s, u"1"_s, u"-vf"_s, u"scale='min(320,iw)':-2"_s,
                                      u"-y"_s, output}));
    EXPECT_TRUE(output.startsWith(temp_ + u"/vorel-frame-"_s)) << output.toStdString();
    EXPECT_TRUE(output.endsWith(u".jpg"_s));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(ThumbnailsTest, FFmpegThatHangsIsStoppedAndLeavesNothing)
{
    const QString started = path(u"started"_s);
    // Writes its output, notes its start (its process number), then never ends.
    const QString ffmpeg = fakeFFmpeg("for a in \"$@\"; do last=$a; done\necho x > \"$last\"\necho $$ >> '"
                                      + QFile::encodeName(started) + "'\nexec sleep 600\n");
    // The limit of 300 ms is far below the 600 seconds of sleep, so an early return shows that the
    // time limit took effect.
    EXPECT_FALSE(videoFrameThumbnail(QUrl::fromLocalFile(path(u"v.mkv"_s)), ffmpeg, 128, 300ms));
    QFile runs(started);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = runs.readAll().split('\n');
    // One run writes its number and a line break, which splits into the number and an empty rest.
    // A second run would make three parts.
    ASSERT_EQ(pids.size(), 2) << "the second offset is not tried";
    EXPECT_TRUE(processGone(pid_t(pids[0].toInt()))) << "the hanging program was stopped";
    EXPECT_TRUE(leftInTemp().isEmpty());

    // One that cannot be started, and one that writes nothing: no picture, nothing left.
    EXPECT_FALSE(videoFrameThumbnail(QUrl::fromLocalFile(path(u"v.mkv"_s)), path(u"missing"_s), 128));
    EXPECT_FALSE(videoFrameThumbnail(QUrl::fromLocalFile(path(u"v.mkv"_s)), fakeFFmpeg("exit 1\n"), 128));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(ThumbnailsTest, APlaylistCannotSendFFmpegToTheNetwork)
{
    const std::optional<QString> ffmpeg = findFFmpeg();
    ASSERT_TRUE(ffmpeg) << "ffmpeg is needed (scripts/packages.txt)";
    QTcpServer server;
    // The system picks a free port on the local machine. Any attempt to fetch one of the addresses
    // below would show up as a connection here.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    // A playlist posing as a video, and a concatenation list naming the same address.
    QFile playlist(path(u"clip.mkv"_s));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + address + "/a.ts\n#EXT-X-ENDLIST\n");
    // Closing writes out what is buffered, so ffmpeg reads the complete text.
    playlist.close();
    QFile list(path(u"list.webm"_s));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("ffconcat version 1.0\nfile " + address + "/b.ts\n");
    list.close();

    // ffmpeg tells formats by their content too, so the ending .mkv does not keep it from reading
    // a playlist as one. Getting no picture is half of the check; that the server stays untouched
    // is the other.
    EXPECT_FALSE(videoFrameThumbnail(QUrl::fromLocalFile(path(u"clip.mkv"_s)), *ffmpeg, 128, 10s));
    EXPECT_FALSE(videoFrameThumbnail(QUrl::fromLocalFile(path(u"list.webm"_s)), *ffmpeg, 128, 10s));
    // The server learns of a connection through the event loop, so events run before it is asked.
    // The wait of 0 ms then looks once more without blocking.
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_FALSE(server.waitForNewConnection(0));
    EXPECT_TRUE(leftInTemp().isEmpty());
}

} // namespace
