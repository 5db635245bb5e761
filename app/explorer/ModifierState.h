#pragma once
// Whether a Shift key is held, for the whole application: the context menu
// reads it, the icon grid and column browser redraw on it. An application
// event filter watches key presses and releases of Shift (and keyboard
// modifiers of every input event); when the application is activated the
// state is asked of the window system (QGuiApplication::queryKeyboardModifiers),
// since a key may have changed while another program had the keyboard. It
// observes only: every event goes on unchanged. Main thread only.

#include <QObject>

class ModifierState : public QObject {
    Q_OBJECT
public:
    // The application's instance, made on first use (needs the GUI application).
    static ModifierState& shared();

    explicit ModifierState(QObject* parent = nullptr); // installs its filter on the application
    ~ModifierState() override;

    bool shift() const { return shift_; }

    // Asks the window system now.
    void refresh();

Q_SIGNALS:
    void shiftChanged(bool held);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShift(bool held);
    bool shift_ = false;
};
