/*
 * Builds a menu button from layoutMenuItems(): the symbol is worked out at construction, while the
 * entries come from a callable handed to the base class.
 */
#include "LayoutMenuButton.h"

#include "app/explorer/RuduzovaLayout.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/localization/Localization.h"
#include "app/window/ViewMenus.h"

using namespace Qt::StringLiterals;

QString LayoutMenuButton::currentSymbol()
{
    for (const CommandMenuItem& item : layoutMenuItems())
        if (const auto* action = std::get_if<CommandMenuItem::Action>(&item.entry); action && action->checked)
            return action->symbol.value_or(QString());
    // Reached only when no action is checked; a checked one without a symbol gives an empty
    // string.
    return u"sidebar.left"_s;
}

LayoutMenuButton::LayoutMenuButton(std::optional<QString> title, QWidget* parent)
    : CommandMenuButton(std::move(title), currentSymbol(), true, [] { return layoutMenuItems(); }, parent)
{
    setToolTip(localized(u"Layout: Ruduzova, Two-Panel Commander or DOS Text Mode"_s));
}
