#pragma once
// Small pictures of image, video, audio and PDF files for the file lists, in
// place of their icons. One shared service: finished pictures stay in a
// memory cache (2000 pictures), several views asking for the same picture at
// once share one generation, and a picture that could not be made is not
// tried again while the file keeps its modification time.
//
// Pictures are made on a bounded pool of worker threads: a PDF's first page
// (QtPdf), a video frame through ffmpeg (VideoFrame.h), else an image file
// decoded at the size needed. Results are finished on the GUI thread; a result
// for a file that changed while it was being made is dropped. Every public
// member runs on the GUI thread, except the static makers, which block and
// belong on workers.

#include "app/filelist/VideoFrame.h"
#include "core/filemodel/FileItem.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <optional>

class Thumbnails : public QObject {
    Q_OBJECT
public:
    static constexpr int cacheLimit = 2000;
    static constexpr int minimumPixelSize = 64;
    static constexpr const char* listThumbnailsKey = "appearance.listThumbnails";

    // The application's service, made on first use.
    static Thumbnails& shared();

    explicit Thumbnails(QObject* parent = nullptr);
    ~Thumbnails() override;

    // Calls `completion` at most once, on the GUI thread, and only with a
    // picture fitting a square of `size` points at `scale`: before returning
    // when the picture is cached, later when it has been made, never when it
    // cannot be made. Callers show the file's icon until then. Requests for
    // one key are answered in the order they were made.
    void thumbnail(const FileItem& item, double size, double scale, std::function<void(const QImage&)> completion);

    // "path|modification seconds|size": the modification time as seconds
    // since 1970 in the shortest text that reads back the same, with at least
    // one decimal ("0.0" without a date); the size truncated. No scale.
    static QString cacheKey(const FileItem& item, double size);

    // A cached picture, for views that must decide at once (a table row).
    std::optional<QImage> cached(const QString& key) const;
    // Whether a key failed, or is being made (tests and views that wait).
    bool hasFailed(const QString& key) const { return failed_.contains(key); }
    bool isWaiting(const QString& key) const { return waiting_.contains(key); }

    // Whether an item is worth asking for: a plain file, not only in the
    // cloud, not on a network share, whose type by extension is an image, an
    // audio or video file, or a PDF.
    static bool wantsThumbnail(const FileItem& item);

    // The setting "appearance.listThumbnails"; true when absent or not a Boolean.
    static bool showsListThumbnails();

    // An image file decoded to at most max(64, size × scale) pixels (its
    // orientation applied), else for the videos ffmpeg is given (by
    // extension) a frame that wide, with the first ffmpeg among `places`;
    // absent otherwise. Blocks (ffmpeg may run for twice its time limit);
    // never on the GUI thread. Neither reads nor fills the cache. A
    // `notWanted` token cancelled before ffmpeg's turn comes skips the run
    // (videoFrameThumbnail).
    static std::optional<QImage> makeImage(const QUrl& url, double size, double scale,
                                           const QStringList& places = ffmpegPlaces(),
                                           const CancelToken& notWanted = CancelToken());

    // Runs blocking picture work of a view (a video's frame for the details
    // pane) on the service's bounded pool, after the work already queued.
    void runOnPool(std::function<void()> work);

    // The picture the service makes: a PDF's first page, a frame of any other
    // video, else makeImage. Blocking, like makeImage.
    static std::optional<QImage> generate(const QUrl& url, double size, double scale);

private:
    void finish(const QString& key, const FileItem& item, std::optional<QImage> image);

    QCache<QString, QImage> cache_;
    QHash<QString, QList<std::function<void(const QImage&)>>> waiting_;
    QSet<QString> failed_;
    QThreadPool pool_;
};
