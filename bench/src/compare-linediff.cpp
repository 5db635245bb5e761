// The line diff of the text compare against GNU diff.
//
//   compare-linediff generate <folder> <lines>   two similar files (1 % of the lines changed, inserted or
//                                                removed in scattered blocks), two unlike files, two
//                                                files of lines drawn from 100 and a 20 MB CP949 file
//   compare-linediff compare <folder> <rounds>   measure; prints a RATIO line last
//   compare-linediff peak <left> <right>         diff two files, print the peak resident memory (KiB)
//
// Ours is TextDiff::rows plus TextDiff::hunks over the two files' lines (read
// once before); the peer is `diff old new`, its output going to /dev/null,
// which reads the files itself. The two run in turn. Also printed: the same
// with our reading included, the unlike pair, a pair with differences all
// over (time, and changed lines against diff's count: the search's
// shortcuts must stay near the least change), a pair of unrelated texts
// drawn from 100 lines (time, and peak memory against a limit of 64 MiB)
// and TextDocument::load of the CP949 file against `iconv -f CP949 -t UTF-8`.

#include "BenchSupport.h"

#include "core/compare/TextDiff.h"
#include "core/compare/TextDocument.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <string>

using namespace BenchSupport;
using namespace Qt::StringLiterals;

namespace {

struct Random {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    long long below(long long n) { return static_cast<long long>(next() % uint64_t(n)); }
};

std::string sourceLine(long long i, Random& random)
{
    return "    value_" + std::to_string(i) + " = compute(" + std::to_string(random.below(100000)) + ", \"item "
        + std::to_string(i % 977) + "\");";
}

bool generate(const std::string& folder, long long lines)
{
    Random random;
    std::ofstream oldFile(folder + "/old.txt"), newFile(folder + "/new.txt");
    long long i = 0;
    while (i < lines) {
        // About one block of 1 to 10 lines every 550 lines: 1 % of the lines.
        if (random.below(550) == 0) {
            const long long size = 1 + random.below(10);
            const long long kind = random.below(3);
            for (long long k = 0; k < size && i < lines; ++k, ++i) {
                const std::string line = sourceLine(i, random);
                if (kind != 2)
                    oldFile << line << '\n'; // kept on the left: changed or removed
                if (kind == 0)
                    newFile << line << " // changed\n";
                if (kind == 2)
                    newFile << line << '\n'; // inserted on the right
            }
            continue;
        }
        const std::string line = sourceLine(i, random);
        oldFile << line << '\n';
        newFile << line << '\n';
        ++i;
    }
    // Half as many lines drawn from 3,000 (many repeat, as in source code),
    // with about 1,000 blocks of 1 to 10 lines changed, removed or inserted:
    // more differences than a plain search can afford.
    {
        std::ofstream scatteredLeft(folder + "/scattered-left.txt"), scatteredRight(folder + "/scattered-right.txt");
        const long long half = lines / 2;
        const auto line = [&] { return "line " + std::to_string(random.below(3000)) + '\n'; };
        for (long long k = 0; k < half;) {
            if (random.below(50) != 0) {
                const std::string same = line();
                scatteredLeft << same;
                scatteredRight << same;
                ++k;
                continue;
            }
            const long long size = 1 + random.below(10);
            const long long kind = random.below(3);
            for (long long e = 0; e < size; ++e, ++k) {
                if (kind != 2)
                    scatteredLeft << line();
                if (kind != 1)
                    scatteredRight << line();
            }
        }
    }
    std::ofstream unlikeLeft(folder + "/unlike-left.txt"), unlikeRight(folder + "/unlike-right.txt");
    for (long long k = 0; k < lines; ++k) {
        unlikeLeft << "left " << k << ' ' << random.next() << '\n';
        unlikeRight << "right " << k << ' ' << random.next() << '\n';
    }
    // A fifth as many lines a side, each drawn from the same 100: unrelated
    // texts that share every line, so that differences are everywhere and
    // equal lines are met at every step (the hardest shape for the search).
    {
        std::ofstream hardLeft(folder + "/hard-left.txt"), hardRight(folder + "/hard-right.txt");
        for (long long k = 0; k < lines / 5; ++k) {
            hardLeft << "line " << random.below(100) << '\n';
            hardRight << "line " << random.below(100) << '\n';
        }
    }
    // Just under 20 MB of Korean text in CP949 (a Hangul syllable takes three
    // bytes in UTF-8 and two in CP949), through iconv.
    {
        std::ofstream utf8(folder + "/korean-utf8.txt");
        long long cp949Bytes = 0;
        for (long long k = 0;; ++k) {
            const std::string line = "제 " + std::to_string(k) + " 줄: 안녕하세요, 세계. 비교 도구의 시험 문장입니다.\n";
            long long size = 0;
            for (const unsigned char c : line)
                size += c < 0x80 ? 3 : 2; // counted in thirds
            if (cp949Bytes + size / 3 > 20'900'000)
                break;
            cp949Bytes += size / 3;
            utf8 << line;
        }
    }
    const std::string script = "iconv -f UTF-8 -t CP949 '" + folder + "/korean-utf8.txt' > '" + folder + "/korean.txt'";
    return oldFile.good() && newFile.good() && succeeded(run({"sh", "-c", script}));
}

QStringList linesOf(const std::string& path)
{
    const auto document = TextDocument::load(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!document) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return document->lines;
}

int compare(const std::string& folder, long long rounds)
{
    const std::string oldPath = folder + "/old.txt", newPath = folder + "/new.txt";
    const QStringList oldLines = linesOf(oldPath), newLines = linesOf(newPath);
    size_t hunkCount = 0;
    const auto ours = [&] {
        const QList<DiffRow> rows = TextDiff::rows(oldLines, newLines, {});
        hunkCount = size_t(TextDiff::hunks(rows).size());
    };
    const auto oursReading = [&] {
        const QStringList a = linesOf(oldPath), b = linesOf(newPath);
        TextDiff::hunks(TextDiff::rows(a, b, {}));
    };
    const auto peer = [&](const std::string& a, const std::string& b) {
        return [a, b] { run({"diff", a, b}, Output::stdoutHidden); };
    };

    std::vector<double> oursMs, readingMs, peerMs;
    for (long long round = 0; round < rounds; ++round) {
        inTurn(round, [&] { oursMs.push_back(timedMs(ours)); }, [&] { peerMs.push_back(timedMs(peer(oldPath, newPath))); });
        readingMs.push_back(timedMs(oursReading));
    }
    std::printf("similar files: %lld lines, %zu differences\n", static_cast<long long>(oldLines.size()), hunkCount);

    const std::string unlikeLeft = folder + "/unlike-left.txt", unlikeRight = folder + "/unlike-right.txt";
    const QStringList left = linesOf(unlikeLeft), right = linesOf(unlikeRight);
    std::vector<double> unlikeOurs, unlikePeer;
    for (long long round = 0; round < std::min(rounds, 3LL); ++round)
        inTurn(round, [&] { unlikeOurs.push_back(timedMs([&] { TextDiff::hunks(TextDiff::rows(left, right, {})); })); },
               [&] { unlikePeer.push_back(timedMs(peer(unlikeLeft, unlikeRight))); });
    printRatio("compare-linediff-unlike", median(unlikeOurs), median(unlikePeer), "ms", 0);

    // How near the least change the result stays where differences abound:
    // changed lines counted as GNU diff's normal output counts them.
    {
        const std::string scatteredLeft = folder + "/scattered-left.txt", scatteredRight = folder + "/scattered-right.txt";
        const QStringList a = linesOf(scatteredLeft), b = linesOf(scatteredRight);
        std::vector<double> scatteredOurs, scatteredPeer;
        long long ourCount = 0;
        for (long long round = 0; round < std::min(rounds, 3LL); ++round)
            inTurn(round,
                   [&] {
                       scatteredOurs.push_back(timedMs([&] {
                           ourCount = 0;
                           for (const DiffRow& row : TextDiff::rows(a, b, {}))
                               ourCount += row.kind == DiffRow::Kind::changed ? 2 : row.kind == DiffRow::Kind::same ? 0 : 1;
                       }));
                   },
                   [&] { scatteredPeer.push_back(timedMs(peer(scatteredLeft, scatteredRight))); });
        const std::string script = "diff '" + scatteredLeft + "' '" + scatteredRight + "' | grep -c '^[<>]'";
        QProcess counter;
        counter.start(u"sh"_s, {u"-c"_s, QString::fromStdString(script)});
        counter.waitForFinished(-1);
        const long long peerCount = counter.readAllStandardOutput().trimmed().toLongLong();
        printRatio("compare-linediff-scattered", median(scatteredOurs), median(scatteredPeer), "ms", 0);
        printRatio("compare-linediff-scattered-changed-lines", double(ourCount), double(peerCount), "lines", 0);
    }

    // Lines drawn from a few on both sides: time against diff, and the peak
    // resident memory of a process of ours that reads the pair and diffs it,
    // against the 64 MiB it may take at most.
    {
        const std::string hardLeft = folder + "/hard-left.txt", hardRight = folder + "/hard-right.txt";
        const QStringList a = linesOf(hardLeft), b = linesOf(hardRight);
        std::vector<double> hardOurs, hardPeer;
        for (long long round = 0; round < std::min(rounds, 5LL); ++round)
            inTurn(round, [&] { hardOurs.push_back(timedMs([&] { TextDiff::hunks(TextDiff::rows(a, b, {})); })); },
                   [&] { hardPeer.push_back(timedMs(peer(hardLeft, hardRight))); });
        std::vector<double> peaks;
        for (long long round = 0; round < std::min(rounds, 3LL); ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {u"peak"_s, QString::fromStdString(hardLeft), QString::fromStdString(hardRight)});
            child.waitForFinished(-1);
            bool ok = false;
            const double kib = child.readAllStandardOutput().trimmed().toDouble(&ok);
            if (!ok || child.exitCode() != 0) {
                std::fprintf(stderr, "the memory run failed\n");
                return 1;
            }
            peaks.push_back(kib / 1024.0);
        }
        printRatio("compare-linediff-hard", median(hardOurs), median(hardPeer), "ms", 0);
        printRatio("compare-linediff-hard-memory", median(peaks), 64.0, "MiB", 1);
    }

