/*
 * Turns a video URL into a small picture by running an external ffmpeg and reading back the JPEG
 * it writes. The video's path is worked out first, then the call takes one of the process-wide
 * turns, and for each offset it builds an argument list, runs it and decodes the result. The first
 * readable frame ends the loop. The turn counter is the only changing state that calls share, so
 * calls may come from several threads.
 */
#include "VideoFrame.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <semaphore>
#include <unistd.h>

namespace {

// Runs of ffmpeg at one time in the process.
std::counting_semaphore<2>& ffmpegTurns()
{
    static std::counting_semaphore<2> turns{2};
    return turns;
}

// Holds a turn for its lifetime, so each return gives it back. A copy would release the same turn
// twice, hence no copying.
struct FFmpegTurn {
    FFmpegTurn() { ffmpegTurns().acquire(); }
    ~FFmpegTurn() { ffmpegTurns().release(); }
    FFmpegTurn(const FFmpegTurn&) = delete;
    FFmpegTurn& operator=(const FFmpegTurn&) = delete;
};

// A fresh name for each run keeps parallel runs from overwriting each other's picture. The suffix
// tells ffmpeg which format to write.
QString temporaryFramePath()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("vorel-frame-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                  + QStringLiteral(".jpg"));
}

} // namespace

const QSet<QString>& foreignVideoExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("wmv"),  QStringLiteral("flv"),
        QStringLiteral("webm"), QStringLiteral("ts"),   QStringLiteral("m2ts"), QStringLiteral("mts"),
        QStringLiteral("rmvb"), QStringLiteral("divx"), QStringLiteral("vob"),  QStringLiteral("ogv"),
        QStringLiteral("asf"),  QStringLiteral("3gp"),  QStringLiteral("mpg"),  QStringLiteral("mpeg"),
        QStringLiteral("m4v"),
    };
    return extensions;
}

const QStringList& ffmpegPlaces()
{
    static const QStringList places{QStringLiteral("/usr/local/bin/ffmpeg"), QStringLiteral("/usr/bin/ffmpeg")};
    return places;
}

std::optional<QString> findFFmpeg(const QStringList& places)
{
    for (const QString& place : places) {
        const QByteArray path = QFile::encodeName(place);
        // X_OK also succeeds for a folder that may be entered, so the file check is needed too.
        if (::access(path.constData(), X_OK) == 0 && QFileInfo(place).isFile())
            return place;
    }
    return std::nullopt;
}

// Order matters to ffmpeg: options before "-i" apply to the input, so "-ss" seeks there before
// decoding. With maxWidth 320, a 1920x1080 video gives 320x180, while one 200 wide stays 200; "-2"
// keeps the proportions with an even height. The inner quotes keep the comma from ending the
// filter.
QStringList videoFrameArguments(const QString& offset, const QString& videoPath, int maxWidth,
                                const QString& outputPath)
{
    return {
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-ss"),
        offset,
        // Only local files: a playlist inside the video cannot send ffmpeg
        // to other protocols or to the network.
        QStringLiteral("-protocol_whitelist"),
        QStringLiteral("file"),
        QStringLiteral("-i"),
        videoPath,
        QStringLiteral("-frames:v"),
        QStringLiteral("1"),
        QStringLiteral("-vf"),
        QStringLiteral("scale='min(") + QString::number(maxWidth) + QStringLiteral(",iw)':-2"),
        QStringLiteral("-y"),
        outputPath,
    };
}

std::optional<QImage> videoFrameThumbnail(const QUrl& video, const QString& ffmpeg, int maxWidth,
                                          std::chrono::milliseconds timeout, const CancelToken& notWanted)
{
    const QByteArray videoBytes = LocalURL::path(video);
    if (videoBytes.isEmpty() || maxWidth <= 0)
        return std::nullopt;
    // The runner turns the lossless text form back into the same bytes.
    const QString videoPath = FileOps::decodePath(videoBytes);
    // Held across both offsets, so one call can occupy a turn for up to twice the timeout.
    FFmpegTurn turn;
    for (const QString& offset : videoFrameOffsets) {
        if (notWanted.isCancelled())
            return std::nullopt;
        const QString output = temporaryFramePath();
        ProcessSpec spec;
        spec.program = ffmpeg;
        spec.arguments = videoFrameArguments(offset, videoPath, maxWidth, output);
        spec.timeout = timeout;
        spec.outputLimit = 64 * 1024;
        const ProcessResult result = ProcessRunner::run(spec);
        // The exit status is not consulted: a run that ended in time is judged by its picture
        // alone.
        if (!result.started || result.timedOut) {
            QFile::remove(output);
            return std::nullopt;
        }
        QImageReader reader(output);
        const QImage frame = reader.read();
        QFile::remove(output);
        // A missing or unreadable file gives a null image of width 0. A 3 s video typically yields
        // nothing at offset 5, so the loop goes on to 0.
        if (frame.width() > 0)
            return frame;
    }
    return std::nullopt;
}
