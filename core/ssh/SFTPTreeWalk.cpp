#include "SFTPTreeWalk.h"

#include "SFTPRun.h"
#include "SSHFolderSteps.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/PlatformError.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPCommands.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/ShellQuote.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace Qt::StringLiterals;

namespace SFTPTreeWalk {

namespace {

// Every folder sftp said it was in ("pwd"), in batch order.
QStringList workingDirectories(const QString& output)
{
    static const QString marker = u"Remote working directory: "_s;
    QStringList found;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(marker))
            found.append(line.mid(marker.size()).toString());
    return found;
}

// What sftp printed for each "ls" of a batch, in batch order: the lines
// after its echo up to the next echoed command (the rule of
// SFTPListing::parseBatchOutput).
QList<QStringView> listingTexts(QStringView output)
{
    QList<QStringView> texts;
    qsizetype start = -1;
    qsizetype at = 0;
    while (at < output.size()) {
        qsizetype end = output.indexOf(u'\n', at);
        if (end < 0)
            end = output.size();
        const QStringView line = output.sliced(at, end - at);
        if (line.startsWith(u"sftp>")) {
            if (start >= 0)
                texts.append(output.sliced(start, at - start));
            start = line.startsWith(u"sftp> ls") ? std::min(end + 1, output.size()) : -1;
        }
        at = end + 1;
    }
    if (start >= 0)
        texts.append(output.sliced(start));
    return texts;
}

// The kind each name's line shows in a listing, by the name on that line.
QHash<QString, RemoteEntry::Kind> kindsShown(QStringView listing)
{
    QHash<QString, RemoteEntry::Kind> kinds;
    for (QStringView line : listing.tokenize(u'\n'))
        if (const std::optional<RemoteEntry> entry = SFTPListing::entry(line); entry && !kinds.contains(entry->name))
            kinds.insert(entry->name, entry->kind);
    return kinds;
}

// One folder's listing: the entries it proves (a name a line break may have
// made up is asked for on its own, as the pane asks), and the items whose
// names it cannot show (sftp escapes a byte that is not UTF-8 and a
// control character; a name with a line break goes on in lines of its
// own), each by its name as printed, a line break's whole, with the kind
// its line shows.
struct FolderListing {
    QList<RemoteEntry> entries;
    QList<RemoteEntry> unshown;
};

// Lists `folders` and the folders below them one level per sftp run; hands
// each entry to `found` with its folder, and enters a folder whose entry it
// takes; hands each item whose name the listing cannot show to `unshown`
// (never entered). Fails once more than `limit` entries were taken. sftp's
// "cd" follows links, so every folder it enters is asked where it is
// ("pwd"): a folder below one it listed must be that folder's own entry,
// and with `checkTop` a starting folder must be its parent's, or a link
// took its place and the walk fails naming it, having entered nothing
// through it.
std::expected<void, SFTPError> walk(QStringList level, const SFTPServer& server, const CancelToken& cancel,
                                    qsizetype limit, bool checkTop,
                                    const std::function<bool(const QString& in, const RemoteEntry& entry)>& found,
                                    const std::function<void(const QString& in, const RemoteEntry& entry)>& unshown)
{
    qsizetype taken = 0;
    // Where the server should find each folder of the level below the top.
    QStringList expected;
    bool top = true;
    while (!level.isEmpty()) {
        const bool fromParent = top && checkTop;
        QStringList lines;
        for (const QString& folder : level) {
            if (fromParent)
                lines << u"cd "_s + SFTPCommands::quoted(RemotePath::parent(folder)) << u"pwd"_s;
            lines << u"cd "_s + SFTPCommands::quoted(folder) << u"pwd"_s << u"ls -la"_s;
        }
        const std::expected<QString, SFTPError> output = run(server, lines, cancel);
        if (!output)
            return std::unexpected(output.error());
        if (cancel.isCancelled())
            return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
        const QList<QStringView> texts = listingTexts(*output);
        const QStringList directories = workingDirectories(*output);
        const qsizetype asked = fromParent ? 2 : 1;
        if (texts.size() != level.size() || directories.size() != level.size() * asked)
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"Could not list every folder; nothing was changed."_s)));
        QList<FolderListing> listings(level.size());
        QList<SFTPListing::Folder> read(level.size());
        QStringList confirming;
        for (qsizetype i = 0; i < level.size(); ++i) {
            read[i] = SFTPListing::folder(texts[i]);
            confirming += SFTPListing::confirmLines(directories[i * asked + asked - 1], read[i].unconfirmed);
        }
        // Names a line break may have made up: each asked for on its own.
        QString answers;
        if (!confirming.isEmpty()) {
            const std::expected<QString, SFTPError> confirmed = run(server, confirming, cancel);
            if (!confirmed)
                return std::unexpected(confirmed.error());
            if (cancel.isCancelled())
                return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
            answers = *confirmed;
        }
        for (qsizetype i = 0; i < level.size(); ++i) {
            SFTPListing::Folder& folder = read[i];
            listings[i].entries = std::move(folder.entries);
            QStringList names = folder.leftOut;
            if (!folder.unconfirmed.isEmpty()) {
                const QList<RemoteEntry> confirmed =
                    SFTPListing::confirmed(answers, directories[i * asked + asked - 1], folder.unconfirmed);
                names += SFTPListing::unconfirmedWhole(texts[i], folder.unconfirmed, confirmed);
                listings[i].entries += confirmed;
            }
            if (names.isEmpty())
                continue;
            const QHash<QString, RemoteEntry::Kind> kinds = kindsShown(texts[i]);
            for (const QString& name : std::as_const(names)) {
                RemoteEntry entry;
                entry.name = name;
                entry.kind = kinds.value(name.section(u'\n', 0, 0), RemoteEntry::Kind::file);
                listings[i].unshown.append(entry);
            }
        }
        QStringList next;
        QStringList nextExpected;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QString& at = directories[i * asked + asked - 1];
            QString name = level[i];
            while (name.size() > 1 && name.endsWith(u'/'))
                name.chop(1);
            name = name.section(u'/', -1);
            const std::optional<QString> should = fromParent ? std::optional(RemotePath::join(directories[i * 2], name))
                : top                                        ? std::nullopt
                                                             : std::optional(expected[i]);
            if (should && at != *should)
                return std::unexpected(SFTPError::failed(
                    localizedFormat(u"“%@” is a link now; nothing was changed."_s, {level[i]})));
            if (unshown)
                for (const RemoteEntry& entry : std::as_const(listings[i].unshown))
                    unshown(level[i], entry);
            for (const RemoteEntry& entry : std::as_const(listings[i].entries)) {
                if (!found(level[i], entry))
                    continue;
                ++taken;
                if (entry.kind == RemoteEntry::Kind::folder) {
                    next << RemotePath::join(level[i], entry.name);
                    nextExpected << RemotePath::join(at, entry.name);
                }
            }
        }
        if (taken > limit)
            return std::unexpected(
                SFTPError::failed(Localizer::lookup(u"Over 20,000 items; nothing was changed."_s)));
        level = next;
        expected = nextExpected;
        top = false;
    }
    return {};
}

} // namespace

