#pragma once
// The invisible keyboard target of the icon grid, the column browser and the
// commander screens: a zero-size widget placed behind its owner's content
// that takes the keyboard focus when asked and hands its owner every key.
//
// Focus requests are a counter the owner raises: each new value takes the
// focus once, on a later turn of the event loop, and only while the catcher
// is in a shown window (otherwise the request is used up without effect); the
// same value again does nothing. onFocus runs whenever the catcher gets the
// focus, by a request or otherwise. Every key press goes to onKey; a key it
// does not handle goes on to the parents. F1 to F12 are offered to onKey
// before the window's shortcuts, while the catcher has the focus, and are
// kept from the shortcuts only when onKey handles them; an owner that sets
// claimsControlKeys gets the same for every key held with Ctrl. Tab and
// Shift+Tab go to onKey before they move the focus, and move it only when
// onKey leaves them. The Edit menu's Cut,
// Copy, Paste and Select All reach onCut, onCopy, onPaste and onSelectAll
// (routeEditAction); unset, they do nothing at all. Main thread only.

#include <QKeyEvent>
#include <QWidget>

#include <functional>

class KeyCatcher : public QWidget {
    Q_OBJECT
public:
    explicit KeyCatcher(QWidget* parent = nullptr);

    std::function<bool(QKeyEvent*)> onKey;
    std::function<void()> onFocus;
    std::function<void()> onCut;
    std::function<void()> onCopy;
    std::function<void()> onPaste;
    std::function<void()> onSelectAll;
    // Offers keys held with Ctrl to onKey before the window's shortcuts.
    bool claimsControlKeys = false;

    // Takes the focus on a later turn when the value differs from the last one acted on.
    void setFocusRequest(int request);
    int appliedRequest() const { return appliedRequest_; }

    static bool isFunctionKey(int key);
    // Whether the key is offered to onKey before the shortcuts.
    bool claimsShortcut(const QKeyEvent* key) const;

public Q_SLOTS:
    void cut();
    void copy();
    void paste();
    void selectAll();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int appliedRequest_ = 0;
    int swallowKey_ = 0; // a function key onKey took as a shortcut; its press follows
};
