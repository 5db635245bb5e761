// An explorer window split between a local folder and an SFTP server, for
// screenshots:
//   vorel-sftp-showcase browser   the server pane in a folder of root's, a
//                                 row of root's among them, a selection
//   vorel-sftp-showcase connect   the server pane's connect form with two
//                                 recent servers
// The server is played by a model that shows a fixed listing; nothing
// connects. Runs with its own HOME (TestHome).
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/remote/RemoteIdentity.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QString line(const QString& mode, const QString& owner, qint64 size, const QString& date, const QString& name)
{
    return u"%1    1 %2 %2 %3 %4 %5\n"_s.arg(mode, owner).arg(size).arg(date, name);
}

// A server that answers every listing with the same folder of root's.
class ShowcaseServer final : public SFTPModel {
public:
    void open(const QString&, bool connecting, Move move) override
    {
        const QString folder = u"/var/www/shop"_s;
        applyListing(u"Remote working directory: "_s + folder + u'\n'
                         + line(u"drwxr-xr-x"_s, u"root"_s, 4096, u"Mar  3 09:12"_s, u"."_s)
                         + line(u"drwxr-xr-x"_s, u"root"_s, 4096, u"Jan 12  2025"_s, u".."_s)
                         + line(u"drwxr-xr-x"_s, u"deploy"_s, 4096, u"Mar  3 09:12"_s, u"assets"_s)
                         + line(u"drwxr-xr-x"_s, u"deploy"_s, 4096, u"Feb 27 17:40"_s, u"templates"_s)
                         + line(u"-rw-r--r--"_s, u"deploy"_s, 18432, u"Mar  3 09:12"_s, u"index.html"_s)
                         + line(u"-rw-r--r--"_s, u"deploy"_s, 1536, u"Mar  1 11:05"_s, u"robots.txt"_s)
                         + line(u"-rw-------"_s, u"root"_s, 912, u"Dec 30  2024"_s, u"secrets.env"_s)
                         + line(u"lrwxrwxrwx"_s, u"deploy"_s, 10, u"Feb 20 08:00"_s, u"current -> templates"_s),
                     folder, path(), move, connecting);
    }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QString subject = app.arguments().value(1, u"browser"_s);

    const QString local = TestHome::path() + u"/Website"_s;
    QDir().mkpath(local + u"/images"_s);
    writeFile(local + u"/index.html"_s, "<html></html>");
    writeFile(local + u"/style.css"_s, "body {}");

    SFTPModel::services().lookUpIdentity = [](const SFTPServer&) {
        RemoteIdentity identity;
        identity.users = {u"deploy"_s, u"1001"_s};
        identity.groups = QSet<QString>{u"deploy"_s, u"1001"_s};
        return std::optional(identity);
    };
    auto server = std::make_shared<ShowcaseServer>();
    if (subject == u"connect"_s) {
        server->save(SFTPServer{u"backup.example.org"_s, {}, 2222, {}});
        server->save(SFTPServer{u"shop.example.org"_s, u"deploy"_s, 22, u"/var/www/shop"_s});
        server->setServer(SFTPServer{});
    } else {
        server->setServer(SFTPServer{u"shop.example.org"_s, u"deploy"_s, 22, {}});
        server->open(QString(), true, SFTPModel::Move::navigate);
        server->setSelection({u"robots.txt"_s, u"assets"_s});
    }

    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(local), QUrl::fromLocalFile(local));
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(1);
    model->openRemote(RemoteConnection(std::shared_ptr<SFTPModel>(server)));
    RuduzovaWindowController controller(std::move(model), nullptr, nullptr);
    controller.window()->resize(1300, 760);
    controller.window()->move(0, 0);
    controller.window()->setWindowTitle(u"SFTP showcase "_s + subject);
    // The identity arrives on a later turn; the window shows once it has.
    QTimer::singleShot(300, &app, [&] { controller.showAndActivate(); });
    return app.exec();
}
