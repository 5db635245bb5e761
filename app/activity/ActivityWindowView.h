#pragma once
// The content of the activity window: a row of tabs ("All", "File
// Operations", "Rules", "Syncs", "Backups"; deploys show only under All)
// above an ActivityLogView of the chosen origin, without retry. Each tab
// change builds a new list, so an open confirmation or an unread result of
// the previous tab goes with it.
//
// install() gives the "activity" tool window this view as its content.
// Main thread only.

#include "core/activity/ActivityRecord.h"

#include <QList>
#include <QWidget>

#include <optional>

class ActivityLog;
class ActivityLogView;
class QButtonGroup;

class ActivityWindowView final : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        const char* title;
        std::optional<ActivityRecord::Origin> origin;
        const char* identity;
    };
    static const QList<Tab>& tabs();

    ActivityWindowView(ActivityLog& log, std::optional<ActivityRecord::Origin> origin, QWidget* parent = nullptr);

    std::optional<ActivityRecord::Origin> origin() const { return origin_; }
    void setOrigin(std::optional<ActivityRecord::Origin> origin);
    ActivityLogView* logView() const { return logView_; }
    QButtonGroup* picker() const { return picker_; }

    // Makes this view the content of the "activity" tool window, over ActivityLog::shared().
    static void install();

private:
    ActivityLog& log_;
    std::optional<ActivityRecord::Origin> origin_;
    QButtonGroup* picker_ = nullptr;
    ActivityLogView* logView_ = nullptr;
};
