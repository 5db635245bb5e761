#pragma once
// The floating quick-bar panel. Until the panel is built it is never shown:
// show() only counts the requests and the panel never counts as visible, so
// hiding it (removeKeyMonitor() and orderOut()) changes nothing. The query
// is the text the panel searches for. Main thread only.

#include <QString>

class QuickBarController {
public:
    bool isPanelVisible() const { return false; }
    void show() { ++showRequests_; }
    int showRequests() const { return showRequests_; }
    const QString& query() const { return query_; }
    void setQuery(const QString& text) { query_ = text; }
    void removeKeyMonitor() {}
    void orderOut() {}

private:
    int showRequests_ = 0;
    QString query_;
};
