/*
 * Turns raw key and input-method events into callbacks for the quick bar. Outside composition a
 * key press goes through keyFor to onKey, and falls back to the line edit when it is no quick-bar
 * key or onKey is unset or answers false. composing_, kept by inputMethodEvent, switches off both
 * that route and setModelText.
 */
#include "QueryField.h"

#include "app/looks/SymbolImage.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

QueryField::QueryField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    setFont(systemFont(22));
    setPlaceholderText(placeholder);
    // textEdited, unlike textChanged, is silent for setText, so text written by setModelText does
    // not echo back to the model.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onTextEdited)
            onTextEdited(text);
    });
}

void QueryField::setModelText(const QString& text)
{
    // setText moves the cursor to the end and drops the undo history, so equal text is left alone.
    if (composing_ || this->text() == text)
        return;
    setText(text);
}

std::optional<QuickBarKey> QueryField::keyFor(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Up:
            return QuickBarKey::moveUp;
        case Qt::Key_Down:
            return QuickBarKey::moveDown;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QuickBarKey::submit;
        case Qt::Key_Escape:
            return QuickBarKey::cancel;
        default:
            return std::nullopt;
        }
    }
    if (mods == Qt::ShiftModifier) {
        if (key == Qt::Key_Up)
            return QuickBarKey::extendUp;
        if (key == Qt::Key_Down)
            return QuickBarKey::extendDown;
    }
    return std::nullopt;
}

void QueryField::keyPressEvent(QKeyEvent* event)
{
    if (!composing_) {
        if (const auto key = keyFor(event->key(), event->modifiers()); key && onKey && onKey(*key)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void QueryField::inputMethodEvent(QInputMethodEvent* event)
{
    // Set before the base class commits text: the textEdited it emits may lead back to
    // setModelText, which must see the new state.
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}
