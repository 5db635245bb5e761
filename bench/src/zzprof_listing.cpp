/*
 * Times DirectoryListing::contents on one folder for a given number of rounds and prints the
 * median and the smallest time. POOL in the environment caps the global thread pool, and a third
 * argument of any value turns on the call's last flag.
 */
#include "BenchSupport.h"
#include "filemodel/DirectoryListing.h"
#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <cstdio>
using namespace BenchSupport;
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const char* n = getenv("POOL")) QThreadPool::globalInstance()->setMaxThreadCount(atoi(n));
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(argv[1]));
    const int rounds = std::atoi(argv[2]);
    const bool tags = argc > 3;
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        std::optional<std::expected<QList<FileItem>, PlatformError>> listed;
        t.push_back(timedMs([&] { listed = DirectoryListing::contents(url, false, tags); }));
    }
    std::printf("median %.1f ms min %.1f\n", median(t), *std::min_element(t.begin(), t.end()));
}