    const std::string korean = folder + "/korean.txt";
    std::vector<double> loadOurs, loadPeer;
    for (long long round = 0; round < rounds; ++round)
        inTurn(round, [&] { loadOurs.push_back(timedMs([&] { linesOf(korean); })); },
               [&] { loadPeer.push_back(timedMs([&] { run({"iconv", "-f", "CP949", "-t", "UTF-8", korean}, Output::stdoutHidden); })); });
    printRatio("compare-load-cp949", median(loadOurs), median(loadPeer), "ms", 0);
    printRatio("compare-linediff-with-reading", median(readingMs), median(peerMs), "ms", 0);
    printRatio("compare-linediff", median(oursMs), median(peerMs), "ms", 0);
    return 0;
}

// Reads two files, diffs them and prints the process's peak resident
// memory in KiB (the high-water mark of its own address space, which an
// exec does not carry over from the parent).
int peak(const std::string& left, const std::string& right)
{
    const QStringList a = linesOf(left), b = linesOf(right);
    TextDiff::hunks(TextDiff::rows(a, b, {}));
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::printf("%lld\n", std::atoll(line.c_str() + 6));
            return 0;
        }
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "generate")
        return generate(argv[2], std::atoll(argv[3])) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "peak")
        return peak(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "compare")
        return compare(argv[2], std::atoll(argv[3]));
    std::fprintf(stderr,
                 "usage: compare-linediff generate <folder> <lines> | compare <folder> <rounds> | peak <left> <right>\n");
    return 2;
}
