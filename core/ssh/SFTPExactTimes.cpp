#include "SFTPExactTimes.h"

#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/platform/ProcessRunner.h"
#include "core/remote/ShellQuote.h"
#include "core/sync/RemoteTree.h"

using namespace Qt::StringLiterals;

namespace {

// Whether an item listed so is what find printed of it.
bool sameItem(const RemoteEntry& entry, const SFTPExactTimes::Item& item)
{
    const QChar letter = entry.permissions.isEmpty() ? QChar() : entry.permissions.front();
    switch (item.type.unicode()) {
    case u'f':
        return letter == u'-' && entry.size == item.size;
    case u'd':
        return letter == u'd';
    case u'l':
        return letter == u'l' && entry.size == item.size;
    default:
        return false;
    }
}

} // namespace

namespace SFTPExactTimes {

QString command(const QString& folder, const QStringList& names)
{
    QString line = u"cd -- "_s + ShellQuote::quoted(folder) + u" && find"_s;
    for (const QString& name : names)
        line += u' ' + ShellQuote::quoted(u"./"_s + name);
    return line + u" -printf '%y\\t%s\\t%T@\\t%p\\0'"_s;
}

std::optional<QStringList> arguments(const QStringList& common, const SFTPServer& server, const QString& folder,
                                     const QStringList& names)
{
    if (names.isEmpty() || server.host.isEmpty() || !SFTPServer::isSafeLoginName(server.host)
        || !SFTPServer::isSafeLoginName(server.user))
        return std::nullopt;
    QStringList out = common;
    out << u"-o"_s << u"BatchMode=yes"_s << u"-o"_s << u"ConnectTimeout=10"_s << u"-p"_s
        << QString::number(server.port) << u"--"_s << server.destination() << command(folder, names);
    return out;
}

Times parse(const QByteArray& output)
{
    Times times;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = output.indexOf('\0', start);
        if (end < 0)
            break;
        const QString record = QString::fromUtf8(output.constData() + start, end - start);
        start = end + 1;
        const QList<QStringView> fields = QStringView(record).split(u'\t');
        if (fields.size() < 4 || fields[0].size() != 1)
            continue;
        // A name keeps the tabs it holds.
        const qsizetype pathAt = fields[0].size() + fields[1].size() + fields[2].size() + 3;
        const QStringView path = QStringView(record).mid(pathAt);
        bool ok = false;
        const qint64 size = fields[1].toLongLong(&ok);
        if (!ok || size < 0 || fields[2].isEmpty() || !path.startsWith(u"./"))
            continue;
        const QStringView below = path.mid(2);
        if (!RemoteTree::isTreePath(below))
            continue;
        times.insert(below.toString(), Item{fields[0].front(), size, fields[2].toString()});
    }
    return times;
}

Times of(const QString& folder, const QStringList& names, const SFTPServer& server, const CancelToken& cancel)
{
    const std::optional<QStringList> made = arguments(SSHOptions::common(server), server, folder, names);
    if (!made)
        return {};
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = *made;
    spec.cancel = cancel;
    const ProcessResult result = ProcessRunner::run(spec);
    // find exits 1 when a name is gone; ssh exits 255 when it could not run it.
    if (!result.started || result.signal != 0 || result.timedOut || result.cancelled || result.outputTruncated
        || (result.exitCode != 0 && result.exitCode != 1))
        return {};
    return parse(result.standardOutput);
}

QString marked(const QString& time)
{
    return u'@' + time;
}

void apply(SFTPListedTree& tree, const Times& times)
{
    for (auto entry = tree.begin(); entry != tree.end(); ++entry) {
        const auto found = times.constFind(entry.key());
        if (found != times.cend() && sameItem(entry.value(), *found))
            entry->modified = marked(found->time);
    }
}

std::expected<SFTPListedTree, SFTPError> entries(const QString& folder, const QStringList& names,
                                                 const SFTPServer& server, const CancelToken& cancel,
                                                 qsizetype limit)
{
    std::expected<SFTPListedTree, SFTPError> listed = SFTPTreeWalk::entries(folder, names, server, cancel, limit);
    if (listed)
        apply(*listed, of(folder, names, server, cancel));
    return listed;
}

} // namespace SFTPExactTimes
