#pragma once
// Still frames of videos through an ffmpeg the user has installed, for the
// thumbnails and the preview of videos nothing else here can decode.
//
// One run grabs one frame into a temporary JPEG ("vorel-frame-<UUID>.jpg" in
// the temporary folder), which is read and removed on every road out. ffmpeg
// is started from an argument vector with standard input empty, is allowed to
// open local files only (a crafted file cannot make it reach other files'
// protocols or the network), and is killed with everything it started when it
// runs past the time limit. At most two runs go at once in the process; a
// caller beyond that waits for a free turn. Blocking; never on the GUI thread.

#include "core/platform/CancelToken.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// Lower-case extensions of the videos handed to ffmpeg whatever their type:
// mkv, avi, wmv, flv, webm, ts, m2ts, mts, rmvb, divx, vob, ogv, asf, 3gp,
// mpg, mpeg, m4v. Callers lower-case the extension first.
const QSet<QString>& foreignVideoExtensions();

// Where ffmpeg is looked for, in order.
const QStringList& ffmpegPlaces();

// The first executable ffmpeg among `places`; absent when there is none.
// A few access() calls: cheap enough to ask on every redraw.
std::optional<QString> findFFmpeg(const QStringList& places = ffmpegPlaces());

// How long one ffmpeg run may take.
inline constexpr std::chrono::milliseconds videoFrameTimeout{15000};
// The offsets tried, in order, as ffmpeg's "-ss" text (seconds).
inline const QStringList videoFrameOffsets{QStringLiteral("5"), QStringLiteral("0")};

// The arguments of one run (without the program).
QStringList videoFrameArguments(const QString& offset, const QString& videoPath, int maxWidth,
                                const QString& outputPath);

// A frame of the video at most `maxWidth` pixels wide (never wider than the
// video), from 5 s in, else from the start. Absent when ffmpeg cannot be
// started, runs past `timeout` (the second offset is then not tried), or
// writes no readable picture at either offset. A `notWanted` token cancelled
// before a run starts (while the call waits for its turn, or between the two
// offsets) ends the call without starting ffmpeg; a run that started goes on.
std::optional<QImage> videoFrameThumbnail(const QUrl& video, const QString& ffmpeg, int maxWidth,
                                          std::chrono::milliseconds timeout = videoFrameTimeout,
                                          const CancelToken& notWanted = CancelToken());
