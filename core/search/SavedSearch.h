#pragma once
// One saved search: what a pane searched for, where and with which
// conditions, under the name the user gave it. The store of saved searches
// and the sidebar keep lists of these. A plain value; equality covers all six
// fields.
//
// JSON form: an object with exactly the keys "id" (UUID text, written upper
// case, read in either case), "name", "query", "place", "folder" (strings)
// and "filter" (the stored form of SearchFilter). All six are written and all
// six are required when reading; a missing or mistyped key makes the whole
// saved search unreadable. Other keys are ignored.

#include "core/platform/PlatformError.h"
#include "core/search/SearchFilter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <expected>

struct SavedSearch {
    QUuid id;
    QString name;   // as the user gave it, trimmed
    QString query;  // the pane's search text when it was saved (untrimmed)
    QString place;  // "folder", "home" or "everywhere"; read as stored
    QString folder; // absolute path of the folder the pane showed
    SearchFilter filter;

    bool operator==(const SavedSearch&) const = default;

    QJsonObject toJson() const;
    static std::expected<SavedSearch, PlatformError> fromJson(const QJsonValue& json);
};
