#pragma once
// The toolbar of the two-panel layout, 38 pixels high on the look's tab-strip
// gradient: Refresh, New Folder and New Text File; Swap panels, the same
// folder in the other panel and hidden files; Open in Terminal and Compare
// Folders; the title "Vorel Commander" between two window drag areas; and
// the layout switcher. Every button acts on the active side and never takes
// the keyboard focus; the toolbar binds no keys of its own.

#include <QList>
#include <QPointer>
#include <QWidget>

class QToolButton;
class RuduzovaModel;
class LayoutMenuButton;
class WindowDragArea;

class CommanderToolbar : public QWidget {
    Q_OBJECT
public:
    explicit CommanderToolbar(RuduzovaModel* model, QWidget* parent = nullptr);

    // The two active tabs exchange folders.
    static void swapPanelFolders(RuduzovaModel& model);
    // The inactive side shows the active side's folder.
    static void showActiveFolderInOtherPanel(RuduzovaModel& model);

    // The button whose tip begins with the text (tests).
    QToolButton* button(const QString& tipStart) const;
    LayoutMenuButton* layoutButton() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RuduzovaModel> model_;
    LayoutMenuButton* layout_ = nullptr;
    QList<QWidget*> separators_;
};
