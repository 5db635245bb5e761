#pragma once
// Shared by the copy benchmarks: runs our copy and the tools users compare it
// with (cp -a --reflink=auto, rsync -a) on the same data, alternating the
// order round by round, and prints one RATIO line per comparison. Between
// runs the copy is removed and the file systems are synced, untimed.
// Ours is the transfer engine as the application runs it: a copy plan whose
// sizes the confirmation step has already measured (outside the timing),
// through a hidden temporary moved into place; no journal file is written.

#include "BenchSupport.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/FileOps.h"
#include "core/transfer/TransferEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/mount.h>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace CopyBench {

inline bool spawn(std::vector<std::string> arguments)
{
    return BenchSupport::succeeded(BenchSupport::spawnAndWait(std::move(arguments), BenchSupport::Output::shown));
}

inline void removeTree(const QByteArray& path)
{
    spawn({"rm", "-rf", "--", path.toStdString()});
}

struct Contender {
    QString name;
    std::function<bool(const QByteArray& from, const QByteArray& to)> copy;
};

inline Contender ours(const QByteArray& source)
{
    const QUrl sourceURL = QUrl::fromLocalFile(FileOps::decodePath(source));
    const auto measured = FolderSizer::size(sourceURL);
    const std::optional<int64_t> byteSize = measured ? std::optional<int64_t>(measured->bytes) : std::nullopt;
    return {QStringLiteral("ours"), [sourceURL, byteSize](const QByteArray&, const QByteArray& to) {
                if (::mkdir(to.constData(), 0755) != 0)
                    return false;
                const QUrl folder = QUrl::fromLocalFile(FileOps::decodePath(to));
                TransferItem item;
                item.source = sourceURL;
                item.destination = QUrl::fromLocalFile(folder.toLocalFile() + u'/' + sourceURL.fileName());
                item.byteSize = byteSize;
                TransferEngine engine(true, nullptr);
                const TransferResult result = engine.run(TransferPlan(TransferKind::copy, folder, {item}), {});
                return result.failures.isEmpty() && result.records.size() == 1;
            }};
}

inline Contender cp()
{
    return {QStringLiteral("cp"), [](const QByteArray& from, const QByteArray& to) {
                return spawn({"cp", "-a", "--reflink=auto", "--", from.toStdString(), to.toStdString()});
            }};
}

inline Contender rsync()
{
    return {QStringLiteral("rsync"), [](const QByteArray& from, const QByteArray& to) {
                return spawn({"rsync", "-a", "--", from.toStdString(), to.toStdString()});
            }};
}

struct Timing {
    QString name;
    double median = 0;
    bool ok = true;
};

// Median wall-clock seconds of each contender over `rounds` rounds.
inline QList<Timing> measure(const QList<Contender>& contenders, const QByteArray& source, const QByteArray& targetFolder,
                             int rounds, const char* label)
{
    std::vector<std::vector<double>> times(static_cast<size_t>(contenders.size()));
    QList<Timing> out;
    for (const Contender& contender : contenders)
        out.append(Timing{contender.name});
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype k = 0; k < contenders.size(); ++k) {
            const qsizetype index = (k + round) % contenders.size(); // a different one goes first each round
            const QByteArray target = targetFolder + "/copy-" + contenders[index].name.toUtf8();
            removeTree(target);
            ::sync();
            const auto start = BenchSupport::Clock::now();
            const bool ok = contenders[index].copy(source, target);
            const double seconds = BenchSupport::secondsSince(start);
            out[index].ok = out[index].ok && ok;
            times[static_cast<size_t>(index)].push_back(seconds);
            std::printf("%s round %d %-6s %8.3fs%s\n", label, round + 1, qPrintable(contenders[index].name), seconds,
                        ok ? "" : " FAILED");
            std::fflush(stdout);
            removeTree(target);
        }
    }
    for (qsizetype k = 0; k < contenders.size(); ++k)
        out[k].median = BenchSupport::median(times[static_cast<size_t>(k)]);
    return out;
}

inline QString ratioLine(const QString& name, const Timing& ours, const Timing& peer)
{
    return QString::fromStdString(BenchSupport::ratioLine(name.toStdString(), ours.median, peer.median, "s", 3));
}

