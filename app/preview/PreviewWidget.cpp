/*
 * Chooses how to show an item from its type on disk and runs that display. The constructor records
 * the file's state, picks a kind and starts one path: images and text are read on the thread pool
 * and handed back to the GUI thread, PDFs and media get a child widget, and the rest is painted as
 * an icon with its name. token_ ties the background work to the widget's life; closing or
 * destroying the widget cancels it. Images and PDFs that cannot be read fall back to the icon.
 */
#include "PreviewWidget.h"

#include "MediaPlayerView.h"

#include "app/looks/PlainTextArea.h"
#include "app/looks/StyledIcon.h"
#include "core/platform/FileStat.h"
#include "core/platform/Threading.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int previewIconSide = 128;
constexpr int previewNameGap = 8;

// The order of the tests matters. PDF comes before images because an image plug-in may list PDF
// too, and images come before text because SVG, for one, is XML and so inherits text/plain.
PreviewWidget::Kind previewKindOf(const QString& path)
{
    const auto stat = FileStat::of(QFile::encodeName(path), /*followLinks=*/true);
    // Only regular files are read: a FIFO or device would block or never end.
    if (!stat || !stat->isRegular())
        return PreviewWidget::Kind::icon;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    if (mime.name() == u"application/pdf"_s)
        return PreviewWidget::Kind::pdf;
    const QByteArray mimeName = mime.name().toLatin1();
    if (QImageReader::supportedMimeTypes().contains(mimeName))
        return PreviewWidget::Kind::image;
    if (mime.inherits(u"text/plain"_s))
        return PreviewWidget::Kind::text;
    // The ancestors are searched too, so a type whose own name starts with neither prefix still
    // counts as media when it derives from one that does.
    for (const QString& name : QStringList{mime.name()} + mime.allAncestors()) {
        if (name.startsWith(u"audio/"_s) || name.startsWith(u"video/"_s))
            return PreviewWidget::Kind::media;
    }
    return PreviewWidget::Kind::icon;
}

// The first `limit` bytes of a regular file; opened without blocking, so a
// file swapped for a FIFO since it was looked at cannot hang the reader.
QByteArray previewReadHead(const QString& path, qint64 limit, const CancelToken& token)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray data;
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read, whatever the path names by now.
    const auto stat = FileStat::ofDescriptor(fd);
    if (stat && stat->isRegular()) {
        data.resize(limit);
        qint64 filled = 0;
        // read() may return less than asked for, so it is repeated until the limit, the end of the
        // file, an error or a cancel. With a limit of 4096 and a file of 1000 bytes the first read
        // gives 1000, the second 0, and the buffer is cut to 1000. After an error the bytes read
        // so far are kept.
        while (filled < limit && !token.isCancelled()) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(limit - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        data.truncate(filled);
    }
    ::close(fd);
    return data;
}

// Empty both for a URL that is not local and for a file that cannot be looked at; sameVersion
// treats the two alike.
std::optional<FileStat> statOnDisk(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const auto stat = FileStat::of(QFile::encodeName(url.toLocalFile()), true);
    return stat ? std::optional<FileStat>(*stat) : std::nullopt;
}

// Whether two looks at an item saw one version of it: the same item, not
// written to or changed since.
bool sameVersion(const std::optional<FileStat>& a, const std::optional<FileStat>& b)
{
    // Two missing looks count as the same version, so such an item keeps its preview; an item that
    // appeared or vanished in between does not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->sameItem(*b) && a->size == b->size && a->modified == b->modified && a->changed == b->changed;
}

} // namespace

// The disk is looked at before any content is read, so a write during loading that alters the
// file's size or times makes shows() answer false later.
PreviewWidget::PreviewWidget(const QUrl& url, QWidget* parent)
    : QWidget(parent)
    , url_(url)
    , onDisk_(statOnDisk(url))
{
    const QString path = url.toLocalFile();
    // A folder's path may end in a slash and give no name, so "/home/docs/" is cleaned first to
    // give "docs". For "/" both tries are empty and the path itself is the name.
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = QFileInfo(QDir::cleanPath(path)).fileName();
    name_ = name.isEmpty() ? path : name;

    kind_ = url.isLocalFile() ? previewKindOf(path) : Kind::icon;
    switch (kind_) {
    case Kind::image:
        startImage(path);
        break;
    case Kind::text:
        startText(path);
        break;
    case Kind::pdf:
        showPdf(path);
        break;
    case Kind::media:
        showMedia();
        break;
    case Kind::icon:
        showIcon();
        break;
    }
}

bool PreviewWidget::shows(const QUrl& url) const
{
    return url_ == url && sameVersion(onDisk_, statOnDisk(url));
}

PreviewWidget::~PreviewWidget()
{
    stopWork();
}

// Reached from closeEvent and again from the destructor; stopped_ makes the second call do
// nothing. It does not wait for the pool: a decode under way runs to its end and its result is
// dropped. Nothing starts the work again, so a closed preview has to be replaced by a new one.
void PreviewWidget::stopWork()
{
    if (stopped_)
        return;
    stopped_ = true;
    token_.cancel();
    // Both objects are children, which QWidget's destructor deletes only after this class's own,
    // so the pointers still hold when the destructor calls this.
    if (pdf_)
        pdf_->close();
    if (media_)
        media_->stop();
}

