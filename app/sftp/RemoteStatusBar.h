#pragma once
// The status footer of a server browser in a pane, over any browser model:
// while busy a small spinner and a link-style "Cancel"; the model's error in
// red, else its status, else the browser's own idle parts (item count,
// selection) joined by a dimmed "|", on one line and ending in "…" where it
// does not fit (the tooltip has it whole, with the same marks for line breaks
// and tabs, wrapped within the screen); then the browser's labels on the right.
// 24 high, on the look's status-bar gradient under a separator line. It
// redraws on the model's signals; the browser calls refresh() for changes
// the model does not signal. Main thread only.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class RemoteBrowserModel;

class RemoteStatusBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 24;

    struct Parts {
        // The texts shown while there is neither error nor status.
        std::function<QStringList()> idle{};
        std::function<void()> cancel{};
    };

    RemoteStatusBar(RemoteBrowserModel* model, Parts parts, QWidget* parent = nullptr);

    // Adds a widget at the right end (after the ones added before).
    void addTrailing(QWidget* widget);
    void refresh();

    // The message as plain text, the idle parts joined by " | ".
    QString messageText() const { return messageText_; }
    bool showsError() const { return showsError_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The message at the label's width.
    void fitMessage();

    QPointer<RemoteBrowserModel> model_;
    Parts parts_;
    QHBoxLayout* layout_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString messageText_;
    QStringList idleParts_; // shown when there is neither error nor status
    bool showsError_ = false;
};
