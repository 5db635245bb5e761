#pragma once
// The column of places at the left of an explorer window. `SidebarView` is a
// scroll area over a `SidebarList`, the rows built from the sidebar model,
// the window model, the tab the sidebar drives (the active tab of the
// focused pane) and the saved searches; the list is built again whenever one
// of them changes. Mac-family looks mark sections with headers ("Favorites",
// "Locations", "Tags", "Saved Searches"), the others with separator lines and
// a "Tags" row. Clicks show a place in the tab, open the network view, show a
// server or connect a favourite server; rows carry menus and take drops.
// Opening a place in the tab says so (placeShown), so that the window can
// give the keys to the list that shows it. With the keys, the sidebar marks
// one row: the arrows move the mark and Return or Space opens its row.
// Main thread only.

#include "app/sidebar/SidebarModel.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class NavRow;
class PaneModel;
class PaneTabs;
class QMenu;
class QMimeData;
class QVBoxLayout;
class RemoteConnection;
class RuduzovaModel;
struct SavedSearch;

class SidebarList : public QWidget {
    Q_OBJECT
public:
    static inline constexpr const char* computerExpandedKey = "sidebar.computerExpanded";
    static inline constexpr const char* tagsExpandedKey = "sidebar.tagsExpanded";
    static inline constexpr QStringView favoritePrefix = u"vorel-sidebar:";

    // What a row of the list is.
    enum class RowKind {
        header, separator, quickPlace, favorite, computer, drive, network, remote, addServer, tagsRow, tag,
        savedSearch, trash
    };
    struct Row {
        RowKind kind;
        QWidget* widget = nullptr;
        std::optional<SidebarModel::Place> place;
        QString title;      // the row's or header's text
        qsizetype index = -1; // favourites and saved searches: position
    };

    SidebarList(SidebarModel& model, RuduzovaModel& ruduzova, std::function<void()> connectToServer,
                QWidget* parent = nullptr);

    // The rows in order, as last built.
    const QList<Row>& rows() const { return rows_; }
    // Builds the rows now (changes build them on a later turn).
    void rebuild();

    // The tab strip the sidebar drives and its active tab.
    PaneTabs& tabs() const;
    PaneModel& pane() const;

    // The click on a place row.
    void open(const SidebarModel::Place& place);
    void showMountedServer(const std::optional<QUrl>& mountPoint, const QString& server);
    bool isCurrent(const SidebarModel::Place& place) const;
    QString tooltip(const SidebarModel::Place& place) const;

    // The row the keys are on (an index into rows()), when the sidebar has them.
    std::optional<qsizetype> keyboardRow() const { return keyboardRow_; }
    // Puts the keys on the current row, else on the first one that opens something.
    void beginKeyboard();
    void endKeyboard();
    // Moves the keys' row by `step` rows that open something (negative: up),
    // stopping at either end.
    void moveKeyboardRow(int step);
    // Opens the keys' row as a click would.
    void openKeyboardRow();

    // Menus.
    void placeMenu(QMenu& menu, const SidebarModel::Place& place);
    void serverMenu(QMenu& menu, const QString& address);
    void fillMenu(QMenu& menu, const Row& row);
    void eject(const SidebarModel::Place& place);

    // Drops on the favourites at `index`, on a tag row.
    bool acceptsFavoriteDrop(const QMimeData* data) const;
    bool dropOnFavorites(const QMimeData* data, qsizetype index);
    bool dropOnTag(const QMimeData* data, const SidebarModel::Place& tag);
    QMimeData* favoriteDragData(const SidebarModel::Place& favorite) const;

    // The favourite a drag in the sidebar carries: set when a favourite drag
    // starts, cleared by the first plain-text drop on the favourites.
    static std::optional<QString>& draggedFavoritePath();

    // The alert for a Trash that cannot be read; tests replace it.
    static std::function<void(const QString& message, const QString& detail)>& trashAlert();

Q_SIGNALS:
    // A place is now shown in the tab the sidebar drives.
    void placeShown();

protected:
    // The panel behind the rows is one shape around all of them: whenever the
    // rows move the whole list is drawn again, so no stale piece of an older
    // shape stays between them.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void followPane();
    void clearOverlays();
    NavRow* placeRow(const SidebarModel::Place& place, RowKind kind, int indent = 0);
    void addHeader(const QString& title, std::optional<bool> expanded, const char* key, qsizetype dropIndex = -1);
    void addSeparator(qsizetype dropIndex = -1);
    void addRow(RowKind kind, QWidget* widget, std::optional<SidebarModel::Place> place, const QString& title,
                qsizetype index = -1);
    void setFlag(const char* key, bool value);
    NavRow* navRow(qsizetype index) const;
    void markKeyboardRow(std::optional<qsizetype> index);

    SidebarModel& model_;
    QPointer<RuduzovaModel> ruduzova_;
    std::function<void()> connectToServer_;
    QVBoxLayout* layout_ = nullptr;
    QList<Row> rows_;
    QList<QMetaObject::Connection> paneConnections_;
    bool rebuildPending_ = false;
    std::optional<qsizetype> keyboardRow_;
};

class SidebarView : public QScrollArea {
    Q_OBJECT
public:
    SidebarView(SidebarModel& model, RuduzovaModel& ruduzova, std::function<void()> connectToServer,
                QWidget* parent = nullptr);

    SidebarList* list() const { return list_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SidebarList* list_ = nullptr;
};
