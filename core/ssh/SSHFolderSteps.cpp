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
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace Qt::StringLiterals;

namespace SSHFolderSteps {

namespace {

// The first thing a script prints, on its output and on its error output,
// followed by the run's token: the server's shell started it. A login
// shell's start-up files may print before it; a line break ahead of it puts
// it on a line of its own, whatever they printed last.
const QByteArray ranLine = "vorel-steps ";
const QByteArray movedLine = "vorel-moved ";
const QByteArray heldLine = "vorel-held ";
const QByteArray failedLine = "vorel-failed ";
// What a tool said, in hexadecimal, told by the step right before it ends
// with failedGoingOn.
const QByteArray wordsLine = "vorel-words ";
// The permission changer's lines, each followed by a path below the
// starting folder in hexadecimal (a name may hold any byte but "/" and NUL).
const QByteArray leftLinkLine = "vorel-left-link ";
const QByteArray leftOtherLine = "vorel-left-other ";
const QByteArray linkLine = "vorel-link ";
const QByteArray leftOwnerLine = "vorel-left-owner ";
const QByteArray leftModeLine = "vorel-left-mode ";

// The shell variable that holds the permission changer, set once at the
// start of a script whose steps use it.
const QString changerVariable = u"vorel_change"_s;

// The permission changer, run by perl from inside a checked folder:
//   perl -e PROGRAM -- MODE GROUP AT walk HOW      (what is below "."; HOW: a, f or d)
//   perl -e PROGRAM -- MODE GROUP AT items KIND NAME ...   (KIND: d or f)
// MODE is octal or empty, GROUP a group id or name or empty, AT the
// folder's path below the starting folder ("" for the starting folder).
// No item is ever changed by its name: each is opened without following a
// link (O_NOFOLLOW; O_NONBLOCK, so that nothing waits on what it opens), and
// one its owner may not open for reading is opened as a mere handle
// (O_PATH, the value from the server's own headers where perl knows it)
// and changed through /proc/self/fd; either is changed only while it is
// the item lstat saw (device and inode), and only when the user owns it
// (or is root): another account's item is left and told, untouched.
// Folders are entered by descriptor, checked the same way, and left by the
// descriptor of the folder above, never by "..". A folder is changed after
// what it holds, from the folder above it. The mode set is exactly the one
// asked (its twelve bits; a folder's set-group-ID bit goes when unasked),
// and an item asked a set-user-ID, set-group-ID or sticky bit is counted
// only when it has that mode after the change.
// Prints "+" per item changed, "vorel-link" per link met below,
// "vorel-left-link", "vorel-left-other", "vorel-left-owner" or
// "vorel-left-mode" per item left as not what was seen, as another
// account's, or with another mode than the one asked (each with the item's
// path in hexadecimal), a tool's words on its error output for what failed,
// and goes on with the others; its status is then 1.
const char changerProgram[] = R"PERL(use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK O_DIRECTORY);
my ($mode, $group, $at, $road, @items) = @ARGV;
my $how = $road eq "walk" ? $items[0] : "";
$mode = $mode eq "" ? undef : (oct $mode) & 07777;
if ($group ne "" && $group !~ /^[0-9]+$/) {
    my $id = getgrnam $group;
    defined $id or die "chgrp: invalid group: $group\n";
    $group = $id;
}
$group = undef if $group eq "";
my $handleOnly = eval { Fcntl::O_PATH() } // eval { require POSIX; POSIX::O_PATH() } // ($^O eq "linux" ? 010000000 : undef);
my $me = $>;
my $status = 0;
sub told { my ($what, $path) = @_; print $what, " ", unpack("H*", $at eq "" ? $path : "$at/$path"), "\n"; }
sub failed { print STDERR $_[0], "\n"; $status = 1; }
sub same { my ($one, $other) = @_; return $one->[0] == $other->[0] && $one->[1] == $other->[1]; }
sub gone { my ($name, $path) = @_; my @now = lstat $name; told(@now && -l _ ? "vorel-left-link" : "vorel-left-other", $path); }
sub change {
    my ($name, $path, $seen) = @_;
    my $type = $seen->[2] & 0170000;
    my $handle;
    my $through;
    unless (sysopen $handle, $name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | ($type == 0040000 ? O_DIRECTORY : 0)) {
        return gone($name, $path) if $!{ELOOP} || $!{ENOENT} || $!{ENOTDIR};
        return failed("chmod: cannot open './$path': $!") unless $!{EACCES} && defined $handleOnly;
        # No read permission: a handle that reads nothing, of what stands
        # at the name itself (a link there is opened as the link).
        unless (sysopen $handle, $name, $handleOnly | O_NOFOLLOW) {
            return gone($name, $path) if $!{ENOENT} || $!{ENOTDIR};
            return failed("chmod: cannot open './$path': $!");
        }
        $through = "/proc/self/fd/" . fileno $handle;
    }
    my @now = stat $handle;
    return told(@now && ($now[2] & 0170000) == 0120000 ? "vorel-left-link" : "vorel-left-other", $path)
        unless @now && same(\@now, $seen) && ($now[2] & 0170000) == $type;
    return told("vorel-left-owner", $path) if $me != 0 && $now[4] != $me;
    if (defined $group) {
        my $done = $through ? chown(-1, $group, $through) : chown(-1, $group, $handle);
        return failed("chgrp: changing group of './$path': $!") unless $done;
    }
    if (defined $mode) {
        my $done = $through ? chmod($mode, $through) : chmod($mode, $handle);
        return failed("chmod: changing permissions of './$path': $!") unless $done;
        # chmod sets the permission bits as asked; a set-user-ID,
        # set-group-ID or sticky bit the system may drop unsaid.
        if ($mode & 07000) {
            my @after = stat $handle;
            return told("vorel-left-mode", $path) unless @after && ($after[2] & 07777) == $mode;
        }
    }
    print "+\n";
}
sub walk {
    my ($here, $path) = @_;
    my $listing;
    opendir $listing, "." or return failed("find: '" . ($path eq "" ? "." : "./$path") . "': $!");
    my @names = grep { $_ ne "." && $_ ne ".." } readdir $listing;
    closedir $listing;
    for my $name (@names) {
        my $below = $path eq "" ? $name : "$path/$name";
        my @seen = lstat $name or next;
        if (-l _) {
            told("vorel-link", $below);
        } elsif (-d _) {
            if (sysopen my $folder, $name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_DIRECTORY) {
                my @now = stat $folder;
                unless (@now && same(\@now, \@seen)) {
                    told("vorel-left-other", $below);
                    next;
                }
                if (chdir $folder) {
                    walk($folder, $below);
                    chdir $here or die "find: failed to return to './$path': $!\n";
                } else {
                    failed("find: './$below': $!");
                }
            } elsif ($!{ELOOP} || $!{ENOENT} || $!{ENOTDIR}) {
                gone($name, $below);
                next;
            } elsif ($!{EACCES} && $me != 0 && $seen[4] != $me) {
                # Another account's folder closed to the user: theirs, with
                # what it holds.
                told("vorel-left-owner", $below);
                next;
            } else {
                failed("find: './$below': $!");
            }
            change($name, $below, \@seen) if $how ne "f";
        } elsif (-f _) {
            change($name, $below, \@seen) if $how ne "d";
        }
    }
}
if ($road eq "items") {
    while (@items) {
        my ($kind, $name) = splice @items, 0, 2;
        my @seen = lstat $name;
        if (!@seen) {
            told("vorel-left-other", $name);
        } elsif (-l _) {
            told("vorel-left-link", $name);
        } elsif ((-d _ ? "d" : "f") ne $kind) {
            told("vorel-left-other", $name);
        } else {
            change($name, $name, \@seen);
        }
    }
} else {
    sysopen my $top, ".", O_RDONLY | O_DIRECTORY or die "find: '.': $!\n";
    walk($top, "");
}
exit $status;
)PERL";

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
    return u"cd -P -- "_s + ShellQuote::quoted(path) + u" 2>/dev/null && "_s + isWorkingFolder(expected) + u" || "_s
        + otherwise + u'\n';
}

