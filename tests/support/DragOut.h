#pragma once
// A drag out of a widget, started as a user starts one: a press at a point
// and moves past the drag distance with the button held; `read` is handed
// what the drag carries. The offscreen platform ends a drag at once with
// no drop, and the drag object stays until the event loop deletes it, so it
// is read right after the moves; a platform that runs the drag in a loop of
// its own is read inside that loop, and Escape ends it with no drop.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// False when no drag started.
inline bool dragOut(QWidget* from, QPoint at, const std::function<void(const QMimeData&)>& read)
{
    QWidget* window = from->window();
    const QList<QDrag*> before = window->findChildren<QDrag*>();
    bool started = false;
    const auto look = [&] {
        for (QDrag* drag : window->findChildren<QDrag*>())
            if (!started && !before.contains(drag) && drag->mimeData()) {
                started = true;
                read(*drag->mimeData());
            }
        return started;
    };
    QObject context; // ends the timer with this call
    QTimer::singleShot(0, &context, [&] {
        if (look())
            QTest::keyClick(window, Qt::Key_Escape);
    });
    const QPoint away = at + QPoint(QApplication::startDragDistance() + 10, 0);
    QTest::mousePress(from, Qt::LeftButton, {}, at);
    // A list view takes the first move as the start of a drag, the next one
    // past the distance as the drag itself.
    QTest::mouseMove(from, at + QPoint(1, 0));
    QTest::mouseMove(from, away);
    look();
    QTest::mouseRelease(from, Qt::LeftButton, {}, away);
    return started;
}