// A tmpfs for the cross-file-system runs; empty when mounting is not allowed.
inline QByteArray mountScratch(const QByteArray& folder, const QByteArray& size)
{
    const QByteArray options = "size=" + size;
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, options.constData()) != 0)
        return {};
    return folder;
}

inline void unmountScratch(const QByteArray& folder)
{
    if (!folder.isEmpty())
        ::umount2(folder.constData(), MNT_DETACH);
}

inline QList<Contender> contenders(const QByteArray& source)
{
    QList<Contender> list{ours(source), cp()};
    if (BenchSupport::onPath("rsync"))
        list.append(rsync());
    else
        std::printf("note: rsync is not installed; only cp is compared\n");
    return list;
}

// Prints the comparisons of one setting; the first is the headline.
inline QStringList ratios(const QString& name, const QList<Timing>& timings)
{
    QStringList lines;
    for (qsizetype k = 1; k < timings.size(); ++k)
        lines << ratioLine(name + "-vs-" + timings[k].name, timings[0], timings[k]);
    return lines;
}

struct Comparison {
    QStringList acrossFileSystems; // empty when no tmpfs could be mounted
    QStringList sameFileSystem;
    QStringList acrossFileSystemsLoaded; // the same under a fixed background load; empty without stress-ng
    QStringList sameFileSystemLoaded;
};

// A fixed background load for as long as it lives: `stress-ng --cpu N --io 2`
// (N: VOREL_BENCH_LOAD_CPUS, default the number of processors), so that both
// contenders meet the same busy machine in the same run.
class BackgroundLoad {
public:
    BackgroundLoad()
    {
        const long cpus = static_cast<long>(BenchSupport::envNumber("VOREL_BENCH_LOAD_CPUS", ::sysconf(_SC_NPROCESSORS_ONLN)));
        std::vector<std::string> argv{"stress-ng", "--cpu", std::to_string(std::max(1L, cpus)), "--io", "2",
                                      "--timeout", "4h", "--quiet"};
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        else
            ::sleep(1); // its workers are running before the first round
    }
    ~BackgroundLoad()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM); // stress-ng ends its workers with itself
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Copies `source` onto a tmpfs of `tmpfsSize` mounted under `folder` (when
// mounting is allowed) and into `folder`/out; the RATIO lines of both runs.
// With `underLoad`, each setting is measured a second time while a
// BackgroundLoad runs (skipped with a note when stress-ng is missing).
inline Comparison compare(const QString& name, const QByteArray& folder, const QByteArray& source,
                          const QByteArray& tmpfsSize, int rounds, bool underLoad = false)
{
    const QList<Contender> list = contenders(source);
    Comparison result;
    const bool canLoad = underLoad && BenchSupport::onPath("stress-ng");
    if (underLoad && !canLoad)
        std::printf("note: stress-ng is not installed; the runs under load are skipped\n");
    const QByteArray tmpfs = folder + "/tmpfs";
    ::mkdir(tmpfs.constData(), 0755);
    const QByteArray mounted = mountScratch(tmpfs, tmpfsSize);
    if (mounted.isEmpty()) {
        std::printf("note: cannot mount a tmpfs here; the run across file systems is skipped\n");
    } else {
        result.acrossFileSystems = ratios(name + "-crossfs", measure(list, source, mounted, rounds, "across file systems"));
        if (canLoad) {
            BackgroundLoad load;
            result.acrossFileSystemsLoaded
                = ratios(name + "-crossfs-loaded", measure(list, source, mounted, rounds, "across file systems, loaded"));
        }
        unmountScratch(mounted);
    }
    const QByteArray out = folder + "/out";
    ::mkdir(out.constData(), 0755);
    result.sameFileSystem = ratios(name, measure(list, source, out, rounds, "same file system"));
    if (canLoad) {
        BackgroundLoad load;
        result.sameFileSystemLoaded = ratios(name + "-loaded", measure(list, source, out, rounds, "same file system, loaded"));
    }
    return result;
}

} // namespace CopyBench
