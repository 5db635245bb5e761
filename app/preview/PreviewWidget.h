#pragma once
// The preview of one file, shown in the details pane and the preview panel.
// Images are decoded off the GUI thread (EXIF orientation applied) and drawn
// fitted with their aspect kept; text files show their first 256 KiB in a
// read-only editor; PDFs show all their pages; sounds and videos get a
// player (MediaPlayerView) that waits for the user to press play; folders and
// everything else show the large file icon with the name below it.
//
// A widget is made for one URL and shows nothing else: owners keep it while
// the URL they show stays the same (see shows()) and make a new one for
// another URL. Closing it (QWidget::close) or destroying it stops its work; a
// decode that finishes later is dropped.

#include "core/platform/CancelToken.h"
#include "core/platform/FileStat.h"

#include <QIcon>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <optional>

class MediaPlayerView;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;

class PreviewWidget : public QWidget {
    Q_OBJECT
public:
    enum class Kind { image, text, pdf, media, icon };

    // How much of a text file is shown.
    static constexpr qint64 textLimit = 256 * 1024;

    explicit PreviewWidget(const QUrl& url, QWidget* parent = nullptr);
    ~PreviewWidget() override;

    const QUrl& url() const { return url_; }
    Kind kind() const { return kind_; }
    // Whether this widget is the one to keep for `url`: it previews that
    // item as it is on disk now (not an older version that was rewritten or
    // replaced since).
    bool shows(const QUrl& url) const;
    // Whether the work started for the URL has finished (at once for icons
    // and PDFs); never after close().
    bool isLoaded() const { return loaded_; }
    bool isStopped() const { return stopped_; }

    // What is shown, for the owner and for tests.
    const QImage& image() const { return image_; }
    QPlainTextEdit* textView() const { return text_; }
    QPdfView* pdfView() const { return pdfView_; }
    QPdfDocument* pdfDocument() const { return pdf_; }
    MediaPlayerView* mediaPlayer() const { return media_; }
    const QString& name() const { return name_; }
    // The rectangle the image or icon is drawn into, for the current size.
    QRect contentRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The image was decoded or the text read.
    void loaded();
    // The sound or video could not be played (no decoder, a damaged file).
    void playbackFailed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startImage(const QString& path);
    void startText(const QString& path);
    void showPdf(const QString& path);
    void showMedia();
    void showIcon();
    void stopWork();

    QUrl url_;
    // The item on disk when the preview was made (nothing for a remote or
    // unreadable item).
    std::optional<FileStat> onDisk_;
    Kind kind_ = Kind::icon;
    CancelToken token_;
    bool loaded_ = false;
    bool stopped_ = false;
    QImage image_;
    QIcon icon_;
    QString name_;
    QPlainTextEdit* text_ = nullptr;
    QPdfView* pdfView_ = nullptr;
    QPdfDocument* pdf_ = nullptr;
    MediaPlayerView* media_ = nullptr;
};
