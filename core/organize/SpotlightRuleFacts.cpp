#include "SpotlightRuleFacts.h"

#include "KindGroup.h"
#include "core/filemodel/BinaryPropertyList.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/AttributesAt.h"
#include "core/platform/BytePath.h"
#include "core/platform/LocalURL.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <sys/xattr.h>

#include <cerrno>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The largest attribute Linux file systems keep.
constexpr ssize_t factsLargestAttribute = 64 * 1024;
// How far into a PNG its text chunks are looked for.
constexpr qint64 factsPngHeadSize = 256 * 1024;

// The attribute's bytes (following a final link); empty when missing,
// unreadable or changed between the two reads. Most values fit the first
// buffer and take one read.
QByteArray factsAttribute(const QByteArray& path, const char* name)
{
    char small[1024];
    if (const ssize_t got = ::getxattr(path.constData(), name, small, sizeof small); got >= 0)
        return QByteArray(small, got);
    if (errno != ERANGE)
        return {};
    const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
    if (size <= 0 || size > factsLargestAttribute)
        return {};
    QByteArray buffer(size, Qt::Uninitialized);
    if (::getxattr(path.constData(), name, buffer.data(), size_t(size)) != size)
        return {};
    return buffer;
}

// The same for `name` in the open folder `folderFd` at `folderPath`, read
// relative to the folder where the kernel can; else by the whole path.
QByteArray factsAttributeAt(int folderFd, const QByteArray& folderPath, const char* name, const char* attribute)
{
    char small[1024];
    if (const long got = AttributesAt::get(folderFd, name, true, attribute, small, sizeof small); got >= 0)
        return QByteArray(small, qsizetype(got));
    if (errno != ERANGE && errno != ENOSYS)
        return {};
    return factsAttribute(BytePath::join(folderPath, QByteArrayView(name)), attribute);
}

// The origins in the attributes `read` gives: the xdg pair where either is
// there, else the stored property list.
template <typename Read>
QStringList factsOrigins(Read&& read)
{
    QStringList origins;
    for (const char* name : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
        const QString value = QString::fromUtf8(read(name));
        if (!value.isEmpty())
            origins.append(value);
    }
    if (!origins.isEmpty())
        return origins;
    const QByteArray bytes = read("user.com.apple.metadata:kMDItemWhereFroms");
    if (bytes.isEmpty())
        return {};
    return BinaryPropertyList::readStringArray(bytes).value_or(QStringList());
}

// The "Software" text of a PNG, from its tEXt chunks before the image data.
QString factsPngSoftware(const QByteArray& path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(factsPngHeadSize);
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!head.startsWith(signature))
        return {};
    qsizetype at = signature.size();
    while (at + 8 <= head.size()) {
        const quint32 length = qFromBigEndian<quint32>(head.constData() + at);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND" || length > quint32(head.size() - at - 8))
            break;
        if (type == "tEXt") {
            const QByteArray data = head.mid(at + 8, qsizetype(length));
            const qsizetype zero = data.indexOf('\0');
            if (zero > 0 && data.left(zero) == "Software")
                return QString::fromLatin1(data.mid(zero + 1));
        }
        at += 12 + qsizetype(length);
    }
    return {};
}

// Screenshot tools as they sign their pictures.
constexpr std::array<const char*, 11> factsScreenshotSoftware{
    "gnome-screenshot", "spectacle", "ksnapshot", "xfce4-screenshooter", "flameshot", "scrot",
    "grim",             "maim",      "shutter",   "deepin-screenshot",   "mate-screenshot"};

// The names those tools give their pictures by default.
const QRegularExpression& factsScreenshotName()
{
    static const QRegularExpression pattern(
        uR"(^(Screenshot[ _]from[ _]\d{4}-\d{2}-\d{2}|Screenshot_\d{8}_\d{6}|Screenshot_\d{4}-\d{2}-\d{2}|)"
        uR"(Screenshot[ _]\d{4}-\d{2}-\d{2}|\d{4}-\d{2}-\d{2}-\d{6}_\d+x\d+_scrot\.|\d{8}_\d{2}h\d{2}m\d{2}s_grim\.))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QStringList SpotlightRuleFacts::downloadOrigins(const QUrl& file) const
{
    const QByteArray path = LocalURL::path(file);
    return factsOrigins([&](const char* attribute) { return factsAttribute(path, attribute); });
}

QStringList SpotlightRuleFacts::downloadOriginsAt(int folderFd, const QByteArray& folderPath, const char* name) const
{
    return factsOrigins(
        [&](const char* attribute) { return factsAttributeAt(folderFd, folderPath, name, attribute); });
}

QStringList SpotlightRuleFacts::downloadOriginsFromAttribute(const QUrl& file)
{
    const QByteArray bytes = factsAttribute(LocalURL::path(file), "user.com.apple.metadata:kMDItemWhereFroms");
    if (bytes.isEmpty())
        return {};
    return BinaryPropertyList::readStringArray(bytes).value_or(QStringList());
}

bool SpotlightRuleFacts::isScreenshot(const QUrl& file) const
{
    if (!KindGroup::matches(KindGroup::Group::image, file, nullptr))
        return false;
    if (factsScreenshotName().match(file.fileName()).hasMatch())
        return true;
    if (FileMetadata::pathExtension(file.fileName()).compare(u"png", Qt::CaseInsensitive) != 0)
        return false;
    const QString software = factsPngSoftware(LocalURL::path(file)).toLower();
    if (software.isEmpty())
        return false;
    for (const char* tool : factsScreenshotSoftware)
        if (software.contains(QLatin1StringView(tool)))
            return true;
    return false;
}
