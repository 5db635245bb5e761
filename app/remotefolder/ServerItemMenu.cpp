/*
 * Turns a set of handlers into menu items in a fixed order, leaving out the optional ones that are
 * unset.
 */
#include "ServerItemMenu.h"

#include "app/localization/Localization.h"
#include "app/looks/CommandMenu.h"

using namespace Qt::StringLiterals;

namespace ServerItemMenu {

void fill(QMenu& menu, const Items& items)
{
    const auto add = [&menu](const QString& title, const std::function<void()>& handler, bool enabled = true) {
        // The item holds its own copy of the handler, as it is chosen after fill has returned, and
        // tests it because calling an empty std::function throws.
        auto* item = new ClosureMenuItem(localized(title), [handler] {
            if (handler)
                handler();
        }, &menu);
        item->setEnabled(enabled);
        menu.addAction(item);
    };
    add(u"Open"_s, items.open);
    if (items.edit)
        add(u"Edit in Text Editor"_s, items.edit);
    if (items.openTerminalHere)
        add(u"Open Terminal Here"_s, items.openTerminalHere);
    menu.addSeparator();
    add(u"Rename…"_s, items.rename, items.canRename);
    if (items.permissions)
        add(u"Permissions and Group…"_s, items.permissions);
    menu.addSeparator();
    add(u"Delete…"_s, items.deleteSelection, items.canDelete);
}

} // namespace ServerItemMenu
