#pragma once
// The application's side of file tags: the tags the user chooses from (the
// seven system tags, named and coloured like the file labels, then the
// user's own tags kept under "tags.custom"), the colour of a label number,
// and the Tags submenu of the file context menu.
//
// The writers (remembering new tags, adding or removing a tag on files,
// removing every tag, the add-tag dialog) are declared here for the file
// commands; until they are built they do nothing, and tests install
// recording writers through setTagWriters. Main thread only.

#include "explorer/FileMenuEntry.h"
#include "filemodel/FileItem.h"
#include "filemodel/FinderTag.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Tags {
inline constexpr const char* customTagsKey = "tags.custom";
}

// The colour of a label number; none for 0 (no colour) and numbers above 7.
std::optional<QColor> tagColor(int colorNumber);

// The seven coloured tags in menu order (red, orange, yellow, green, blue,
// purple, gray), named like their labels.
QList<FinderTag> systemTags();

// The stored labels under "tags.custom", in stored order; labels that do not
// parse are skipped, and a stored value that is not a list of texts reads as
// no tags.
QList<FinderTag> customTags();

// The system tags, then the custom tags, a later tag named like an earlier
// one (ignoring case) left out.
QList<FinderTag> knownTags();

// The "Tags" entry (action tagsMenu): one child per known tag and per other
// tag on the items (toggling it: on and removed when every item has it,
// mixed when some have it, off otherwise, tinted with its colour, the first
// tag after the system tags starting a group), then "New Tag…" and, when an
// item carries a tag, "Remove All Tags".
FileMenuEntry tagsMenuEntries(const QList<FileItem>& items, bool startsGroup);

// -- Writers
void rememberTags(const QList<FinderTag>& tags);
void changeTag(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName);
void removeAllTags(const QList<QUrl>& from, const QString& actionName);
void showAddTagDialog(const QList<QUrl>& urls);

struct TagWriters {
    std::function<void(const QList<FinderTag>& tags)> remember;
    std::function<void(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName)> change;
    std::function<void(const QList<QUrl>& from, const QString& actionName)> removeAll;
    std::function<void(const QList<QUrl>& urls)> showAddDialog;
};
// Replaces the writers; empty members do nothing.
void setTagWriters(TagWriters writers);
