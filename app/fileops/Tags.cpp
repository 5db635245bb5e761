/*
 * Lists the known tags, builds the Tags menu, and adds, removes and renames tags on files. The
 * operations on files first collect two maps from URL to tag list, the new lists and the previous
 * ones, and pass them to applyTagChanges, which writes the files, announces the changed folders
 * and registers the undo. Names are matched without regard to case throughout. The custom tags are
 * kept in the user defaults, and the dialogs go through a presenter that can be replaced.
 */
#include "Tags.h"

#include "TagNameDialog.h"

#include "core/filemodel/FinderTags.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/fileops/FileUndo.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/FileLabels.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/BytePath.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/UserDefaults.h"
#include "app/search/MetadataQueries.h"

#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// The most files a rename reaches: those the query finds first.
constexpr int renameTagLimit = 20000;

// The two callbacks are looked up separately, so a presenter that sets only one of them leaves the
// standard dialog in place for the other.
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

// The trailing slash has to go first, or removing the file name would find nothing after it:
// "/a/b/" becomes "/a/b", then "/a".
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

// Writes the lists of [begin, end) in order; answers the first error.
// Each item is written relative to its open folder (the files of one folder
// come in a row), which spares the kernel the walk along every path; a list
// equal to the one before is not encoded again.
std::optional<PlatformError> writeTagListRange(TagLists::const_iterator begin, TagLists::const_iterator end)
{
    std::optional<PlatformError> firstError;
    QByteArray openFolderPath;
    UniqueFd openFolder;
    std::optional<QList<FinderTag>> encodedList;
    QByteArray encoded; // encodedList deduplicated and encoded; empty when that leaves no tags
    QByteArray encodedNames; // the same list's names for the shared attribute
    for (auto it = begin; it != end; ++it) {
        const QByteArray path = LocalURL::path(it.key());
        const qsizetype slash = path.lastIndexOf('/');
        std::expected<void, PlatformError> written;
        // These paths do not split into a folder and a name: "/x" has its slash at 0, a path
        // without a slash gives -1, and "/a/b/" ends in one. They are written by their whole URL.
        if (slash <= 0 || slash == path.size() - 1) {
            written = FinderTags::write(it.value(), it.key());
        } else {
            const QByteArray folder = path.left(slash);
            // The path is remembered even if the open fails, so a folder that cannot be opened is
            // tried once for its run of files and not again for each of them.
            if (folder != openFolderPath) {
                openFolderPath = folder;
                openFolder = UniqueFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            }
            if (!encodedList || *encodedList != it.value()) {
                encodedList = it.value();
                const QList<FinderTag> unique = FinderTags::deduplicated(it.value());
                encoded = unique.isEmpty() ? QByteArray() : FinderTags::encode(unique);
                encodedNames = FinderTags::encodeNames(unique);
            }
            // Without an open folder, or with no tags left to write, the item takes the ordinary
            // write by URL. Otherwise the pointer just past the slash serves as the name relative
            // to the folder; it is null-terminated because it is the tail of `path`.
            written = !openFolder.isOpen() || encoded.isEmpty()
                          ? FinderTags::write(it.value(), it.key())
                          : FinderTags::writeEncodedAt(encoded, encodedNames, openFolder.get(), folder, path.constData() + slash + 1);
        }
        // A failure does not stop the loop; the remaining files are still written.
        if (!written && !firstError)
            firstError = written.error();
    }
    return firstError;
}

// Writes every list, a large set in parts at once, one per core up to eight
// (the file system spends most of the time, per file); the first error in the lists' order.
std::optional<PlatformError> writeTagLists(const TagLists& lists)
{
    constexpr qsizetype filesPerPart = 1024;
    // Rounded up, 3000 files make (3000 + 1023) / 1024 = 3 parts if there are at least three
    // cores, while 1024 files or fewer stay on the calling thread. hardware_concurrency may answer
    // 0 when it cannot tell, hence the floor of 1.
    const qsizetype parts = std::min<qsizetype>({8, (lists.size() + filesPerPart - 1) / filesPerPart,
                                                 qsizetype(std::max(1u, std::thread::hardware_concurrency()))});
    if (parts <= 1)
        return writeTagListRange(lists.cbegin(), lists.cend());

    // bounds holds parts + 1 iterators, and part i covers [bounds[i], bounds[i + 1]). For 3000
    // files in 3 parts the step is 1000. The map's iterators cannot jump, so each bound is walked
    // from the one before, and the min keeps that walk from passing the end.
    std::vector<TagLists::const_iterator> bounds{lists.cbegin()};
    const qsizetype step = (lists.size() + parts - 1) / parts;
    for (qsizetype part = 1; part < parts; ++part)
        bounds.push_back(std::next(bounds.back(), std::min(step, qsizetype(std::distance(bounds.back(), lists.cend())))));
    bounds.push_back(lists.cend());
    std::vector<std::optional<PlatformError>> errors(static_cast<size_t>(parts));
    {
        // This block must close before the errors are read: the jthread destructors join there.
        // Each writer stores into its own slot of `errors` and only reads the shared map, so no
        // lock is needed. The calling thread does part 0 itself.
        std::vector<std::jthread> writers;
        for (size_t part = 1; part < size_t(parts); ++part)
            writers.emplace_back([&, part] { errors[part] = writeTagListRange(bounds[part], bounds[part + 1]); });
        errors[0] = writeTagListRange(bounds[0], bounds[1]);
    }
    for (const auto& error : errors)
        if (error)
            return error;
    return std::nullopt;
}

} // namespace

