#pragma once
// A plain view of a whole window model until the explorer window exists:
// a split chooser ("Single pane", "Left and right panes", "Top and bottom
// panes") and the two panes side by side or stacked by the split (the
// second hidden while one pane shows). Each pane has a tab bar of its tabs
// (titled with what a tab shows instead of its folder, else the folder's
// name), New Tab and Close Tab buttons and the plain view of its active tab.
// A click anywhere in a pane makes it the active pane. It draws the model and
// forwards what the user does.

#include <QPointer>
#include <QWidget>

#include <array>

class InterimPaneView;
class PaneTabs;
class QComboBox;
class QFrame;
class QSplitter;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class RuduzovaModel;

class InterimWindowView : public QWidget {
    Q_OBJECT
public:
    explicit InterimWindowView(RuduzovaModel* model, QWidget* parent = nullptr);

    QComboBox* splitChooser() const { return split_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* paneArea(int pane) const;
    QTabBar* tabBar(int pane) const;
    QToolButton* newTabButton(int pane) const;
    QToolButton* closeTabButton(int pane) const;
    InterimPaneView* paneView(int pane) const;

    // The title a tab bar shows for a tab: its remote title, else the
    // name of its folder ("/" for the root).
    static QString tabTitle(const class PaneModel& tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Column {
        QFrame* frame = nullptr;
        QWidget* activeMark = nullptr; // a highlighted line over the active pane
        QTabBar* tabs = nullptr;
        QToolButton* newTab = nullptr;
        QToolButton* closeTab = nullptr;
        QVBoxLayout* body = nullptr;
        InterimPaneView* view = nullptr;
        QPointer<class PaneModel> shown; // the tab the view draws
    };

    void buildColumn(int pane);
    void showTabs(int pane);
    void showActiveTab(int pane);
    void showSplit();
    void showActivePane();

    QPointer<RuduzovaModel> model_;
    QComboBox* split_ = nullptr;
    QSplitter* splitter_ = nullptr;
    std::array<Column, 2> columns_;
};
