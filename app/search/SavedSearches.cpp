/*
 * Holds the saved searches in memory and mirrors them to a JSON file. Saving, renaming and
 * removing edit a copy of the list, hand it to setItems(), which signals a real difference, and
 * then write the file. load() and save() share setAsideBeforeSaving_, which records that the file
 * on disk holds something the list in memory does not.
 */
#include "SavedSearches.h"

#include "DialogSavedSearchPresenter.h"
#include "core/filemodel/FileMetadata.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/JsonStore.h"

#include <QCoreApplication>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Trims spaces, tabs and the other space separators, not line breaks.
QString trimHorizontal(const QString& text)
{
    // The no-break space counts as a space separator too. A text of nothing but spaces ends with
    // begin equal to end and gives an empty string, which the callers treat as no name.
    auto isHorizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHorizontal(text[begin]))
        ++begin;
    while (end > begin && isHorizontal(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

SavedSearches::SavedSearches(QString filePath, std::shared_ptr<SavedSearchPresenter> presenter, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), presenter_(std::move(presenter))
{
    load();
}

SavedSearches& SavedSearches::shared()
{
    static SavedSearches* const instance =
        new SavedSearches(AppPaths::appFile(fileName.toString()), std::make_shared<DialogSavedSearchPresenter>(),
                          QCoreApplication::instance());
    return *instance;
}

void SavedSearches::load()
{
    const JsonStore::Loaded loaded = JsonStore::load(filePath_);
    if (loaded.state == JsonStore::LoadState::Missing)
        return;
    // Raised before the checks so that every early return below leaves it set; a complete read
    // alone clears it. If the third of five elements does not read, the list stays empty and the
    // next save sets the file aside first.
    setAsideBeforeSaving_ = true;
    if (loaded.state != JsonStore::LoadState::Loaded || !loaded.document.isArray())
        return;
    // Collected apart from items_, so a bad element cannot leave half a list behind.
    QList<SavedSearch> items;
    for (const QJsonValue& element : loaded.document.array()) {
        auto search = SavedSearch::fromJson(element);
        if (!search)
            return;
        items.append(std::move(*search));
    }
    items_ = std::move(items);
    setAsideBeforeSaving_ = false;
}

void SavedSearches::setItems(QList<SavedSearch> items)
{
    // Renaming a search to the name it already has ends here, without a signal; the caller still
    // saves.
    if (items == items_)
        return;
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

void SavedSearches::save()
{
    if (setAsideBeforeSaving_) {
        // A file that parses as JSON but not as saved searches would be
        // overwritten by the store; keep it under its dated name instead.
        JsonStore::setAside(filePath_);
        // Needed once per load: from here on the file holds what this object wrote.
        setAsideBeforeSaving_ = false;
    }
    QJsonArray array;
    for (const SavedSearch& search : std::as_const(items_))
        array.append(search.toJson());
    (void)JsonStore::save(filePath_, QJsonDocument(array), QJsonDocument::Compact);
}

void SavedSearches::promptToSave(const SearchablePane& pane)
{
    const QString text = pane.filterText();
    const std::optional<QString> answer = presenter_->askForName(
        {localized(u"Save Search"_s), text.isEmpty() ? localized(u"Search"_s) : text, localized(u"Save"_s),
         localized(u"Cancel"_s), true});
    if (!answer)
        return;
    const QString name = trimHorizontal(*answer);
    if (name.isEmpty())
        return;
    QList<SavedSearch> items = items_;
    // The place and folder are stored as plain text, which open() turns back. A pane showing a URL
    // that is not a local file gives an empty folder, and open() then goes to the home folder.
    items.append(SavedSearch{QUuid::createUuid(), name, text, SearchablePane::toString(pane.searchPlace()),
                             pane.url().toLocalFile(), pane.filter()});
    setItems(std::move(items));
    save();
}

void SavedSearches::promptToRename(const SavedSearch& search)
{
    const std::optional<QString> answer = presenter_->askForName(
        {TextFormat::format(localized(u"Rename “%@”"_s), {search.name}), search.name, localized(u"Rename"_s),
         localized(u"Cancel"_s), false});
    if (!answer)
        return;
    const QString name = trimHorizontal(*answer);
    if (name.isEmpty())
        return;
    QList<SavedSearch> items = items_;
    // Looks the id up in the current list, because the argument is the caller's copy and the list
    // may have changed while the dialog was open. Only the name is replaced; the rest of the entry
    // stays as the list has it.
    const auto it = std::find_if(items.begin(), items.end(), [&](const SavedSearch& s) { return s.id == search.id; });
    if (it == items.end())
        return;
    it->name = name;
    setItems(std::move(items));
    save();
}

void SavedSearches::remove(const QUuid& id)
{
    QList<SavedSearch> items = items_;
    // An unknown id leaves the copy equal to the list, so no signal is sent, but the file is
    // written all the same.
    items.removeIf([&](const SavedSearch& search) { return search.id == id; });
    setItems(std::move(items));
    save();
}

void SavedSearches::open(const SavedSearch& search, SearchablePane& pane) const
{
    const QUrl saved = QUrl::fromLocalFile(search.folder);
    // The leading slash rules out an empty or relative path before the disk is asked.
    const bool usable = search.folder.startsWith(u'/') && FileMetadata::exists(saved);
    pane.navigate(usable ? saved : QUrl::fromLocalFile(AppPaths::home()), {});
    pane.setSearchesSubfolders(true);
    pane.setSearchPlace(SearchablePane::searchPlaceFromString(search.place).value_or(SearchablePane::SearchPlace::folder));
    pane.setFilter(search.filter);
    // The setters re-run the pane's search when a value changes, so the text comes last, once
    // folder, place and conditions are set.
    pane.setFilterText(search.query);
}