void PreviewWidget::closeEvent(QCloseEvent* event)
{
    stopWork();
    QWidget::closeEvent(event);
}

void PreviewWidget::startImage(const QString& path)
{
    // The worker gets its own copies of the path and the token, as the widget may be gone while it
    // decodes; it only carries `this` along for the step on the GUI thread.
    const CancelToken token = token_;
    QThreadPool::globalInstance()->start([this, path, token] {
        if (token.isCancelled())
            return;
        QImageReader reader(path);
        // Applies the orientation stored in the file, so a photo taken with the camera turned is
        // shown upright.
        reader.setAutoTransform(true);
        QImage decoded = reader.read();
        // The widget is only touched on the GUI thread, and only while its
        // token stands: the destructor and close() cancel it there first.
        postToMain([this, token, decoded = std::move(decoded)]() mutable {
            if (token.isCancelled())
                return;
            image_ = std::move(decoded);
            // The kind changes with the failure, so contentRect and paintEvent take their icon
            // branches. loaded() is sent either way.
            if (image_.isNull()) {
                kind_ = Kind::icon;
                icon_ = styledIcon(url_);
            }
            loaded_ = true;
            update();
            Q_EMIT loaded();
        });
    });
}

void PreviewWidget::startText(const QString& path)
{
    text_ = new PlainTextArea(this);
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);

    const CancelToken token = token_;
    QThreadPool::globalInstance()->start([this, path, token] {
        // Only the first textLimit bytes are read, so a huge file costs no more than a small one.
        // A file that cannot be opened gives an empty text and still counts as loaded.
        QByteArray head = previewReadHead(path, textLimit, token);
        if (token.isCancelled())
            return;
        postToMain([this, token, head = std::move(head)] {
            if (token.isCancelled())
                return;
            // The limit can fall inside a multi-byte character; fromUtf8 puts a replacement
            // character there instead of failing.
            text_->setPlainText(QString::fromUtf8(head));
            loaded_ = true;
            Q_EMIT loaded();
        });
    });
}

void PreviewWidget::showPdf(const QString& path)
{
    pdf_ = new QPdfDocument(this);
    pdfView_ = new QPdfView(this);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    pdfView_->setDocument(pdf_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pdfView_);
    if (pdf_->load(path) != QPdfDocument::Error::None) {
        // A damaged PDF shows its icon like any other file.
        delete layout;
        // The view goes before the document it displays. Both pointers are cleared because
        // stopWork tests pdf_ before closing it.
        delete pdfView_;
        pdfView_ = nullptr;
        delete pdf_;
        pdf_ = nullptr;
        showIcon();
        return;
    }
    // No signal is sent: this runs inside the constructor, before anyone can have connected to the
    // widget.
    loaded_ = true;
}

void PreviewWidget::showMedia()
{
    media_ = new MediaPlayerView(url_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(media_);
    connect(media_, &MediaPlayerView::failed, this, &PreviewWidget::playbackFailed);
    // Means that the player view is in place, not that the file can be played. A failure comes
    // later through playbackFailed, and the kind stays media because the view paints its own
    // failed state.
    loaded_ = true;
}

void PreviewWidget::showIcon()
{
    kind_ = Kind::icon;
    icon_ = styledIcon(url_);
    loaded_ = true;
}

QRect PreviewWidget::contentRect() const
{
    const QRect area = rect();
    if (kind_ == Kind::image && !image_.isNull()) {
        // Images are only ever scaled down: 4000x3000 in a widget of 800x500 becomes 666x500,
        // while 100x80 keeps its size and is centred.
        QSize size = image_.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRect placed({}, size);
        placed.moveCenter(area.center());
        return placed;
    }
    if (kind_ == Kind::icon) {
        const int lineHeight = fontMetrics().height();
        // Room for the name is set aside first. In a widget of 280x240 with a line height of 16,
        // side is min(128, 280, 216) = 128, top is (240 - 128 - 8 - 16) / 2 = 44 and left is 76.
        const int side = std::max(0, std::min({previewIconSide, area.width(), area.height() - lineHeight - previewNameGap}));
        const int top = area.top() + std::max(0, (area.height() - side - previewNameGap - lineHeight) / 2);
        return QRect(area.left() + (area.width() - side) / 2, top, side, side);
    }
    return area;
}

QSize PreviewWidget::sizeHint() const
{
    return QSize(280, 240);
}

void PreviewWidget::paintEvent(QPaintEvent*)
{
    // The other kinds are covered by a child widget that fills the layout, so there is nothing to
    // paint under it.
    if (kind_ != Kind::image && kind_ != Kind::icon)
        return;
    QPainter painter(this);
    const QRect target = contentRect();
    if (kind_ == Kind::image) {
        // Until the decoded image arrives the widget stays blank.
        if (!image_.isNull())
            painter.drawImage(target, image_);
        return;
    }
    icon_.paint(&painter, target);
    // bottom() is the icon's last row, hence the 1: an icon from 44 to 171 puts the name at 180,
    // after the gap of 8.
    const QRect nameRect(0, target.bottom() + 1 + previewNameGap, width(), fontMetrics().height());
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                     fontMetrics().elidedText(name_, Qt::ElideMiddle, width()));
}
