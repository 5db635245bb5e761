// The git status of a large repository as a pane shows it: GitView::load and
// then the code of every item, against `git status --porcelain=v2 -z` alone on
// the same repository, alternating in the same run.
//
//   git-status generate <folder> <files>   make and commit the repository, then change 1 %
//   git-status compare <folder> <rounds>   measure; prints a RATIO line last
#include "BenchSupport.h"

#include "core/git/GitView.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

namespace {

using namespace BenchSupport;

constexpr int filesPerFolder = 100;

int git(const std::string& root, std::vector<std::string> arguments)
{
    std::vector<std::string> argv{"git", "-C", root, "-c", "user.name=Bench", "-c", "user.email=bench@example.com",
                                  "-c", "commit.gpgsign=false", "-c", "core.fsmonitor=false",
                                  // No gc in the background after the commit of 100,000 loose
                                  // objects: it would run during the timed rounds.
                                  "-c", "gc.auto=0", "-c", "maintenance.auto=false"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, Output::stdoutHidden);
}

int generate(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        if (i % filesPerFolder == 0 && !QDir().mkpath(root + QStringLiteral("/dir%1").arg(i / filesPerFolder)))
            return 1;
        QFile file(root + QStringLiteral("/dir%1/file%2.txt").arg(i / filesPerFolder).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("line " + QByteArray::number(i) + "\n");
    }
    const std::string path = QFile::encodeName(root).toStdString();
    if (!succeeded(git(path, {"init", "-q"})) || !succeeded(git(path, {"add", "-A"}))
        || !succeeded(git(path, {"commit", "-q", "-m", "files"})))
        return 1;
    // One file in a hundred changed.
    for (int i = 0; i < files; i += 100) {
        QFile file(root + QStringLiteral("/dir%1/file%2.txt").arg(i / filesPerFolder).arg(i));
        if (!file.open(QIODevice::Append))
            return 1;
        file.write("changed\n");
    }
    return 0;
}

int compare(const QString& root, int rounds)
{
    // The listings a pane would hold: every file and folder of the working tree.
    QList<FileItem> items;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/.git")))
            items.append(FileItem::fromURL(QUrl::fromLocalFile(path), false));
    }
    const QUrl rootURL = QUrl::fromLocalFile(root);
    const std::string rootPath = QFile::encodeName(root).toStdString();
    auto ours = [&] {
        const std::optional<GitStatus> status = GitView::load(rootURL);
        if (!status) {
            std::fprintf(stderr, "no status\n");
            std::exit(1);
        }
        const GitView view{rootURL, *status};
        qsizetype coded = 0;
        for (const FileItem& item : items)
            coded += view.statusLabel(item).has_value();
        return coded;
    };
    auto peer = [&] {
        if (!succeeded(run({"git", "-C", rootPath, "status", "--porcelain=v2", "-z"}, Output::stdoutHidden)))
            std::exit(1);
    };
    const qsizetype coded = ours();
    peer();
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    for (int round = 0; round < rounds; ++round) {
        inTurn(round, [&] { oursMs.push_back(timedMs(ours)); }, [&] { peerMs.push_back(timedMs(peer)); });
        std::printf("round %d: ours %.0f ms, git status %.0f ms\n", round + 1, oursMs.back(), peerMs.back());
        std::fflush(stdout);
    }
    // Where our time goes: the codes of all items alone, on the last status.
    const GitView view{rootURL, GitView::load(rootURL).value_or(GitStatus())};
    const double labelsMs = timedMs([&] {
        for (const FileItem& item : items)
            (void)view.statusLabel(item);
    });
    std::printf("%lld items, %lld with a code; their codes alone %.0f ms\n", (long long)items.size(), (long long)coded,
                labelsMs);
    printRatio("git-status", median(oursMs), median(peerMs), "ms", 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "generate")
        return generate(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "compare")
        return compare(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s generate|compare <folder> <files|rounds>\n", argv[0]);
    return 2;
}
