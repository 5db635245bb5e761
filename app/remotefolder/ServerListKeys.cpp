/*
 * Turns a key press into one effect with effectOf, which handle then runs through the matching
 * callback and claimsShortcut only tests for. Both share that one table, so a key claimed from the
 * menu is the same key handle looks up.
 */
#include "ServerListKeys.h"

namespace ServerListKeys {

namespace {

enum class Effect { none, open, up, rename, remove, copy, cut, paste };

Effect effectOf(const QKeyEvent& event)
{
    // Dropping the other modifiers lets the keypad's Enter, which carries KeypadModifier, count as
    // plain; Ctrl+Shift+C leaves two flags, equals neither test and has no effect.
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = held == Qt::NoModifier;
    const bool control = held == Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return plain ? Effect::open : Effect::none;
    case Qt::Key_Down:
        return control ? Effect::open : Effect::none;
    case Qt::Key_Up:
        return control || held == Qt::AltModifier ? Effect::up : Effect::none;
    case Qt::Key_Backspace:
        return plain ? Effect::up : control ? Effect::remove : Effect::none;
    case Qt::Key_Delete:
        return plain ? Effect::remove : Effect::none;
    case Qt::Key_F2:
        return plain ? Effect::rename : Effect::none;
    case Qt::Key_C:
        return control ? Effect::copy : Effect::none;
    case Qt::Key_X:
        return control ? Effect::cut : Effect::none;
    case Qt::Key_V:
        return control ? Effect::paste : Effect::none;
    default:
        return Effect::none;
    }
}

bool run(const std::function<void()>& action)
{
    if (!action)
        return false;
    action();
    return true;
}

} // namespace

bool handle(const QKeyEvent& event, const Actions& actions)
{
    switch (effectOf(event)) {
    case Effect::none:
        return false;
    case Effect::open:
        // Unlike the others, open reports whether there was an item, and a false leaves the key
        // unhandled.
        return actions.open && actions.open();
    case Effect::up:
        return run(actions.up);
    case Effect::rename:
        return run(actions.rename);
    case Effect::remove:
        return run(actions.deleteSelection);
    case Effect::copy:
    case Effect::cut:
        if (!actions.copy)
            return false;
        actions.copy(effectOf(event) == Effect::cut);
        return true;
    case Effect::paste:
        return run(actions.paste);
    }
    return false;
}

bool claimsShortcut(const QKeyEvent& event)
{
    // Looks at the key alone, so it is claimed even when handle would find its action unset.
    return effectOf(event) != Effect::none;
}

} // namespace ServerListKeys
