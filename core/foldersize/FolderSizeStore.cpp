#include "FolderSizeStore.h"

#include "FolderSizeIndex.h"

#include "platform/AppPaths.h"
#include "platform/FileOps.h"
#include "platform/JsonStore.h"
#include "platform/JsonText.h"
#include "platform/Threading.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int64_t referenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z since 1970, in ms
constexpr double dateLimitSeconds = 1e12;            // beyond this a date loses its milliseconds

SerialQueue& writer()
{
    return SerialQueue::named(u"vorel.foldersize.store"_s);
}

// "/" is related only to itself: the separator is added before the test.
bool related(const QString& stored, const QString& key)
{
    return stored == key || stored.startsWith(key + u'/') || key.startsWith(stored + u'/');
}

} // namespace

FolderSizeStore::FolderSizeStore(const std::optional<QUrl>& file, int maxSaved, NetworkTest isNetwork, Clock now)
    : file_(file), maxSaved_(std::max(0, maxSaved)), isNetwork_(std::move(isNetwork)), now_(std::move(now))
{
    if (!file_)
        return;
    const JsonStore::Loaded stored = JsonStore::load(file_->toLocalFile());
    if (stored.state != JsonStore::LoadState::Loaded)
        return;
    const std::optional<QHash<QString, Saved>> loaded = decode(stored.document);
    if (!loaded)
        return;
    saved_ = *loaded;
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
        sizes_.insert(it.key(), it->size);
}

QUrl FolderSizeStore::networkFolderSizesURL()
{
    return QUrl::fromLocalFile(AppPaths::appFile(u"index/network-foldersizes.json"_s));
}

QJsonDocument FolderSizeStore::encode(const QHash<QString, Saved>& saved)
{
    QJsonObject object;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (!JsonText::isCleanText(it.key()))
            continue; // a name that is not UTF-8 cannot be a JSON key; kept in memory only
        const double seconds = double(it->date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
        object.insert(it.key(), QJsonObject{{u"size"_s, it->size.toJson()}, {u"date"_s, seconds}});
    }
    return QJsonDocument(object);
}

std::optional<QHash<QString, FolderSizeStore::Saved>> FolderSizeStore::decode(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QHash<QString, Saved> saved;
    saved.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject() || !JsonText::isCleanText(it.key()))
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const std::optional<FolderSize> size = FolderSize::fromJson(entry.value(u"size"_s));
        const QJsonValue date = entry.value(u"date"_s);
        if (!size || !date.isDouble() || !(std::abs(date.toDouble()) <= dateLimitSeconds))
            return std::nullopt;
        const int64_t msecs = std::llround(date.toDouble() * 1000.0) + referenceDateMSecs;
        saved.insert(it.key(), Saved{*size, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)});
    }
    return saved;
}

QString FolderSizeStore::key(const QString& path)
{
    if (const auto it = spellings_.constFind(path); it != spellings_.cend())
        return it.value();
    const QString canonical = FileOps::decodePath(FileOps::canonicalPath(FileOps::encodePath(path)));
    if (spellings_.size() > spellingsLimit)
        spellings_.clear();
    spellings_.insert(path, canonical);
    return canonical;
}

void FolderSizeStore::normalizeIfNeeded()
{
    if (loadedKeysNormalized_)
        return;
    loadedKeysNormalized_ = true;
    bool changed = false;
    const QHash<QString, Saved> before = saved_;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString canonical = key(it.key());
        if (canonical == it.key())
            continue;
        changed = true;
        saved_.remove(it.key());
        sizes_.remove(it.key());
        const auto holder = saved_.constFind(canonical);
        if (holder != saved_.cend() && holder->date >= it->date)
            continue; // the entry already under the canonical key is as new or newer
        saved_.insert(canonical, it.value());
        sizes_.insert(canonical, it->size);
    }
    if (changed)
        save();
}

std::optional<FolderSize> FolderSizeStore::size(const QString& path)
{
    normalizeIfNeeded();
    const auto it = sizes_.constFind(key(path));
    if (it == sizes_.cend())
        return std::nullopt;
    return it.value();
}

void FolderSizeStore::setSize(const std::optional<FolderSize>& size, const QString& path)
{
    normalizeIfNeeded();
    const QString k = key(path);
    if (size)
        sizes_.insert(k, *size);
    else
        sizes_.remove(k);
    if (!isNetwork_ || !isNetwork_(k))
        return;
    if (size)
        saved_.insert(k, Saved{*size, now_ ? now_().toUTC() : QDateTime::currentDateTimeUtc()});
    else
        saved_.remove(k);
    save();
}

std::optional<QDateTime> FolderSizeStore::saved(const QString& path)
{
    normalizeIfNeeded();
    const auto it = saved_.constFind(key(path));
    if (it == saved_.cend())
        return std::nullopt;
    return it->date;
}

qsizetype FolderSizeStore::savedCount() const
{
    return saved_.size();
}

void FolderSizeStore::remove(const QString& path)
{
    normalizeIfNeeded();
    const QString k = key(path);
    sizes_.remove(k);
    if (saved_.remove(k))
        save();
}

void FolderSizeStore::invalidate(const QString& around)
{
    normalizeIfNeeded();
    const QString k = key(around);
    const qsizetype before = saved_.size();
    sizes_.removeIf([&k](const auto& entry) { return related(entry.key(), k); });
    saved_.removeIf([&k](const auto& entry) { return related(entry.key(), k); });
    if (saved_.size() != before)
        save();
}

void FolderSizeStore::flush() const
{
    writer().sync([] {});
}

void FolderSizeStore::save()
{
    if (saved_.size() > maxSaved_) {
        std::vector<std::pair<QDateTime, QString>> byDate;
        byDate.reserve(size_t(saved_.size()));
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
            byDate.emplace_back(it->date, it.key());
        std::sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QHash<QString, Saved> kept;
        kept.reserve(maxSaved_);
        for (int i = 0; i < maxSaved_; ++i)
            kept.insert(byDate[size_t(i)].second, saved_.value(byDate[size_t(i)].second));
        saved_ = std::move(kept);
    }
    if (!file_)
        return;
    writer().async([path = file_->toLocalFile(), copy = saved_] {
        // A failure leaves the previous file; the next change writes again.
        [[maybe_unused]] const auto written = JsonStore::save(path, encode(copy), QJsonDocument::Compact);
    });
}
