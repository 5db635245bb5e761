#pragma once
// The quick bar's one-line search field: frameless and transparent, 22 px
// text. Up, Down, Shift+Up, Shift+Down, Return, Enter and Escape go to
// `onKey` as quick-bar keys (a key it answers false for is edited as usual);
// while an input method composes, every key is the input method's. Other
// text changes by the user go to `onTextEdited`; setModelText writes the
// model's text back only when it differs and nothing is being composed.

#include "app/quickbar/model/QuickBarKey.h"

#include <QLineEdit>

#include <functional>
#include <optional>

class QueryField : public QLineEdit {
    Q_OBJECT
public:
    explicit QueryField(const QString& placeholder, QWidget* parent = nullptr);

    std::function<bool(QuickBarKey)> onKey;
    std::function<void(const QString&)> onTextEdited;

    // Whether an input method has preedit text in the field.
    bool isComposing() const { return composing_; }
    void setModelText(const QString& text);

    // The quick-bar key of a key press, if it is one (the keypad flag ignored).
    static std::optional<QuickBarKey> keyFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool composing_ = false;
};
