// Moves one large file up and down and lists a large folder through the
// WebDAV browser model (WebDAVModel) on the loopback apache2 over plain http
// (tests/servers/webdav), against curl, alternating, for VOREL_BENCH_ROUNDS
// rounds (3):
// - up: a file of VOREL_BENCH_WEBDAV_MB MiB (1024), ours as the model's
//   upload job (the staged PUT and the move into place), the peer `curl -T`;
// - down: the same file from the server, ours as the model's download job
//   (the GET into an exclusive temporary and the move into place), the peer
//   `curl -o`;
// - list: a folder of VOREL_BENCH_WEBDAV_ENTRIES entries (10,000), ours until
//   the model shows it, the peer one curl PROPFIND (Depth: 1) with our body.
// Both sign in with the same user and password, curl from the configuration
// text our FTP runs hand it. Needs the server's env file as its argument
// (bench/webdav-transfer starts the server). HOME and the XDG folders point
// into the scratch folder. Prints one RATIO line per transfer and, last, one
// for the three together.
#include "BenchSupport.h"
#include "RemoteFolderBench.h"
#include "ServerEnv.h"

#include "app/remote/WebDAVModel.h"

#include "core/platform/Threading.h"
#include "core/remote/FTPCommands.h"
#include "core/remote/WebDAVRequests.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <pwd.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using RemoteFolderBench::fail;

// The server's workers write as www-data when it runs as root: what is made
// for them is handed over.
void giveToServer(const std::string& path)
{
    if (::geteuid() != 0)
        return;
    const passwd* account = ::getpwnam("www-data");
    if (!account || ::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0)
        fail("could not hand a file to the server");
}

void makeServerFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0)
        fail("could not make a server folder");
    giveToServer(path);
}

