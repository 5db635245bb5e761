/*
 * Makes pictures of files on a thread pool and caches them under a key of path, modification time
 * and size. thumbnail() answers from the cache, gives up on a key that failed, joins a running
 * request or starts a new job. The job runs generate() and posts its result to finish(), which
 * records it and calls those waiting; the job itself does not touch the cache or the lists.
 */
#include "Thumbnails.h"

#include "app/filelist/VideoFrame.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Goes by the file name alone, so the file's content is not read.
QMimeType mimeTypeByExtension(const QUrl& url)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
}

bool isPdf(const QMimeType& type)
{
    return type.inherits(QStringLiteral("application/pdf"));
}

bool isOfMediaGroup(const QMimeType& type, QStringView group)
{
    if (type.name().startsWith(group))
        return true;
    // A type can belong to the group through a parent while its own name starts differently.
    const QStringList parents = type.allAncestors();
    return std::any_of(parents.begin(), parents.end(), [&](const QString& parent) { return parent.startsWith(group); });
}

int pixelSizeFor(double size, double scale)
{
    return std::max(Thumbnails::minimumPixelSize, int(size * scale));
}

QString lowerExtension(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix().toLower();
}

// The first page of a PDF, fitting a square of `pixels`.
std::optional<QImage> pdfFirstPage(const QUrl& url, int pixels)
{
    QPdfDocument document;
    if (document.load(url.toLocalFile()) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return std::nullopt;
    // A 600 × 800 page at 200 pixels is rendered at 150 × 200. A very narrow page could round to a
    // width of 0, so each side is at least 1.
    const QSize fitted = page.scaled(pixels, pixels, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    QImage image = document.render(0, fitted);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

Thumbnails& Thumbnails::shared()
{
    // Not deleted at exit, so the destructor's wait for running jobs does not apply to this
    // instance.
    static Thumbnails* instance = new Thumbnails;
    return *instance;
}

Thumbnails::Thumbnails(QObject* parent) : QObject(parent), cache_(cacheLimit)
{
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    pool_.setObjectName(QStringLiteral("vorel.thumbnails"));
}

Thumbnails::~Thumbnails()
{
    // Queued jobs are dropped first, then running ones are awaited, because they use this object.
    pool_.clear();
    pool_.waitForDone();
}

void Thumbnails::thumbnail(const FileItem& item, double size, double scale,
                           std::function<void(const QImage&)> completion)
{
    const QString key = cacheKey(item, size);
    // On a hit the completion runs before this function returns, so callers must be ready for it
    // by then.
    if (const QImage* image = cache_.object(key)) {
        if (completion)
            completion(*image);
        return;
    }
    // A failed key is not tried again and its completion is not called. Once the file is modified
    // its key differs, which allows a new attempt.
    if (failed_.contains(key))
        return;
    auto waiting = waiting_.find(key);
    if (waiting != waiting_.end()) {
        waiting->append(std::move(completion));
        return;
    }
    // The entry is made before the job starts, so a second request for the key joins it instead of
    // starting another job.
    waiting_.insert(key, {std::move(completion)});
    pool_.start([this, key, item, size, scale] {
        std::optional<QImage> image = generate(item.url, size, scale);
        postTo(this, [this, key, item, image = std::move(image)]() mutable { finish(key, item, std::move(image)); });
    });
}

void Thumbnails::finish(const QString& key, const FileItem& item, std::optional<QImage> image)
{
    // Taken out before the early returns below; an entry left behind would make later requests for
    // this key wait for a job that has ended.
    const QList<std::function<void(const QImage&)>> callbacks = waiting_.take(key);
    // The file changed while its picture was made: this picture is stale, and
    // the lists ask again under the new key once they have listed it again.
    if (FileItem::fromURL(item.url, false).modifiedAt != item.modifiedAt)
        return;
    if (!image) {
        failed_.insert(key);
        return;
    }
    // The cache owns its copy and may drop it at a later insert, so the callbacks get the local
    // picture.
    cache_.insert(key, new QImage(*image));
    for (const auto& callback : callbacks)
        if (callback)
            callback(*image);
}

// For /a/b.png modified 1500 ms after the epoch, size 64.9 gives /a/b.png|1.5|64. Whole seconds
// get a .0, as in 2.0, and a missing time reads 0.0.
QString Thumbnails::cacheKey(const FileItem& item, double size)
{
    QString seconds = QStringLiteral("0.0");
    if (item.modifiedAt) {
        const double since1970 = double(item.modifiedAt->toMSecsSinceEpoch()) / 1000.0;
        seconds = QString::number(since1970, 'f', QLocale::FloatingPointShortest);
        if (!seconds.contains(u'.'))
            seconds += QStringLiteral(".0");
    }
    return item.url.toLocalFile() + u'|' + seconds + u'|' + QString::number(qint64(size));
}

std::optional<QImage> Thumbnails::cached(const QString& key) const
{
    if (const QImage* image = cache_.object(key))
        return *image;
    return std::nullopt;
}

void Thumbnails::runOnPool(std::function<void()> work)
{
    if (work)
        pool_.start(std::move(work));
}

bool Thumbnails::wantsThumbnail(const FileItem& item)
{
    if (item.kind != ItemKind::file || item.cloudState == CloudState::cloudOnly)
        return false;
    const QMimeType type = mimeTypeByExtension(item.url);
    const bool promisesPicture = isOfMediaGroup(type, u"image/") || isOfMediaGroup(type, u"video/")
                                 || isOfMediaGroup(type, u"audio/") || isPdf(type);
    // The type first: it is cheap, and the share test reads the mount table.
    return promisesPicture && !NetworkVolumes::shared().isOnShare(item.url);
}

bool Thumbnails::showsListThumbnails()
{
    // Counts as switched on while no value is stored.
    return UserDefaults::standard().boolValue(QString::fromLatin1(listThumbnailsKey)).value_or(true);
}

std::optional<QImage> Thumbnails::makeImage(const QUrl& url, double size, double scale, const QStringList& places,
                                            const CancelToken& notWanted)
{
    const int pixels = pixelSizeFor(size, scale);
    if (isOfMediaGroup(mimeTypeByExtension(url), u"image/")) {
        // Qt's allocation limit stays on: a crafted header cannot make it
        // reserve gigabytes.
        QImageReader reader(url.toLocalFile());
        reader.setAutoTransform(true);
        // Scaling while reading avoids a full-size result: 4000 × 3000 at 400 pixels is read as
        // 400 × 300. Smaller pictures are not enlarged, and when the format does not tell its size
        // beforehand the picture is read in full. As the limit is a square, a later rotation still
        // fits it.
        const QSize full = reader.size();
        if (full.isValid() && (full.width() > pixels || full.height() > pixels))
            reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    // Also reached when an image could not be read. Without an ffmpeg in the given places there is
    // no picture.
    if (foreignVideoExtensions().contains(lowerExtension(url)))
        if (const std::optional<QString> ffmpeg = findFFmpeg(places))
            return videoFrameThumbnail(url, *ffmpeg, pixels, videoFrameTimeout, notWanted);
    return std::nullopt;
}

// Runs on a pool thread and tries the sources in turn; a PDF or video that yields nothing still
// goes on to makeImage. Videos with a foreign extension are passed over here because makeImage
// handles them, which saves a second attempt at the same frame.
std::optional<QImage> Thumbnails::generate(const QUrl& url, double size, double scale)
{
    const QMimeType type = mimeTypeByExtension(url);
    if (isPdf(type))
        if (std::optional<QImage> page = pdfFirstPage(url, pixelSizeFor(size, scale)))
            return page;
    if (isOfMediaGroup(type, u"video/") && !foreignVideoExtensions().contains(lowerExtension(url)))
        if (const std::optional<QString> ffmpeg = findFFmpeg())
            if (std::optional<QImage> frame = videoFrameThumbnail(url, *ffmpeg, pixelSizeFor(size, scale)))
                return frame;
    return makeImage(url, size, scale);
}
