// The sentences and one-line labels of sync problems, holds, targets and
// last runs.
#include "core/sync/SyncTask.h"
#include "core/sync/UnattendedSync.h"

#include "core/localization/ByteCount.h"
#include "core/localization/Localizer.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ProblemKind = SyncProblem::Kind;
using UnattendedSync::Hold;

namespace {

TEST(SyncTexts, ProblemsAndHolds)
{
    struct Case {
        Hold hold;
        QString text;
    };
    const Case cases[] = {
        {Hold::ofProblem(SyncProblem::notEnoughSpace(1'500'000'000, 2'000)),
         u"Not enough space on the target: 1.5 GB needed, 2.0 kB free."_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::noSource)), u"Choose the source folder."_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::noTarget)), u"Choose the target folder."_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::nested)),
         u"The source and the target must be separate folders, neither inside the other."_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::sourceMissing)), u"The source folder is not there. Is its disk connected?"_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::targetMissing)),
         u"The target folder is not there. Is the disk or the NAS connected?"_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::targetReadOnly)), u"The target folder cannot be changed."_s},
        {Hold::ofProblem(SyncProblem::of(ProblemKind::emptySourceWouldRemove)),
         u"The source folder looks empty, so removing items from the target was stopped. If its disk is not connected, connect it and check again."_s},
        {Hold::conflicts(3), u"3 files changed on both sides."_s},
        {Hold::targetNewer(1200), u"1200 files are newer on the target."_s},
        {Hold::manyRemovals(1500, 60), u"1500 items would go to the archive (usually up to 60)."_s},
        {Hold::large(6000, 1'500'000'000), u"6000 items, 1.5 GB to copy: larger than a run that goes by itself."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.hold.message(), c.text);
        if (c.hold.problem) {
            EXPECT_EQ(c.hold.problem->message(), c.text);
        }
    }
}

TEST(SyncTexts, TextsAreLookedUpBeforeTheyAreFilled)
{
    Localizer::setLookup([](const QString& key) {
        return key == u"%ld items would go to the archive (usually up to %ld)."_s ? u"Archiv: %2$ld von %1$ld"_s : key;
    });
    EXPECT_EQ(Hold::manyRemovals(1500, 60).message(), u"Archiv: 60 von 1500"_s);
    Localizer::setLookup(nullptr);
    EXPECT_EQ(ByteCount::fileStyle(1'500'000'000), u"1.5 GB"_s);
}

TEST(SyncTexts, TargetLabels)
{
    const QString home = TestHome::path();
    struct Case {
        const char* what;
        QString targetPath;
        std::optional<SFTPServer> server;
        QString label;
    };
    const Case cases[] = {
        {"empty", u""_s, std::nullopt, u"—"_s},
        {"blanks only, unchanged", u"   "_s, std::nullopt, u"   "_s},
        {"the home folder", home, std::nullopt, u"~"_s},
        {"inside the home folder", home + u"/Backups/Photos"_s, std::nullopt, u"~/Backups/Photos"_s},
        {"a name that only starts like the home folder", home + u"x/y"_s, std::nullopt, home + u"x/y"_s},
        {"elsewhere", u"/media/disk/Photos"_s, std::nullopt, u"/media/disk/Photos"_s},
        {"a server on port 22", u" /srv/www/ "_s, SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s},
         u"me@example.org:/srv/www"_s},
        {"a server on another port: two colons", u"/srv/www"_s, SFTPServer{u"example.org"_s, u""_s, 2222, u""_s},
         u"example.org:2222:/srv/www"_s},
        {"a server with an empty path", u""_s, SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s}, u"me@example.org:"_s},
        {"a server path inside the local home is not shortened", home + u"/x"_s,
         SFTPServer{u"h"_s, u"u"_s, 22, u""_s}, u"u@h:"_s + home + u"/x"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTask task;
        task.targetPath = c.targetPath;
        task.remoteServer = c.server;
        EXPECT_EQ(task.targetLabel(), c.label);
        if (!c.server) {
            // A source path reads the same way.
            task.sourcePath = c.targetPath;
            EXPECT_EQ(task.sourceLabel(), c.label);
        }
    }
}

TEST(SyncTexts, LastRunLines)
{
    const QDateTime date = QDateTime::fromString(u"2024-03-05T14:07:00Z"_s, Qt::ISODate);
    const QDateTime local = date.toLocalTime();
    const QLocale locale = QLocale::system();
    const QString dateText = locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s
                             + locale.toString(local.time(), QLocale::ShortFormat);
    struct Case {
        const char* what;
        SyncRunSummary run;
        QStringList parts;
    };
    const Case cases[] = {
        {"a clean run: two parts", {date, 12, 3, 1, 0, false}, {dateText, u"12 added · 3 updated · 1 archived"_s}},
        {"a cancelled run with failures: four parts",
         {date, 3, 1, 0, 2, true},
         {dateText, u"3 added · 1 updated · 0 archived"_s, u"2 failed"_s, u"Cancelled"_s}},
        {"cancelled without failures", {date, 0, 0, 0, 0, true}, {dateText, u"0 added · 0 updated · 0 archived"_s, u"Cancelled"_s}},
        {"skipped items after the failures, before the cancel", {date, 1, 0, 0, 2, true, 3},
         {dateText, u"1 added · 0 updated · 0 archived"_s, u"2 failed"_s, u"3 skipped"_s, u"Cancelled"_s}},
        {"no grouping of large counts", {date, 12345, 0, 0, 1000, false},
         {dateText, u"12345 added · 0 updated · 0 archived"_s, u"1000 failed"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run.statusLine(), c.parts.join(u" · "_s));
    }
}

} // namespace