std::expected<SFTPTreeWalkResult, SFTPError> list(const QStringList& folders, const SFTPServer& server,
                                                  const CancelToken& cancel)
{
    SFTPTreeWalkResult found;
    const auto walked = walk(
        folders, server, cancel, itemLimit, true,
        [&found](const QString& in, const RemoteEntry& entry) {
            const QString path = RemotePath::join(in, entry.name);
            switch (entry.kind) {
            case RemoteEntry::Kind::file: found.files << path; break;
            case RemoteEntry::Kind::link: found.links << path; break;
            case RemoteEntry::Kind::folder: found.folders << path; break;
            }
            return true;
        },
        [&found](const QString& in, RemoteEntry entry) {
            entry.name = RemotePath::join(in, entry.name);
            found.unshown.append(entry);
        });
    if (!walked)
        return std::unexpected(walked.error());
    return found;
}

std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel, qsizetype limit,
                                                 QStringList* unshown)
{
    SFTPListedTree tree;
    QStringList notShown;
    const QSet<QString> chosen(names.cbegin(), names.cend());
    const QString below = folder.endsWith(u'/') ? folder : folder + u'/';
    const auto walked = walk(
        {folder}, server, cancel, limit, false,
        [&](const QString& in, const RemoteEntry& entry) {
            const bool top = in == folder;
            if (top && !chosen.contains(entry.name))
                return false;
            tree.insert(top ? entry.name : in.mid(below.size()) + u'/' + entry.name, entry);
            return true;
        },
        [&](const QString& in, const RemoteEntry& entry) {
            // Beside the chosen items such a name is none of them.
            if (in != folder)
                notShown.append(in.mid(below.size()) + u'/' + entry.name);
        });
    if (!walked)
        return std::unexpected(walked.error());
    if (unshown)
        *unshown = notShown;
    return tree;
}

