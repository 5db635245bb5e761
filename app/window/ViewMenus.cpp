/*
 * Builds menu entry lists from the state of a pane, a window model and the shared preferences.
 * Ticks are worked out once, while the list is built, whereas the actions run later and reach
 * their pane or model through guarded pointers. The View list embeds the layout entries, and the
 * button builds that list anew each time its callback is asked for entries.
 */
#include "ViewMenus.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/localization/Localization.h"

using namespace Qt::StringLiterals;

// Two groups with one tick each: sorted by size in descending order, the list has five keys with
// Size ticked, a separator, then two directions with Descending ticked.
QList<CommandMenuItem> sortMenuItems(PaneModel& pane)
{
    // The entries can outlive the pane; the guarded pointer then reads null and a chosen entry
    // does nothing.
    QPointer<PaneModel> target(&pane);
    const FileSort sort = pane.sort();
    const std::array<std::pair<FileSort::Key, QString>, 5> keys{{
        {FileSort::Key::name, u"Name"_s},
        {FileSort::Key::modified, u"Date Modified"_s},
        {FileSort::Key::added, u"Date Added"_s},
        {FileSort::Key::kind, u"Kind"_s},
        {FileSort::Key::size, u"Size"_s},
    }};
    QList<CommandMenuItem> items;
    for (const auto& [key, title] : keys)
        items.append(CommandMenuItem::action(localized(title), std::nullopt, sort.key == key, true, [target, key] {
            // The key is captured by value because the local array is gone by the time the entry
            // runs.
            if (target)
                target->setSortKey(key);
        }));
    items.append(CommandMenuItem::separator());
    // Each entry sets a fixed direction instead of flipping the current one, so the result does
    // not depend on what changed after the list was built.
    for (const bool ascending : {true, false})
        items.append(CommandMenuItem::action(localized(ascending ? u"Ascending"_s : u"Descending"_s), std::nullopt,
                                             sort.ascending == ascending, true, [target, ascending] {
                                                 if (target)
                                                     target->setSortAscending(ascending);
                                             }));
    return items;
}

// Needs no pane or model: both the tick and the action go through the shared preferences, so no
// guarded pointer is captured.
QList<CommandMenuItem> layoutMenuItems()
{
    const std::array<std::tuple<RuduzovaLayout, QString, QString>, 3> layouts{{
        {RuduzovaLayout::ruduzova, u"Ruduzova"_s, u"sidebar.left"_s},
        {RuduzovaLayout::commander, u"Two-Panel Commander"_s, u"rectangle.split.2x1"_s},
        {RuduzovaLayout::dos, u"DOS Text Mode"_s, u"terminal"_s},
    }};
    const RuduzovaLayout current = RuduzovaPreferences::shared().layout();
    QList<CommandMenuItem> items;
    for (const auto& [layout, title, symbol] : layouts)
        items.append(CommandMenuItem::action(localized(title), symbol, current == layout, true,
                                             [layout] { RuduzovaPreferences::shared().setLayout(layout); }));
    return items;
}

