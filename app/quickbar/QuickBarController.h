#pragma once
// The floating quick-bar panel. Until the panel is built it is never shown:
// show() only counts the requests and the panel never counts as visible, so
// hiding it (removeKeyMonitor() and orderOut()) changes nothing. Main
// thread only.

class QuickBarController {
public:
    bool isPanelVisible() const { return false; }
    void show() { ++showRequests_; }
    int showRequests() const { return showRequests_; }
    void removeKeyMonitor() {}
    void orderOut() {}

private:
    int showRequests_ = 0;
};