// A step's command that changes with the permission changer where the
// server has perl, else with `fallback`.
QString changing(const QStringList& arguments, const QString& fallback)
{
    QString command = u"if command -v perl >/dev/null 2>&1; then exec perl -e \"$"_s + changerVariable + u"\" --"_s;
    for (const QString& argument : arguments)
        command += u' ' + ShellQuote::quoted(argument);
    return command + u"; fi\n"_s + fallback;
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
    // Exactly the mode asked, its twelve bits; five digits, so that chmod
    // takes away a folder's set-group-ID bit when the mode does not set it.
    const QString modeWord = mode ? QString::number(*mode & 07777, 8).rightJustified(5, u'0') : QString();
    const QString groupWord = group.value_or(QString());
    // Without perl: find, which follows no link, hands the names to the
    // tools from inside the folder that holds them.
    const auto found = [&](const QString& starts, const QString& which) {
        QStringList tools;
        if (group)
            tools.append(u"chgrp -h -- "_s + ShellQuote::quoted(*group));
        if (mode)
            tools.append(u"chmod -- "_s + modeWord);
        QStringList commands;
        for (const QString& tool : tools)
            commands.append(u"find "_s + starts + u' ' + which + u" -execdir "_s + tool + u" {} +"_s);
        commands.last() += u" -printf '+\\n'"_s;
        return commands.join(u" && "_s);
    };
    QList<Step> steps;
    // What the recursion takes below each chosen folder, from inside it.
    for (const QString& folder : folders) {
        if (!recursion) {
            steps.append({folder, u":"_s});
            continue;
        }
        QString how = u"a"_s;
        QString which = u"-mindepth 1 -depth \\( -type f -o -type d \\)"_s;
        if (*recursion == PermissionRecursion::files) {
            how = u"f"_s;
            which = u"-mindepth 1 -depth -type f"_s;
        } else if (*recursion == PermissionRecursion::folders) {
            how = u"d"_s;
            which = u"-mindepth 1 -depth -type d"_s;
        }
        steps.append({folder, changing({modeWord, groupWord, folder, u"walk"_s, how}, found(u"."_s, which))});
    }
    // The chosen items themselves, from the starting folder: a chosen folder
    // after everything below it.
    if (folders.isEmpty() && files.isEmpty())
        return steps;
    QStringList arguments{modeWord, groupWord, QString(), u"items"_s};
    for (const QString& folder : folders)
        arguments << u"d"_s << folder;
    for (const QString& file : files)
        arguments << u"f"_s << file;
    QStringList fallback;
    if (!folders.isEmpty())
        fallback.append(found(dotted(folders).mid(1), u"-maxdepth 0 -type d"_s));
    if (!files.isEmpty())
        fallback.append(found(dotted(files).mid(1), u"-maxdepth 0 ! -type d ! -type l"_s));
    steps.append({QString(), changing(arguments, fallback.join(u" && "_s))});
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

QString toldWords(const QString& variable)
{
    return u"printf '%s%s\\n' '"_s + QString::fromLatin1(wordsLine) + u"' \"$(printf '%s' \"$"_s + variable
        + u"\" | od -An -v -tx1 | tr -d ' \\n')\"\n"_s;
}

QByteArray newToken()
{
    return QUuid::createUuid().toByteArray(QUuid::Id128);
}

QString script(const QString& top, const QList<Step>& steps, const QByteArray& token)
{
    const QString start = withoutTrailingSlash(top);
    const QString refused = QString::number(notAsSeen);
    // On a line of its own, whatever a start-up file printed before it.
    const QString first = ShellQuote::quoted(QString::fromLatin1(ranLine + token));
    QString text = u"printf '\\n%s\\n' "_s + first + u"; printf '\\n%s\\n' "_s + first + u" >&2\n"_s;
    if (std::ranges::any_of(steps, [](const Step& step) { return step.command.contains(u'$' + changerVariable); }))
        text += changerVariable + u'=' + ShellQuote::quoted(QString::fromLatin1(changerProgram)) + u'\n';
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
            + QString::fromLatin1(movedLine) + number + u"';; "_s + QString::number(failedGoingOn) + u") m=\"${m}"_s
            + number + u" \"; printf '%s\\n' '"_s + QString::fromLatin1(failedLine) + number + u"';; held) m=\"${m}"_s + number + u" \"; printf '%s\\n' '"_s
            + QString::fromLatin1(heldLine) + number + u"';; *) exit $s;; esac\n"_s;
    }
    return text + u"exit 0\n"_s;
}

