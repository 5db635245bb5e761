// Moves many small files through the FTP browser model (FTPModel) on the
// plain loopback vsftpd (tests/servers/ftp), against the same curl runs from
// a shell loop, alternating, for VOREL_BENCH_ROUNDS rounds (3):
// - up: a folder of VOREL_BENCH_FTP_FILES files of 4 KB (2,000), ours as the
//   model's upload job, the peer one `curl -T` per file;
// - down: the same folder from the server, ours as the model's download job
//   (its listing, a curl run per file, the move into place), the peer one
//   `curl -l` of the folder and one `curl -o` per name it lists;
// - list: a folder of VOREL_BENCH_FTP_ENTRIES entries (10,000), ours until
//   the model shows it, the peer one `curl` listing;
// - FTPS (explicit TLS): VOREL_BENCH_FTPS_FILES files of 4 KB (500) up and
//   down through the model against one curl run carrying them all (`-T` and
//   an address per file up; the folder listed, then `-o` and an address per
//   name down), where every file otherwise costs a TLS handshake and login.
// Needs the server's env file as its argument (bench/ftp-transfer starts the
// server). HOME and the XDG folders point into the scratch folder. Prints
// one RATIO line per transfer and, last, one for the three plain ones
// together.
#include "BenchSupport.h"
#include "RemoteFolderBench.h"
#include "ServerEnv.h"

#include "app/remote/FTPModel.h"

#include "core/remote/FTPCommands.h"
#include "core/remote/FTPServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using RemoteFolderBench::fail;

// A folder on the server side, owned by the login so that it may write there.
void makeOwnedFolder(const std::string& path, const passwd& login)
{
    if (::mkdir(path.c_str(), 0755) != 0 || ::chown(path.c_str(), login.pw_uid, login.pw_gid) != 0)
        fail("could not make a server folder");
}

