// An explorer window split between a local folder and a WebDAV server, for
// screenshots:
//   vorel-webdav-showcase browser ADDRESS USER PASSWORD [START]
//       a pane signed in to the server (any certificate trusted): the
//       toolbar, folder and file rows and the status line, with the WebDAV
//       address row above
//   vorel-webdav-showcase form
//       the WebDAV login form of a plain http address: the warning, the
//       trust toggle disabled
// Runs with its own HOME (TestHome).
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/WebDAVModel.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString subject = arguments.value(1, u"form"_s);
    if (subject == u"browser"_s && arguments.size() < 5) {
        std::fputs("usage: vorel-webdav-showcase browser ADDRESS USER PASSWORD [START] | form\n", stderr);
        return 2;
    }
    const QString local = TestHome::path() + u"/Downloads"_s;
    QDir().mkpath(local);

    auto server = std::make_shared<WebDAVModel>();
    if (subject == u"browser"_s) {
        server->setServer(WebDAVServer{arguments.at(2), arguments.at(3), arguments.value(5), true});
        server->setPassword(arguments.at(4));
        server->setRemembersPassword(false); // no keyring in a screenshot session
        server->connect();
        // Once listed: a file selected.
        QObject::connect(server.get(), &WebDAVModel::isConnectedChanged, server.get(), [raw = server.get()](bool on) {
            if (!on)
                return;
            if (!raw->entries().isEmpty())
                raw->setSelection({raw->entries().back().name});
        });
    } else {
        server->setServer(WebDAVServer{u"http://nas.local/dav"_s, u"ann"_s, u"/photos"_s, true});
        server->setPassword(u"secret"_s);
    }
    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(local), QUrl::fromLocalFile(local));
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(0);
    model->openRemote(RemoteConnection(std::shared_ptr<WebDAVModel>(server)));
    RuduzovaWindowController controller(std::move(model), nullptr, nullptr);
    controller.window()->resize(1300, 760);
    controller.window()->move(0, 0);
    controller.window()->setWindowTitle(u"WebDAV showcase "_s + subject);
    QTimer::singleShot(300, &app, [&] { controller.showAndActivate(); });
    return app.exec();
}
