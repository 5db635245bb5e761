/*
 * Reduces the input events that pass through the application to one Shift flag: each branch of the
 * filter ends in setShift, which drops an unchanged value, so shiftChanged is heard only when the
 * flag flips.
 */
#include "ModifierState.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>

ModifierState& ModifierState::shared()
{
    // Made with new and never deleted, so no destructor runs at exit after the application object
    // has gone.
    static auto* instance = new ModifierState;
    return *instance;
}

ModifierState::ModifierState(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ModifierState::~ModifierState()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ModifierState::refresh()
{
    setShift(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
}

bool ModifierState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // For Shift itself press or release decides; for another key the event's modifiers correct
        // a missed change.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Shift)
            setShift(event->type() == QEvent::KeyPress);
        else
            setShift(key->modifiers().testFlag(Qt::ShiftModifier));
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        setShift(static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier));
        break;
    case QEvent::ApplicationActivate:
        if (watched == QCoreApplication::instance())
            refresh();
        break;
    default:
        break;
    }
    return false;
}

void ModifierState::setShift(bool held)
{
    if (held == shift_)
        return;
    shift_ = held;
    Q_EMIT shiftChanged(held);
}