QString isWorkingFolder(const QString& expected)
{
    return u"{ p=$(pwd -P; echo .) && [ \"$p\" = "_s + ShellQuote::quoted(expected + u"\n."_s) + u" ]; }"_s;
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

// Whether the script's first line is among the lines of `output`.
static bool ran(const QByteArray& output, const QByteArray& token)
{
    return !token.isEmpty() && output.split('\n').contains(ranLine + token);
}

std::optional<Outcome> parse(const QByteArray& output, const QByteArray& token)
{
    if (token.isEmpty())
        return std::nullopt;
    // What a login shell's start-up files printed comes before the script's
    // first line and is none of its lines.
    QList<QByteArray> lines = output.split('\n');
    const qsizetype first = lines.indexOf(ranLine + token);
    if (first < 0)
        return std::nullopt;
    lines.remove(0, first + 1);
    Outcome outcome;
    QString words;
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.startsWith(wordsLine)) {
            words = FileOps::decodePath(QByteArray::fromHex(line.mid(wordsLine.size())));
            continue;
        }
        if (line.startsWith(failedLine)) {
            bool ok = false;
            const qsizetype index = line.mid(failedLine.size()).toLongLong(&ok);
            if (ok && index >= 0)
                outcome.failed.append({index, words});
            words.clear();
            continue;
        }
        if (line == "+") {
            ++outcome.counted;
            continue;
        }
        // A path the permission changer told, below the starting folder.
        const auto toldPath = [&line](const QByteArray& marker) {
            return FileOps::decodePath(QByteArray::fromHex(line.mid(marker.size())));
        };
        if (line.startsWith(linkLine)) {
            outcome.linksMet.append(toldPath(linkLine));
            continue;
        }
        if (line.startsWith(leftLinkLine)) {
            outcome.leftAsLinks.append(toldPath(leftLinkLine));
            continue;
        }
        if (line.startsWith(leftOtherLine)) {
            outcome.leftReplaced.append(toldPath(leftOtherLine));
            continue;
        }
        if (line.startsWith(leftOwnerLine)) {
            outcome.leftNotOwned.append(toldPath(leftOwnerLine));
            continue;
        }
        if (line.startsWith(leftModeLine)) {
            outcome.leftOtherMode.append(toldPath(leftModeLine));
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
    const QByteArray runToken = newToken();
    spec.standardInput = FileOps::encodePath(script(top, steps, runToken));
    spec.cancel = cancel;
    ProcessResult result = ProcessRunner::run(spec);
    if (result.cancelled || cancel.isCancelled())
        return std::unexpected(SFTPError::failed(PlatformError::posix(ECANCELED).localizedDescription()));
    // ssh that could not start, reached no shell, or a server that offers
    // sftp alone: the script's first line came on neither stream, and
    // nothing was done.
    if (!result.started || (!ran(result.standardOutput, runToken) && !ran(result.standardError, runToken)))
        return std::nullopt;
    // From here the server's shell ran the script: whatever it answered,
    // sftp must not do the steps again by full path.
    const std::optional<Outcome> outcome = parse(result.standardOutput, runToken);
    if (!outcome)
        return std::unexpected(SFTPError::failed(Localizer::lookup(
            u"The server's shell ran the change, but its answer could not be read. Look at the folder before you try again."_s)));
    if (!result.succeeded() || result.outputTruncated) {
        // A tool's words come after the script's first line; what start-up
        // files printed before it is none of them.
        const QByteArray marker = '\n' + ranLine + runToken + '\n';
        if (const qsizetype at = result.standardError.indexOf(marker); at >= 0)
            result.standardError.remove(0, at + marker.size());
        std::expected<QString, SFTPError> failed = collectOutput(result);
        if (!failed)
            return std::unexpected(failed.error());
        return std::unexpected(SFTPError::failed(Localizer::lookup(u"sftp's answer was too long to read whole."_s)));
    }
    return *outcome;
}

} // namespace SSHFolderSteps
