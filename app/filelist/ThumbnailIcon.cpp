/*
 * Holds what one view shows for a file, an icon or its thumbnail, and paints it. show() sets the
 * icon and requests the picture; the answer reaches the shared state through a weak pointer and is
 * kept only if it matches the item last requested.
 */
#include "ThumbnailIcon.h"

#include "app/filelist/Thumbnails.h"
#include "app/looks/StyledIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

// Kept apart from the ThumbnailIcon so that an answer arriving after its destruction finds an
// expired weak pointer instead of a dangling object.
struct ThumbnailIcon::State {
    std::optional<FileItem> item;
    std::optional<FileItem> requested;
    QIcon icon;
    std::optional<QImage> thumbnail;
    std::function<void()> changed;
};

ThumbnailIcon::ThumbnailIcon(double size, std::function<void()> changed)
    : size_(size), state_(std::make_shared<State>())
{
    state_->changed = std::move(changed);
}

ThumbnailIcon::~ThumbnailIcon() = default;

double ThumbnailIcon::screenScale()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 2.0;
}

void ThumbnailIcon::show(const FileItem& item)
{
    if (state_->item && *state_->item == item)
        return;
    state_->item = item;
    state_->thumbnail.reset();
    state_->icon = styledIcon(item.url);
    state_->requested = item;
    if (!Thumbnails::wantsThumbnail(item))
        return;
    // A cached picture comes back before thumbnail() returns: no change to announce then.
    auto answering = std::make_shared<bool>(true);
    std::weak_ptr<State> weak = state_;
    Thumbnails::shared().thumbnail(item, size_, screenScale(), [weak, item, answering](const QImage& image) {
        std::shared_ptr<State> state = weak.lock();
        if (!state || !state->requested || !(*state->requested == item))
            return;
        state->thumbnail = image;
        if (!*answering && state->changed)
            state->changed();
    });
    *answering = false;
}

void ThumbnailIcon::reset()
{
    // Clearing item makes show() accept the same item again, and clearing requested drops an
    // answer that arrives before then.
    state_->item.reset();
    state_->requested.reset();
    state_->thumbnail.reset();
    state_->icon = QIcon();
}

const std::optional<FileItem>& ThumbnailIcon::item() const
{
    return state_->item;
}

const QIcon& ThumbnailIcon::icon() const
{
    return state_->icon;
}

std::optional<QImage> ThumbnailIcon::thumbnail() const
{
    return state_->thumbnail;
}

void ThumbnailIcon::paint(QPainter& painter, const QRectF& frame) const
{
    const QRectF square(frame.center().x() - size_ / 2, frame.center().y() - size_ / 2, size_, size_);
    if (state_->thumbnail && !state_->thumbnail->isNull()) {
        // Only the proportions of this size count, since scale() also enlarges: a 400 × 200
        // picture in a square of 100 becomes 100 × 50 and starts 25 below the top of the square.
        QSizeF fitted = state_->thumbnail->deviceIndependentSize();
        fitted.scale(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *state_->thumbnail);
        painter.restore();
        return;
    }
    state_->icon.paint(&painter, square.toAlignedRect());
}
