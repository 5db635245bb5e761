#pragma once
// A file's picture in the icon grid's cells and the column preview: the
// styled icon at once, replaced by the file's thumbnail (Thumbnails) as soon
// as that arrives. Only the answer for the item asked for last is used: a
// late answer for an item shown before is dropped. Pictures are asked for at
// the primary screen's device pixel ratio, or 2 without a screen. Does not
// read the list-thumbnail setting (that one is the details table's).
//
// A plain object the view keeps per shown item; `changed` runs (on the GUI
// thread) when the thumbnail arrives after show() returned. Main thread only.

#include "core/filemodel/FileItem.h"

#include <QIcon>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRectF;

class ThumbnailIcon {
public:
    ThumbnailIcon(double size, std::function<void()> changed);
    ~ThumbnailIcon();
    ThumbnailIcon(const ThumbnailIcon&) = delete;
    ThumbnailIcon& operator=(const ThumbnailIcon&) = delete;

    // Shows an item: a different item (any field) returns to its icon and
    // asks for its thumbnail; the same item again does nothing.
    void show(const FileItem& item);
    // Forgets the icon and picture so the next show() starts over (a change of look).
    void reset();

    const std::optional<FileItem>& item() const;
    const QIcon& icon() const;
    // The thumbnail once it has arrived for the shown item.
    std::optional<QImage> thumbnail() const;
    double size() const { return size_; }

    // Draws the picture fitted and centred in a square of `size` at `frame`'s centre.
    void paint(QPainter& painter, const QRectF& frame) const;

    // The scale pictures are asked for at.
    static double screenScale();

private:
    struct State;
    double size_;
    std::shared_ptr<State> state_;
};
