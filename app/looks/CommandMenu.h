#pragma once
// Pop-up command menus: a menu described as a list of entries, built anew
// every time its button is clicked so that ticks and enabled states are
// those of the moment, and the button that pops it up under itself.
//
// CommandMenuItem is one entry (a command, a submenu, a section header or a
// separator). ClosureMenuItem is a menu action that owns the callback it
// runs, once per trigger. CommandMenuButton is the chrome's menu button: a
// 14-pixel symbol, an optional 12-pixel title and an optional 8-pixel
// chevron, 8 pixels in from each side, 30 high, on the look's button
// highlight while the pointer is over it; a click asks for the entries and
// pops a fresh QMenu up 2 pixels below its lower-left corner. Menus never
// enable entries on their own: a disabled entry stays disabled.
//
// Main thread only. A popped-up menu deletes itself (and its actions with
// their callbacks) when it closes.

#include <QAction>
#include <QMenu>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QMenu;

struct CommandMenuItem {
    struct Action {
        QString title;
        std::optional<QString> symbol;
        bool checked = false;
        bool enabled = true;
        std::function<void()> perform;
    };
    struct Submenu {
        QString title;
        QList<CommandMenuItem> items;
    };
    struct Header {
        QString title;
    };
    struct Separator {};

    std::variant<Action, Submenu, Header, Separator> entry;

    static CommandMenuItem action(const QString& title, std::optional<QString> symbol, bool checked, bool enabled,
                                  std::function<void()> perform);
    static CommandMenuItem submenu(const QString& title, QList<CommandMenuItem> items);
    static CommandMenuItem header(const QString& title);
    static CommandMenuItem separator();

    // Appends one QAction per entry, in order; submenus recursively.
    static void populate(QMenu* menu, const QList<CommandMenuItem>& items);
    // A new menu with the entries, popped up with its top-left corner 2
    // pixels below the anchor's bottom-left corner; deleted when it closes.
    static QMenu* popUp(const QList<CommandMenuItem>& items, QWidget* anchor);
};

// A menu action owning its handler; each trigger runs it once.
class ClosureMenuItem final : public QAction {
    Q_OBJECT
public:
    ClosureMenuItem(const QString& title, std::function<void()> handler, QObject* parent = nullptr);

    void fire();

    std::function<void()> handler;
};

class CommandMenuButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonHeight = 30;
    static constexpr int inset = 8;
    static constexpr int spacing = 5;

    CommandMenuButton(std::optional<QString> title, QString symbol, bool showsChevron,
                      std::function<QList<CommandMenuItem>()> items, QWidget* parent = nullptr);

    std::optional<QString> title() const { return title_; }
    QString symbol() const { return symbol_; }
    bool showsChevron() const { return showsChevron_; }
    bool isHovering() const { return isHovering_; }
    // The menu popped up by the last click while it is open.
    QMenu* menu() const { return menu_; }
    // What a click does: asks for the entries and pops the menu up.
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<QString> title_;
    QString symbol_;
    bool showsChevron_ = false;
    std::function<QList<CommandMenuItem>()> items_;
    bool isHovering_ = false;
    QPointer<QMenu> menu_;
};

// Paints a toolbar symbol of `size` pixels centred in `frame`, coloured as
// ToolbarIcon colours it (the look's disabled colouring and emboss when not
// enabled), or in `tint` when given and enabled.
void paintToolbarSymbol(QPainter& painter, const QRectF& frame, const QString& symbol, double size, bool enabled,
                        bool dark, std::optional<QColor> tint = std::nullopt);
