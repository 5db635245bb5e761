// Planning three organize rules over one folder of VOREL_BENCH_ORGANIZE_FILES
// files (10000): a third PDFs, a third images, a third text; every file
// tagged and carrying a download origin attribute. Ours is one
// OrganizePlanner::plan of three rules on the folder (PDFs downloaded from a
// domain; images with a tag; text older than a day) with the application's
// facts provider. The peer is `find <folder> -maxdepth 1 -type f -newermt
// <date> -name '*.pdf'` and `getfattr -n user.xdg.origin.url` on its hits.
// VOREL_BENCH_ROUNDS sets the rounds (5).
#include "BenchSupport.h"

#include "core/filemodel/FinderTags.h"
#include "core/organize/OrganizePlanner.h"
#include "core/organize/SpotlightRuleFacts.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;

namespace {

using namespace BenchSupport;

// Every rule gets a fresh id and the same name and action, so the rules differ only in their
// conditions. The action is part of the plan; main passes the rules to the planner and counts the
// matched items.
OrganizeRule benchRule(const QString& folder, const QList<RuleCondition>& conditions)
{
    OrganizeRule rule;
    rule.id = QUuid::createUuid();
    rule.name = u"bench"_s;
    rule.sourcePath = folder;
    rule.conditions = conditions;
    rule.action = OrganizeRule::Action::trash;
    return rule;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long files = envNumber("VOREL_BENCH_ORGANIZE_FILES", 10000);
    const int rounds = int(envNumber("VOREL_BENCH_ROUNDS", 5));
    // Checked before the scratch folder is made, so a machine without the tool stops with nothing
    // written.
    if (!onPath("getfattr")) {
        std::printf("getfattr is missing (Debian package attr)\n");
        return 1;
    }
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-organize-plan");
    if (scratch.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(scratch) + "/Downloads";
    run({"mkdir", "-p", folder.toStdString()});
    // Encoded once, since every file gets the same tag bytes.
    const QByteArray tag = FinderTags::encode({FinderTag{u"Project"_s, FinderTag::Color::red}});
    const char* const kinds[] = {".pdf", ".png", ".txt"};
    for (long long i = 0; i < files; ++i) {
        // The index modulo 3 picks the extension, so files 0, 3, 6 and so on are the PDFs. Of
        // 10000 files, 3334 are PDFs.
        const QByteArray path = folder + "/file-" + QByteArray::number(i) + kinds[i % 3];
        // Sizes run from 100 to 1099 bytes and then repeat; file 1234 gets 334.
        makeSizedFile(path.toStdString(), off_t(100 + i % 1000));
        // Odd indexes come from cdn.example.com and even ones from other.org. Combined with the
        // choice of extension, the PDFs from example.com are those with index 3, 9, 15 and so on,
        // 1667 of 10000, so the first rule has both PDFs to take and PDFs to pass over.
        const QByteArray origin = "https://" + QByteArray(i % 2 ? "cdn.example.com" : "other.org") + "/f" +
                                  QByteArray::number(i);
        // Both attributes must be stored, as the rules and the peer read them. A file system that
        // refuses user attributes ends the run here.
        if (::setxattr(path.constData(), FinderTags::attributeName, tag.constData(), size_t(tag.size()), 0) != 0 ||
            ::setxattr(path.constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()), 0) != 0) {
            std::perror(path.constData());
            return 1;
        }
    }
    const QString source = QString::fromLocal8Bit(folder);
    // The first two rules each join two conditions, the first on origin and extension, the second
    // on kind and tag. The third has the extension as its sole condition.
    const QList<OrganizeRule> rules{
        benchRule(source, {RuleCondition::make(RuleCondition::Field::downloadedFrom, u"example.com"_s, 0),
                           RuleCondition::make(RuleCondition::Field::extensions, u"pdf"_s, 0)}),
        benchRule(source, {RuleCondition::make(RuleCondition::Field::kind, u"image"_s, 0),
                           RuleCondition::make(RuleCondition::Field::hasTag, u"project"_s, 0)}),
        benchRule(source, {RuleCondition::make(RuleCondition::Field::extensions, u"txt"_s, 0)}),
    };
    // One provider serves all rounds. The planner gets a pointer to it, so it must outlive the
    // rounds below.
    const SpotlightRuleFacts facts;
    std::printf("planning three rules on %lld files in %s\n", files, folder.constData());

    std::vector<double> ours, peer;
    const auto runOurs = [&] {
        qsizetype taken = 0;
        ours.push_back(timedMs([&] {
            // The planner is given a time one minute ahead of the clock, so files made just before
            // already lie in its past.
            const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(60);
            for (const RuleMatch& match : OrganizePlanner::plan(rules, std::nullopt, false, now, &facts))
                taken += match.items.size();
        }));
        // A plan that matched nothing would give a meaningless time, so the run ends instead of
        // reporting a ratio.
        if (taken == 0) {
            std::printf("ours took no files\n");
            std::exit(1);
        }
    };
    const auto runPeer = [&] {
        int status = 0;
        peer.push_back(timedMs([&] {
            // The folder is passed as `$1`, with the second "sh" filling `$0`, so its path needs
            // no escaping inside the script. The `+` form hands many paths to one getfattr, and
            // find reports failure if such a call fails. Every file was given an origin, so a
            // missing attribute is not expected among the hits.
            status = run({"sh", "-c",
                          "find \"$1\" -maxdepth 1 -type f -newermt '1970-01-02' -name '*.pdf' "
                          "-exec getfattr --absolute-names -n user.xdg.origin.url {} + >/dev/null",
                          "sh", folder.toStdString()});
        }));
        if (!succeeded(status)) {
            std::printf("find and getfattr failed\n");
            std::exit(1);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        // Each side appends one time per round whichever goes first, so the last elements printed
        // below belong to this round.
        inTurn(round, runOurs, runPeer);
        std::printf("round %d: ours %.1f ms, find + getfattr %.1f ms\n", round + 1, ours.back(), peer.back());
    }
    run({"rm", "-rf", "--", scratch}, Output::allHidden);
    printRatio("organize-plan", median(ours), median(peer), "ms", 2);
    return 0;
}
