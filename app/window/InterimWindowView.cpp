/*
 * Builds both pane columns once from a single window model and keeps them in step with it. What
 * the user does is written to the model, and the model's signals come back to the show methods,
 * which redraw from its present state and so can be run again at any time. The second column is
 * hidden, not destroyed, while one pane shows. Redraws and click handlers first check the weak
 * model pointer, since the model may go before the view.
 */
#include "InterimWindowView.h"

#include "explorer/PaneModel.h"
#include "explorer/PaneTabs.h"
#include "explorer/RuduzovaModel.h"
#include "localization/Localization.h"
#include "window/InterimPaneView.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The split chooser's entries, in menu order.
constexpr SplitMode splitChoices[] = {SplitMode::single, SplitMode::horizontal, SplitMode::vertical};

} // namespace

// The model must not be null: buildColumn reads its panes without a check. Both columns have to
// exist before the closing showSplit, which touches the second frame and both marks.
InterimWindowView::InterimWindowView(RuduzovaModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    split_ = new QComboBox(this);
    // Entries are added in the order of splitChoices, because a chosen row is used as an index
    // into it: row 2, the top and bottom panes, gives SplitMode::vertical.
    split_->addItem(localized(QStringLiteral("Single pane")));
    split_->addItem(localized(QStringLiteral("Left and right panes")));
    split_->addItem(localized(QStringLiteral("Top and bottom panes")));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addStretch(1);
    bar->addWidget(split_);

    splitter_ = new QSplitter(this);
    splitter_->setChildrenCollapsible(false);
    buildColumn(0);
    buildColumn(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(splitter_, 1);

    // activated is emitted for the user's choice only, not when showSplit moves the chooser to
    // match the model.
    connect(split_, &QComboBox::activated, this, [this](int index) {
        if (!model_ || index < 0 || index >= int(std::size(splitChoices)))
            return;
        const SplitMode mode = splitChoices[index];
        if (mode == SplitMode::single)
            model_->setSplitMode(mode);
        else
            model_->changeSplitMode(mode);
    });
    connect(model, &RuduzovaModel::splitModeChanged, this, &InterimWindowView::showSplit);
    connect(model, &RuduzovaModel::activePaneIndexChanged, this, &InterimWindowView::showActivePane);
    // Installed on the application because a press goes to the innermost widget; a filter on the
    // pane's frame would miss presses on its children.
    qApp->installEventFilter(this);

    showSplit();
    showActivePane();
}

// Makes the widgets, connects them to the pane's tabs, then fills them. Run once for each index of
// columns_; a second run would connect everything twice.
void InterimWindowView::buildColumn(int pane)
{
    Column& column = columns_[pane];
    column.frame = new QFrame(splitter_);
    column.frame->setObjectName(QStringLiteral("paneArea"));
    column.tabs = new QTabBar(column.frame);
    column.tabs->setDocumentMode(true);
    column.tabs->setExpanding(false);
    column.tabs->setElideMode(Qt::ElideMiddle);
    column.newTab = new QToolButton(column.frame);
    column.newTab->setText(localized(QStringLiteral("New Tab")));
    column.closeTab = new QToolButton(column.frame);
    column.closeTab->setText(localized(QStringLiteral("Close Tab")));

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(4, 2, 4, 2);
    strip->addWidget(column.tabs, 1);
    strip->addWidget(column.newTab);
    strip->addWidget(column.closeTab);
    column.activeMark = new QWidget(column.frame);
    column.activeMark->setFixedHeight(3);
    column.activeMark->setAutoFillBackground(true);
    column.body = new QVBoxLayout(column.frame);
    column.body->setContentsMargins(0, 0, 0, 0);
    column.body->setSpacing(0);
    // The mark and the tab strip go in first, so the view that showActiveTab appends later lands
    // below them and takes the remaining height.
    column.body->addWidget(column.activeMark);
    column.body->addLayout(strip);
    splitter_->addWidget(column.frame);

    PaneTabs& tabs = model_->pane(pane);
    // The bar knows positions while the model names its active tab by id, so the index is
    // translated here. It is -1 when the bar has no current tab.
    connect(column.tabs, &QTabBar::currentChanged, this, [this, pane](int index) {
        if (!model_ || index < 0)
            return;
        PaneTabs& strip = model_->pane(pane);
        if (index < strip.tabs().size())
            strip.setActiveID(strip.tabs().at(index)->id());
    });
    connect(column.newTab, &QToolButton::clicked, this, [this, pane] {
        if (model_)
            model_->pane(pane).addTab(std::nullopt, {}, true);
    });
    connect(column.closeTab, &QToolButton::clicked, this, [this, pane] {
        if (model_)
            model_->pane(pane).remove(model_->pane(pane).activeID());
    });
    connect(&tabs, &PaneTabs::tabsChanged, this, [this, pane] { showTabs(pane); });
    // The tab bar is brought up to date first, then the view under it is exchanged if the active
    // tab is another one.
    connect(&tabs, &PaneTabs::activeIDChanged, this, [this, pane] {
        showTabs(pane);
        showActiveTab(pane);
    });
    showTabs(pane);
    showActiveTab(pane);
}

QString InterimWindowView::tabTitle(const PaneModel& tab)
{
    if (const std::optional<QString> title = tab.remoteTitle())
        return *title;
    // With the slash kept, "/work/docs/" would have an empty file name; stripped, it gives "docs".
    // The root still has no name and becomes "/".
    const QString name = tab.url().adjusted(QUrl::StripTrailingSlash).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

// Matches the bar to the pane's tabs by position: surplus entries are cut from the end, missing
// ones appended, and every entry is titled anew. From 4 entries to 2 tabs, entries 3 and 2 are
// removed, then 0 and 1 get the current titles.
void InterimWindowView::showTabs(int pane)
{
    if (!model_)
        return;
    Column& column = columns_[pane];
    const PaneTabs& tabs = model_->pane(pane);
    // Adding, removing and selecting entries make the bar emit currentChanged. Unblocked, a
    // passing selection would be written back to the model as the active tab.
    const QSignalBlocker blocker(column.tabs);
    while (column.tabs->count() > tabs.tabs().size())
        column.tabs->removeTab(column.tabs->count() - 1);
    for (qsizetype i = 0; i < tabs.tabs().size(); ++i) {
        const PaneTabs::Tab& tab = tabs.tabs().at(i);
        if (i >= column.tabs->count())
            column.tabs->addTab(QString());
        column.tabs->setTabText(int(i), tabTitle(*tab));
        column.tabs->setTabToolTip(int(i), tab->url().toLocalFile());
        // Titles follow the tab's folder and what it shows.
        disconnect(tab.get(), nullptr, column.tabs, nullptr);
        // The bar is the context object, so the disconnect above drops just these connections and
        // leaves the tab's other listeners alone. Without it each run would add another pair, and
        // one folder change would refresh the bar several times.
        connect(tab.get(), &PaneModel::urlChanged, column.tabs, [this, pane] { showTabs(pane); });
        connect(tab.get(), &PaneModel::remoteTitleChanged, column.tabs, [this, pane] { showTabs(pane); });
    }
    column.tabs->setCurrentIndex(int(tabs.indexOf(tabs.activeID())));
    // The last tab cannot be closed from here, so the pane keeps one to show.
    column.closeTab->setEnabled(tabs.tabs().size() > 1);
}

void InterimWindowView::showActiveTab(int pane)
{
    if (!model_)
        return;
    Column& column = columns_[pane];
    PaneModel* tab = &model_->pane(pane).active();
    // shown turns null when its tab is destroyed, so a new tab that happens to get the same
    // address is not taken for the old one.
    if (column.view && column.shown == tab)
        return;
    // Deleting the widget also takes it out of the layout. On the first run the pointer is null
    // and nothing happens.
    delete column.view;
    column.view = new InterimPaneView(tab, column.frame);
    column.view->attachWindow(model_, pane);
    column.shown = tab;
    column.body->addWidget(column.view, 1);
}

void InterimWindowView::showSplit()
{
    if (!model_)
        return;
    const SplitMode mode = model_->splitMode();
    const QSignalBlocker blocker(split_);
    // The row is the mode's distance from the start of splitChoices, so horizontal gives 1.
    split_->setCurrentIndex(int(std::find(std::begin(splitChoices), std::end(splitChoices), mode)
                                - std::begin(splitChoices)));
    splitter_->setOrientation(mode == SplitMode::vertical ? Qt::Vertical : Qt::Horizontal);
    columns_[1].frame->setVisible(model_->showsTwoPanes());
    // The marks depend on how many panes show, so they are redrawn here even if the active pane
    // stayed the same.
    showActivePane();
}

void InterimWindowView::showActivePane()
{
    if (!model_)
        return;
    const bool two = model_->showsTwoPanes();
    for (int pane : {0, 1}) {
        const bool active = two && model_->focusedPaneIndex() == pane;
        QWidget* mark = columns_[pane].activeMark;
        QPalette palette = mark->palette();
        // The mark fills itself with the Window colour. An inactive one is made transparent
        // instead of hidden, so the tabs below do not move by its 3 pixels. With one pane showing,
        // both are transparent.
        palette.setColor(QPalette::Window, active ? palette.color(QPalette::Highlight) : QColor(Qt::transparent));
        mark->setPalette(palette);
    }
}

// Only observes: the press is passed on, so the widget under the pointer still gets it. Presses
// outside both frames change nothing, and watched objects that are not widgets are skipped.
bool InterimWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && model_ && model_->showsTwoPanes()) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            for (int pane : {0, 1}) {
                if (columns_[pane].frame == widget || columns_[pane].frame->isAncestorOf(widget))
                    model_->setActivePaneIndex(pane);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* InterimWindowView::paneArea(int pane) const
{
    return columns_[pane].frame;
}

QTabBar* InterimWindowView::tabBar(int pane) const
{
    return columns_[pane].tabs;
}

QToolButton* InterimWindowView::newTabButton(int pane) const
{
    return columns_[pane].newTab;
}

QToolButton* InterimWindowView::closeTabButton(int pane) const
{
    return columns_[pane].closeTab;
}

// The view is replaced when the pane's active tab changes, so the pointer should be fetched again
// and not kept.
InterimPaneView* InterimWindowView::paneView(int pane) const
{
    return columns_[pane].view;
}