std::optional<QColor> tagColor(int colorNumber)
{
    // Numbers outside 1 to 7 have no tint. The range check also comes before the cast to the enum.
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
    // Stored labels that cannot be parsed are skipped, and a missing setting gives an empty list.
    for (const QString& label : stored.value_or(QStringList()))
        if (const std::optional<FinderTag> tag = FinderTag::fromStoredLabel(label))
            tags.append(*tag);
    return tags;
}

QList<FinderTag> knownTags()
{
    // The system tags are put first, so they lead the list.
    return FinderTags::deduplicated(systemTags() + customTags());
}

FileMenuEntry tagsMenuEntries(const QList<FileItem>& items, bool startsGroup)
{
    QList<FinderTag> listed = knownTags();
    bool anyTagged = false;
    for (const FileItem& item : items) {
        listed += item.tags;
        anyTagged = anyTagged || !item.tags.isEmpty();
    }
    listed = FinderTags::deduplicated(listed);
    // The system tags head `listed`, so this count is also the index of the first other tag, where
    // a new menu group begins. That depends on deduplication keeping their order and number.
    const qsizetype systemCount = systemTags().size();

    FileMenuEntry menu{FileMenuAction::Kind::tagsMenu, localized(QStringLiteral("Tags"))};
    menu.startsGroup = startsGroup;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const FinderTag& tag = listed[i];
        qsizetype carrying = 0;
        for (const FileItem& item : items)
            carrying += carriesTag(item, tag) ? 1 : 0;
        // When 2 of 3 items carry the tag, the entry is partly checked and its toggle gets true;
        // when all 3 do, it is checked and the toggle gets false. An empty selection is kept from
        // counting as "all", as 0 would equal 0.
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

void saveCustomTags(const QList<FinderTag>& tags)
{
    QStringList labels;
    for (const FinderTag& tag : tags)
        labels.append(tag.storedLabel());
    UserDefaults::standard().setStringList(QString::fromLatin1(Tags::customTagsKey), labels);
    AppNotifications::shared().postTagsChanged();
}

// Each new tag also joins `known`, so "Work" and "work" in one call add only the first. When
// nothing is new, nothing is saved and no notification goes out.
void rememberTags(const QList<FinderTag>& tags)
{
    QList<FinderTag> known = knownTags();
    QList<FinderTag> added;
    for (const FinderTag& tag : tags) {
        if (std::ranges::any_of(known, [&](const FinderTag& other) { return sameTagName(other.name, tag.name); }))
            continue;
        added.append(tag);
        known.append(tag);
    }
    if (!added.isEmpty())
        saveCustomTags(customTags() + added);
}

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
    // Only the name is replaced; the tag keeps its color and its place in the list.
    for (FinderTag& tag : tags)
        if (sameTagName(tag.name, oldName))
            tag.name = newName;
    saveCustomTags(tags);
}

