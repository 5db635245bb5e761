#pragma once
// What saved searches use of a pane: the folder it shows, its search text,
// search conditions and search place, and navigation. The explorer's pane
// model implements it. Every setter re-runs the pane's search when the value
// changes. Main thread only.

#include "core/search/SearchFilter.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class SearchablePane {
public:
    // Where the pane's search looks: its folder, the home folder, or everywhere.
    enum class SearchPlace { folder, home, everywhere };
    static QString toString(SearchPlace place); // "folder", "home", "everywhere"
    static std::optional<SearchPlace> searchPlaceFromString(QStringView raw);

    virtual ~SearchablePane() = default;

    virtual QUrl url() const = 0; // the folder the pane shows
    virtual QString filterText() const = 0;
    virtual void setFilterText(const QString& text) = 0;
    virtual bool searchesSubfolders() const = 0;
    virtual void setSearchesSubfolders(bool searches) = 0;
    virtual SearchPlace searchPlace() const = 0;
    virtual void setSearchPlace(SearchPlace place) = 0;
    virtual SearchFilter filter() const = 0;
    virtual void setFilter(const SearchFilter& filter) = 0;

    // Shows the folder (standardized) and selects the given items; a folder
    // other than the shown one goes onto the back history.
    virtual void navigate(const QUrl& to, const QSet<QUrl>& selecting) = 0;
};
