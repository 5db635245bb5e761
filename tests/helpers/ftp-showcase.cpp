// An explorer window split between a local folder and an FTP server, for
// screenshots:
//   vorel-ftp-showcase browser   a plain FTP pane: the banner, the toolbar,
//                                folder and file rows and the status line
//   vorel-ftp-showcase form      the FTP login form with its security choice
// The server is played by a model that shows a fixed listing; nothing
// connects. Runs with its own HOME (TestHome).
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/remote/FTPModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class ShowcaseFTP final : public FTPModel {
public:
    void list(const QString& path, bool recordingHistory, std::function<void()> then) override
    {
        const auto entry = [](const QString& name, RemoteEntry::Kind kind, qint64 size, const QString& date) {
            return RemoteEntry{name, kind, size, date, {}, {}, {}};
        };
        applyListing(path,
                     {entry(u"releases"_s, RemoteEntry::Kind::folder, 0, u"Mar  3 09:12"_s),
                      entry(u"docs"_s, RemoteEntry::Kind::folder, 0, u"Feb 27 17:40"_s),
                      entry(u"README.txt"_s, RemoteEntry::Kind::file, 2310, u"Mar  1 11:05"_s),
                      entry(u"vorel-2.4.tar.gz"_s, RemoteEntry::Kind::file, 48213377, u"Mar  3 09:12"_s),
                      entry(u"latest"_s, RemoteEntry::Kind::link, 16, u"Mar  3 09:12"_s)},
                     recordingHistory);
        setConnected(true);
        if (then)
            then();
    }
    void showStatus(const QString& text) { setStatus(text); }
};

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString subject = app.arguments().value(1, u"browser"_s);
    const QString local = TestHome::path() + u"/Downloads"_s;
    QDir().mkpath(local);

    auto server = std::make_shared<ShowcaseFTP>();
    server->setServer(FTPServer(u"ftp.example.org"_s, std::nullopt, u"ann"_s, FTPServer::Security::plain, u"/pub"_s,
                                false));
    if (subject == u"browser"_s) {
        server->list(u"/pub"_s, true, {});
        server->setSelection({u"README.txt"_s});
        server->showStatus(u"Opening /pub…"_s);
    }
    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(local), QUrl::fromLocalFile(local));
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(1);
    model->openRemote(RemoteConnection(std::shared_ptr<FTPModel>(server)));
    RuduzovaWindowController controller(std::move(model), nullptr, nullptr);
    controller.window()->resize(1300, 760);
    controller.window()->move(0, 0);
    controller.window()->setWindowTitle(u"FTP showcase "_s + subject);
    QTimer::singleShot(300, &app, [&] { controller.showAndActivate(); });
    return app.exec();
}
