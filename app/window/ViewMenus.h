#pragma once
// The Sort and View menus of a pane, as entry lists built at the moment they
// open, and the button that opens the View menu. Their entries write straight
// into the pane, the window model and the application's explorer
// preferences; choosing the entry that is already ticked changes nothing.
//
// Main thread only.

#include "app/looks/CommandMenu.h"

#include <QPointer>

class PaneModel;
class RuduzovaModel;

// Name, Date Modified, Date Added, Kind, Size; then Ascending and Descending.
QList<CommandMenuItem> sortMenuItems(PaneModel& pane);
// The three layouts (explorer, two-panel commander, DOS text mode), the
// current one ticked; choosing one switches every window to it.
QList<CommandMenuItem> layoutMenuItems();
// Mode (the three layouts), View (icons, details, columns), Show (sidebar,
// details pane, hidden items, icon previews), Layout (the split).
QList<CommandMenuItem> viewMenuItems(RuduzovaModel& model, PaneModel& pane);

// The command bar's View button: a menu button with a chevron whose entries
// are viewMenuItems of the model and pane at the moment of the click.
class ViewOptionsButton final : public CommandMenuButton {
    Q_OBJECT
public:
    ViewOptionsButton(RuduzovaModel* model, PaneModel* pane, std::optional<QString> title, QString symbol,
                      QWidget* parent = nullptr);
};
