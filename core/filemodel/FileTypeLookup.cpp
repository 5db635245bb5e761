#include "FileTypeLookup.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

#include <mutex>
#include <shared_mutex>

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

class Cache {
public:
    static Cache& shared()
    {
        static Cache cache;
        return cache;
    }

    FileTypeInfo forExtension(const QByteArray& extension)
    {
        // Each thread answers from its own copy first, so the threads of a
        // large listing do not contend for the shared lock.
        thread_local QHash<QByteArray, FileTypeInfo> local;
        if (auto it = local.constFind(extension); it != local.constEnd())
            return *it;
        if (local.size() >= cacheLimit)
            local.clear();
        {
            std::shared_lock lock(m_mutex);
            if (auto it = m_byExtension.constFind(extension); it != m_byExtension.constEnd())
                return local.insert(extension, *it).value();
        }
        const QMimeType type = QMimeDatabase().mimeTypeForFile(u"x."_s + QFile::decodeName(extension),
                                                               QMimeDatabase::MatchExtension);
        FileTypeInfo info = infoOf(type);
        std::unique_lock lock(m_mutex);
        if (m_byExtension.size() >= cacheLimit)
            m_byExtension.clear();
        m_byExtension.insert(extension, info);
        local.insert(extension, info);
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
        for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
            for (const QString& suffix : type.suffixes()) {
                if (!suffix.contains(u'.'))
                    continue;
                const QByteArray lower = QFile::encodeName(suffix.toLower());
                m_compound.insert(lower);
                m_longestCompound = std::max(m_longestCompound, int(lower.count('.')) + 1);
            }
        }
    }

    std::shared_mutex m_mutex;
    QHash<QByteArray, FileTypeInfo> m_byExtension;
    QSet<QByteArray> m_compound;
    int m_longestCompound = 1;
    FileTypeInfo m_fallback, m_folder, m_symlink, m_fifo, m_socket, m_charDevice, m_blockDevice;
};

// The extension the type is looked up by: the longest known compound
// extension the name ends with, else the part after the last dot. A name with
// no dot but a leading one has none.
QByteArray extensionOf(QByteArrayView name, const Cache& cache)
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
    return name.sliced(start + 1).toByteArray();
}

} // namespace

FileTypeInfo forItem(QByteArrayView name, ItemKind kind, FileType type)
{
    Cache& cache = Cache::shared();
    switch (kind) {
    case ItemKind::folder: return cache.folder();
    case ItemKind::symlink: return cache.symlink();
    case ItemKind::file:
        if (type != FileType::Regular && type != FileType::Unknown)
            return cache.special(type);
        break;
    case ItemKind::package:
    case ItemKind::application: break;
    }
    const QByteArray extension = extensionOf(name, cache);
    if (extension.isEmpty())
        return kind == ItemKind::package ? cache.folder() : cache.fallback();
    FileTypeInfo info = cache.forExtension(extension);
    if (kind == ItemKind::package && info == cache.fallback())
        return cache.folder();
    return info;
}

} // namespace FileTypeLookup
