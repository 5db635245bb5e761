// The network location as a pane shows it, for screenshots of the looks:
//   vorel-network-showcase LOOK [--publish]
// LOOK is a look's raw value (windowsXP, macOS ...). With --publish it
// announces two computers through Avahi (run it inside avahi-netns.sh so
// nothing reaches the real network). The connected share and the recent
// server are given, not mounted. Runs with its own HOME (TestHome).
#include "app/explorer/RuduzovaModel.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/network/views/NetworkView.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::windowsXP));

    QList<QProcess*> publications;
    if (arguments.contains(u"--publish"_s)) {
        const QStringList services[] = {{u"Studio Mac"_s, u"_smb._tcp"_s, u"445"_s},
                                        {u"Studio Mac"_s, u"_afpovertcp._tcp"_s, u"548"_s},
                                        {u"archive-nas"_s, u"_smb._tcp"_s, u"445"_s}};
        for (const QStringList& service : services) {
            auto* process = new QProcess(&app);
            process->start(u"avahi-publish"_s, QStringList{u"-s"_s} + service);
            publications.append(process);
        }
    }
    UserDefaults::standard().setStringList(u"network.recentServers"_s, {u"smb://fileserver.local/projects"_s});
    NetworkView::setSharesSource([] {
        NetworkVolumes::Share share;
        share.mountPoint = QUrl::fromLocalFile(TestHome::path() + u"/run/gvfs/dav:host=127.0.0.1,port=8080,ssl=false,prefix=%2Fdav"_s);
        share.source = u"dav://vorel@127.0.0.1:8080/dav/"_s;
        share.fileSystem = u"fuse.gvfsd-fuse"_s;
        share.host = u"127.0.0.1"_s;
        share.account = u"vorel"_s;
        return QList<NetworkVolumes::Share>{share};
    });

    QDir().mkpath(TestHome::path() + u"/a"_s);
    RuduzovaModel explorer(QUrl::fromLocalFile(TestHome::path() + u"/a"_s), QUrl::fromLocalFile(TestHome::path() + u"/a"_s));
    QWidget window;
    window.setWindowTitle(u"Network"_s);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NetworkAddressRow(explorer, &window));
    column->addWidget(new NetworkView(explorer, &window), 1);
    window.resize(900, 560);
    window.show();
    const int status = app.exec();
    for (QProcess* process : publications)
        process->terminate();
    return status;
}
