#pragma once
// The application's saved searches: loaded from "saved-searches.json" in the
// application's folder, kept as an ordered list for the sidebar (itemsChanged
// after every change), named through a dialog when a pane's search is saved
// or renamed, and opened again in a pane.
//
// The file is a JSON array of SavedSearch objects, written compactly. A file
// that is missing, unreadable, or holds one element that does not read gives
// an empty list; such a file is set aside (dated copy, as stores are) before
// the next save writes the list, so nothing the user saved is overwritten.
// Save failures are silent: the list in memory stays as it is.
//
// Main thread only.

#include "SavedSearchPresenter.h"
#include "SearchablePane.h"
#include "core/search/SavedSearch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

class SavedSearches : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView fileName = u"saved-searches.json";

    // Loads the list from `filePath`.
    SavedSearches(QString filePath, std::shared_ptr<SavedSearchPresenter> presenter, QObject* parent = nullptr);

    // The application's store over AppPaths::appFile("saved-searches.json"),
    // made on first use; it lives as long as the application object.
    static SavedSearches& shared();

    const QList<SavedSearch>& items() const { return items_; }
    // Replaces the list (no save); itemsChanged when it differs.
    void setItems(QList<SavedSearch> items);
    const QString& filePath() const { return filePath_; }

    // Writes the list to the file.
    void save();

    // Asks for a name (suggesting the pane's search text, else "Search") and,
    // unless cancelled or blank, appends the pane's search under that name,
    // trimmed, and saves.
    void promptToSave(const SearchablePane& pane);
    // Asks for a new name and, unless cancelled or blank, renames the saved
    // search with the same id (nothing when there is none any more) and saves.
    void promptToRename(const SavedSearch& search);
    // Removes every saved search with this id and saves.
    void remove(const QUuid& id);

    // Shows the search in the pane, in this order: navigates to the saved
    // folder (the home folder when nothing is there any more), searches
    // subfolders, sets the place ("folder" for an unknown text), the filter,
    // then the search text.
    void open(const SavedSearch& search, SearchablePane& pane) const;

Q_SIGNALS:
    void itemsChanged();

private:
    void load();

    QString filePath_;
    std::shared_ptr<SavedSearchPresenter> presenter_;
    QList<SavedSearch> items_;
    bool setAsideBeforeSaving_ = false;
};
