// Lists and sorts one large folder with DirectoryListing and, alternating in
// the same run, lets `ls -la --sort=version` list the same folder.
//
//   listing_sort generate <folder> <count>   make the test folder
//   listing_sort compare <folder> <rounds>   measure; prints a RATIO line last
#include "BenchSupport.h"

#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FinderTags.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// Fills the folder with a repeatable mix: names depend only on the index, so two runs with the
// same count give the same entries. An existing folder is accepted, and files already there are
// opened again rather than refused. The return value becomes the exit code of the process.
int generate(const QByteArray& folder, int count)
{
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        std::perror("mkdir");
        return 1;
    }
    // Most numbers carry no zero padding, so version order and byte order differ: indexes 9 and 17
    // both use the second pattern, and "Document 9.pdf" sorts before "Document 17.pdf" by version
    // but after it by bytes.
    const char* patterns[] = {"IMG_%05d.jpg", "Document %d.pdf", "notes-%d.txt", "archive%d.tar.gz",
                              "Makefile%d",  "Café %d.md",      "report %d (final).docx", "clip%d.MP4"};
    const QList<FinderTag> tags = {{QStringLiteral("Work"), FinderTag::Color::red},
                                   {QStringLiteral("Project Falcon"), FinderTag::Color::none}};
    const QByteArray tagBytes = FinderTags::encode(tags);
    char name[256];
    for (int i = 0; i < count; ++i) {
        // Every twentieth index becomes a folder and skips the file steps below. A count of 100
        // gives folders 0, 20, 40, 60 and 80 and 95 files.
        if (i % 20 == 0) {
            std::snprintf(name, sizeof name, "Folder %d", i);
            const QByteArray path = folder + '/' + name;
            if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
                return 1;
            continue;
        }
        std::snprintf(name, sizeof name, patterns[i % 8], i);
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        // Multiples of 20 never get here, so the tagged files are 5, 10, 15, 25 and so on: three
        // in every twenty entries.
        if (i % 5 == 0)
            ::fsetxattr(fd, FinderTags::attributeName, tagBytes.constData(), size_t(tagBytes.size()), 0);
        ::close(fd);
    }
    return 0;
}

// Only the listing call is timed. The entry count goes out through `count`, which each call
// overwrites and which becomes -1 when the listing fails.
double runOurs(const QUrl& folder, bool readTags, qsizetype& count)
{
    const Clock::time_point start = Clock::now();
    const auto listed = DirectoryListing::contents(folder, false, readTags);
    const double elapsed = msSince(start);
    count = listed ? listed->size() : -1;
    return elapsed;
}

// The time covers starting the `ls` process as well as its work. The lambda sets `status` before
// timedMs returns, so a status of -1 can replace the time with -1.
double runPeer(const QByteArray& folder)
{
    int status = 0;
    const double elapsed = timedMs(
        [&] { status = spawnAndWait({"ls", "-la", "--sort=version", folder.toStdString()}, Output::stdoutHidden); });
    return status == -1 ? -1 : elapsed;
}

int compare(const QByteArray& folder, int rounds)
{
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(folder));
    qsizetype count = 0;
    // Warm the page cache, the type cache and the collator on both sides.
    runOurs(url, true, count);
    runPeer(folder);

    std::vector<double> plain, tagged, peer;
    // The peer runs after each of our two variants, so it gathers two samples a round: 5 rounds
    // give 5 plain, 5 tagged and 10 peer times.
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(runOurs(url, false, count));
        peer.push_back(runPeer(folder));
        tagged.push_back(runOurs(url, true, count));
        peer.push_back(runPeer(folder));
    }
    // The closing ratio rests on the tagged listing; the plain one is only printed with its own
    // ratio.
    const double ours = median(tagged);
    const double oursPlain = median(plain);
    const double theirs = median(peer);
    std::printf("entries listed: %lld, rounds: %d (medians)\n", static_cast<long long>(count), rounds);
    std::printf("ours without tags: %.1f ms (ours/peer=%.2f)\n", oursPlain, oursPlain / theirs);
    std::printf("ours with tags:    %.1f ms\n", ours);
    std::printf("ls -la --sort=version: %.1f ms\n", theirs);
    printRatio("listing-sort", ours, theirs, "ms", 1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "generate")
        return generate(argv[2], std::atoi(argv[3]));
    // atoi gives 0 for text that is no number, and the lower bound of 1 keeps the sample lists
    // from being empty when the medians are taken.
    if (argc == 4 && QByteArrayView(argv[1]) == "compare")
        return compare(argv[2], std::max(1, std::atoi(argv[3])));
    std::fprintf(stderr, "usage: %s generate <folder> <count> | compare <folder> <rounds>\n", argv[0]);
    return 2;
}
