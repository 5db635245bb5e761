#include "SFTPExactTimes.h"

#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/platform/ProcessRunner.h"
#include "core/remote/ShellQuote.h"
#include "core/sync/RemoteTree.h"

#include <QTimeZone>

#include <algorithm>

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

// The server's clock prints its time to the nanosecond where date can
// ("%N"), else whole seconds.
const QString clockLine = u"date +%s.%N"_s;

// A time date printed: the moment it names and the end of the span it
// stands for (a millisecond later, or a second where it gave whole seconds).
std::optional<std::pair<QDateTime, QDateTime>> clockTime(QByteArrayView line)
{
    const qsizetype point = line.indexOf('.');
    bool ok = false;
    const qint64 seconds = QByteArrayView(line.first(point < 0 ? line.size() : point)).toLongLong(&ok);
    // A time past the year 9999 is no clock's, and its milliseconds would
    // not fit.
    if (!ok || seconds < 0 || seconds > 253'402'300'799)
        return std::nullopt;
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : line.sliced(point + 1);
    const bool digits = !fraction.isEmpty() && std::ranges::all_of(fraction, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
        return std::pair{moment, moment.addSecs(1)};
    }
    const QByteArray millis = QByteArray(fraction.first(std::min<qsizetype>(3, fraction.size())).toByteArray() + "00").first(3);
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis.toLongLong(), QTimeZone::utc());
    return std::pair{moment, moment.addMSecs(1)};
}

} // namespace

namespace SFTPExactTimes {

QDateTime Clock::serverAt(const QDateTime& ours) const
{
    // `before` was printed before ssh ended: the server's clock runs at
    // least `before - endedAt` ahead of ours.
    return ours.addMSecs(endedAt.msecsTo(before));
}

QDateTime Clock::oursAt(const QDateTime& server) const
{
    return server.addMSecs(before.msecsTo(endedAt));
}

QString command(const QString& folder, const QStringList& names)
{
    QString line = clockLine + u" && cd -- "_s + ShellQuote::quoted(folder) + u" && find"_s;
    for (const QString& name : names)
        line += u' ' + ShellQuote::quoted(u"./"_s + name);
    return line + u" -printf '%y\\t%s\\t%T@\\t%p\\0'; "_s + clockLine;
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

Found parse(const QByteArray& output)
{
    // The server's time before find ran, on the first line, and after it
    // ended, on the line after the last record.
    const qsizetype firstLine = output.indexOf('\n');
    const qsizetype lastRecord = output.lastIndexOf('\0');
    const qsizetype recordsAt = firstLine + 1;
    const qsizetype tailAt = std::max(lastRecord + 1, recordsAt);
    // The time after find sits on a line of its own: a run cut off after
    // the first line printed none.
    if (firstLine < 0 || (lastRecord >= 0 && lastRecord < firstLine) || !output.endsWith('\n')
        || tailAt >= output.size())
        return {};
    const auto before = clockTime(QByteArrayView(output).first(firstLine));
    const auto after = clockTime(QByteArrayView(output).sliced(tailAt, output.size() - tailAt - 1));
    if (!before || !after || after->second < before->first)
        return {};
    Found found;
    found.clock = Clock{before->first, after->second};
    Times& times = found.times;
    qsizetype start = recordsAt;
    while (start < tailAt) {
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
    return found;
}

Found of(const QString& folder, const QStringList& names, const SFTPServer& server, const CancelToken& cancel)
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
    Found found = parse(result.standardOutput);
    if (found.clock)
        found.clock->endedAt = QDateTime::currentDateTimeUtc();
    return found;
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
                                                 qsizetype limit, std::optional<Clock>* clock, QStringList* unshown)
{
    std::expected<SFTPListedTree, SFTPError> listed =
        SFTPTreeWalk::entries(folder, names, server, cancel, limit, unshown);
    Found found;
    if (listed) {
        found = of(folder, names, server, cancel);
        apply(*listed, found.times);
    }
    if (clock)
        *clock = found.clock;
    return listed;
}

} // namespace SFTPExactTimes
