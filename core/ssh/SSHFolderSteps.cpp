#include "SSHFolderSteps.h"

#include "SFTPRun.h"
#include "SSHConnectionSharing.h"
#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/localization/Localizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"
#include "core/remote/RemotePath.h"
#include "core/remote/ShellQuote.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace Qt::StringLiterals;

namespace SSHFolderSteps {

namespace {

const QByteArray ranLine = "vorel-steps";
const QByteArray movedLine = "vorel-moved ";
const QByteArray heldLine = "vorel-held ";

// The folder as the server names it: no slash at its end but the root's.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Enters `path` (relative to the working folder, or absolute) without
// following a link on the way unseen: "cd -P" resolves links, and "pwd -P"
// must then name the folder expected, else `otherwise` runs.
QString enter(const QString& path, const QString& expected, const QString& otherwise)
{
    return u"cd -P -- "_s + ShellQuote::quoted(path) + u" 2>/dev/null && [ \"$(pwd -P)\" = "_s
        + ShellQuote::quoted(expected) + u" ] || "_s + otherwise + u'\n';
}

} // namespace

QString dotted(const QString& name)
{
    return ShellQuote::quoted(u"./"_s + name);
}

QString dotted(const QStringList& names)
{
    QString words;
    for (const QString& name : names)
        words += u' ' + dotted(name);
    return words;
}

QList<Step> permissionSteps(const QStringList& folders, const QStringList& files, std::optional<int> mode,
                            const std::optional<QString>& group, std::optional<PermissionRecursion> recursion)
{
    // What find takes below a chosen folder, "." being the folder itself.
    QString taken;
    if (!recursion)
        taken = u"-maxdepth 0"_s;
    else if (*recursion == PermissionRecursion::all)
        taken = u"-depth \\( -type f -o -type d \\)"_s;
    else if (*recursion == PermissionRecursion::files)
        taken = u"-depth \\( -type f -o -path . \\)"_s;
    else
        taken = u"-depth -type d"_s;
    const auto changes = [&](const QString& starts, const QString& which) {
        QStringList tools;
        if (group)
            tools.append(u"chgrp -h -- "_s + ShellQuote::quoted(*group));
        if (mode)
            tools.append(u"chmod -- "_s + QString::number(*mode, 8));
        QStringList commands;
        for (const QString& tool : tools)
            commands.append(u"find "_s + starts + u' ' + which + u" -execdir "_s + tool + u" {} +"_s);
        commands.last() += u" -printf '+\\n'"_s;
        return commands.join(u" && "_s);
    };
    QList<Step> steps;
    for (const QString& folder : folders)
        steps.append({folder, changes(u"."_s, taken)});
    if (!files.isEmpty())
        steps.append({QString(), changes(dotted(files).mid(1), u"-maxdepth 0 ! -type d ! -type l"_s)});
    return steps;
}

QList<Step> removalSteps(const QStringList& files, const QStringList& folders, QList<QStringList>* items)
{
    const auto parentOf = [](const QString& path) { return path.contains(u'/') ? path.section(u'/', 0, -2) : QString(); };
    const auto nameOf = [](const QString& path) { return path.section(u'/', -1); };
    QList<Step> steps;
    QList<QStringList> acted;
    QStringList holders;
    QHash<QString, QStringList> byFolder;
    for (const QString& file : files) {
        const QString folder = parentOf(file);
        if (!byFolder.contains(folder))
            holders.append(folder);
        byFolder[folder].append(file);
    }
    for (const QString& folder : holders) {
        QStringList names;
        for (const QString& file : byFolder[folder])
            names.append(nameOf(file));
        steps.append({folder, u"exec rm --"_s + dotted(names)});
        acted.append(byFolder[folder]);
    }
    QStringList deepestFirst = folders;
    std::ranges::stable_sort(deepestFirst, std::greater<>(), [](const QString& path) { return path.count(u'/'); });
    for (const QString& folder : deepestFirst) {
        Step step{parentOf(folder), QString()};
        for (qsizetype index = 0; index < steps.size(); ++index)
            if (steps[index].folder == folder || steps[index].folder.startsWith(folder + u'/'))
                step.after.append(index);
        const QString name = dotted(nameOf(folder));
        step.command = u"[ -h "_s + name + u" ] && exit "_s + QString::number(notAsSeen) + u"\nexec rmdir -- "_s + name;
        steps.append(step);
        acted.append({folder});
    }
    if (items)
        *items = acted;
    return steps;
}

QString script(const QString& top, const QList<Step>& steps)
{
    const QString start = withoutTrailingSlash(top);
    const QString refused = QString::number(notAsSeen);
    QString text = u"printf '%s\\n' "_s + QString::fromLatin1(ranLine) + u'\n';
    text += enter(start, start, u"{ printf '%s\\n' '"_s + QString::fromLatin1(movedLine) + u"top'; exit 0; }"_s);
    text += u"m=' '\n"_s;
    for (qsizetype index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        const QString number = QString::number(index);
        QString body = u"(\n"_s;
        if (!step.folder.isEmpty())
            body += enter(u"./"_s + step.folder, RemotePath::join(start, step.folder), u"exit "_s + refused);
        body += step.command + u"\n); s=$?"_s;
        if (step.after.isEmpty()) {
            text += body + u'\n';
        } else {
            QStringList patterns;
            for (const qsizetype before : step.after)
                patterns.append(u"*' "_s + QString::number(before) + u" '*"_s);
            text += u"case \"$m\" in "_s + patterns.join(u'|') + u") s=held;; *) "_s + body + u";; esac\n"_s;
        }
        text += u"case $s in 0) ;; "_s + refused + u") m=\"${m}"_s + number + u" \"; printf '%s\\n' '"_s
            + QString::fromLatin1(movedLine) + number + u"';; held) m=\"${m}"_s + number + u" \"; printf '%s\\n' '"_s
            + QString::fromLatin1(heldLine) + number + u"';; *) exit $s;; esac\n"_s;
    }
    return text + u"exit 0\n"_s;
}

std::optional<QStringList> arguments(const QStringList& common, const SFTPServer& server)
{
    if (server.host.isEmpty() || !SFTPServer::isSafeLoginName(server.host)
        || !SFTPServer::isSafeLoginName(server.user))
        return std::nullopt;
    QStringList out = common;
    out << u"-o"_s << u"BatchMode=yes"_s << u"-o"_s << u"ConnectTimeout=10"_s << u"-p"_s
        << QString::number(server.port) << u"--"_s << server.destination() << u"sh -s"_s;
    return out;
}

std::optional<Outcome> parse(const QByteArray& output)
{
    const QList<QByteArray> lines = output.split('\n');
    if (lines.isEmpty() || lines.first() != ranLine)
        return std::nullopt;
    Outcome outcome;
    for (const QByteArray& line : lines) {
        if (line == "+") {
            ++outcome.counted;
            continue;
        }
        if (line.startsWith(heldLine)) {
            bool ok = false;
            const qsizetype index = line.mid(heldLine.size()).toLongLong(&ok);
            if (ok && index >= 0)
                outcome.held.append(index);
            continue;
        }
        if (!line.startsWith(movedLine))
            continue;
        const QByteArray which = line.mid(movedLine.size());
        if (which == "top") {
            outcome.topMoved = true;
            continue;
        }
        bool ok = false;
        const qsizetype index = which.toLongLong(&ok);
        if (ok && index >= 0)
            outcome.moved.append(index);
    }
    return outcome;
}

std::optional<std::expected<Outcome, SFTPError>> run(const SFTPServer& server, const QString& top,
                                                     const QList<Step>& steps, const CancelToken& cancel)
{
    const std::optional<QStringList> made = arguments(SSHOptions::common(server), server);
    if (!made)
        return std::unexpected(
            SFTPError::failed(Localizer::lookup(u"This server address or user name cannot be used with ssh."_s)));
    if (std::expected<void, SFTPError> signedIn = SSHConnectionSharing::checkMaster(server); !signedIn)
        return std::unexpected(signedIn.error());
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = *made;
    // A name that is not UTF-8 goes as its own bytes.
    spec.standardInput = FileOps::encodePath(script(top, steps));
    spec.cancel = cancel;
    const ProcessResult result = ProcessRunner::run(spec);
    if (result.cancelled || cancel.isCancelled())
        return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
    // ssh that could not start, reached no shell, or a server that offers
    // sftp alone: nothing was done.
    const std::optional<Outcome> outcome = result.started ? parse(result.standardOutput) : std::nullopt;
    if (!outcome)
        return std::nullopt;
    if (!result.succeeded() || result.outputTruncated) {
        std::expected<QString, SFTPError> failed = collectOutput(result);
        if (!failed)
            return std::unexpected(failed.error());
        return std::unexpected(SFTPError::failed(Localizer::lookup(u"sftp's answer was too long to read whole."_s)));
    }
    return *outcome;
}

} // namespace SSHFolderSteps
