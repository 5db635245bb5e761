#include "DownloadedOriginals.h"

#include "RemoteDate.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace DownloadedOriginals {

std::optional<QDateTime> toldFrom(const ChangeGuard::Listed& read, Zone zone)
{
    if (read.kind == ChangeGuard::Listed::Kind::folder)
        return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
    const QString& text = read.modified;
    if (text.startsWith(u'@')) {
        const QStringView seconds = QStringView(text).mid(1);
        const qsizetype point = seconds.indexOf(u'.');
        const QStringView fraction = point < 0 ? QStringView() : seconds.mid(point + 1);
        // A disk that keeps whole seconds (ext3, ext4 with small inodes,
        // FAT) gives its times with a fraction of zeros: whole seconds, in
        // steps of up to two (FAT's), as the local copier takes them.
        if (std::ranges::any_of(fraction, [](QChar digit) { return digit != u'0'; }))
            return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
        bool ok = false;
        const qint64 whole = seconds.first(point < 0 ? seconds.size() : point).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        const qint64 step = point < 0 ? 1 : ChangeGuard::widestTimeStep / 1'000'000'000;
        return QDateTime::fromSecsSinceEpoch(whole + step, QTimeZone::utc());
    }
    const qint64 step = text.contains(u':') ? 60 : 86400;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (zone == Zone::unknown) {
        // Read in UTC, with a year that lets the text stand up to a day
        // ahead of now (a zone east of UTC on the last day of a year).
        const std::optional<QDateTime> moment = RemoteDate::parse(text, now.addSecs(unknownZoneSpan), QTimeZone::utc());
        if (!moment)
            return std::nullopt;
        return moment->addSecs(step + unknownZoneSpan);
    }
    const std::optional<QDateTime> moment = RemoteDate::parse(text, now, QTimeZone::systemTimeZone());
    if (!moment)
        return std::nullopt;
    return moment->addSecs(step);
}

bool tellsChangesAfter(const ChangeGuard::Listed& read, const QDateTime& listedAt, Zone zone)
{
    const std::optional<QDateTime> from = toldFrom(read, zone);
    return from && *from <= listedAt;
}

bool tellsChangesBetween(const ChangeGuard::Listed& read, const QDateTime& from, const QDateTime& to)
{
    if (tellsChangesAfter(read, from))
        return true;
    if (read.kind == ChangeGuard::Listed::Kind::folder || !read.modified.startsWith(u'@'))
        return false;
    const std::optional<QDateTime> told = toldFrom(read);
    if (!told)
        return false;
    // toldFrom is the end of the time's step: the time is a step before it.
    const qint64 step = read.modified.contains(u'.') ? ChangeGuard::widestTimeStep / 1'000'000 : 1000;
    return to.addMSecs(step) < told->addMSecs(-step);
}

namespace {

bool tells(const ChangeGuard::Listed& read, const QDateTime& listedAt, const std::optional<ServerSpan>& server)
{
    if (server && read.modified.startsWith(u'@'))
        return tellsChangesBetween(read, server->from, server->to);
    // sftp's long listing prints the server's own text, in a zone it does
    // not tell.
    return tellsChangesAfter(read, listedAt, Zone::unknown);
}

} // namespace

QString markedSeconds(const QDateTime& moment)
{
    return u'@' + QString::number(moment.toSecsSinceEpoch());
}

bool waitUntil(const QDateTime& moment, const CancelToken& cancel)
{
    const QDateTime until = std::min(moment, QDateTime::currentDateTimeUtc().addSecs(61));
    while (QDateTime::currentDateTimeUtc() < until) {
        if (cancel.isCancelled())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !cancel.isCancelled();
}

Fetched fetched(const QStringList& chosen, const Listing& read, const Listing& now, const QDateTime& listedAt,
                const std::optional<ServerSpan>& server)
{
    QHash<QString, int> verdicts; // by chosen name: 1 untold, 2 changed
    for (auto item = read.cbegin(); item != read.cend(); ++item) {
        const QString top = item.key().section(u'/', 0, 0);
        int& verdict = verdicts[top];
        const auto there = now.constFind(item.key());
        if (ChangeGuard::listed(*item, there == now.cend() ? std::nullopt : std::optional(*there))
            != ChangeGuard::Verdict::same)
            verdict = 2;
        else if (item->kind != ChangeGuard::Listed::Kind::other && !tells(*item, listedAt, server))
            verdict = std::max(verdict, 1); // a FIFO, socket or device is never fetched: nothing of it to mix
    }
    Fetched result;
    for (const QString& name : chosen) {
        // A chosen item the first listing did not show was never judged.
        const int verdict = verdicts.value(name, read.contains(name) ? 0 : 2);
        if (verdict == 2)
            result.changed.append(name);
        else if (verdict == 1)
            result.untold.append(name);
    }
    return result;
}

Deletion deletable(const QStringList& chosen, const Listing& read, const Listing& now,
                   const std::optional<QDateTime>& listedAt, const std::optional<ServerSpan>& server,
                   const QStringList& unshown)
{
    Deletion deletion;
    QHash<QString, QStringList> children;
    const auto holds = [&children](const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > 0)
            children[path.left(slash)].append(path);
    };
    for (auto item = now.cbegin(); item != now.cend(); ++item)
        holds(item.key());
    const QSet<QString> notShown(unshown.cbegin(), unshown.cend());
    for (const QString& path : unshown)
        holds(path);
    // Adds to `going` what goes of the item; whether it goes whole.
    const std::function<bool(const QString&, QStringList&)> visit = [&](const QString& path, QStringList& going) {
        if (notShown.contains(path)) {
            deletion.unshown.append(path);
            return false;
        }
        const auto there = now.constFind(path);
        if (there == now.cend())
            return true; // gone already: nothing of it is left to keep
        const auto listed = read.constFind(path);
        if (listed == read.cend()) {
            deletion.added.append(path);
            return false;
        }
        if (ChangeGuard::listed(*listed, *there) != ChangeGuard::Verdict::same) {
            deletion.changed.append(path);
            return false;
        }
        if (listedAt && !tells(*listed, *listedAt, server)) {
            deletion.untold.append(path);
            return false;
        }
        if (there->kind != ChangeGuard::Listed::Kind::folder) {
            deletion.files.append(path);
            going.append(path);
            return true;
        }
        QStringList inside;
        bool whole = true;
        QStringList held = children.value(path);
        held.sort();
        for (const QString& child : held)
            whole = visit(child, inside) && whole;
        if (whole) {
            deletion.folders.append(path);
            going.append(path);
        } else {
            going.append(inside);
        }
        return whole;
    };
    for (const QString& name : chosen)
        visit(name, deletion.going);
    deletion.going.sort();
    deletion.files.sort();
    deletion.folders.sort();
    deletion.added.sort();
    deletion.changed.sort();
    deletion.untold.sort();
    deletion.unshown.sort();
    return deletion;
}

} // namespace DownloadedOriginals