void writeText(const std::string& path, const QByteArray& text)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        fail("could not write a file for curl");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: webdav-transfer SERVER_ENV_FILE\n");
        return 1;
    }
    const long long mebibytes = BenchSupport::envNumber("VOREL_BENCH_WEBDAV_MB", 1024);
    const long long listed = BenchSupport::envNumber("VOREL_BENCH_WEBDAV_ENTRIES", 10000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    if (!BenchSupport::onPath("curl"))
        fail("curl is not installed");
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-webdav-transfer");
    if (scratch.empty())
        return 1;
    const std::string home = scratch + "/home";
    ::mkdir(home.c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(name, home.c_str(), 1);
    QCoreApplication app(argc, argv);

    const QHash<QString, QString> env = ServerEnv::read(QString::fromLocal8Bit(argv[1]));
    const std::string root = env.value(u"VOREL_WEBDAV_ROOT"_s).toStdString();
    if (root.empty())
        fail("the WebDAV test server is not running");
    WebDAVServer server;
    server.address = u"http://"_s + env.value(u"VOREL_WEBDAV_HOST"_s) + u':' + env.value(u"VOREL_WEBDAV_HTTP_PORT"_s)
        + env.value(u"VOREL_WEBDAV_PATH"_s);
    server.user = env.value(u"VOREL_WEBDAV_USER"_s);
    server.startPath = u"/"_s;
    const QString password = env.value(u"VOREL_WEBDAV_PASSWORD"_s);

    // The data: the file to upload here, the same on the server to download,
    // and the folder to list there.
    const std::string big = scratch + "/big.bin";
    std::printf("making a %lld MiB file in %s and on the server, %lld entries to list\n", mebibytes, scratch.c_str(),
                listed);
    std::fflush(stdout);
    if (!BenchSupport::makeRandomFile(big, mebibytes))
        fail("could not make the test file");
    makeServerFolder(root + "/down");
    if (!BenchSupport::succeeded(BenchSupport::run({"cp", big, root + "/down/big.bin"})))
        fail("could not put the file on the server");
    giveToServer(root + "/down/big.bin");
    makeServerFolder(root + "/many");
    for (long long i = 0; i < listed; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file-%05lld.txt", i);
        const std::string path = root + "/many" + name;
        BenchSupport::makeSizedFile(path, 0);
        giveToServer(path);
    }

    // The peer's login and listing request: what our runs send.
    const std::string config = scratch + "/curl.config";
    const std::optional<QString> login = FTPCommands::configText(server.user, password);
    if (!login)
        fail("could not make the curl configuration");
    writeText(config, login->toUtf8());
    const std::string propfindBody = scratch + "/propfind.xml";
    const std::optional<WebDAVRequest> propfind = WebDAVRequests::propfind(server, u"/many"_s);
    if (!propfind)
        fail("could not make the listing request");
    writeText(propfindBody, propfind->body);
    const std::string base = server.baseURL()->toString().toStdString();
    const std::vector<std::string> curl{"curl", "-q", "-sS", "--fail", "--connect-timeout", "15", "-K", config, "--globoff"};
    const auto runCurl = [&](std::vector<std::string> arguments, const char* what) {
        std::vector<std::string> command = curl;
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!BenchSupport::succeeded(BenchSupport::run(command, BenchSupport::Output::stdoutHidden)))
            fail(what);
    };

    // The model, with the progress jobs run in place of the queue's and no keyring.
    RemoteFolderBench::Jobs jobs;
    WebDAVModel model;
    // Plain http on loopback: connect without asking.
    RemoteFolderBench::connect(model, server, password);
    const auto show = [&model](const QString& path) { RemoteFolderBench::show(model, path); };
    const auto awaitJob = [&](const char* what) { jobs.awaitJob(model, what); };
    // Each run starts with the disk's write-back done: a gigabyte still being
    // written out slows whichever run comes next.
    const auto settle = [] { BenchSupport::run({"sync"}); };
    const auto sizeOf = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).size(); };
    const qint64 bytes = sizeOf(big);

    std::vector<double> oursUp, peerUp, oursDown, peerDown, oursList, peerList;
    for (int round = 0; round < rounds; ++round) {
        const std::string tag = std::to_string(round);
        makeServerFolder(root + "/up-ours-" + tag);
        makeServerFolder(root + "/up-peer-" + tag);
        show(QString::fromStdString("/up-ours-" + tag));
        BenchSupport::inTurn(
            round,
            [&] {
                settle();
                oursUp.push_back(BenchSupport::timedMs([&] {
                    model.upload({QUrl::fromLocalFile(QString::fromStdString(big))});
                    awaitJob("our upload");
                }));
            },
            [&] {
                settle();
                peerUp.push_back(BenchSupport::timedMs(
                    [&] { runCurl({"-T", big, base + "/up-peer-" + tag + "/big.bin"}, "curl -T failed"); }));
            });
        if (sizeOf(root + "/up-ours-" + tag + "/big.bin") != bytes || sizeOf(root + "/up-peer-" + tag + "/big.bin") != bytes)
            fail("an upload did not send the whole file");
        BenchSupport::run({"rm", "-rf", root + "/up-ours-" + tag, root + "/up-peer-" + tag});

        const std::string oursInto = scratch + "/down-ours-" + tag;
        const std::string peerInto = scratch + "/down-peer-" + tag;
        ::mkdir(oursInto.c_str(), 0755);
        ::mkdir(peerInto.c_str(), 0755);
        model.destinationFolder = [oursInto] { return std::optional<QUrl>(QUrl::fromLocalFile(QString::fromStdString(oursInto))); };
        show(u"/down"_s);
        const QList<RemoteEntry> folder = model.entries();
        if (folder.size() != 1)
            fail("the download folder is not listed");
        BenchSupport::inTurn(
            round,
            [&] {
                settle();
                oursDown.push_back(BenchSupport::timedMs([&] {
                    model.download(folder);
                    awaitJob("our download");
                }));
            },
            [&] {
                settle();
                peerDown.push_back(BenchSupport::timedMs(
                    [&] { runCurl({"-o", peerInto + "/big.bin", base + "/down/big.bin"}, "curl -o failed"); }));
            });
        if (sizeOf(oursInto + "/big.bin") != bytes || sizeOf(peerInto + "/big.bin") != bytes)
            fail("a download did not bring the whole file");
        BenchSupport::run({"rm", "-rf", oursInto, peerInto});

        BenchSupport::inTurn(
            round,
            [&] {
                oursList.push_back(BenchSupport::timedMs([&] {
                    show(u"/many"_s);
                    if (model.entries().size() != listed)
                        fail("our listing misses entries");
                }));
            },
            [&] {
                peerList.push_back(BenchSupport::timedMs([&] {
                    runCurl({"-X", "PROPFIND", "-H", "Depth: 1", "-H", "Content-Type: application/xml; charset=utf-8",
                             "--data-binary", "@" + propfindBody, base + "/many/"},
                            "the curl listing failed");
                }));
            });
        std::printf("round %d: up %.0f/%.0f ms, down %.0f/%.0f ms, list %.0f/%.0f ms (ours/peer)\n", round,
                    oursUp.back(), peerUp.back(), oursDown.back(), peerDown.back(), oursList.back(), peerList.back());
        std::fflush(stdout);
    }
    BenchSupport::run({"rm", "-rf", scratch, root + "/down", root + "/many"});

    const double up = BenchSupport::median(oursUp), upPeer = BenchSupport::median(peerUp);
    const double down = BenchSupport::median(oursDown), downPeer = BenchSupport::median(peerDown);
    const double list = BenchSupport::median(oursList), listPeer = BenchSupport::median(peerList);
    BenchSupport::printRatio("webdav-upload", up, upPeer, "ms", 0);
    BenchSupport::printRatio("webdav-download", down, downPeer, "ms", 0);
    BenchSupport::printRatio("webdav-list", list, listPeer, "ms", 0);
    BenchSupport::printRatio("webdav-transfer", up + down + list, upPeer + downPeer + listPeer, "ms", 0);
    return 0;
}
