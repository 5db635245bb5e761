/*
 * Holds what conditions ask about one file, which comes either from a listed record or from a
 * folder entry; a set folderPath_ marks the second. Names, dates and sizes are stored up front by
 * the constructors and setStatus. The URL and tags are filled in by const getters on first use,
 * while download origins are asked for again on every call.
 */
#include "RuleSubject.h"

#include "RuleFacts.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/LocalURL.h"

#include <QFile>

#include <algorithm>

namespace {

QString subjectExtension(const QString& fileName)
{
    return FileMetadata::pathExtension(fileName).toString().toLower();
}

} // namespace

RuleSubject::RuleSubject(const FileItem& item, bool tagsKnown)
    : name_(item.name)
    , extension_(subjectExtension(item.url.fileName()))
    , kind_(item.kind)
    , cloudState_(item.cloudState)
    , byteSize_(item.byteSize)
    , modifiedAt_(item.modifiedAt)
    , addedAt_(item.addedAt)
    , url_(item.url)
{
    // An unset optional means the tags are still unread, whereas an empty list means the file has
    // none and stops tags() from reading.
    if (tagsKnown)
        tags_ = item.tags;
}

RuleSubject::RuleSubject(int folderFd, const QByteArray& folderPath, const QByteArray& rawName)
    : folderFd_(folderFd)
    , folderPath_(&folderPath)
    , rawName_(rawName)
{
    // As the entry's record would have it; an ASCII name is its URL's file
    // name too, so only other names need the URL made for their extension.
    const bool ascii = std::all_of(rawName.begin(), rawName.end(), [](char c) { return uchar(c) < 0x80; });
    name_ = ascii ? QString::fromLatin1(rawName) : QFile::decodeName(rawName);
    // url() needs folderPath_ and rawName_, which the initializer list has already set.
    extension_ = subjectExtension(ascii ? name_ : url().fileName());
}

void RuleSubject::setStatus(const std::optional<FileStat>& status)
{
    if (!status)
        return;
    // The kind depends on rawName_, which only folder entries have.
    kind_ = itemKindOf(*status, rawName_);
    // For other kinds byteSize_ is left as it was, unset for a new entry.
    if (kind_ == ItemKind::file)
        byteSize_ = qint64(status->size);
    modifiedAt_ = status->modified.toDateTime();
    if (status->born)
        addedAt_ = status->born->toDateTime();
}

const QUrl& RuleSubject::url() const
{
    if (!url_)
        url_ = LocalURL::child(*folderPath_, rawName_);
    return *url_;
}

const QList<FinderTag>& RuleSubject::tags() const
{
    if (!tags_) {
        tags_ = folderPath_ ? FinderTags::tagsAt(folderFd_, *folderPath_, rawName_.constData())
                            : FinderTags::tags(url());
        tagsRead_ = true;
    }
    return *tags_;
}

QStringList RuleSubject::downloadOrigins(const RuleFacts* facts) const
{
    if (!facts)
        return {};
    if (folderPath_)
        return facts->downloadOriginsAt(folderFd_, *folderPath_, rawName_.constData());
    return facts->downloadOrigins(url());
}
