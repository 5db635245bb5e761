#pragma once
// The command bar of an explorer window, 44 high under the address row: the
// New menu, Cut, Copy, Paste, Rename, Send, Move to Trash, the Sort and View
// menus, the More menu and, at the right end, the details-pane toggle (the
// orange sidebar toggle while a visible pane shows a server). Every button
// hands a file command with the pane's selected items to the window model;
// enabled states follow the pane's selection as it changes (those that would
// change a backup snapshot stay off), and menus are built when they open.
//
// Main thread only.

#include "app/menus/FileMenuAction.h"
#include "app/looks/CommandMenu.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class PaneModel;
class RuduzovaModel;
class ViewOptionsButton;

// An icon button of the bar: the symbol at 15 pixels in a 36-by-30 frame on
// the look's hover highlight, drawn only while enabled and hovered.
class CommandToolButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize frame{36, 30};

    CommandToolButton(const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    bool isHovering() const { return isHovering_; }
    QSize sizeHint() const override { return frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    bool isHovering_ = false;
};

// The right end of the bar: "Details pane", or the sidebar toggle while a
// visible pane shows a server.
class DetailsPaneToggle final : public QAbstractButton {
    Q_OBJECT
public:
    explicit DetailsPaneToggle(RuduzovaModel* model, QWidget* parent = nullptr);

    // Whether it shows the sidebar toggle.
    bool showsSidebarToggle() const;
    QString symbol() const;
    bool isHovering() const { return isHovering_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<RuduzovaModel> model_;
    bool isHovering_ = false;
};

class CommandBarButtons final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 44;

    CommandBarButtons(RuduzovaModel* model, PaneModel* pane, int paneIndex, QWidget* parent = nullptr);

    // Hands the command with the pane's selected items to the window model.
    void run(const FileMenuAction& action);
    QList<CommandMenuItem> newMenuItems();
    QList<CommandMenuItem> moreMenuItems(qsizetype selectionCount);

    CommandMenuButton* newButton() const { return new_; }
    CommandToolButton* cutButton() const { return cut_; }
    CommandToolButton* copyButton() const { return copy_; }
    CommandToolButton* pasteButton() const { return paste_; }
    CommandToolButton* renameButton() const { return rename_; }
    CommandToolButton* sendButton() const { return send_; }
    CommandToolButton* trashButton() const { return trash_; }
    CommandMenuButton* sortButton() const { return sort_; }
    ViewOptionsButton* viewButton() const { return view_; }
    CommandMenuButton* moreButton() const { return more_; }
    DetailsPaneToggle* detailsToggle() const { return toggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection();
    // Whether New's entry or Paste acts on the place the pane shows now.
    bool makes(FileMenuAction::Kind kind) const;

    QPointer<RuduzovaModel> model_;
    QPointer<PaneModel> pane_;
    int paneIndex_ = 0;
    qsizetype selectionCount_ = 0;
    QPointer<QObject> followedServer_;
    QMetaObject::Connection serverSelection_;
    CommandMenuButton* new_ = nullptr;
    CommandToolButton* cut_ = nullptr;
    CommandToolButton* copy_ = nullptr;
    CommandToolButton* paste_ = nullptr;
    CommandToolButton* rename_ = nullptr;
    CommandToolButton* send_ = nullptr;
    CommandToolButton* trash_ = nullptr;
    CommandMenuButton* sort_ = nullptr;
    ViewOptionsButton* view_ = nullptr;
    CommandMenuButton* more_ = nullptr;
    DetailsPaneToggle* toggle_ = nullptr;
};
