/*
 * Filters the activity log by origin through a row of tabs over one table. A tab's position in
 * that table is also its button's id, so a click leads to an origin and an origin leads back to a
 * button. The constructor and the clicks both end in the same function, which checks the button
 * and swaps in a log view for that origin.
 */
#include "ActivityWindowView.h"

#include "app/fileops/ActivityLog.h"
#include "ActivityLogView.h"

#include "app/localization/Localization.h"
#include "app/platform/ToolViews.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

// Built on the first call and kept, so the returned reference stays valid. The first entry is also
// the fallback for an origin that has no tab.
const QList<ActivityWindowView::Tab>& ActivityWindowView::tabs()
{
    using Origin = ActivityRecord::Origin;
    static const QList<Tab> table{
        {"All", std::nullopt, "all"},
        {"File Operations", Origin::files, "files"},
        {"Rules", Origin::rule, "rule"},
        {"Syncs", Origin::sync, "sync"},
        {"Backups", Origin::backup, "backup"},
    };
    return table;
}

ActivityWindowView::ActivityWindowView(ActivityLog& log, std::optional<ActivityRecord::Origin> origin,
                                       QWidget* parent)
    : QWidget(parent), log_(log)
{
    setMinimumSize(680, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // A segmented control: adjoining checkable buttons, one of them on.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addStretch(1);
    picker_ = new QButtonGroup(this);
    picker_->setExclusive(true);
    for (int i = 0; i < tabs().size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(localized(QString::fromUtf8(tabs()[i].title)));
        button->setObjectName(QString::fromLatin1(tabs()[i].identity));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(96);
        picker_->addButton(button, i);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    layout->addLayout(segments);
    // The signal comes from clicks only, so the setChecked call in setOrigin does not lead back
    // here.
    connect(picker_, &QButtonGroup::idClicked, this, [this](int id) { setOrigin(tabs()[id].origin); });

    origin_ = origin;
    // Runs last because it needs both the picker's buttons and the layout.
    setOrigin(origin);
}

// An origin found in no entry leaves index at 0, so origin_ becomes empty and all runs show;
// Origin::sync gives 3.
void ActivityWindowView::setOrigin(std::optional<ActivityRecord::Origin> origin)
{
    qsizetype index = 0;
    for (qsizetype i = 0; i < tabs().size(); ++i)
        if (tabs()[i].origin == origin)
            index = i;
    origin_ = tabs()[index].origin;
    if (QAbstractButton* button = picker_->button(int(index)))
        button->setChecked(true);
    // A new list per tab: whatever the old one had open is dropped.
    auto* view = new ActivityLogView(log_, origin_, {}, this);
    view->setObjectName(QString::fromLatin1(tabs()[index].identity));
    if (logView_) {
        // Replaced before the deletion, while the old view still holds its place in the layout.
        layout()->replaceWidget(logView_, view);
        delete logView_;
    } else {
        layout()->addWidget(view);
    }
    logView_ = view;
}

void ActivityWindowView::install()
{
    ToolViews::setMaker(QStringLiteral("activity"), [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new ActivityWindowView(ActivityLog::shared(), std::nullopt);
    });
}
