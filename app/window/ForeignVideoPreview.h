#pragma once
// The preview of a video that the preview widget cannot show (a foreign
// video extension, compared in lower case): the file's icon with a small
// spinner while a still frame is made, then the frame, fitted with its aspect
// kept inside 8 pixels of padding, or the icon with a message when no frame
// came out.
//
// The frame comes from Thumbnails::makeImage (480 points at scale 2, so at
// most 960 pixels wide) run on the thumbnails' bounded pool, never on the GUI
// thread. Nothing is cached: showing a video again grabs its frame again.
//
// Every grab carries the generation it was started for. Giving the view
// another item, closing it or destroying it starts a new generation: a grab
// of an older one that has not started ffmpeg yet (still in the pool, or
// waiting for one of ffmpeg's two turns) never starts it, so arrowing through
// many videos runs no ffmpeg for the videos already passed, and a frame that
// arrives for an item no longer shown is dropped. A run that started goes on
// to its end, bounded by ffmpeg's time limit.
//
// The message is chosen each time it is drawn: "No picture could be made
// from this video." when an ffmpeg is found, else the hint to install one, so
// installing ffmpeg changes the text at the next redraw without a new grab.
// Main thread only.

#include "core/filemodel/FileItem.h"
#include "core/platform/CancelToken.h"

#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class ForeignVideoPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double frameSize = 480;
    static constexpr double frameScale = 2;
    static constexpr int framePadding = 8;
    static constexpr int iconSide = 64;
    static constexpr int spacing = 8;
    static constexpr int spinnerSide = 16;
    static constexpr int messagePadding = 16;

    explicit ForeignVideoPreview(const FileItem& item, QWidget* parent = nullptr);
    ~ForeignVideoPreview() override;

    // Whether the URL's extension, lower-cased, is one of the foreign videos.
    static bool isForeignVideo(const QUrl& url);
    // Where ffmpeg is looked for, for the grab and the message; tests point
    // it elsewhere.
    static QStringList& ffmpegPlaces();

    const FileItem& item() const { return item_; }
    // Shows another video: a new generation and a new grab. The same URL
    // changes nothing.
    void setItem(const FileItem& item);

    const std::optional<QImage>& image() const { return image_; }
    // True once the grab for the current item has ended, with or without a
    // picture.
    bool isLoaded() const { return loaded_; }
    bool showsSpinner() const { return !image_ && !loaded_; }
    // The text drawn under the icon once no picture came out.
    static QString message();
    // Where the frame is drawn at the current size (empty without one).
    QRect imageRect() const;
    quint64 generation() const { return generation_; }
    // Set when the player could not play this video: the frame then has the
    // player's reason under it.
    void setUnplayable(bool unplayable);
    bool isUnplayable() const { return unplayable_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The grab for the current item ended (with or without a picture).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startGrab();
    void abandonGrab();
    void finishGrab(quint64 generation, std::optional<QImage> image);

    FileItem item_;
    QIcon icon_;
    std::optional<QImage> image_;
    bool loaded_ = false;
    quint64 generation_ = 0;
    // Cancelled when the current grab is no longer wanted.
    CancelToken notWanted_;
    QTimer spinnerTimer_;
    int spinnerStep_ = 0;
    bool unplayable_ = false;
};
