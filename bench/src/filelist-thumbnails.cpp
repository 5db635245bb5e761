// Thumbnails of large photos: the file lists' thumbnail service makes
// pictures of 128 pixels for a folder of 4000 x 3000 JPEGs, and, alternating
// in the same run, gdk-pixbuf-thumbnailer -s 128 makes them for the same
// files, as many at a time as the machine has cores.
//
//   filelist-thumbnails generate <folder> <count>   make the photos
//   filelist-thumbnails compare <folder> <rounds>   measure; prints a RATIO line last
#include "BenchSupport.h"
#include "EventWait.h"

#include "app/filelist/Thumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int distinctPhotos = 8;

QImage photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor::fromHsv((seed * 40) % 360, 120, 240));
    sky.setColorAt(1, QColor::fromHsv((seed * 40 + 180) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 3000; ++i)
        painter.fillRect(random.bounded(4000), random.bounded(3000), 8 + random.bounded(200), 8 + random.bounded(200),
                         QColor::fromRgb(random.generate() | 0xFF000000));
    return image;
}

int generate(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return 1;
    std::vector<std::thread> workers;
    for (int seed = 0; seed < distinctPhotos; ++seed)
        workers.emplace_back([&, seed] { photo(seed).save(folder + QStringLiteral("/seed-%1.jpg").arg(seed), "JPEG", 90); });
    for (std::thread& worker : workers)
        worker.join();
    for (int i = 0; i < count; ++i) {
        const QString name = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile::remove(name);
        if (!QFile::copy(folder + QStringLiteral("/seed-%1.jpg").arg(i % distinctPhotos), name))
            return 1;
    }
    for (int seed = 0; seed < distinctPhotos; ++seed)
        QFile::remove(folder + QStringLiteral("/seed-%1.jpg").arg(seed));
    return 0;
}

QStringList photos(const QString& folder)
{
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        paths.append(folder + u'/' + name);
    return paths;
}

// Ours: every photo asked of a fresh service at once, as a list does when it
// shows a folder; done when the last picture has arrived.
double ours(const QStringList& paths)
{
    Thumbnails thumbnails;
    QList<FileItem> items;
    for (const QString& path : paths)
        items.append(FileItem::fromURL(QUrl::fromLocalFile(path), false));
    int arrived = 0;
    const Clock::time_point start = Clock::now();
    for (const FileItem& item : items)
        thumbnails.thumbnail(item, 128, 1, [&](const QImage&) { ++arrived; });
    EventWait::until([&] { return arrived >= items.size(); });
    return msSince(start);
}

// The peer: gdk-pixbuf-thumbnailer -s 128, one process a photo, `jobs` at a time.
double peer(const QStringList& paths, const std::string& out, int jobs)
{
    const Clock::time_point start = Clock::now();
    int running = 0;
    int index = 0;
    auto reap = [&] {
        int status = 0;
        if (::wait(&status) > 0) {
            --running;
            if (!succeeded(status)) {
                std::fprintf(stderr, "gdk-pixbuf-thumbnailer failed\n");
                std::exit(1);
            }
        }
    };
    for (const QString& path : paths) {
        while (running >= jobs)
            reap();
        std::vector<std::string> argv{"gdk-pixbuf-thumbnailer", "-s", "128", QFile::encodeName(path).toStdString(),
                                      out + "/" + std::to_string(index++) + ".png"};
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            std::perror("gdk-pixbuf-thumbnailer");
            std::exit(1);
        }
        ++running;
    }
    while (running > 0)
        reap();
    return msSince(start);
}

int compare(const QString& folder, int rounds)
{
    if (!onPath("gdk-pixbuf-thumbnailer")) {
        std::fprintf(stderr, "gdk-pixbuf-thumbnailer is missing (libgdk-pixbuf2.0-bin)\n");
        return 1;
    }
    const QStringList paths = photos(folder);
    const std::string out = makeScratch(tempBase(), "vorel-bench-thumbs");
    if (paths.isEmpty() || out.empty())
        return 1;
    const int jobs = std::max(1, int(std::thread::hardware_concurrency()));
    // One warm-up round each, so that both read the photos from the page cache.
    ours(paths);
    peer(paths, out, jobs);
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    for (int round = 0; round < rounds; ++round) {
        oursMs.push_back(ours(paths));
        peerMs.push_back(peer(paths, out, jobs));
        std::printf("round %d: ours %.0f ms, gdk-pixbuf-thumbnailer x%d %.0f ms\n", round + 1, oursMs.back(), jobs,
                    peerMs.back());
        std::fflush(stdout);
    }
    QDir(QString::fromStdString(out)).removeRecursively();
    std::printf("%lld photos of 4000 x 3000 at 128 px, %d workers\n", (long long)paths.size(),
                std::max(2, QThread::idealThreadCount()));
    printRatio("filelist-thumbnails", median(oursMs), median(peerMs), "ms", 0);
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
    std::fprintf(stderr, "usage: %s generate|compare <folder> <count|rounds>\n", argv[0]);
    return 2;
}
