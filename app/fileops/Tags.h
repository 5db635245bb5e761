#pragma once
// The application's side of file tags: the tags the user chooses from (the
// seven system tags, named and coloured like the file labels, then the
// user's own tags kept under "tags.custom"), the colour of a label number,
// and the Tags submenu of the file context menu.
//
// Every change of tags on files goes through applyTagChanges: the lists are
// written, the panes and the sidebar are told, and the change becomes one
// step of the application's undo history. The two dialogs (adding a tag,
// renaming one on every file of the home folder) go through a presenter
// that tests replace. Main thread only.

#include "app/menus/FileMenuEntry.h"
#include "core/filemodel/FileItem.h"
#include "app/search/MetadataQueries.h"
#include "core/filemodel/FinderTag.h"

#include <QColor>
#include <QList>
#include <QMap>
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

// The full new and previous tag lists of each file in a change.
using TagLists = QMap<QUrl, QList<FinderTag>>;

// Stores the tags' stored labels under "tags.custom" and posts "VorelTagsChanged".
void saveCustomTags(const QList<FinderTag>& tags);
// Appends to the custom list the tags that are not known yet (ignoring
// case); saves nothing when there are none.
void rememberTags(const QList<FinderTag>& tags);
// Removes the custom tags named like `name` (ignoring case) and saves the
// list; files keep the tag.
void removeCustomTag(const QString& name);
// Renames the custom tags named like `oldName` to `newName`, colour and
// place kept, and saves the list even when nothing matched.
void renameCustomTag(const QString& oldName, const QString& newName);

// Writes each file's new list (a failure does not stop the others, the first
// error is kept), tells the panes showing the files' folders, posts
// "VorelTagsChanged", registers one undo step named `actionName` that
// applies the change swapped, and then shows the first error, if any.
void applyTagChanges(const TagLists& lists, const TagLists& previous, const QString& actionName);
// Adds the tag to (at the end; a same-named tag goes first) or removes it
// from every file; files whose list stays the same are left out, and without
// any change nothing happens.
void changeTag(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName);
// Empties the lists of the files that have tags.
void removeAllTags(const QList<QUrl>& from, const QString& actionName);
// Gives every tag named like `oldName` on the files the name `newName`,
// keeping its colour and place.
void renameTagOnFiles(const QList<QUrl>& files, const QString& oldName, const QString& newName,
                      const QString& actionName);
// The same for files handed back by a tag search: a file whose tags the
// search has just read is not read again.
void renameTagOnFiles(const QList<MetadataQueries::TaggedFile>& files, const QString& oldName,
                      const QString& newName, const QString& actionName);

// Asks for a tag name, then remembers the tag and adds it to the files (a
// known tag typed in other letter case is that tag, with its own name and
// colour).
void showAddTagDialog(const QList<QUrl>& urls);
// Asks for a new name of the tag, refuses one that another known tag has,
// then renames it on the files of the home folder that carry it (found in a
// later turn) and in the custom list.
void showRenameTagDialog(const QString& oldName);

// A modal question with a text field 240 by 24 and the buttons
// `confirmTitle` and "Cancel".
struct TagNameQuestion {
    QString message;
    QString informativeText;
    QString placeholder;
    QString text; // what the field holds at first
    QString confirmTitle;
    bool operator==(const TagNameQuestion&) const = default;
};

struct TagDialogPresenter {
    // The field's text when the confirming button ended the dialog; none otherwise.
    std::function<std::optional<QString>(const TagNameQuestion& question)> askName;
    // A modal alert with its default button only.
    std::function<void(const QString& message, const QString& informativeText)> alert;
};
// Replaces the presenter; empty members show the real dialogs.
void setTagDialogPresenter(TagDialogPresenter presenter);
