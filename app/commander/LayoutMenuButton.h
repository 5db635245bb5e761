#pragma once
// The menu button that switches every window between the explorer, the
// two-panel and the DOS text-mode layouts: the current layout's symbol, an
// optional title and a chevron; its menu ticks the current layout. Choosing
// the current one again changes nothing.

#include "app/looks/CommandMenu.h"

class LayoutMenuButton final : public CommandMenuButton {
    Q_OBJECT
public:
    explicit LayoutMenuButton(std::optional<QString> title, QWidget* parent = nullptr);

    // The symbol of the current layout.
    static QString currentSymbol();
};
