#include "JsonStore.h"

#include "FileOps.h"
#include "FileStat.h"
#include "JsonText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How many " 2", " 3" ... suffixes setAside tries before giving up.
constexpr int setAsideAttempts = 1000;

// Far beyond any store; a larger file is unreadable and kept aside like any other.
constexpr qint64 storeSizeLimit = qint64(1) << 30;

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A store reached through a symbolic link is written where the link points,
// so the link stays.
QByteArray resolvedTarget(const QByteArray& path)
{
    const auto st = FileStat::of(path);
    if (!st || !st->isSymlink())
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    return path;
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Renames an unreadable store to its dated name; the path it got (empty when
// nothing was there) or the errno that stopped it.
std::expected<QString, int> moveAside(const QString& path)
{
    const QByteArray bytes = FileOps::encodePath(path);
    if (const auto st = FileStat::of(bytes); !st)
        return st.error() == ENOENT ? std::expected<QString, int>(QString()) : std::unexpected(st.error());
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), u"yyyy-MM-dd HHmmss"_s);
    const QString base = path + u".unreadable-"_s + stamp;
    for (int n = 1; n <= setAsideAttempts; ++n) {
        const QString candidate = n == 1 ? base : base + u' ' + QString::number(n);
        const auto moved = FileOps::moveNoReplace(bytes, FileOps::encodePath(candidate));
        if (moved)
            return candidate;
        if (moved.error().code != EEXIST)
            return std::unexpected(moved.error().code);
    }
    return std::unexpected(EEXIST);
}

} // namespace

namespace JsonStore {

Loaded parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return Loaded{LoadState::Unreadable, {}};
    return Loaded{LoadState::Loaded, std::move(document)};
}

Loaded load(const QString& path)
{
    const auto bytes = FileOps::readSmallFile(FileOps::encodePath(path), storeSizeLimit);
    if (!bytes)
        return Loaded{bytes.error() == ENOENT ? LoadState::Missing : LoadState::Unreadable, {}};
    return parse(*bytes);
}

std::expected<void, PlatformError> save(const QString& path, const QJsonDocument& document,
                                        QJsonDocument::JsonFormat format)
{
    // Whatever cannot be read now stays on disk under another name; if it
    // cannot be moved, it is not overwritten either.
    if (load(path).state == LoadState::Unreadable)
        if (const auto aside = moveAside(path); !aside)
            return std::unexpected(PlatformError::posix(aside.error(), path));
    return writeAtomically(path, JsonText::serialize(document, format));
}

std::expected<void, PlatformError> writeAtomically(const QString& path, const QByteArray& bytes, bool flushToDisk)
{
    const QByteArray target = resolvedTarget(FileOps::encodePath(path));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    if (!QDir().mkpath(FileOps::decodePath(folder))) {
        const auto st = FileStat::of(folder, true);
        return std::unexpected(PlatformError::posix(st ? ENOTDIR : st.error(), folder));
    }

    // Written beside the store under a hidden name, then renamed over it in
    // one step: readers see the old file or the new one, never a part.
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        temporary = folder + "/.vorel-save-" + uuidText(QUuid::createUuid()).toLatin1();
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return std::unexpected(PlatformError::posix(errno, target));
    if (const auto existing = FileStat::of(target, true); existing && existing->isRegular())
        ::fchmod(fd, existing->mode & 07777);

    const bool written = writeAll(fd, bytes) && (!flushToDisk || ::fsync(fd) == 0);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        return std::unexpected(PlatformError::posix(error, target));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return std::unexpected(PlatformError::posix(error, target));
    }
    if (flushToDisk)
        syncFolder(folder);
    return {};
}

QString setAside(const QString& path)
{
    return moveAside(path).value_or(QString());
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    const QUuid uuid = QUuid::fromString(text);
    if (!uuid.isNull())
        return uuid;
    static const QString nilText = u"00000000-0000-0000-0000-000000000000"_s;
    if (text == nilText || text == u'{' + nilText + u'}')
        return QUuid();
    return std::nullopt;
}

QString isoDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return date.toUTC().toString(Qt::ISODate);
}

std::optional<QDateTime> parseIsoDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC); // a stored date without an offset is UTC, as every store writes them
    return date.toUTC();
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for a fraction or a value beyond 64 bits;
    // two different defaults tell that apart from a genuine value.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

} // namespace JsonStore