// Expects `lists` to hold what to write and `previous` what those files had before; swapping the
// two is the whole undo. Folders are announced and the undo is registered even when some files
// failed, since the others may have changed.
void applyTagChanges(const TagLists& lists, const TagLists& previous, const QString& actionName)
{
    std::optional<PlatformError> firstError = writeTagLists(lists);
    QList<QUrl> folders;
    QSet<QUrl> seenFolders;
    // The maps are in URL order, so the files of one folder mostly follow one
    // another: a local file whose parent path is the last one's needs no
    // folder URL made.
    QString lastParent;
    QString lastHost;
    const auto addFolderOf = [&](const QUrl& file) {
        const bool local = file.isLocalFile();
        const QString path = local ? file.path() : QString();
        const QString host = local ? file.host() : QString();
        // A path ending in a slash gets -1 and so avoids the shortcut, because the text before its
        // last slash is the item itself and not its parent.
        const qsizetype slash = path.endsWith(u'/') ? -1 : path.lastIndexOf(u'/');
        // After "/h/a/1.txt" has set lastParent to "/h/a", "/h/a/2.txt" has its slash at 4 and the
        // same first four characters, so its folder is already listed. The host must match too,
        // since equal paths on two hosts are different folders.
        if (slash > 0 && !lastParent.isNull() && host == lastHost && QStringView(path).first(slash) == lastParent)
            return;
        const QUrl folder = tagFileFolder(file);
        lastParent = folder.isLocalFile() ? folder.path() : QString();
        // The shortcut compares plain text, so it is allowed only when the folder URL made here
        // equals that same cut of the path. Otherwise lastParent becomes null and the next file
        // takes the full way.
        if (slash <= 0 || folder.host() != host || QStringView(lastParent) != QStringView(path).first(slash))
            lastParent = QString();
        lastHost = host;
        if (!seenFolders.contains(folder)) {
            seenFolders.insert(folder);
            folders.append(folder);
        }
    };
    for (auto it = lists.cbegin(); it != lists.cend(); ++it)
        addFolderOf(it.key());
    // The files of both usually match: only those left out of `lists` can
    // add a folder (both maps are in the same order, so one pass finds them).
    auto inLists = lists.cbegin();
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        // With a and c in `lists` and a, b and c in `previous`, reaching b moves inLists on to c;
        // the keys differ, so b's folder is added. inLists never has to go back, as both maps
        // ascend.
        while (inLists != lists.cend() && inLists.key() < it.key())
            ++inLists;
        if (inLists == lists.cend() || inLists.key() != it.key())
            addFolderOf(it.key());
    }
    notifyFolderContentsChanged(folders, {});
    AppNotifications::shared().postTagsChanged();

    // The closure owns copies of both maps and calls this function with them swapped. That call
    // registers the opposite step in turn, so the change can go back and forth.
    FileUndo::shared().manager().registerUndo(actionName, [lists, previous, actionName] {
        applyTagChanges(previous, lists, actionName);
    });

    // The alert comes last because the standard one blocks until it is dismissed; by then the
    // views have been told and the undo exists. One alert stands for all failures and shows the
    // first.
    if (firstError)
        presentTagAlert(localized(QStringLiteral("Some tags could not be changed")),
                        firstError->localizedDescription());
}

void changeTag(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    // All current tags are read before anything is written, so a URL given twice yields the same
    // entry twice and the map keeps one. Files the toggle would not alter are left out, which
    // keeps them out of the undo as well.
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

void removeAllTags(const QList<QUrl>& from, const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    for (const QUrl& url : from) {
        const QList<FinderTag> current = FinderTags::tags(url);
        if (current.isEmpty())
            continue;
        // The empty list is what makes the writer clear the file's tags. Untagged files are
        // skipped, and if none had tags no undo step appears.
        lists.insert(url, {});
        previous.insert(url, current);
    }
    if (!lists.isEmpty())
        applyTagChanges(lists, previous, actionName);
}

void renameTagOnFiles(const QList<QUrl>& files, const QString& oldName, const QString& newName,
                      const QString& actionName)
{
    QList<MetadataQueries::TaggedFile> unread;
    unread.reserve(files.size());
    // An absent list tells the other overload to read the tags from the file.
    for (const QUrl& url : files)
        unread.append({url, std::nullopt});
    renameTagOnFiles(unread, oldName, newName, actionName);
}

void renameTagOnFiles(const QList<MetadataQueries::TaggedFile>& files, const QString& oldName,
                      const QString& newName, const QString& actionName)
{
    TagLists lists;
    TagLists previous;
    for (const auto& [url, known] : files) {
        // Tags that came with the query save a read per file. They serve both as the base for the
        // rename and as the lists that undo writes back.
        const QList<FinderTag> current = known ? *known : FinderTags::tags(url);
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
    // Typing "work" when "Work" is known uses the known tag, with its spelling and color, so no
    // second variant arises. A name not yet known gets no color.
    for (const FinderTag& known : knownTags())
        if (sameTagName(known.name, *name)) {
            tag = known;
            break;
        }
    // A tag already known passes through here without effect. A new one is listed even when every
    // selected file already carries it and changeTag finds nothing to do.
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
    // This comparison is exact, so changing only the case, "work" to "Work", counts as a rename.
    if (!newName || *newName == oldName)
        return;
    // A clash is a different tag that already has the new name. For "work" to "Work" the known tag
    // matches the old name too, so it is not taken for a clash.
    for (const FinderTag& known : knownTags())
        if (sameTagName(known.name, *newName) && !sameTagName(known.name, oldName)) {
            presentTagAlert(localizedFormat(QStringLiteral("A tag named “%@” already exists"), {*newName}), QString());
            return;
        }
    // The rest runs once the query delivers its files, after this function may have returned, so
    // both names are captured by value. The files are renamed before the custom list, whose save
    // posts a tags notification of its own.
    MetadataQueries::shared().filesTaggedWithTags(oldName, renameTagLimit).then([oldName, newName](QList<MetadataQueries::TaggedFile> files) {
        renameTagOnFiles(files, oldName, *newName, localized(QStringLiteral("Rename Tag")));
        renameCustomTag(oldName, *newName);
    });
}

// Passing a presenter with neither callback set brings back the standard dialogs.
void setTagDialogPresenter(TagDialogPresenter presenter)
{
    installedTagPresenter() = std::move(presenter);
}
