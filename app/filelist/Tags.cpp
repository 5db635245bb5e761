#include "Tags.h"

#include "filemodel/FinderTags.h"
#include "localization/Localization.h"
#include "looks/FileLabels.h"
#include "platform/UserDefaults.h"

namespace {

TagWriters& installedTagWriters()
{
    static TagWriters writers;
    return writers;
}

bool carriesTag(const FileItem& item, const FinderTag& tag)
{
    for (const FinderTag& own : item.tags)
        if (own.name.compare(tag.name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

std::optional<QColor> tagColor(int colorNumber)
{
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
    QList<FinderTag> listed = knownTags();
    bool anyTagged = false;
    for (const FileItem& item : items) {
        listed += item.tags;
        anyTagged = anyTagged || !item.tags.isEmpty();
    }
    listed = FinderTags::deduplicated(listed);
    const qsizetype systemCount = systemTags().size();

    FileMenuEntry menu{FileMenuAction::Kind::tagsMenu, localized(QStringLiteral("Tags"))};
    menu.startsGroup = startsGroup;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const FinderTag& tag = listed[i];
        qsizetype carrying = 0;
        for (const FileItem& item : items)
            carrying += carriesTag(item, tag) ? 1 : 0;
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

void rememberTags(const QList<FinderTag>& tags)
{
    if (const auto& remember = installedTagWriters().remember)
        remember(tags);
}

void changeTag(const FinderTag& tag, bool add, const QList<QUrl>& on, const QString& actionName)
{
    if (const auto& change = installedTagWriters().change)
        change(tag, add, on, actionName);
}

void removeAllTags(const QList<QUrl>& from, const QString& actionName)
{
    if (const auto& removeAll = installedTagWriters().removeAll)
        removeAll(from, actionName);
}

void showAddTagDialog(const QList<QUrl>& urls)
{
    if (const auto& show = installedTagWriters().showAddDialog)
        show(urls);
}

void setTagWriters(TagWriters writers)
{
    installedTagWriters() = std::move(writers);
}
