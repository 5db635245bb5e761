// What a download may trust of what it fetched, and what a move out of a
// server may delete, by two listings of the same items: the one the
// download started from and one taken later. A listing tells a change only
// as finely as its times go: an item listed within the step of its time
// (sftp's and FTP's minute) cannot show a rewrite within that step.
#include "core/remote/DownloadedOriginals.h"

#include "tests/support/QtPrinters.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Named: the folder's test files are built as one unit.
namespace downloadedoriginals {

using Shown = ChangeGuard::Listed::Kind;

// A listing's date text ("Dec 16 17:27") for a moment, in the system's zone.
QString listingText(const QDateTime& moment)
{
    return QLocale::c().toString(moment.toTimeZone(QTimeZone::systemTimeZone()), u"MMM dd HH:mm"_s);
}

ChangeGuard::Listed file(qint64 size, const QString& modified)
{
    return {Shown::file, size, modified};
}

TEST(DownloadedOriginalsTest, AListingTellsAChangeOnlyOnceTheStepOfItsTimeIsOver)
{
    const QDateTime saved = QDateTime(QDate(2026, 12, 16), QTime(17, 27, 20), QTimeZone::systemTimeZone());
    const QString minute = listingText(saved);
    const struct {
        const char* what;
        ChangeGuard::Listed read;
        QDateTime listedAt;
        bool tells;
    } cases[] = {
        {"a time to the minute, listed within that minute", file(10, minute), saved.addSecs(20), false},
        {"a time to the minute, listed after that minute", file(10, minute), saved.addSecs(41), true},
        {"a time to the fraction of a second", file(10, u"@1797442040.25"_s), saved, true},
        {"a time to the second, listed within that second", file(10, u"@1797442040"_s),
         QDateTime::fromMSecsSinceEpoch(1797442040500), false},
        {"a time to the second, listed after it", file(10, u"@1797442040"_s),
         QDateTime::fromMSecsSinceEpoch(1797442041000), true},
        // find on a disk that keeps whole seconds (ext3, ext4 with small
        // inodes, FAT, whose step is two seconds)
        {"whole seconds with a fraction of zeros, listed within that second", file(10, u"@1797442040.0000000000"_s),
         QDateTime::fromMSecsSinceEpoch(1797442040500), false},
        {"whole seconds with a fraction of zeros, listed within FAT's two seconds",
         file(10, u"@1797442040.0000000000"_s), QDateTime::fromMSecsSinceEpoch(1797442041900), false},
        {"whole seconds with a fraction of zeros, listed after FAT's two seconds",
         file(10, u"@1797442040.0000000000"_s), QDateTime::fromMSecsSinceEpoch(1797442042000), true},
        {"a fraction with a digit other than zero", file(10, u"@1797442040.0000000001"_s),
         QDateTime::fromMSecsSinceEpoch(1797442040000), true},
        {"a date with a year only, long past", file(10, u"Dec 16  2024"_s), saved, true},
        {"a time it cannot read", file(10, u"yesterday"_s), saved, false},
        {"a folder, judged by what it holds", {Shown::folder, std::nullopt, minute}, saved, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(DownloadedOriginals::tellsChangesAfter(test.read, test.listedAt), test.tells);
    }
}

// An FTP server prints LIST times in a zone it does not tell (vsftpd in
// GMT, others in their own): a time read in this computer's zone east of
// the server's would look hours old. A text of an unknown zone tells a
// change only once it is a day past in every zone.
TEST(DownloadedOriginalsTest, ATimeOfAnUnknownZoneTellsAChangeOnlyOnceItIsOverEverywhere)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto printed = [](const QDateTime& moment, int eastOfUTC) {
        return QLocale::c().toString(moment.toTimeZone(QTimeZone(eastOfUTC * 3600)), u"MMM dd HH:mm"_s);
    };
    const struct {
        const char* what;
        QString text;
        bool tells;
    } cases[] = {
        {"printed in UTC within its minute", printed(now, 0), false},
        {"printed in UTC an hour ago", printed(now.addSecs(-3600), 0), false},
        {"printed twelve hours behind UTC, thirteen hours ago", printed(now.addSecs(-13 * 3600), -12), false},
        {"printed fourteen hours ahead of UTC, a minute ago", printed(now.addSecs(-60), 14), false},
        {"printed twelve hours behind UTC, a day and two minutes ago", printed(now.addSecs(-86400 - 120), -12), true},
        {"printed in UTC a day and a half ago", printed(now.addSecs(-36 * 3600 - 120), 0), true},
        {"printed in UTC a day ago", printed(now.addSecs(-86400), 0), false},
        {"a date with a year only, long past", u"Dec 16  2024"_s, true},
        {"a time it cannot read", u"yesterday"_s, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(DownloadedOriginals::tellsChangesAfter(file(10, test.text), now, DownloadedOriginals::Zone::unknown),
                  test.tells)
            << test.text.toStdString();
    }
}

TEST(DownloadedOriginalsTest, AFetchIsTrustedOnlyWhereTheListingsTellNothingChanged)
{
    const QDateTime saved = QDateTime(QDate(2026, 12, 16), QTime(17, 27, 20), QTimeZone::systemTimeZone());
    const QString minute = listingText(saved);
    const QString later = listingText(saved.addSecs(60));
    const DownloadedOriginals::Listing read{
        {u"a.txt"_s, file(10, minute)},
        {u"b.txt"_s, file(10, u"@1797442040.25"_s)},
        {u"dir"_s, {Shown::folder, std::nullopt, {}}},
        {u"dir/c.txt"_s, file(10, u"@1797442040.5"_s)},
        {u"e.txt"_s, file(10, u"@1797442040.75"_s)},
    };
    DownloadedOriginals::Listing now = read;
    now[u"b.txt"_s] = file(10, u"@1797442044.25"_s); // rewritten within the minute, as many bytes
    now[u"dir/late.txt"_s] = file(1, u"@1797442045.0"_s); // added: a copy never had it
    now.remove(u"e.txt"_s);
    const QStringList chosen{u"a.txt"_s, u"b.txt"_s, u"dir"_s, u"e.txt"_s};
    // sftp's listing prints the server's zone: its minute tells once it is
    // over in every zone (fourteen hours ahead of UTC at most).
    const QDateTime overEverywhere = saved.addSecs(60 + DownloadedOriginals::unknownZoneSpan + 14 * 3600);

    EXPECT_EQ(DownloadedOriginals::fetched(chosen, read, now, saved.addSecs(10)),
              (DownloadedOriginals::Fetched{{u"b.txt"_s, u"e.txt"_s}, {u"a.txt"_s}}));
    EXPECT_EQ(DownloadedOriginals::fetched(chosen, read, now, saved.addSecs(3600)),
              (DownloadedOriginals::Fetched{{u"b.txt"_s, u"e.txt"_s}, {u"a.txt"_s}}))
        << "an hour on, the minute may still be running in the server's zone";
    EXPECT_EQ(DownloadedOriginals::fetched(chosen, read, now, overEverywhere),
              (DownloadedOriginals::Fetched{{u"b.txt"_s, u"e.txt"_s}, {}}));
    now[u"dir/c.txt"_s] = file(11, u"@1797442040.5"_s);
    now[u"a.txt"_s] = file(10, later);
    EXPECT_EQ(DownloadedOriginals::fetched(chosen, read, now, overEverywhere),
              (DownloadedOriginals::Fetched{{u"a.txt"_s, u"b.txt"_s, u"dir"_s, u"e.txt"_s}, {}}));
}

// What find prints on a disk that keeps whole seconds: a copy of a file
// dated within the step of its listed time is not trusted (it is fetched
// again once the step is over), and a move keeps such an original, named,
// since a rewrite of as many bytes within that step shows the same text.
TEST(DownloadedOriginalsTest, AWholeSecondFromFindTellsAChangeOnlyOnceItsStepIsOver)
{
    const DownloadedOriginals::Listing read{
        {u"whole.txt"_s, file(10, u"@1797442040.0000000000"_s)},
        {u"exact.txt"_s, file(10, u"@1797442040.2500000000"_s)},
        {u"older.txt"_s, file(10, u"@1797442030.0000000000"_s)},
    };
    const QStringList chosen{u"exact.txt"_s, u"older.txt"_s, u"whole.txt"_s};
    const struct {
        const char* what;
        qint64 listedAt; // milliseconds since 1970
        QStringList untold;
    } cases[] = {
        {"listed within the second of its time", 1797442040600, {u"whole.txt"_s}},
        {"listed in the next second", 1797442041400, {u"whole.txt"_s}},
        {"listed once two seconds are over", 1797442042000, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const QDateTime listedAt = QDateTime::fromMSecsSinceEpoch(test.listedAt);
        EXPECT_EQ(DownloadedOriginals::fetched(chosen, read, read, listedAt),
                  (DownloadedOriginals::Fetched{{}, test.untold}))
            << "a download copy";
        const DownloadedOriginals::Deletion deletion = DownloadedOriginals::deletable(chosen, read, read, listedAt);
        EXPECT_EQ(deletion.untold, test.untold) << "a download move keeps it, named";
        QStringList going = chosen;
        for (const QString& kept : test.untold)
            going.removeAll(kept);
        EXPECT_EQ(deletion.going, going);
    }
}

// A time from find is judged by the server's own clock, from the moment the
// first listing began to the moment the later one ended, whatever this
// computer's clock says: behind ours, a whole second still in its step by
// the server's clock is untold however late it is by ours; a time ahead of
// the server's clock by more than its step tells a write made meanwhile,
// which dates the file earlier.
TEST(DownloadedOriginalsTest, AFindTimeIsJudgedByTheServersOwnClock)
{
    constexpr qint64 second = 1797442040; // the item's time, in seconds since 1970
    const auto at = [](double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)); };
    const QString minute = listingText(at(second));
    const struct {
        const char* what;
        ChangeGuard::Listed read;
        double from; // by the server's clock
        double to;
        double ours; // this computer's clock when the first listing began
        bool tells;
    } cases[] = {
        {"whole seconds, the server's clock three seconds behind ours, within the step by the server's",
         file(10, u"@1797442040.0000000000"_s), second + 0.5, second + 0.8, second + 3.5, false},
        {"whole seconds, the server's clock ahead of ours, past the step by the server's",
         file(10, u"@1797442040.0000000000"_s), second + 2, second + 2.5, second + 0.5, true},
        {"a second, within it by the server's clock", file(10, u"@1797442040"_s), second + 0.5, second + 0.6,
         second + 5, false},
        {"whole seconds an hour ahead of the server's clock", file(10, u"@1797442040.0000000000"_s),
         second - 3600, second - 3590, second - 3600, true},
        {"whole seconds ahead of the server's clock by less than the step once the later listing ended",
         file(10, u"@1797442040.0000000000"_s), second - 3, second - 1.5, second - 3, false},
        {"a second ahead of the server's clock by more than the step", file(10, u"@1797442040"_s), second - 3,
         second - 1.5, second - 3, true},
        {"a fraction of a second tells at once", file(10, u"@1797442040.25"_s), second, second, second, true},
        {"a listing's minute, in a zone it does not tell, two minutes on", file(10, minute), second - 3600,
         second - 3590, second + 120, false},
        {"a listing's minute, in a zone it does not tell, three days on", file(10, minute), second - 3600,
         second - 3590, second + 3 * 86400, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const DownloadedOriginals::ServerSpan span{at(test.from), at(test.to)};
        const DownloadedOriginals::Listing read{{u"a.txt"_s, test.read}};
        const QStringList untold = test.tells ? QStringList() : QStringList{u"a.txt"_s};
        EXPECT_EQ(DownloadedOriginals::fetched({u"a.txt"_s}, read, read, at(test.ours), span),
                  (DownloadedOriginals::Fetched{{}, untold}))
            << "a download copy";
        EXPECT_EQ(DownloadedOriginals::deletable({u"a.txt"_s}, read, read, at(test.ours), span).untold, untold)
            << "a download move keeps it, named";
    }
}

TEST(DownloadedOriginalsTest, AMoveKeepsAnOriginalItsListingCannotTellAbout)
{
    const QDateTime saved = QDateTime(QDate(2026, 12, 16), QTime(17, 27, 20), QTimeZone::systemTimeZone());
    const DownloadedOriginals::Listing read{
        {u"a.txt"_s, file(10, listingText(saved))},
        {u"old.txt"_s, file(10, listingText(saved.addSecs(-3 * 86400)))},
        {u"dir"_s, {Shown::folder, std::nullopt, {}}},
        {u"dir/b.txt"_s, file(10, listingText(saved))},
        {u"exact.txt"_s, file(10, u"@1797442040.25"_s)},
    };
    const QStringList chosen{u"a.txt"_s, u"dir"_s, u"exact.txt"_s, u"old.txt"_s};
    const auto deletion = DownloadedOriginals::deletable(chosen, read, read, saved.addSecs(4));
    EXPECT_EQ(deletion.going, (QStringList{u"exact.txt"_s, u"old.txt"_s}));
    EXPECT_EQ(deletion.untold, (QStringList{u"a.txt"_s, u"dir/b.txt"_s}));
    EXPECT_TRUE(deletion.folders.isEmpty()) << "a folder holding one stays";
    EXPECT_EQ(DownloadedOriginals::deletable(chosen, read, read, saved.addSecs(3600)).untold,
              (QStringList{u"a.txt"_s, u"dir/b.txt"_s}))
        << "an hour on, the minute may still be running in the server's zone";
    EXPECT_EQ(DownloadedOriginals::deletable(chosen, read, read,
                                             saved.addSecs(60 + DownloadedOriginals::unknownZoneSpan + 14 * 3600))
                  .going,
              chosen)
        << "once the minute is over in every zone, the listing tells";
    EXPECT_EQ(DownloadedOriginals::deletable(chosen, read, read).going, chosen) << "no moment: as before";
}

} // namespace downloadedoriginals
