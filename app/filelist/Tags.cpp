/*
 * Builds the lists of tags and the Tags submenu, and carries out tag edits on files. The user's
 * own tags are read from the user defaults at each call, and a save announces the change. Edits to
 * files share one path: a command collects the new and the previous tag lists of the files that
 * really change and hands both to applyTagChanges, which writes, notifies and registers the undo.
 * Questions and alerts go to an installed presenter first, and otherwise to TagNameDialog.
 */
#include "Tags.h"

#include "TagNameDialog.h"

#include "filemodel/FinderTags.h"
#include "filemodel/FolderContentsNotification.h"
#include "fileops/FileUndo.h"
#include "localization/Localization.h"
#include "localization/TextFormat.h"
#include "looks/FileLabels.h"
#include "platform/AppNotifications.h"
#include "platform/UserDefaults.h"
#include "search/MetadataQueries.h"

#include <QSet>

#include <algorithm>

namespace {

// The most files a rename reaches: those the query finds first.
constexpr int renameTagLimit = 20000;

// Handed out by reference so that setTagDialogPresenter can replace the one instance, which is
// created empty at the first call.
TagDialogPresenter& installedTagPresenter()
{
    static TagDialogPresenter presenter;
    return presenter;
}

// Two names of one tag: equal ignoring case, without regard to the locale.
bool sameTagName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool carriesTag(const FileItem& item, const FinderTag& tag)
{
    return std::ranges::any_of(item.tags, [&](const FinderTag& own) { return sameTagName(own.name, tag.name); });
}

// The trailing slash must go first: RemoveFilename leaves /a/b/ as it is, so a tagged folder would
// name itself instead of its parent. With both steps /a/b/ and /a/b each give /a.
QUrl tagFileFolder(const QUrl& file)
{
    return file.adjusted(QUrl::StripTrailingSlash).adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

std::optional<QString> askTagName(const TagNameQuestion& question)
{
    if (const auto& ask = installedTagPresenter().askName)
        return ask(question);
    return TagNameDialog::ask(question);
}

void presentTagAlert(const QString& message, const QString& informativeText)
{
    if (const auto& alert = installedTagPresenter().alert) {
        alert(message, informativeText);
        return;
    }
    TagNameDialog::alert(message, informativeText);
}

} // namespace

std::optional<QColor> tagColor(int colorNumber)
{
    // Negative numbers are turned away as well, so the cast sees just 1 to 7.
    if (colorNumber <= 0 || colorNumber > 7)
        return std::nullopt;
    return FileLabels::color(FinderTag::Color(colorNumber));
}

QList<FinderTag> systemTags()
{
    QList<FinderTag> tags;
    for (const FinderTag::Color color : FinderTag::menuOrder)
        tags.append(FinderTag{FileLabels::name(color), color});
    return tags;
}

QList<FinderTag> customTags()
{
    const std::optional<QStringList> stored =
        UserDefaults::standard().stringListValue(QString::fromLatin1(Tags::customTagsKey));
    QList<FinderTag> tags;
    for (const QString& label : stored.value_or(QStringList()))
        if (const std::optional<FinderTag> tag = FinderTag::fromStoredLabel(label))
            tags.append(*tag);
    return tags;
}

QList<FinderTag> knownTags()
{
    return FinderTags::deduplicated(systemTags() + customTags());
}

FileMenuEntry tagsMenuEntries(const QList<FileItem>& items, bool startsGroup)
{
    // Tags found on the items are appended behind the known ones, so a tag that exists only on a
    // file still gets an entry, while one named like a known tag shares that tag's entry and
    // colour.
    QList<FinderTag> listed = knownTags();
    bool anyTagged = false;
    for (const FileItem& item : items) {
        listed += item.tags;
        anyTagged = anyTagged || !item.tags.isEmpty();
    }
    listed = FinderTags::deduplicated(listed);
    // The system tags fill the first places of the list, so with seven of them index 7 is the
    // first other tag and starts a new group.
    const qsizetype systemCount = systemTags().size();

    FileMenuEntry menu{FileMenuAction::Kind::tagsMenu, localized(QStringLiteral("Tags"))};
    menu.startsGroup = startsGroup;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const FinderTag& tag = listed[i];
        qsizetype carrying = 0;
        for (const FileItem& item : items)
            carrying += carriesTag(item, tag) ? 1 : 0;
        // Without the emptiness test an empty selection would tick every tag, as 0 equals 0. With
        // three items, three carriers give a tick and an entry that removes the tag; one carrier
        // gives the mixed state and an entry that adds it to the rest.
        const bool all = !items.isEmpty() && carrying == items.size();
        FileMenuEntry entry{FileMenuAction::toggleTag(tag, !all), tag.name};
        entry.startsGroup = i == systemCount;
        entry.state = all ? Qt::Checked : carrying > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
        entry.tint = tagColor(int(tag.color));
        menu.children.append(entry);
    }
    FileMenuEntry newTag{FileMenuAction::Kind::newTag, localized(QStringLiteral("New Tag…"))};
    newTag.startsGroup = true;
    menu.children.append(newTag);
    if (anyTagged)
        menu.children.append({FileMenuAction::Kind::removeAllTags, localized(QStringLiteral("Remove All Tags"))});
    return menu;
}

