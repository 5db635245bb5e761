// Typing into the quick bar: every prefix of 40 application names goes
// through the application search (four rows, over the installed catalogue
// plus generated entries) and, as ">" and the prefix, through the command
// table; against `fzf --filter` of the same prefix over the same names, in
// the same run, alternating. Median and 95th percentile per key.
//
// QUICKBAR_BENCH_APPS sets the generated entries (2000), QUICKBAR_BENCH_ROUNDS
// the rounds over all keys (3). Prints a RATIO line last.
#include "BenchSupport.h"

#include "app/quickbar/AppCatalog.h"
#include "core/commands/BuiltinCommands.h"
#include "core/commands/CommandRegistry.h"
#include "core/commands/IntentResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

using namespace BenchSupport;
using namespace Qt::StringLiterals;

// Generated application names: two or three words and sometimes a number.
QList<AppEntry> generatedEntries(long long count)
{
    static const char* words[] = {"Visual", "Studio", "Code",    "Photo",  "Editor", "Music",   "Player", "Office",
                                  "Writer", "Calc",   "Terminal", "Disk",  "Usage",  "Analyzer", "Video",  "Cutter",
                                  "Mail",   "Client", "Chat",    "Notes",  "Paint",  "Draw",    "Sound",  "Recorder",
                                  "Image",  "Viewer", "Text",    "System", "Monitor", "Backup", "Sync",   "Cloud",
                                  "Map",    "Weather", "Clock",  "Font",   "Manager", "Archive", "Password", "Safe"};
    constexpr int wordCount = int(sizeof words / sizeof *words);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    QList<AppEntry> entries;
    for (long long i = 0; i < count; ++i) {
        QStringList parts;
        const int length = 2 + int(next() % 2);
        for (int w = 0; w < length; ++w)
            parts.append(QString::fromLatin1(words[next() % wordCount]));
        if (next() % 3 == 0)
            parts.append(QString::number(next() % 40));
        const QString name = parts.join(u' ');
        const QString id = u"org.example."_s + parts.join(QString()) + QString::number(i);
        entries.append(AppEntry(QUrl::fromLocalFile(u"/usr/share/applications/"_s + id + u".desktop"_s), name, id));
    }
    return entries;
}

// fzf with the names file as its standard input; its output is dropped.
int runFzf(const std::string& prefix, const std::string& namesFile)
{
    std::vector<std::string> argv{"fzf", "--filter", prefix};
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, namesFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (!onPath("fzf")) {
        std::fprintf(stderr, "quickbar-match: fzf is not installed (scripts/setup)\n");
        return 1;
    }
    // A home of its own: the launch counts are read from the user defaults.
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-quickbar");
    if (scratch.empty())
        return 1;
    ::setenv("HOME", scratch.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch + "/.local/share").c_str(), 1);
    QCoreApplication app(argc, argv);

    AppCatalog catalog;
    catalog.apps = AppCatalog::scan();
    const qsizetype installed = catalog.apps.size();
    catalog.apps += generatedEntries(envNumber("QUICKBAR_BENCH_APPS", 2000));
    const long long rounds = std::max(1ll, envNumber("QUICKBAR_BENCH_ROUNDS", 3));
    const CommandRegistry registry(BuiltinCommands::all());

    // Launch counts for a few, so that the bonus is part of the work.
    for (qsizetype i = 0; i < catalog.apps.size(); i += 97)
        catalog.recordLaunch(catalog.apps[i].url);

    const std::string namesFile = scratch + "/names";
    {
        QFile names(QString::fromStdString(namesFile));
        if (!names.open(QIODevice::WriteOnly))
            return 1;
        for (const AppEntry& entry : catalog.apps)
            names.write(entry.name.toUtf8() + '\n');
    }

    // 40 names spread over the whole catalogue.
    QStringList chosen;
    const qsizetype step = std::max<qsizetype>(1, catalog.apps.size() / 40);
    for (qsizetype i = 0; i < catalog.apps.size() && chosen.size() < 40; i += step)
        chosen.append(catalog.apps[i].name);
    QStringList prefixes;
    for (const QString& name : chosen)
        for (qsizetype length = 1; length <= name.size(); ++length)
            prefixes.append(name.left(length));

    std::vector<double> ours;
    std::vector<double> peer;
    qsizetype rows = 0;
    for (long long round = 0; round < rounds; ++round) {
        for (const QString& prefix : prefixes) {
            const std::string text = prefix.toStdString();
            inTurn(
                round,
                [&] {
                    ours.push_back(timedMs([&] {
                        rows += catalog.search(prefix, 4).size();
                        const QuickBarIntent intent = IntentResolver::resolve(u">"_s + prefix);
                        rows += registry.match(intent.text).size();
                    }));
                },
                [&] {
                    int status = 0;
                    peer.push_back(timedMs([&] { status = runFzf(text, namesFile); }));
                    if (!succeeded(status) && !(WIFEXITED(status) && WEXITSTATUS(status) == 1)) {
                        std::fprintf(stderr, "quickbar-match: fzf failed\n");
                        std::exit(1);
                    }
                });
        }
    }
    QDir(QString::fromStdString(scratch)).removeRecursively();

    const double oursMedian = median(ours), peerMedian = median(peer);
    std::printf("%lld entries (%lld installed), %lld keys x %lld rounds, %lld rows\n",
                (long long)catalog.apps.size(), (long long)installed, (long long)prefixes.size(), rounds,
                (long long)rows);
    std::printf("ours: median %.3f ms, 95th percentile %.3f ms (goal under 2 ms)\n", oursMedian,
                percentile(ours, 0.95));
    std::printf("fzf --filter: median %.3f ms, 95th percentile %.3f ms\n", peerMedian, percentile(peer, 0.95));
    printRatio("quickbar-match", oursMedian, peerMedian, "ms", 3);
    return 0;
}
