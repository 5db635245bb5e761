#pragma once
// The floating quick-bar panel. Until the panel is built it is never shown:
// show() does nothing and the panel never counts as visible, so hiding it
// (removeKeyMonitor() and orderOut()) changes nothing. Main thread only.

class QuickBarController {
public:
    bool isPanelVisible() const { return false; }
    void show() {}
    void removeKeyMonitor() {}
    void orderOut() {}
};
