/*
 * Builds the arguments and batch lines for sftp as plain strings and runs nothing. Each batch
 * builder checks its texts before it writes a line, so a single bad one gives no batch at all
 * rather than a partial one. The check and the quoting need each other: quoting deals with
 * backslashes and double quotes, but cannot keep a line break inside a line.
 */
#include "SFTPCommands.h"

#include "PermissionMode.h"
#include "RemotePath.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace SFTPCommands {

namespace {

bool allFitBatchLines(const QStringList& texts)
{
    return std::all_of(texts.begin(), texts.end(), [](const QString& text) { return fitsBatchLine(text); });
}

// The test for empty is needed because all_of is true for an empty text.
bool isNumericGroup(const QString& group)
{
    return !group.isEmpty()
        && std::all_of(group.begin(), group.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Empty pieces do not count, so "/a//b/" and "a/b" both have depth 2.
qsizetype pathDepth(const QString& path)
{
    return QStringView(path).split(u'/', Qt::SkipEmptyParts).size();
}

} // namespace

std::optional<QStringList> arguments(const QString& batchFile, const SFTPServer& server, const QStringList& options)
{
    if (server.host.trimmed().isEmpty() || !SFTPServer::isSafeLoginName(server.host)
        || !SFTPServer::isSafeLoginName(server.user))
        return std::nullopt;
    QStringList out{u"-b"_s,
                    batchFile,
                    u"-P"_s,
                    QString::number(server.port),
                    u"-o"_s,
                    u"BatchMode=yes"_s,
                    u"-o"_s,
                    u"ConnectTimeout=10"_s,
                    u"-o"_s,
                    u"ServerAliveInterval=15"_s};
    // ssh keeps the first value it gets for an option, so the settings above win over a repeat in
    // `options`. The extras must stand before "--", which ends the options.
    out += options;
    out << u"--"_s << server.destination();
    return out;
}

QString quoted(const QString& path)
{
    QString escaped = path;
    // Backslashes go first. In the other order the backslash put before a double quote would
    // itself be doubled, and the quote would end the path early.
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

QString quotedDotted(const QString& path)
{
    // An empty path becomes "./", the current folder.
    return quoted(path.startsWith(u'/') ? path : u"./"_s + path);
}

bool fitsBatchLine(QStringView text)
{
    for (QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\0')
            return false;
    return true;
}

std::optional<QStringList> downloadBatch(const QStringList& names, const QString& from, const QString& to)
{
    if (!allFitBatchLines(names) || !fitsBatchLine(from) || !fitsBatchLine(to))
        return std::nullopt;
    // The get lines name no local target, so this line alone decides where the files land.
    QStringList lines{u"lcd "_s + quoted(to)};
    for (const QString& name : names)
        lines.append(u"get -r -p "_s + quotedDotted(RemotePath::join(from, name)));
    return lines;
}

std::optional<QStringList> putBatch(const QStringList& localPaths, const QString& into)
{
    if (!allFitBatchLines(localPaths) || !fitsBatchLine(into))
        return std::nullopt;
    QStringList lines{u"cd "_s + quotedDotted(into)};
    for (const QString& path : localPaths)
        lines.append(u"put -r -p "_s + quotedDotted(path));
    return lines;
}

std::optional<QStringList> deleteBatch(const QStringList& files, const QStringList& folders)
{
    if (!allFitBatchLines(files) || !allFitBatchLines(folders))
        return std::nullopt;
    QStringList lines;
    for (const QString& file : files)
        lines.append(u"rm "_s + quoted(file));
    QStringList deepestFirst = folders;
    // "a", "a/b/c" and "a/b" have depths 1, 3 and 2 and come out as "a/b/c", "a/b", "a"; rmdir
    // removes only an empty folder.
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const QString& a, const QString& b) { return pathDepth(a) > pathDepth(b); });
    for (const QString& folder : deepestFirst)
        lines.append(u"rmdir "_s + quoted(folder));
    return lines;
}

std::optional<QStringList> permissionLines(const QStringList& paths, std::optional<int> mode,
                                           const std::optional<QString>& group, bool noFollow)
{
    if (!allFitBatchLines(paths) || (group && !isNumericGroup(*group)))
        return std::nullopt;
    const QString flag = noFollow ? u"-h "_s : QString();
    QStringList lines;
    for (const QString& path : paths) {
        // The group goes first because changing it can clear the setuid and setgid bits, which the
        // chmod after it then sets. With neither group nor mode the result is an empty list, not
        // nothing.
        if (group)
            lines.append(u"chgrp "_s + flag + *group + u' ' + quoted(path));
        if (mode)
            lines.append(u"chmod "_s + flag + PermissionMode::octal(*mode) + u' ' + quoted(path));
    }
    return lines;
}

} // namespace SFTPCommands