// Replaces the whole stored list, so callers must pass the tags to keep along with their change.
// Storing comes before the notification, so that a listener calling customTags() reads the new
// list.
void saveCustomTags(const QList<FinderTag>& tags)
{
    QStringList labels;
    for (const FinderTag& tag : tags)
        labels.append(tag.storedLabel());
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey), labels);
    AppNotifications::shared().postTagsChanged();
}

void rememberTags(const QList<FinderTag>& tags)
{
    QList<FinderTag> known = knownTags();
    QList<FinderTag> added;
    for (const FinderTag& tag : tags) {
        if (std::ranges::any_of(known, [&](const FinderTag& other) { return sameTagName(other.name, tag.name); }))
            continue;
        added.append(tag);
        // Counting the tag as known from here on keeps repeats within the argument out: Work
        // followed by work stores Work alone.
        known.append(tag);
    }
    if (!added.isEmpty())
        saveCustomTags(customTags() + added);
}

// Changes the stored list only; files that carry the tag keep it.
void removeCustomTag(const QString& name)
{
    QList<FinderTag> kept;
    for (const FinderTag& tag : customTags())
        if (!sameTagName(tag.name, name))
            kept.append(tag);
    saveCustomTags(kept);
}

void renameCustomTag(const QString& oldName, const QString& newName)
{
    QList<FinderTag> tags = customTags();
    // Renaming in place keeps the tag's colour and its position in the stored order.
    for (FinderTag& tag : tags)
        if (sameTagName(tag.name, oldName))
            tag.name = newName;
    saveCustomTags(tags);
}

// Writes the complete tag list of each file in lists. previous must hold the lists those files had
// before, because undoing calls this function with the two swapped, and that call registers its
// own reverse in turn.
void applyTagChanges(const TagLists& lists, const TagLists& previous, const QString& actionName)
{
    std::optional<PlatformError> firstError;
    QList<QUrl> folders;
    // A failed write does not stop the others. The first error is kept for one alert at the end,
    // after the folders are notified and the undo is registered, so the files that were written
    // are covered even when some fail.
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        const auto written = FinderTags::write(it.value(), it.key());
        if (!written && !firstError)
            firstError = written.error();
    }
    // Several files in one folder lead to a single entry for it, in the order first met.
    QSet<QUrl> seenFolders;
    for (const TagLists* set : {&lists, &previous})
        for (auto it = set->cbegin(); it != set->cend(); ++it)
            if (const QUrl folder = tagFileFolder(it.key()); !seenFolders.contains(folder)) {
                seenFolders.insert(folder);
                folders.append(folder);
            }
    notifyFolderContentsChanged(folders, {});
    AppNotifications::shared().postTagsChanged();

    FileUndo::shared().manager().registerUndo(actionName, [lists, previous, actionName] {
        applyTagChanges(previous, lists, actionName);
    });

    if (firstError)
        presentTagAlert(localized(QStringLiteral("Some tags could not be changed")),
                        firstError->localizedDescription());
}

