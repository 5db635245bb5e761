#include "FileTypeLookup.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace FileTypeLookup {

namespace {

constexpr qsizetype cacheLimit = 4096;

FileTypeInfo infoOf(const QMimeType& type)
{
    return {type.comment(), type.iconName()};
}

FileTypeInfo named(const QString& mimeName)
{
    return infoOf(QMimeDatabase().mimeTypeForName(mimeName));
}

// A copy with its own storage. Threads keep their own copies of the answers,
// so the items of a large listing built on several threads do not all count
// references on the same few strings.
QString ownCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

FileTypeInfo ownCopy(const FileTypeInfo& info)
{
    return {ownCopy(info.description), ownCopy(info.iconName)};
}

struct ByteStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

class Cache {
public:
    static Cache& shared()
    {
        static Cache cache;
        return cache;
    }

    FileTypeInfo lookUp(const QByteArray& extension)
    {
        {
            std::shared_lock lock(m_mutex);
            if (auto it = m_byExtension.constFind(extension); it != m_byExtension.constEnd())
                return *it;
        }
        const QMimeType type = QMimeDatabase().mimeTypeForFile(u"x."_s + QFile::decodeName(extension),
                                                               QMimeDatabase::MatchExtension);
        FileTypeInfo info = infoOf(type);
        std::unique_lock lock(m_mutex);
        if (m_byExtension.size() >= cacheLimit)
            m_byExtension.clear();
        m_byExtension.insert(extension, info);
        return info;
    }

    // Extensions of more than one part ("tar.gz"), lower case, that the
    // database knows; the longest one a name ends with decides its type.
    const QSet<QByteArray>& compoundExtensions() const { return m_compound; }
    int longestCompound() const { return m_longestCompound; }

    const FileTypeInfo& fallback() const { return m_fallback; }
    const FileTypeInfo& folder() const { return m_folder; }
    const FileTypeInfo& symlink() const { return m_symlink; }
    const FileTypeInfo& special(FileType type) const
    {
        switch (type) {
        case FileType::Fifo: return m_fifo;
        case FileType::Socket: return m_socket;
        case FileType::CharDevice: return m_charDevice;
        case FileType::BlockDevice: return m_blockDevice;
        default: return m_fallback;
        }
    }

private:
    Cache()
        : m_fallback(named(u"application/octet-stream"_s)), m_folder(named(u"inode/directory"_s)),
          m_symlink(named(u"inode/symlink"_s)), m_fifo(named(u"inode/fifo"_s)), m_socket(named(u"inode/socket"_s)),
          m_charDevice(named(u"inode/chardevice"_s)), m_blockDevice(named(u"inode/blockdevice"_s))
    {
        // The database's glob lists name every suffix in a few hundred lines;
        // asking each type for its suffixes instead parses every type's own
        // file, a tenth of a second that the first listing would wait for.
        if (!readCompoundsFromGlobLists()) {
            for (const QMimeType& type : QMimeDatabase().allMimeTypes())
                for (const QString& suffix : type.suffixes())
                    addSuffix(suffix);
        }
    }

    void addSuffix(const QString& suffix)
    {
        if (!suffix.contains(u'.'))
            return;
        const QByteArray lower = QFile::encodeName(suffix.toLower());
        m_compound.insert(lower);
        m_longestCompound = std::max(m_longestCompound, int(lower.count('.')) + 1);
    }