// `count` files of `size` bytes named file-00000.txt … in `folder`, owned by
// the login when one is given.
void makeFiles(const std::string& folder, long long count, off_t size, const passwd* login)
{
    for (long long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file-%05lld.txt", i);
        const std::string path = folder + name;
        BenchSupport::makeSizedFile(path, size);
        if (login && ::chown(path.c_str(), login->pw_uid, login->pw_gid) != 0)
            fail("could not hand a file to the login");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: ftp-transfer SERVER_ENV_FILE\n");
        return 1;
    }
    const long long files = BenchSupport::envNumber("VOREL_BENCH_FTP_FILES", 2000);
    const long long listed = BenchSupport::envNumber("VOREL_BENCH_FTP_ENTRIES", 10000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-ftp-transfer");
    if (scratch.empty())
        return 1;
    const std::string home = scratch + "/home";
    ::mkdir(home.c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(name, home.c_str(), 1);
    QCoreApplication app(argc, argv);

    const QHash<QString, QString> env = ServerEnv::read(QString::fromLocal8Bit(argv[1]));
    const std::string root = env.value(u"VOREL_FTP_PLAIN_ROOT"_s).toStdString();
    const passwd* account = ::getpwnam(env.value(u"VOREL_FTP_USER"_s).toUtf8().constData());
    if (root.empty() || !account)
        fail("the FTP test server is not running");
    const passwd login = *account;
    FTPServer server;
    server.host = env.value(u"VOREL_FTP_HOST"_s);
    server.port = env.value(u"VOREL_FTP_PLAIN_PORT"_s).toInt();
    server.user = env.value(u"VOREL_FTP_USER"_s);
    server.security = FTPServer::Security::plain;
    const QString password = env.value(u"VOREL_FTP_PASSWORD"_s);

    // The data: the folder to upload here, the same on the server to
    // download, and the folder to list there.
    const std::string small = scratch + "/small";
    ::mkdir(small.c_str(), 0755);
    makeFiles(small, files, 4096, nullptr);
    makeOwnedFolder(root + "/down", login);
    makeOwnedFolder(root + "/down/small", login);
    makeFiles(root + "/down/small", files, 4096, &login);
    makeOwnedFolder(root + "/many", login);
    makeFiles(root + "/many", listed, 0, &login);
    std::printf("%lld files of 4 KB in %s and on the server, %lld entries to list\n", files, small.c_str(), listed);

    // The peer's login: the same configuration text our runs hand curl.
    const std::string config = scratch + "/curl.config";
    {
        QFile file(QString::fromStdString(config));
        const std::optional<QString> text = FTPCommands::configText(server.user, password);
        if (!text || !file.open(QIODevice::WriteOnly) || file.write(text->toUtf8()) < 0)
            fail("could not write the curl configuration");
    }
    const std::string base = "ftp://" + server.host.toStdString() + ":" + std::to_string(server.port);
    const std::string curl = "curl -q -sS --ftp-pasv --connect-timeout 15 -K \"$CONFIG\" --globoff";
    // $1 the folder to send, $2 the server folder address (ending in "/").
    const std::string upLoop = "cd \"$1\" && for f in *; do " + curl + " --ftp-create-dirs -T \"$f\" \"$2\" || exit 1; done";
    // $1 the server folder address (ending in "/"), $2 the folder to fill.
    const std::string downLoop = "mkdir \"$2\" && " + curl + " -l \"$1\" | while IFS= read -r f; do " + curl
        + " -o \"$2/$f\" \"$1$f\" || exit 1; done";
    ::setenv("CONFIG", config.c_str(), 1);
    const auto shell = [](const std::string& script, const std::string& first, const std::string& second) {
        if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", script, "sh", first, second})))
            fail("the curl loop failed");
    };

    // The model, with the progress jobs run in place of the queue's and no keyring.
    RemoteFolderBench::Jobs jobs;
    FTPModel model;
    RemoteFolderBench::connect(model, server, password);
    const auto show = [&model](const QString& path) { RemoteFolderBench::show(model, path); };
    const auto awaitJob = [&](const char* what) { jobs.awaitJob(model, what); };

    std::vector<double> oursUp, peerUp, oursDown, peerDown, oursList, peerList;
    for (int round = 0; round < rounds; ++round) {
        const std::string tag = std::to_string(round);
        makeOwnedFolder(root + "/up-ours-" + tag, login);
        makeOwnedFolder(root + "/up-peer-" + tag, login);
        show(QString::fromStdString("/up-ours-" + tag));
        BenchSupport::inTurn(
            round,
            [&] {
                oursUp.push_back(BenchSupport::timedMs([&] {
                    model.upload({QUrl::fromLocalFile(QString::fromStdString(small))});
                    awaitJob("our upload");
                }));
            },
            [&] { peerUp.push_back(BenchSupport::timedMs([&] { shell(upLoop, small, base + "/up-peer-" + tag + "/small/"); })); });

        const std::string oursInto = scratch + "/down-ours-" + tag;
        ::mkdir(oursInto.c_str(), 0755);
        model.destinationFolder = [oursInto] { return std::optional<QUrl>(QUrl::fromLocalFile(QString::fromStdString(oursInto))); };
        show(u"/down"_s);
        const QList<RemoteEntry> folder = model.entries();
        if (folder.size() != 1)
            fail("the download folder is not listed");
        BenchSupport::inTurn(
            round,
            [&] {
                oursDown.push_back(BenchSupport::timedMs([&] {
                    model.download(folder);
                    awaitJob("our download");
                }));
            },
            [&] {
                peerDown.push_back(BenchSupport::timedMs([&] { shell(downLoop, base + "/down/small/", scratch + "/down-peer-" + tag); }));
            });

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
                    if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", curl + " \"$1\"", "sh", base + "/many/"},
                                                                    BenchSupport::Output::stdoutHidden)))
                        fail("the curl listing failed");
                }));
            });
        std::printf("round %d: up %.0f/%.0f ms, down %.0f/%.0f ms, list %.0f/%.0f ms (ours/peer)\n", round,
                    oursUp.back(), peerUp.back(), oursDown.back(), peerDown.back(), oursList.back(), peerList.back());
    }
    const auto countIn = [](const std::string& folder) {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files).size();
    };
    if (countIn(scratch + "/down-ours-0/small") != files || countIn(root + "/up-ours-0/small") != files)
        fail("our transfers did not move every file");
    BenchSupport::run({"rm", "-rf", root + "/down", root + "/many"});
    for (int round = 0; round < rounds; ++round)
        BenchSupport::run({"rm", "-rf", root + "/up-ours-" + std::to_string(round), root + "/up-peer-" + std::to_string(round)});

    // FTPS: the same model kind on the explicit-TLS instance.
    const long long secureFiles = BenchSupport::envNumber("VOREL_BENCH_FTPS_FILES", 500);
    const std::string secureRoot = env.value(u"VOREL_FTP_EXPLICIT_ROOT"_s).toStdString();
    FTPServer secure = server;
    secure.port = env.value(u"VOREL_FTP_EXPLICIT_PORT"_s).toInt();
    secure.security = FTPServer::Security::explicitTLS;
    secure.trustsAnyCertificate = true;
    const std::string secureSmall = scratch + "/secure-small";
    ::mkdir(secureSmall.c_str(), 0755);
    makeFiles(secureSmall, secureFiles, 4096, nullptr);
    makeOwnedFolder(secureRoot + "/down", login);
    makeOwnedFolder(secureRoot + "/down/small", login);
    makeFiles(secureRoot + "/down/small", secureFiles, 4096, &login);
    std::printf("%lld files of 4 KB for FTPS\n", secureFiles);
    std::vector<std::string> secureNames;
    for (const QString& name : QDir(QString::fromStdString(secureSmall)).entryList(QDir::Files, QDir::Name))
        secureNames.push_back(name.toStdString());
    const std::string secureBase = "ftp://" + secure.host.toStdString() + ":" + std::to_string(secure.port);
    const std::vector<std::string> secureCurl{"curl", "-q", "-sS", "--ftp-pasv", "--connect-timeout", "15", "-K",
                                              config, "--globoff", "--ssl-reqd", "-k"};
    // One run: every file with its own address.
    const auto secureUp = [&](const std::string& into) {
        std::vector<std::string> argv = secureCurl;
        argv.push_back("--ftp-create-dirs");
        for (const std::string& name : secureNames) {
            argv.insert(argv.end(), {"-T", secureSmall + "/" + name, into + name});
        }
        if (!BenchSupport::succeeded(BenchSupport::run(argv)))
            fail("the curl FTPS upload failed");
    };
    // The folder listed, then one run for every name it lists.
    const auto secureDown = [&](const std::string& from, const std::string& into) {
        ::mkdir(into.c_str(), 0755);
        QProcess listing;
        QStringList arguments;
        for (size_t i = 1; i < secureCurl.size(); ++i)
            arguments << QString::fromStdString(secureCurl[i]);
        listing.start(u"curl"_s, arguments << u"-l"_s << QString::fromStdString(from));
        if (!listing.waitForFinished(-1) || listing.exitCode() != 0)
            fail("the curl FTPS listing failed");
        std::vector<std::string> argv = secureCurl;
        for (const QByteArray& name : listing.readAllStandardOutput().split('\n')) {
            const std::string file = name.trimmed().toStdString();
            if (!file.empty())
                argv.insert(argv.end(), {"-o", into + "/" + file, from + file});
        }
        if (!BenchSupport::succeeded(BenchSupport::run(argv)))
            fail("the curl FTPS download failed");
    };
    FTPModel secureModel;
    RemoteFolderBench::connect(secureModel, secure, password);
    std::vector<double> oursSecureUp, peerSecureUp, oursSecureDown, peerSecureDown;
    for (int round = 0; round < rounds; ++round) {
        const std::string tag = std::to_string(round);
        makeOwnedFolder(secureRoot + "/up-ours-" + tag, login);
        makeOwnedFolder(secureRoot + "/up-peer-" + tag, login);
        RemoteFolderBench::show(secureModel, QString::fromStdString("/up-ours-" + tag));
        BenchSupport::inTurn(
            round,
            [&] {
                oursSecureUp.push_back(BenchSupport::timedMs([&] {
                    secureModel.upload({QUrl::fromLocalFile(QString::fromStdString(secureSmall))});
                    jobs.awaitJob(secureModel, "our FTPS upload");
                }));
            },
            [&] {
                peerSecureUp.push_back(
                    BenchSupport::timedMs([&] { secureUp(secureBase + "/up-peer-" + tag + "/secure-small/"); }));
            });
        const std::string oursInto = scratch + "/secure-down-ours-" + tag;
        ::mkdir(oursInto.c_str(), 0755);
        secureModel.destinationFolder = [oursInto] {
            return std::optional<QUrl>(QUrl::fromLocalFile(QString::fromStdString(oursInto)));
        };
        RemoteFolderBench::show(secureModel, u"/down"_s);
        const QList<RemoteEntry> secureFolder = secureModel.entries();
        if (secureFolder.size() != 1)
            fail("the FTPS download folder is not listed");
        BenchSupport::inTurn(
            round,
            [&] {
                oursSecureDown.push_back(BenchSupport::timedMs([&] {
                    secureModel.download(secureFolder);
                    jobs.awaitJob(secureModel, "our FTPS download");
                }));
            },
            [&] {
                peerSecureDown.push_back(BenchSupport::timedMs(
                    [&] { secureDown(secureBase + "/down/small/", scratch + "/secure-down-peer-" + tag); }));
            });
        std::printf("FTPS round %d: up %.0f/%.0f ms, down %.0f/%.0f ms (ours/peer)\n", round, oursSecureUp.back(),
                    peerSecureUp.back(), oursSecureDown.back(), peerSecureDown.back());
    }
    if (countIn(scratch + "/secure-down-ours-0/small") != secureFiles ||
        countIn(secureRoot + "/up-ours-0/secure-small") != secureFiles ||
        countIn(secureRoot + "/up-peer-0/secure-small") != secureFiles ||
        countIn(scratch + "/secure-down-peer-0") != secureFiles)
        fail("the FTPS transfers did not move every file");
    BenchSupport::run({"rm", "-rf", secureRoot + "/down"});
    for (int round = 0; round < rounds; ++round)
        BenchSupport::run({"rm", "-rf", secureRoot + "/up-ours-" + std::to_string(round),
                           secureRoot + "/up-peer-" + std::to_string(round)});

    const double up = BenchSupport::median(oursUp), upPeer = BenchSupport::median(peerUp);
    const double down = BenchSupport::median(oursDown), downPeer = BenchSupport::median(peerDown);
    const double list = BenchSupport::median(oursList), listPeer = BenchSupport::median(peerList);
    BenchSupport::run({"rm", "-rf", scratch});
    BenchSupport::printRatio("ftp-upload-smallfiles-ftps", BenchSupport::median(oursSecureUp),
                             BenchSupport::median(peerSecureUp), "ms", 0);
    BenchSupport::printRatio("ftp-download-smallfiles-ftps", BenchSupport::median(oursSecureDown),
                             BenchSupport::median(peerSecureDown), "ms", 0);
    BenchSupport::printRatio("ftp-upload-smallfiles", up, upPeer, "ms", 0);
    BenchSupport::printRatio("ftp-download-smallfiles", down, downPeer, "ms", 0);
    BenchSupport::printRatio("ftp-list", list, listPeer, "ms", 0);
    BenchSupport::printRatio("ftp-transfer", up + down + list, upPeer + downPeer + listPeer, "ms", 0);
    return 0;
}
