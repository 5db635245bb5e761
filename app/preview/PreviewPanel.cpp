/*
 * Keeps a single tool window that previews one item of a list. reloadData copies the URLs from the
 * data source and setCurrentIndex moves within that copy; both go through showCurrent, which
 * replaces the child preview when needed, and then announce the index. Closing empties the list,
 * so a panel opened again has nothing to show until reloadData is called. current_ is -1 exactly
 * while the list is empty.
 */
#include "PreviewPanel.h"

#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "PreviewWidget.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The QPointer turns null when the panel is deleted, so shared() then makes a new one instead of
// returning a dangling pointer.
QPointer<PreviewPanel>& previewPanelInstance()
{
    static QPointer<PreviewPanel> panel;
    return panel;
}

} // namespace

PreviewPanel* PreviewPanel::shared()
{
    auto& panel = previewPanelInstance();
    if (!panel)
        panel = new PreviewPanel;
    return panel;
}

bool PreviewPanel::sharedExists()
{
    return !previewPanelInstance().isNull();
}

PreviewPanel::PreviewPanel()
    : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(localized(QStringLiteral("Preview")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(520, 560);
    // Space closes the panel, as it opened it, also while a preview inside
    // (a text, a player's button) has the keyboard.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &QWidget::close);
}

PreviewPanel::~PreviewPanel() = default;

QPoint PreviewPanel::originOver(const QRect& openerFrame, const QSize& size, const QRect& available)
{
    const QPoint centred(openerFrame.x() + (openerFrame.width() - size.width()) / 2,
                         openerFrame.y() + (openerFrame.height() - size.height()) / 2);
    // right() and bottom() are inclusive, hence the 1: on an area 0 to 1919 a panel 520 wide
    // starts at 1400 at most. If the panel is larger than the area, std::max keeps the upper bound
    // from falling below the lower one, which std::clamp requires, and the panel sits at the left
    // or top edge.
    return {std::clamp(centred.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())),
            std::clamp(centred.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()))};
}

void PreviewPanel::showOver(const QWidget* opener)
{
    // Without an opener the panel keeps the place it has.
    if (opener) {
        const QWidget* window = opener->window();
        const QScreen* screen = window->screen();
        const QRect available = screen ? screen->availableGeometry() : window->frameGeometry();
        // Until the panel has been on screen its frame is not known: the
        // opener's frame is taken as the likely one.
        const QSize frame = isVisible() ? frameGeometry().size()
                                        : size() + window->frameGeometry().size() - window->size();
        move(originOver(window->frameGeometry(), frame, available));
    }
    show();
    raise();
    activateWindow();
}

void PreviewPanel::reloadData()
{
    urls_.clear();
    if (dataSource_) {
        const int count = dataSource_->numberOfPreviewItems(*this);
        for (int index = 0; index < count; ++index)
            urls_.append(dataSource_->previewItemAt(*this, index));
    }
    current_ = urls_.isEmpty() ? -1 : 0;
    showCurrent();
    // Sent even when the index stays 0, because the item behind it may be another one.
    Q_EMIT currentIndexChanged(current_);
}

void PreviewPanel::setCurrentIndex(int index)
{
    // This check lets the arrow keys pass current_ - 1 or + 1 blindly; at either end of the list
    // nothing happens.
    if (index < 0 || index >= urls_.size() || index == current_)
        return;
    current_ = index;
    showCurrent();
    Q_EMIT currentIndexChanged(current_);
}

QUrl PreviewPanel::currentURL() const
{
    return current_ >= 0 ? urls_.at(current_) : QUrl();
}

void PreviewPanel::showCurrent()
{
    const QUrl url = currentURL();
    // cleanPath drops a trailing slash, without which a folder such as "/home/docs/" would have an
    // empty name instead of "docs".
    const QString name = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
    setWindowTitle(name.isEmpty() ? localized(QStringLiteral("Preview")) : oneLineText(name));
    // shows() also looks at the file on disk, so a file changed since then gets a new preview
    // under the same URL.
    if (preview_ && preview_->shows(url))
        return;
    dropPreview();
    if (url.isEmpty())
        return;
    preview_ = new PreviewWidget(url, this);
    layout()->addWidget(preview_);
    preview_->show();
}

void PreviewPanel::dropPreview()
{
    if (!preview_)
        return;
    // close() stops the preview's work at once. The deletion waits for the event loop, since the
    // call can come from a key press that is still being delivered through a child of the preview.
    preview_->close();
    preview_->deleteLater();
    preview_ = nullptr;
}

void PreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if (delegate_ && delegate_->handlePreviewKey(*this, event))
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        // With two or more items the arrows are used up here, even at the ends; with fewer they go
        // on to QWidget.
        if (urls_.size() >= 2) {
            setCurrentIndex(current_ - 1);
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (urls_.size() >= 2) {
            setCurrentIndex(current_ + 1);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    // A hidden panel does no work; reopening reloads its items.
    dropPreview();
    // Reset together with the list, because currentURL() reads urls_ whenever current_ is not
    // negative.
    current_ = -1;
    urls_.clear();
    QWidget::closeEvent(event);
}
