// An explorer window split between a local folder and a bucket, for
// screenshots:
//   vorel-objectstore-showcase browser   the bucket "media" at photos/2024/:
//                                        a folder and two files, one selected
//   vorel-objectstore-showcase connect   the pane's connect form with the
//                                        advanced section open and two
//                                        recent connections
// The bucket is a scripted server on loopback; the keyring is a table in
// memory. Runs with its own HOME (TestHome).
#include "app/explorer/RuduzovaModel.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/window/RuduzovaWindowController.h"

#include "tests/support/ScriptedBucket.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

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

    const QString local = TestHome::path() + u"/Pictures"_s;
    QDir().mkpath(local + u"/Holiday"_s);
    writeFile(local + u"/harbour.jpg"_s, QByteArray(48000, 'h'));
    writeFile(local + u"/sunset.jpg"_s, QByteArray(92000, 's'));

    ScriptedBucket bucket;
    const QDateTime march(QDate(2024, 3, 14), QTime(9, 41), Qt::UTC);
    bucket.setFolders({u"photos/"_s, u"photos/2024/"_s, u"photos/2024/raw/"_s});
    bucket.setObjects({{u"photos/2024/beach.jpg"_s, {QByteArray(2400000, 'b'), march}},
                       {u"photos/2024/notes.txt"_s, {QByteArray(1800, 'n'), march.addDays(2)}}});

    auto store = std::make_shared<ObjectStoreModel>();
    if (subject == u"connect"_s) {
        ObjectStoreRecents::save(
            {ObjectStoreConfig::custom(QUrl(u"https://storage.example.com"_s), u"us-east-1"_s, u"media"_s,
                                       u"AKIAEXAMPLEMEDIA"_s, u"photos/"_s),
             ObjectStoreConfig::awsS3(u"eu-central-1"_s, u"backups"_s, u"AKIAEXAMPLEBACKUP"_s, QString())});
        store = std::make_shared<ObjectStoreModel>();
        ObjectStoreForm form;
        form.region = u"us-east-1"_s;
        form.bucket = u"media"_s;
        form.accessKeyID = u"AKIAEXAMPLEMEDIA"_s;
        form.endpoint = u"https://storage.example.com"_s;
        store->setForm(form);
        store->setAdvancedEndpoint(true);
    } else if (!bucket.connect(*store, u"photos/2024/"_s)) {
        return 1;
    } else {
        store->setSelection({u"photos/2024/beach.jpg"_s});
    }

    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(local), QUrl::fromLocalFile(local));
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(1);
    model->openRemote(RemoteConnection(store));
    RuduzovaModel* window = model.get();
    RuduzovaWindowController controller(std::move(model), nullptr, nullptr);
    controller.window()->resize(1300, 760);
    controller.window()->move(0, 0);
    controller.window()->setWindowTitle(u"Object store showcase "_s + subject);
    QTimer::singleShot(300, &app, [&] { controller.showAndActivate(); });
    // Once the window has settled, the bucket's pane is the active one, so
    // the window shows its address row.
    QTimer::singleShot(1200, &app, [&] {
        for (int pane = 0; pane < 2; ++pane)
            if (window->remote(pane).kind == RuduzovaModel::TabContent::Kind::remote)
                window->setActivePaneIndex(pane);
        controller.window()->setWindowTitle(u"Object store showcase "_s + subject);
    });
    return app.exec();
}