// Files whose list would stay the same are left out of both maps, so they are neither written nor
// touched by the undo. When none is left, no undo step appears.
void changeTag(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    for (const QUrl& url : on) {
        const QList<FinderTag> current = FinderTags::tags(url);
        const QList<FinderTag> changed = FinderTags::toggle(tag, current, add);
        if (changed == current)
            continue;
        lists.insert(url, changed);
        previous.insert(url, current);
    }
    if (!lists.isEmpty())
        applyTagChanges(lists, previous, actionName);
}

// Writes an empty list to each file that has tags; the lists read here are what the undo puts
// back.
void removeAllTags(const QList<QUrl>& from, const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    for (const QUrl& url : from) {
        const QList<FinderTag> current = FinderTags::tags(url);
        if (current.isEmpty())
            continue;
        lists.insert(url, {});
        previous.insert(url, current);
    }
    if (!lists.isEmpty())
        applyTagChanges(lists, previous, actionName);
}

// The names are changed in a copy, so position and colour of the tag stay. A file that does not
// carry the old name comes out equal to its current list and is skipped.
void renameTagOnFiles(const QList<QUrl>& files, const QString& oldName, const QString& newName,
                      const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    for (const QUrl& url : files) {
        const QList<FinderTag> current = FinderTags::tags(url);
        QList<FinderTag> renamed = current;
        for (FinderTag& tag : renamed)
            if (sameTagName(tag.name, oldName))
                tag.name = newName;
        if (renamed == current)
            continue;
        lists.insert(url, renamed);
        previous.insert(url, current);
    }
    if (!lists.isEmpty())
        applyTagChanges(lists, previous, actionName);
}

void showAddTagDialog(const QList<QUrl>& urls)
{
    const std::optional<QString> typed = askTagName({localized(QStringLiteral("New Tag")),
                                                     localized(QStringLiteral("The tag is added to the selected items "
                                                                              "and listed in the sidebar.")),
                                                     localized(QStringLiteral("Tag name")), QString(),
                                                     localized(QStringLiteral("Add"))});
    if (!typed)
        return;
    const std::optional<QString> name = FinderTags::cleanName(*typed);
    if (!name)
        return;
    FinderTag tag{*name, FinderTag::Color::none};
    // A name already known in another case takes over the known tag with its spelling and colour:
    // typing work when Work exists adds Work.
    for (const FinderTag& known : knownTags())
        if (sameTagName(known.name, *name)) {
            tag = known;
            break;
        }
    // The tag is remembered before the files are written, so it is listed even when urls is empty
    // or a write fails.
    rememberTags({tag});
    changeTag(tag, true, urls, localized(QStringLiteral("Add Tag")));
}

void showRenameTagDialog(const QString& oldName)
{
    const std::optional<QString> typed = askTagName(
        {localizedFormat(QStringLiteral("Rename Tag “%@”"), {oldName}),
         localized(QStringLiteral("Every file in your home folder with this tag gets the new name.")), QString(),
         oldName, localized(QStringLiteral("Rename"))});
    if (!typed)
        return;
    const std::optional<QString> newName = FinderTags::cleanName(*typed);
    // This comparison is exact, unlike the ones below, so that a change of case alone, such as
    // work to Work, goes through.
    if (!newName || *newName == oldName)
        return;
    // The tag being renamed is itself among the known ones, hence the second test. Another tag
    // with the new name ends the rename before any file is touched.
    for (const FinderTag& known : knownTags())
        if (sameTagName(known.name, *newName) && !sameTagName(known.name, oldName)) {
            presentTagAlert(localizedFormat(QStringLiteral("A tag named “%@” already exists"), {*newName}), QString());
            return;
        }
    // The rest waits for the search result, possibly until after this function has returned, so
    // both names are captured by value. newName was checked above and can be dereferenced.
    MetadataQueries::shared().filesTagged(oldName, renameTagLimit).then([oldName, newName](QList<QUrl> files) {
        renameTagOnFiles(files, oldName, *newName, localized(QStringLiteral("Rename Tag")));
        renameCustomTag(oldName, *newName);
    });
}

// Replaces the presenter as a whole; a member left empty brings back TagNameDialog for that
// question.
void setTagDialogPresenter(TagDialogPresenter presenter)
{
    installedTagPresenter() = std::move(presenter);
}