std::expected<QStringList, SFTPError> deleteRecursively(const QList<RemoteEntry>& entries, const QString& in,
                                                        const SFTPServer& server, const CancelToken& cancel)
{
    QStringList files;
    QStringList folders;
    for (const RemoteEntry& entry : entries)
        (entry.kind == RemoteEntry::Kind::folder ? folders : files) << RemotePath::join(in, entry.name);
    const std::expected<SFTPTreeWalkResult, SFTPError> walked = list(folders, server, cancel);
    if (!walked)
        return std::unexpected(walked.error());
    // Where the server runs a shell: each chosen item removed from inside
    // `in`, only while it is what the listing showed.
    if (const auto inside = SSHFolderSteps::run(server, in, deleteSteps(entries, in), cancel)) {
        if (!*inside)
            return std::unexpected(inside->error());
        if ((*inside)->topMoved)
            return std::unexpected(
                SFTPError::failed(localizedFormat(u"“%@” is a link now; nothing was changed."_s, {in})));
        // What stays, in the order of the entries, each with why.
        QMap<qsizetype, QString> kept;
        for (const qsizetype index : (*inside)->moved)
            kept.insert(index, localizedFormat(u"“%@” was replaced after the question, so it was not deleted."_s,
                                               {entries[index].name}));
        for (const auto& [index, words] : (*inside)->failed)
            if (index >= 0 && index < entries.size())
                kept.insert(index, keptText(entries[index], words));
        if (kept.isEmpty())
            return QStringList();
        return std::unexpected(SFTPError::failed(kept.values().join(u' ')));
    }
    // What the listing cannot show sftp cannot be given: it stays, and so
    // does every folder holding it.
    QStringList unshown;
    QStringList removed = folders + walked->folders;
    if (!walked->unshown.isEmpty()) {
        const QSet<QString> walkedFolders(removed.cbegin(), removed.cend());
        QSet<QString> holding;
        for (const RemoteEntry& item : walked->unshown) {
            unshown.append(item.name);
            for (QString folder = RemotePath::parent(item.name); walkedFolders.contains(folder) && !holding.contains(folder);
                 folder = RemotePath::parent(folder))
                holding.insert(folder);
        }
        removed.removeIf([&holding](const QString& folder) { return holding.contains(folder); });
    }
    const std::optional<QStringList> lines = SFTPCommands::deleteBatch(files + walked->files + walked->links, removed);
    if (!lines)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"A file name with a line break cannot be sent with sftp."_s)));
    if (lines->isEmpty())
        return unshown;
    const std::expected<QString, SFTPError> deleted = run(server, *lines, cancel);
    if (!deleted)
        return std::unexpected(deleted.error());
    return unshown;
}