    // The "globs2" file of every MIME folder the database reads ("weight:
    // type:pattern[:flags]" lines); a suffix is a pattern "*.<suffix>" with no
    // other wildcard, as QMimeType::suffixes counts them. False when no
    // folder has one (the database then runs on its XML files alone).
    bool readCompoundsFromGlobLists()
    {
        bool found = false;
        const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, u"mime"_s,
                                                              QStandardPaths::LocateDirectory);
        for (const QString& folder : folders) {
            QFile globs(folder + u"/globs2"_s);
            if (!globs.open(QIODevice::ReadOnly))
                continue;
            found = true;
            const QByteArray text = globs.readAll();
            const QByteArrayView all(text);
            for (qsizetype start = 0; start < all.size();) {
                qsizetype end = all.indexOf('\n', start);
                if (end < 0)
                    end = all.size();
                const QByteArrayView line = all.sliced(start, end - start);
                start = end + 1;
                if (line.isEmpty() || line.startsWith('#'))
                    continue;
                const qsizetype weightEnd = line.indexOf(':');
                const qsizetype typeEnd = weightEnd < 0 ? -1 : line.indexOf(':', weightEnd + 1);
                if (typeEnd < 0)
                    continue;
                QByteArrayView pattern = line.sliced(typeEnd + 1);
                if (const qsizetype flags = pattern.indexOf(':'); flags >= 0)
                    pattern = pattern.first(flags);
                if (!pattern.startsWith("*.") || pattern.size() <= 2)
                    continue;
                const QByteArrayView suffix = pattern.sliced(2);
                if (suffix.contains('*') || suffix.contains('?'))
                    continue;
                addSuffix(QString::fromUtf8(suffix));
            }
        }
        return found;
    }

    std::shared_mutex m_mutex;
    QHash<QByteArray, FileTypeInfo> m_byExtension;
    QSet<QByteArray> m_compound;
    int m_longestCompound = 1;
    FileTypeInfo m_fallback, m_folder, m_symlink, m_fifo, m_socket, m_charDevice, m_blockDevice;
};

// One thread's copies of the shared answers; asked first, so the threads of
// a large listing neither contend for the shared lock nor share strings.
class ThreadCache {
public:
    explicit ThreadCache(const Cache& shared)
        : fallback(ownCopy(shared.fallback())), folder(ownCopy(shared.folder())), symlink(ownCopy(shared.symlink()))
    {
    }

    const FileTypeInfo& forExtension(Cache& shared, QByteArrayView extension)
    {
        const std::string_view key(extension.data(), size_t(extension.size()));
        if (auto it = m_byExtension.find(key); it != m_byExtension.end())
            return it->second;
        if (m_byExtension.size() >= size_t(cacheLimit))
            m_byExtension.clear();
        return m_byExtension.emplace(std::string(key), ownCopy(shared.lookUp(extension.toByteArray()))).first->second;
    }

    const FileTypeInfo& special(const Cache& shared, FileType type)
    {
        auto [it, made] = m_special.try_emplace(int(type));
        if (made)
            it->second = ownCopy(shared.special(type));
        return it->second;
    }

    const FileTypeInfo fallback, folder, symlink;

private:
    std::unordered_map<std::string, FileTypeInfo, ByteStringHash, std::equal_to<>> m_byExtension;
    std::unordered_map<int, FileTypeInfo> m_special;
};

// The extension the type is looked up by: the longest known compound
// extension the name ends with, else the part after the last dot. A name with
// no dot but a leading one has none.
QByteArrayView extensionOf(QByteArrayView name, const Cache& cache)
{
    const qsizetype lastDot = name.lastIndexOf('.');
    if (lastDot <= 0 || lastDot == name.size() - 1)
        return {};
    qsizetype start = lastDot;
    qsizetype probe = lastDot;
    for (int parts = 2; parts <= cache.longestCompound(); ++parts) {
        const qsizetype dot = name.first(probe).lastIndexOf('.');
        if (dot <= 0)
            break;
        probe = dot;
        if (cache.compoundExtensions().contains(name.sliced(dot + 1).toByteArray().toLower()))
            start = dot;
    }
    return name.sliced(start + 1);
}

} // namespace

FileTypeInfo forItem(QByteArrayView name, ItemKind kind, FileType type)
{
    Cache& cache = Cache::shared();
    thread_local ThreadCache local(cache);
    switch (kind) {
    case ItemKind::folder: return local.folder;
    case ItemKind::symlink: return local.symlink;
    case ItemKind::file:
        if (type != FileType::Regular && type != FileType::Unknown)
            return local.special(cache, type);
        break;
    case ItemKind::package:
    case ItemKind::application: break;
    }
    const QByteArrayView extension = extensionOf(name, cache);
    if (extension.isEmpty())
        return kind == ItemKind::package ? local.folder : local.fallback;
    const FileTypeInfo& info = local.forExtension(cache, extension);
    if (kind == ItemKind::package && info == local.fallback)
        return local.folder;
    return info;
}

} // namespace FileTypeLookup
