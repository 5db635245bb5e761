// A download whose items arrive or fail on their own, against a stand-in
// for sftp that runs a batch the way sftp does: it echoes each line, stops
// at the first failing one and prints what the server names.
#include "core/ssh/SFTPItemDownload.h"

#include "core/remote/SFTPCommands.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using SFTPItemDownload::Failed;

// How the stand-in treats the "get" line of one path.
struct Fault {
    // Remote path without quotes; run() quotes it before comparing, so a fault names the path as
    // the server knows it.
    QString path{};
    QString printed{};                       // what sftp prints while it runs the line
    QString message = u"not found"_s;        // its failure's last line
};

// Each case holds its own copy, since run() records what it was asked. Faults stay in force
// between runs: a path asked for again would fail again.
struct Server {
    QList<Fault> faults{};
    bool lcdFails = false;
    // The default -1 equals no run number, so no connection is lost.
    qsizetype connectionLostInRun = -1; // this run (from 0) loses the connection at its first get
    QList<QStringList> runs{};

    // Walks the batch in order and returns at the first failure, so later lines are neither echoed
    // nor tried. A batch is recorded before its outcome is known, which keeps failed runs in
    // `runs` too.
    std::expected<QString, SFTPError> run(const QStringList& batch)
    {
        // Taken before the append, so the first run is number 0.
        const qsizetype number = runs.size();
        runs.append(batch);
        QString output;
        for (const QString& line : batch) {
            output += u"sftp> "_s + line + u'\n';
            if (line.startsWith(u"lcd "_s) && lcdFails)
                return failure(u"Couldn't change local directory"_s, output);
            if (!line.startsWith(u"get "_s))
                continue;
            // Comes before the faults and after the echo: the output already ends with an item's
            // get line, yet the error is not that item's own.
            if (number == connectionLostInRun)
                return failure(u"Connection closed"_s, output);
            for (const Fault& fault : faults) {
                // The whole line must match, options and quoting included; a get line written
                // differently would meet no fault and count as arrived.
                if (line != u"get -r -p "_s + SFTPCommands::quoted(fault.path))
                    continue;
                output += fault.printed;
                return failure(fault.message, output);
            }
        }
        return output;
    }

    // The message alone names no item, so the error also carries the echoes up to the line that
    // failed.
    static std::expected<QString, SFTPError> failure(const QString& message, const QString& output)
    {
        SFTPError error = SFTPError::failed(message);
        error.output = output;
        return std::unexpected(error);
    }
};

} // namespace

TEST(SFTPItemDownload, EachItemArrivesOrFailsOnItsOwn)
{
    const QStringList names{u"a"_s, u"F"_s, u"b"_s, u"c"_s};
    struct Case {
        const char* what;
        Server server;
        // Compared only when `ended` is empty; a download that ends early returns its error in
        // place of this list.
        QList<Failed> failed;
        QList<QStringList> itemsPerRun; // the names each run asked for
        std::optional<QString> ended{}; // the error that ended the whole download
    };
    // Printed while F runs, this imitates the echo of b's line. Counting it would blame b and
    // resume at c; the expected second run still asks for b and c.
    const QString fakeEcho = u"Retrieving /srv/F/x\nsftp> get -r -p \"/srv/b\"\n"_s;
    const QList<Case> cases{
        {"nothing fails: one run", {}, {}, {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}}},
        {"one item fails: the next run starts after it",
         {.faults = {{u"/srv/F"_s}}},
         {{u"F"_s, u"not found"_s}},
         {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}, {u"b"_s, u"c"_s}}},
        {"the first and the last fail",
         {.faults = {{u"/srv/a"_s, {}, u"denied"_s}, {u"/srv/c"_s}}},
         {{u"a"_s, u"denied"_s}, {u"c"_s, u"not found"_s}},
         {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}, {u"F"_s, u"b"_s, u"c"_s}}},
        {"a name printing what looks like the next item's line is not taken for it",
         {.faults = {{u"/srv/F"_s, fakeEcho}}},
         {{u"F"_s, u"not found"_s}},
         {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}, {u"b"_s, u"c"_s}}},
        {"a failure before the first item ends the download",
         {.lcdFails = true},
         {},
         {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}},
         u"Couldn't change local directory"_s},
        {"a connection lost after an item failed ends the download",
         {.faults = {{u"/srv/a"_s}}, .connectionLostInRun = 1},
         {},
         {{u"a"_s, u"F"_s, u"b"_s, u"c"_s}, {u"F"_s, u"b"_s, u"c"_s}},
         u"Connection closed"_s},
    };
    const std::optional<QStringList> lines = SFTPCommands::downloadBatch(names, u"/srv"_s, u"/home/u/in"_s);
    ASSERT_TRUE(lines);
    // Taken by value because run() appends to the server's `runs`, and `cases` is const.
    for (Case test : cases) {
        SCOPED_TRACE(test.what);
        const CancelToken cancel;
        const auto result = SFTPItemDownload::download<SFTPError>(
            names, *lines, [&](const QStringList& batch) { return test.server.run(batch); },
            [&](const SFTPError& error) { return SFTPItemDownload::lineFailure(error, cancel); });
        if (test.ended) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, *test.ended);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
            EXPECT_EQ(*result, test.failed);
        }
        QList<QStringList> asked;
        for (const QStringList& batch : test.server.runs) {
            EXPECT_EQ(batch.first(), lines->first()) << "each run starts in the local folder";
            QStringList items;
            // In `get -r -p "/srv/a"` the part from the second slash on is `a"`, and chopping the
            // closing quote leaves `a`.
            for (const QString& line : batch)
                if (line.startsWith(u"get -r -p \"/srv/"_s))
                    items.append(line.section(u'/', 2).chopped(1));
            asked.append(items);
        }
        // Compares the number of runs as well: when c, the last item, fails, no further run may
        // follow.
        EXPECT_EQ(asked, test.itemsPerRun);
    }
}
