/*
 * Loads, saves and backs up the list of organize rules kept in one JSON file. Reading is all or
 * nothing: one element that does not decode makes the whole document unreadable, which load()
 * turns into an empty list and save() takes as the reason to set the file aside before writing.
 * load() does not make the first-version copy itself, so migrateVersion1() has to run before the
 * first save replaces the old text.
 */
#include "OrganizeRuleStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The rules of a document, or nothing when any element cannot be read.
std::optional<QList<OrganizeRule>> storeDecode(const QJsonDocument& document)
{
    if (!document.isArray())
        return std::nullopt;
    QList<OrganizeRule> rules;
    for (const QJsonValue& element : document.array()) {
        std::expected<OrganizeRule, PlatformError> rule = OrganizeRule::fromJson(element);
        if (!rule)
            return std::nullopt;
        rules.append(std::move(*rule));
    }
    return rules;
}

// Nothing means the file could not be opened; an empty file gives empty bytes. save() relies on
// the difference, since a missing file leaves nothing to set aside.
std::optional<QByteArray> storeReadAll(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

OrganizeRuleStore::OrganizeRuleStore(QString path)
    : path_(std::move(path))
{
}

OrganizeRuleStore OrganizeRuleStore::standard()
{
    return OrganizeRuleStore(AppPaths::appFile(QString::fromLatin1(fileName)));
}

QString OrganizeRuleStore::backupPath() const
{
    const QFileInfo info(path_);
    const QString name = info.fileName();
    // A dot in first place does not start an extension: "rules.json" gives "rules.v1-backup.json",
    // while ".rules" keeps its full name as the stem.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(stem + u".v1-backup.json"_s);
}

QList<OrganizeRule> OrganizeRuleStore::load() const
{
    const std::optional<QByteArray> bytes = storeReadAll(path_);
    if (!bytes)
        return {};
    return storeDecode(JsonText::parse(*bytes)).value_or(QList<OrganizeRule>());
}

void OrganizeRuleStore::migrateVersion1() const
{
    const std::optional<QByteArray> bytes = storeReadAll(path_);
    if (!bytes)
        return;
    // Stateless makes a character cut off at the end of the bytes count as an error instead of
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return;
    if (!text.contains(u"\"extensions\""_s) || text.contains(u"\"schema\""_s))
        return;
    const QByteArray backup = QFile::encodeName(backupPath());
    // O_EXCL: an earlier copy (or anything else at that path) stays.
    const int fd = ::open(backup.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // write() may take fewer bytes than asked, so the loop goes on from `written`. An interrupted
    // call is repeated; another error ends the loop and leaves the count short.
    qsizetype written = 0;
    while (written < bytes->size()) {
        const ssize_t done = ::write(fd, bytes->constData() + written, size_t(bytes->size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        written += done;
    }
    const bool complete = written == bytes->size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete)
        ::unlink(backup.constData()); // a partial copy would pass for the original
}

std::expected<void, PlatformError> OrganizeRuleStore::save(const QList<OrganizeRule>& rules) const
{
    // A file that did not load as rules is kept aside, never overwritten.
    if (const std::optional<QByteArray> bytes = storeReadAll(path_); bytes && !storeDecode(JsonText::parse(*bytes)))
        JsonStore::setAside(path_);
    QJsonArray array;
    for (const OrganizeRule& rule : rules)
        array.append(rule.toJson());
    return JsonStore::writeAtomically(path_, JsonText::serialize(QJsonDocument(array), QJsonDocument::Indented));
}
