#pragma once
// A short self-dismissing message over an explorer window ("Opened from …"):
// white text on a dark capsule, centred 52 px below the window's top, that
// lets the mouse through to the window beneath and never takes the keyboard.
// It stays for the given time, then fades out. At most one notice shows at a
// time: a new one replaces the current one at once.
//
// The capsule is a child of the window (a desktop may not let a separate
// panel be placed over another window), so it moves with it.
//
// Main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class TransientNotice final : public QWidget {
    Q_OBJECT
public:
    // How long the fade-out takes (tests shorten it).
    static inline std::chrono::milliseconds fadeDuration{400};
    // Space between the window's top and the capsule's top.
    static constexpr int topOffset = 52;

    static void show(const QString& text, QWidget* on, double duration);
    // The notice currently shown, or null.
    static TransientNotice* current();

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TransientNotice(const QString& text, QWidget* parent);
    void place();
    void fadeOut();

    class QLabel* label_ = nullptr;
    static inline QPointer<TransientNotice> current_;
};