// Four headed sections, parted by separators, 20 items in all: 4 for Mode, 5 for View, 6 for Show
// and 5 for Layout, counting headers and separators.
QList<CommandMenuItem> viewMenuItems(RuduzovaModel& model, PaneModel& pane)
{
    QPointer<RuduzovaModel> window(&model);
    QPointer<PaneModel> target(&pane);
    // Read here for the ticks only; the actions below fetch the shared object again rather than
    // capture this local reference.
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    QList<CommandMenuItem> items;

    items.append(CommandMenuItem::header(localized(u"Mode"_s)));
    items.append(layoutMenuItems());

    items.append(CommandMenuItem::separator());
    items.append(CommandMenuItem::header(localized(u"View"_s)));
    const std::array<std::tuple<FileViewMode, QString, QString>, 3> modes{{
        {FileViewMode::icons, u"Icons"_s, u"square.grid.2x2"_s},
        {FileViewMode::details, u"Details"_s, u"list.bullet"_s},
        {FileViewMode::columns, u"Columns"_s, u"rectangle.split.3x1"_s},
    }};
    // The view mode belongs to the pane, so these entries capture the pane, while the sidebar,
    // inspector and split entries capture the window model.
    for (const auto& [mode, title, symbol] : modes)
        items.append(CommandMenuItem::action(localized(title), symbol, pane.viewMode() == mode, true, [target, mode] {
            if (target)
                target->setViewMode(mode);
        }));

    items.append(CommandMenuItem::separator());
    items.append(CommandMenuItem::header(localized(u"Show"_s)));
    items.append(CommandMenuItem::action(localized(u"Navigation pane"_s), u"sidebar.left"_s, model.showsSidebar(), true,
                                         [window] {
                                             // Flips the value found when the entry is chosen, not
                                             // the one its tick showed: if the sidebar was visible
                                             // at build time but has been hidden since, choosing
                                             // the entry shows it again.
                                             if (window)
                                                 window->setShowsSidebar(!window->showsSidebar());
                                         }));
    items.append(CommandMenuItem::action(localized(u"Details pane"_s), u"sidebar.right"_s, model.showsInspector(),
                                         true, [window] {
                                             if (window)
                                                 window->setShowsInspector(!window->showsInspector());
                                         }));
    items.append(CommandMenuItem::action(localized(u"Hidden items"_s), u"eye"_s, preferences.showsHiddenFiles(), true,
                                         [] {
                                             // Hidden files and thumbnails are application
                                             // preferences, so these two toggles work even when
                                             // the pane and the window model are gone.
                                             RuduzovaPreferences& shared = RuduzovaPreferences::shared();
                                             shared.setShowsHiddenFiles(!shared.showsHiddenFiles());
                                         }));
    items.append(CommandMenuItem::action(localized(u"Icon previews"_s), u"photo"_s, preferences.listThumbnails(), true,
                                         [] {
                                             RuduzovaPreferences& shared = RuduzovaPreferences::shared();
                                             shared.setListThumbnails(!shared.listThumbnails());
                                         }));

    items.append(CommandMenuItem::separator());
    items.append(CommandMenuItem::header(localized(u"Layout"_s)));
    // Compared with the same split mode as the two entries below, so at most one of the three is
    // ticked.
    items.append(CommandMenuItem::action(localized(u"Single pane"_s), u"rectangle"_s,
                                         model.splitMode() == SplitMode::single, true, [window] {
                                             if (window)
                                                 window->setSplitMode(SplitMode::single);
                                         }));
    const std::array<std::tuple<SplitMode, QString, QString>, 2> splits{{
        {SplitMode::horizontal, u"Left and right panes"_s, u"rectangle.split.2x1"_s},
        {SplitMode::vertical, u"Top and bottom panes"_s, u"rectangle.split.1x2"_s},
    }};
    for (const auto& [mode, title, symbol] : splits)
        items.append(CommandMenuItem::action(localized(title), symbol, model.splitMode() == mode, true, [window, mode] {
            if (window)
                window->changeSplitMode(mode);
        }));
    return items;
}

// The callback owns its guarded pointers instead of capturing the button, which is still under
// construction when the base class receives it.
ViewOptionsButton::ViewOptionsButton(RuduzovaModel* model, PaneModel* pane, std::optional<QString> title,
                                     QString symbol, QWidget* parent)
    : CommandMenuButton(std::move(title), std::move(symbol), true,
                        [model = QPointer<RuduzovaModel>(model), pane = QPointer<PaneModel>(pane)] {
                            // viewMenuItems takes references, so both objects must exist before
                            // they are dereferenced; if either is gone the menu gets an empty
                            // list.
                            if (!model || !pane)
                                return QList<CommandMenuItem>();
                            return viewMenuItems(*model, *pane);
                        },
                        parent)
{
}
