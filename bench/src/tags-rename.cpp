// Renaming a tag on every file that carries it, in a generated home folder of
// VOREL_BENCH_TAG_FILES files (20000) in folders of 100, each tagged
// "Project" in red. Ours finds the files the way the rename dialog does
// (MetadataQueries::filesTaggedWithTags, here by its walk of the home folder,
// as no index runs) and renames the tag on them (renameTagOnFiles with the
// lists the walk read: rewrite, notify, one undo step). The peer is `find HOME -type f -exec setfattr -n
// <tag attribute> -v 0x<bytes> {} +` writing the same bytes to the same
// files. VOREL_BENCH_ROUNDS sets the rounds (3); before each side runs every
// file carries "Project" again (untimed).
#include "BenchSupport.h"

#include "app/fileops/Tags.h"
#include "core/filemodel/FinderTags.h"
#include "app/fileops/FileUndo.h"
#include "app/search/MetadataQueries.h"

#include <QApplication>
#include <QEventLoop>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;

namespace {

using namespace BenchSupport;

const FinderTag project{u"Project"_s, FinderTag::Color::red};
const FinderTag archive{u"Archive"_s, FinderTag::Color::red};

QList<QByteArray> makeHome(const QByteArray& home, long long files)
{
    QList<QByteArray> paths;
    const QByteArray bytes = FinderTags::encode({project});
    for (long long i = 0; i < files; ++i) {
        const QByteArray folder = home + "/Projects/folder-" + QByteArray::number(i / 100);
        if (i % 100 == 0)
            ::mkdir(folder.constData(), 0755);
        const QByteArray path = folder + "/notes-" + QByteArray::number(i) + ".txt";
        makeSizedFile(path.toStdString(), off_t(100 + i % 1000));
        if (::lsetxattr(path.constData(), FinderTags::attributeName, bytes.constData(), size_t(bytes.size()), 0) != 0) {
            std::perror(path.constData());
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

void tagAll(const QList<QByteArray>& paths, const FinderTag& tag)
{
    const QByteArray bytes = FinderTags::encode({tag});
    for (const QByteArray& path : paths)
        if (::lsetxattr(path.constData(), FinderTags::attributeName, bytes.constData(), size_t(bytes.size()), 0) != 0) {
            std::perror(path.constData());
            std::exit(1);
        }
}

void expectTagged(const QList<QByteArray>& paths, const FinderTag& tag, const char* who)
{
    for (const QByteArray& path : paths)
        if (FinderTags::tags(path) != QList<FinderTag>{tag}) {
            std::printf("%s left %s without %s\n", who, path.constData(), qPrintable(tag.name));
            std::exit(1);
        }
}

} // namespace

int main(int argc, char** argv)
{
    const long long files = envNumber("VOREL_BENCH_TAG_FILES", 20000);
    const int rounds = int(envNumber("VOREL_BENCH_ROUNDS", 3));
    if (!onPath("setfattr")) {
        std::printf("setfattr is missing (Debian package attr)\n");
        return 1;
    }
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-tags-rename");
    if (scratch.empty())
        return 1;
    const QByteArray root = QByteArray::fromStdString(scratch);
    const QByteArray home = root + "/home";
    ::mkdir(home.constData(), 0755);
    ::mkdir(QByteArray(home + "/Projects").constData(), 0755);
    ::setenv("HOME", home.constData(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(name, (scratch + "/" + name).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const QList<QByteArray> paths = makeHome(home, files);
    const QByteArray archiveBytes = FinderTags::encode({archive});
    std::printf("renaming a tag on %lld files in %s\n", files, home.constData());

    std::vector<double> ours, peer;
    const auto runOurs = [&] {
        tagAll(paths, project);
        qsizetype found = 0;
        ours.push_back(timedMs([&] {
            QEventLoop loop;
            MetadataQueries::shared().filesTaggedWithTags(project.name, 20000).then([&](QList<MetadataQueries::TaggedFile> tagged) {
                found = tagged.size();
                renameTagOnFiles(tagged, project.name, archive.name, u"Rename Tag"_s);
                loop.quit();
            });
            loop.exec();
        }));
        FileUndo::shared().manager().removeAllSteps();
        if (found != qsizetype(std::min<long long>(files, 20000))) {
            std::printf("ours found %lld of %lld files\n", (long long)found, files);
            std::exit(1);
        }
        expectTagged(paths, archive, "ours");
    };
    const auto runPeer = [&] {
        tagAll(paths, project);
        int status = 0;
        peer.push_back(timedMs([&] {
            status = run({"find", home.toStdString(), "-type", "f", "-exec", "setfattr", "-n",
                          FinderTags::attributeName, "-v", "0x" + archiveBytes.toHex().toStdString(), "{}", "+"});
        }));
        if (!succeeded(status)) {
            std::printf("find -exec setfattr failed\n");
            std::exit(1);
        }
        expectTagged(paths, archive, "the peer");
    };
    for (int round = 0; round < rounds; ++round) {
        inTurn(round, runOurs, runPeer);
        std::printf("round %d: ours %.1f ms, find -exec setfattr %.1f ms\n", round + 1, ours.back(), peer.back());
    }
    run({"rm", "-rf", "--", scratch}, Output::allHidden);
    printRatio("tags-rename", median(ours), median(peer), "ms", 1);
    return 0;
}