QList<SSHFolderSteps::Step> deleteSteps(const QList<RemoteEntry>& entries, const QString& in)
{
    const QString refused = u" && exit "_s + QString::number(SSHFolderSteps::notAsSeen) + u'\n';
    const QString goingOn = u"exit "_s + QString::number(SSHFolderSteps::failedGoingOn);
    QList<SSHFolderSteps::Step> steps;
    for (const RemoteEntry& entry : entries) {
        const QString name = SSHFolderSteps::dotted(entry.name);
        const QString there = u"{ [ -e "_s + name + u" ] || [ -h "_s + name + u" ]; }"_s;
        // A name that is gone is told with no words.
        QString command = there + u" || { w=\n"_s + SSHFolderSteps::toldWords(u"w"_s) + goingOn + u"; }\n"_s;
        switch (entry.kind) {
        case RemoteEntry::Kind::file:
            command += u"{ [ -h "_s + name + u" ] || [ -d "_s + name + u" ]; }"_s + refused;
            break;
        case RemoteEntry::Kind::link:
            command += u"[ ! -h "_s + name + u" ]"_s + refused;
            break;
        case RemoteEntry::Kind::folder: {
            // The folder itself, not a link that took its place.
            const QString inside = RemotePath::join(in.size() > 1 && in.endsWith(u'/') ? in.chopped(1) : in, entry.name);
            command += u"[ -h "_s + name + u" ]"_s + refused + u"( cd -P -- "_s + name + u" 2>/dev/null && "_s
                + SSHFolderSteps::isWorkingFolder(inside) + u" ) || exit "_s + QString::number(SSHFolderSteps::notAsSeen) + u'\n';
            break;
        }
        }
        // rm's words in the C locale, read back into the program's; an item
        // gone by the end (another program took what rm missed) is deleted.
        command += u"w=$(LC_ALL=C rm "_s + (entry.kind == RemoteEntry::Kind::folder ? u"-r "_s : QString())
            + u"-- "_s + name + u" 2>&1 >/dev/null) && exit 0\n"_s + there + u" || exit 0\n"_s
            + SSHFolderSteps::toldWords(u"w"_s) + goingOn;
        steps.append({QString(), command});
    }
    return steps;
}

QString keptText(const RemoteEntry& entry, const QString& words)
{
    const QString name = entry.name;
    if (words.trimmed().isEmpty())
        return localizedFormat(u"“%@” is no longer on the server."_s, {name});
    // rm's lines: "rm: cannot remove './PATH': REASON", the reason the
    // system's text in the C locale.
    QStringList reasons;
    for (QStringView line : QStringView(words).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.lastIndexOf(u": "_s);
        reasons.append((colon < 0 ? line : line.mid(colon + 2)).trimmed().toString());
    }
    const auto says = [&reasons](std::initializer_list<QStringView> these) {
        return std::ranges::any_of(reasons, [&these](const QString& reason) {
            return std::ranges::find(these, QStringView(reason)) != these.end();
        });
    };
    if (says({u"Directory not empty", u"File exists"}))
        return localizedFormat(u"“%@” stays: something was added to it while it was being deleted."_s, {name});
    if (says({u"Permission denied", u"Operation not permitted"}))
        return entry.kind == RemoteEntry::Kind::folder
            ? localizedFormat(u"“%@” stays: your account has no permission to delete it or something in it."_s, {name})
            : localizedFormat(u"“%@” stays: your account has no permission to delete it."_s, {name});
    if (std::ranges::all_of(reasons, [](const QString& reason) { return reason == u"No such file or directory"_s; }))
        return localizedFormat(u"“%@” stays: something in it changed while it was being deleted."_s, {name});
    return localizedFormat(u"“%@” could not be deleted: %@"_s, {name, reasons.isEmpty() ? QString() : reasons.first()});
}

} // namespace SFTPTreeWalk
